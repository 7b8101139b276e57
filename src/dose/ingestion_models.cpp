/*
 * Computes ingestion doses (acute ADR and chronic CADD, in mg/kg/day per age group) for two
 * product and three article scenarios. Each public function runs one template body: with Traced
 * when a trace is passed, with double otherwise. A body first reads the analysis row's inputs
 * under trace group -1. It then loops over age groups, reading receptor factors from an.exp_fac
 * and storing each dose as a plain double through value_of. Article models also take the article
 * air model's SvocConc. P_ING2's soil cells pass through soil_of, which check_P_ING2_inputs
 * reuses, so the check and the computation test the same cells.
 */
#include "dose/ingestion_models.hpp"

#include <cmath>
#include <string>

#include "dose/particle_load.hpp"
#include "dose/traced_inputs.hpp"
#include "dose/units.hpp"

namespace duv {
namespace {

// Each model is written once over its number type: double for the results,
// Traced when it explains itself (the same operations in the same order).

Record dose_record(const AgeGroupValues& acute, const AgeGroupValues& chronic) {
  // Record layout shared by P_ING1, P_ING2, A_ING1 and A_ING2; A_ING3 builds its own record with
  // background and max series added.
  Record r;
  r.set("acute_dose", acute);
  r.set("chronic_dose", chronic);
  return r;
}

// 1 - exp(-k) without the cancellation of the plain form when k is small
// (a long half-life): the plain form gives 0 once exp(-k) rounds to 1.
template <class N>
N one_minus_exp_neg(const N& k) {
  using std::expm1;
  // With k = 1e-17, exp(-k) rounds to 1.0, so 1 - exp(-k) is 0, while -expm1(-k) gives 1e-17. The
  // using-declaration lets the unqualified call take std::expm1 for double and an expm1 found by
  // argument-dependent lookup for Traced.
  return -expm1(-k);
}

// Dose from the product mass swallowed. Example: M_Acute 10, WF 0.1, FQac 1, F_ingest 0.5, EDac
// equal to ATac and BW 20 give ADR = 10*0.1*1*0.5*kMgPerG/20 = 0.025*kMgPerG.
template <class N>
Record p_ing1(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  // Row inputs are traced under group -1, ahead of the steps that the loop files under each age
  // group g.
  trace_group(t, -1);
  const N M_Chronic = row_input<N>(t, row, "M_Chronic");
  const N M_Acute = row_input<N>(t, row, "M_Acute");
  const N WF = row_input<N>(t, row, "WF");
  const N FQac = row_input<N>(t, row, "FQac");
  const N FQcr = row_input<N>(t, row, "FQcr");
  const N F_ingest = row_input<N>(t, row, "F_ingest");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N BW = receptor_input<N>(t, "BW", an.exp_fac.BW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    M_Acute * WF * FQac * F_ingest * kMgPerG * EDac /
                                        (ATac * BW)));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     M_Chronic * WF * FQcr * F_ingest * kMgPerG * EDcr /
                                         (ATcr * BW * kDaysPerYear)));
  }
  return dose_record(adr, ladd);
}

// Soil cells held as plain doubles once checked; p_ing2 turns each into N with soil_input.
struct Soil {
  double Area_yard, Depth_soil, rho_soil, por_soil;
};

// The soil volume, density and solid fraction divide the dose.
Soil soil_of(const ParamRow& row) {
  // in_domain throws on a value outside its domain, which keeps Area_yard*Depth_soil*rho_soil*(1 -
  // por_soil), a factor of P_ING2's denominator, above zero.
  return {in_domain(row, "Area_yard", Domain::Positive, "yard area"),
          in_domain(row, "Depth_soil", Domain::Positive, "soil depth"),
          in_domain(row, "rho_soil", Domain::Positive, "soil density"),
          in_domain(row, "por_soil", Domain::BelowOne, "soil porosity")};
}

template <class N>
N soil_input(Trace* t, std::string_view col, double v) {
  // Traces an already checked soil value as an input, taking its unit from the kSavedAnalysesTable
  // column of the same name.
  return trace_input<N>(t, col, column_unit(kSavedAnalysesTable, col), v, {}, true);
}

template <class N>
Record p_ing2(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N M_Chronic = row_input<N>(t, row, "M_Chronic");
  const N M_Acute = row_input<N>(t, row, "M_Acute");
  const N WF = row_input<N>(t, row, "WF");
  const N FQac = row_input<N>(t, row, "FQac");
  const N FQcr = row_input<N>(t, row, "FQcr");
  const N Soil_hl = row_input<N>(t, row, "Soil_hl");
  // Checked before any soil value is traced, so an invalid cell throws just as check_P_ING2_inputs
  // would.
  const Soil soil = soil_of(row);
  const N Area_yard = soil_input<N>(t, "Area_yard", soil.Area_yard);
  const N Depth_soil = soil_input<N>(t, "Depth_soil", soil.Depth_soil);
  const N rho_soil = soil_input<N>(t, "rho_soil", soil.rho_soil);
  const N por_soil = soil_input<N>(t, "por_soil", soil.por_soil);
  const N CF_soil = 0.001;

  // First-order loss rates; the numerators are the established constants of
  // the acute (day) and chronic (year) forms.
  const N k_ac = trace_step<N>(t, "k_ac", "", N(0.693) / Soil_hl);
  const N k_cr = trace_step<N>(t, "k_cr", "", N(253) / Soil_hl);
  const N keep_ac = trace_step<N>(t, "keep_ac", "", one_minus_exp_neg(k_ac),
                                  "1 - exp(-k_ac), written as -expm1(-k_ac)");
  const N keep_cr = trace_step<N>(t, "keep_cr", "", one_minus_exp_neg(k_cr),
                                  "1 - exp(-k_cr), written as -expm1(-k_cr)");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N BW = receptor_input<N>(t, "BW", an.exp_fac.BW, g);
    const N Soil_Ing = receptor_input<N>(t, "Soil_ing", an.exp_fac.Soil_Ing, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    // The product mass, times WF and FQac, is spread over the yard's soil solids,
    // Area_yard*Depth_soil*rho_soil*(1 - por_soil). That concentration is multiplied by the soil
    // eaten, Soil_Ing, and scaled by (1/k)*(1 - exp(-k)) for the loss in soil.
    adr[g] = value_of(trace_step<N>(
        t, "ADR", "mg/kg/day",
        M_Acute * WF * FQac * (N(1) / k_ac) * keep_ac * Soil_Ing * CF_soil * EDac /
            (Area_yard * Depth_soil * rho_soil * (N(1) - por_soil) * ATac * BW)));
    ladd[g] = value_of(trace_step<N>(
        t, "CADD", "mg/kg/day",
        M_Chronic * WF * FQcr * (N(1) / k_cr) * keep_cr * Soil_Ing * CF_soil * EDcr /
            (Area_yard * Depth_soil * rho_soil * (N(1) - por_soil) * ATcr * BW)));
  }
  return dose_record(adr, ladd);
}

// Particles swallowed: a_inh1 calls the same particle_load with 1 - IF_* for the inhaled share, so
// the two models use complementary fractions of each particle type.
template <class N>
Record a_ing1(const Analysis& an, const SvocConc& svoc_conc, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N IF_tsp = row_input<N>(t, row, "IF_tsp");
  const N IF_dust = row_input<N>(t, row, "IF_dust");
  const N IF_Abr = row_input<N>(t, row, "IF_Abr");

  // Ingested share of the particle load.
  const N P_ac = trace_step<N>(t, "P_ing_ac", "µg/m³",
                               particle_load<N>(svoc_conc, true, IF_tsp, IF_dust, IF_Abr, t));
  const N P_cr = trace_step<N>(t, "P_ing_cr", "µg/m³",
                               particle_load<N>(svoc_conc, false, IF_tsp, IF_dust, IF_Abr, t));

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N Inhal_After = receptor_input<N>(t, "Inhal_After", an.exp_fac.Inhal_After, g);
    const N BW = receptor_input<N>(t, "BW", an.exp_fac.BW, g);
    // Acute and chronic share the per-group factors and differ only in the load; dividing by
    // kUgPerMg turns µg into mg.
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    P_ac * Inhal_After * kHoursPerDay / BW / kUgPerMg));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     P_cr * Inhal_After * kHoursPerDay / BW / kUgPerMg));
  }
  return dose_record(adr, ladd);
}

// Mouthing dose: the acute and chronic forms differ only in EDac/ATac versus EDcr/ATcr.
template <class N>
Record a_ing2(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N RM = row_input<N>(t, row, "RM");
  const N CA_oral = row_input<N>(t, row, "CA_oral");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N Dur_Mouth = receptor_input<N>(t, "Dur_mouth", an.exp_fac.Dur_Mouth, g);
    const N BW = receptor_input<N>(t, "BW", an.exp_fac.BW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    RM * CA_oral * Dur_Mouth * EDac * kHoursPerDay / BW / ATac /
                                        kMinutesPerHour));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     RM * CA_oral * Dur_Mouth * EDcr * kHoursPerDay / BW / ATcr /
                                         kMinutesPerHour));
  }
  return dose_record(adr, ladd);
}

// Three series per case, all using the same ingestion rate, body weight and time fraction ft. The
// first uses the article model's floor dust: its largest daily mean for acute, its mean for
// chronic. The second uses the background Bkgd_Dust. The third uses C_d, the dust in equilibrium
// with the article.
template <class N>
Record a_ing3(const Analysis& an, const SvocConc& svoc_conc, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N Bkgd_Dust = row_input<N>(t, row, "Bkgd_Dust");
  const N C0_art = row_input<N>(t, row, "C0_art");
  const N K_Dust = row_input<N>(t, row, "K_Dust");
  const N K_Solid = row_input<N>(t, row, "K_Solid");
  const FracTimesOf<N> ft = frac_times_of<N>(an, t);

  // Dust concentration in equilibrium with the article.
  const N C_d = trace_step<N>(t, "C_d", "", C0_art * K_Dust / K_Solid * kCm3PerM3,
                              "dust in equilibrium with the article");
  const N dust_ac = trace_input<N>(t, "C_dust_max", "µg/mg", svoc_conc.svoc_floor_dust_max_ug_mg,
                                   "the article air model's floor dust, largest daily mean");
  const N dust_cr = trace_input<N>(t, "C_dust_mean", "µg/mg", svoc_conc.svoc_floor_dust_mean_ug_mg,
                                   "the article air model's floor dust, mean");

  AgeGroupValues ac{}, ac_bkgd{}, ac_max{}, cr{}, cr_bkgd{}, cr_max{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N ing = receptor_input<N>(t, "Dust_Ing", an.exp_fac.Dust_Ing, g);
    const N bw = receptor_input<N>(t, "BW", an.exp_fac.BW, g);
    ac[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day", dust_ac * ing * ft.ac / bw / kUgPerMg));
    ac_bkgd[g] = value_of(trace_step<N>(t, "ADR_background", "mg/kg/day",
                                        Bkgd_Dust * ing * ft.ac / bw / kUgPerMg));
    ac_max[g] = value_of(trace_step<N>(t, "ADR_max", "", C_d * ing * ft.ac / bw));
    cr[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day", dust_cr * ing * ft.cr / bw / kUgPerMg));
    cr_bkgd[g] = value_of(trace_step<N>(t, "CADD_background", "mg/kg/day",
                                        Bkgd_Dust * ing * ft.cr / bw / kUgPerMg));
    cr_max[g] = value_of(trace_step<N>(t, "CADD_max", "", C_d * ing * ft.cr / bw));
  }
  // Six series: acute and chronic, each with dose, background and max.
  Record r;
  r.set("acute_dose", ac);
  r.set("acute_bkgd", ac_bkgd);
  r.set("acute_max", ac_max);
  r.set("chronic_dose", cr);
  r.set("chronic_bkgd", cr_bkgd);
  r.set("chronic_max", cr_max);
  return r;
}

}  // namespace

// ---- products ----

Record P_ING1(const Analysis& an, Trace* trace) {
  // A non-null trace selects the Traced body, which records inputs and steps; a null trace runs
  // the double body and records nothing.
  return trace ? p_ing1<Traced>(an, trace) : p_ing1<double>(an, nullptr);
}

// Calls soil_of only for its checks and discards the returned Soil, applying the same soil checks
// as P_ING2.
void check_P_ING2_inputs(const Analysis& an) { soil_of(an.row()); }

Record P_ING2(const Analysis& an, Trace* trace) {
  return trace ? p_ing2<Traced>(an, trace) : p_ing2<double>(an, nullptr);
}

// ---- articles ----

Record A_ING1(const Analysis& an, const SvocConc& svoc_conc, Trace* trace) {
  return trace ? a_ing1<Traced>(an, svoc_conc, trace) : a_ing1<double>(an, svoc_conc, nullptr);
}
Record A_ING2(const Analysis& an, Trace* trace) {
  return trace ? a_ing2<Traced>(an, trace) : a_ing2<double>(an, nullptr);
}
Record A_ING3(const Analysis& an, const SvocConc& svoc_conc, Trace* trace) {
  return trace ? a_ing3<Traced>(an, svoc_conc, trace) : a_ing3<double>(an, svoc_conc, nullptr);
}

}  // namespace duv

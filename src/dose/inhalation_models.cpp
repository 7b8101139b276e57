/*
 * Computes inhalation doses per age group. P_INH1_2 serves products, reading the ProductExposure's
 * acute and chronic ExposureSummary; A_INH1 serves articles, reading the article air model's
 * SvocConc. Each public function runs a template body, as Traced when given a trace and as double
 * otherwise. The product body takes each use group's peak over two zones, maps every age group to
 * its use group through kUseGroupOfAge, and sums per-zone intakes from
 * integrate_conc_nfff::intake. The article body runs once for the acute case and once for the
 * chronic case, adding gas, background and particle doses into one Record under slash-separated
 * keys.
 */
#include "dose/inhalation_models.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string>

#include "dose/particle_load.hpp"
#include "dose/traced_inputs.hpp"
#include "dose/units.hpp"

namespace duv {
namespace {

// Each model is written once over its number type: double for the results,
// Traced when it explains itself (the same operations in the same order).

template <class N>
N intake_of(const ExposureSummary& s, std::size_t a, std::size_t z, const ExpFac& f, Trace* t,
            bool acute) {
  // Chosen at compile time: the double path calls intake without a trace, while the Traced path
  // passes *t and the acute flag so intake records its own steps. t is non-null there because
  // P_INH1_2 instantiates Traced only with a non-null trace.
  if constexpr (std::is_same_v<N, double>) {
    return integrate_conc_nfff::intake(s, a, z, f);
  } else {
    return integrate_conc_nfff::intake(s, a, z, f, *t, acute);
  }
}

template <class N>
Record p_inh1_2(const Analysis& an, const ProductExposure& exposure, Trace* t) {
  using std::fmax;
  const ExposureSummary& ac = exposure.acute;
  const ExposureSummary& cr = exposure.chronic;
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N FQac = row_input<N>(t, row, "FQac");
  const N FQcr = row_input<N>(t, row, "FQcr");
  const N Bkgd_Air = row_input<N>(t, row, "Bkgd_Air");

  // Peak of each use group over both zones of the acute day.
  static constexpr std::array<std::array<std::string_view, 2>, kUseGroupCount> kPeakZone = {{
      {"Cpeak_ac(Adult, zone 1)", "Cpeak_ac(Adult, zone 2)"},
      {"Cpeak_ac(Youth, zone 1)", "Cpeak_ac(Youth, zone 2)"},
      {"Cpeak_ac(Child, zone 1)", "Cpeak_ac(Child, zone 2)"},
  }};
  static constexpr std::array<std::string_view, kUseGroupCount> kPeak = {
      "Cpeak_ac(Adult)", "Cpeak_ac(Youth)", "Cpeak_ac(Child)"};
  static constexpr std::array<std::array<std::string_view, 2>, kUseGroupCount> kCati = {{
      {"CATI_cr(Adult, zone 1)", "CATI_cr(Adult, zone 2)"},
      {"CATI_cr(Youth, zone 1)", "CATI_cr(Youth, zone 2)"},
      {"CATI_cr(Child, zone 1)", "CATI_cr(Child, zone 2)"},
  }};
  std::array<N, kUseGroupCount> peak{};
  for (std::size_t u = 0; u < kUseGroupCount; ++u) {
    const N z1 = trace_input<N>(t, kPeakZone[u][0], "mg/m³", ac.peak_conc[u][0],
                                "largest exposure-point concentration of the acute day");
    const N z2 = trace_input<N>(t, kPeakZone[u][1], "mg/m³", ac.peak_conc[u][1],
                                "largest exposure-point concentration of the acute day");
    // The larger; a zone without any value does not count.
    peak[u] = trace_step<N>(t, kPeak[u], "mg/m³", fmax(z1, z2));
  }

  static constexpr std::array<std::string_view, 2> kIntakeAc = {"Intake_ac(zone 1)",
                                                                "Intake_ac(zone 2)"};
  static constexpr std::array<std::string_view, 2> kIntakeCr = {"Intake_cr(zone 1)",
                                                                "Intake_cr(zone 2)"};
  AgeGroupValues acute_conc{}, ac_mg_day{}, ac_mg_kg_day{}, ac_bkgd{};
  AgeGroupValues ladc1{}, ladc2{}, cr_mg_day{}, cr_mg_kg_day{}, cr_bkgd{};
  for (std::size_t a = 0; a < kAgeGroupCount; ++a) {
    trace_group(t, static_cast<int>(a));
    // Several age groups can map to one use group and then share its peak and CATI; the intakes
    // stay per age group a.
    const std::size_t u = kUseGroupOfAge[a];
    const N BW = receptor_input<N>(t, "BW", an.exp_fac.BW, a);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, a);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, a);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, a);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, a);
    acute_conc[a] = value_of(peak[u]);

    // ADR and CADD sum the two zones. Example: intakes of 2 mg and 1 mg, FQac 1, EDac equal to
    // ATac and BW 20 give ADR = 3/20 = 0.15 mg/kg/day and ADR_per_person = 0.15*20 = 3 mg/day.
    // CADD also divides each term by kDaysPerYear.
    N adr = 0.0, cadd = 0.0;
    for (std::size_t z = 0; z < 2; ++z) {
      const N intake_ac =
          trace_step<N>(t, kIntakeAc[z], "mg", intake_of<N>(ac, a, z, an.exp_fac, t, true));
      const N intake_cr =
          trace_step<N>(t, kIntakeCr[z], "mg", intake_of<N>(cr, a, z, an.exp_fac, t, false));
      adr += intake_ac * FQac * EDac / ATac / BW;
      cadd += intake_cr * FQcr * EDcr / ATcr / BW / kDaysPerYear;
    }
    const N adr_v = trace_step<N>(t, "ADR", "mg/kg/day", adr);
    ac_mg_kg_day[a] = value_of(adr_v);
    ac_mg_day[a] = value_of(trace_step<N>(t, "ADR_per_person", "mg/day", adr_v * BW));
    ac_bkgd[a] = value_of(
        trace_step<N>(t, "ADR_background", "", Bkgd_Air * FQac * EDac / ATac / BW));

    // Chronic concentrations stay per zone, unlike CADD, which sums the zones: LADC =
    // CATI*FQcr*EDcr/ATcr/kDaysPerYear.
    const N cati1 = trace_input<N>(t, kCati[u][0], "mg·day/m³", cr.cati[u][0],
                                   "time integral of the exposure-point concentration, chronic run");
    const N cati2 = trace_input<N>(t, kCati[u][1], "mg·day/m³", cr.cati[u][1],
                                   "time integral of the exposure-point concentration, chronic run");
    ladc1[a] = value_of(trace_step<N>(t, "LADC(zone 1)", "mg/m³",
                                      cati1 * FQcr * EDcr / ATcr / kDaysPerYear));
    ladc2[a] = value_of(trace_step<N>(t, "LADC(zone 2)", "mg/m³",
                                      cati2 * FQcr * EDcr / ATcr / kDaysPerYear));
    const N cadd_v = trace_step<N>(t, "CADD", "mg/kg/day", cadd);
    cr_mg_kg_day[a] = value_of(cadd_v);
    cr_mg_day[a] = value_of(trace_step<N>(t, "CADD_per_person", "mg/day", cadd_v * BW));
    cr_bkgd[a] = value_of(trace_step<N>(t, "CADD_background", "",
                                        Bkgd_Air * FQcr * EDcr / ATcr / BW / kDaysPerYear));
  }

  Record r;
  r.set("acute_conc", acute_conc);
  r.set("acute_dose/mg_day", ac_mg_day);
  r.set("acute_dose/mg_kg_day", ac_mg_kg_day);
  r.set("acute_dose/Background", ac_bkgd);
  r.set("chronic_conc/Zone1", ladc1);
  r.set("chronic_conc/Zone2", ladc2);
  r.set("chronic_dose/mg_day", cr_mg_day);
  r.set("chronic_dose/mg_kg_day", cr_mg_kg_day);
  r.set("chronic_dose/Background", cr_bkgd);
  return r;
}

// one_case writes the acute series, then the chronic series, into the single Record r. The
// acute_/chronic_ prefixes keep the two calls from overwriting each other, and the chronic labels
// end in LADD.
template <class N>
Record a_inh1(const Analysis& an, const SvocConc& svoc_conc, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N Bkgd_Air = row_input<N>(t, row, "Bkgd_Air");
  const N IF_tsp = row_input<N>(t, row, "IF_tsp");
  const N IF_dust = row_input<N>(t, row, "IF_dust");
  const N IF_Abr = row_input<N>(t, row, "IF_Abr");
  const FracTimesOf<N> ft = frac_times_of<N>(an, t);

  Record r;
  // Acute from the largest daily means, chronic from the mean of the daily
  // means; each scaled by its fraction of time at the place of use.
  auto one_case = [&](bool acute) {
    // Resets the trace group because the previous call's loop left it at the last age group;
    // without this, the chronic inputs would be filed under that group.
    trace_group(t, -1);
    const N& F = acute ? ft.ac : ft.cr;
    const N gas_conc = trace_input<N>(
        t, acute ? "C_gas_max" : "C_gas_mean", "µg/m³",
        acute ? svoc_conc.max("MeanGasPhaseConc_ug_m3") : svoc_conc.mean("MeanGasPhaseConc_ug_m3"),
        acute ? "the article air model's largest daily mean gas phase"
              : "the article air model's mean of the daily mean gas phase");
    // Only reported, as AirTSPConc_ug_mg, and used in no dose, so it is read as a plain double and
    // not traced.
    const double tsp_conc = acute ? svoc_conc.max("MeanAirSuspendedTSP_SVOC_Conc_ug_mg")
                                  : svoc_conc.mean("MeanAirSuspendedTSP_SVOC_Conc_ug_mg");
    // Particle load with 1 - IF_*, the share not swallowed and the complement of a_ing1's.
    const N P = trace_step<N>(t, acute ? "P_inh_ac" : "P_inh_cr", "µg/m³",
                              particle_load<N>(svoc_conc, acute, N(1) - IF_tsp, N(1) - IF_dust,
                                               N(1) - IF_Abr, t));

    AgeGroupValues gas_c{}, tsp_c{}, gas{}, bkgd{}, part{}, total{};
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      trace_group(t, static_cast<int>(g));
      const N inh = receptor_input<N>(t, "Inhal_After", an.exp_fac.Inhal_After, g);
      const N bw = receptor_input<N>(t, "BW", an.exp_fac.BW, g);
      // The same concentrations repeat across age groups so that each key holds AgeGroupValues.
      gas_c[g] = value_of(gas_conc);
      tsp_c[g] = tsp_conc;
      const N gas_g = trace_step<N>(t, acute ? "ADR_gas" : "CADD_gas", "mg/kg/day",
                                    gas_conc * inh * kHoursPerDay * F / bw / kUgPerMg);
      const N bkgd_g = trace_step<N>(t, acute ? "ADR_background" : "CADD_background", "mg/kg/day",
                                     Bkgd_Air * inh * kHoursPerDay * F / bw / kUgPerMg);
      const N part_g = trace_step<N>(t, acute ? "ADR_particles" : "CADD_particles", "mg/kg/day",
                                     P * inh * kHoursPerDay * F / bw / kUgPerMg);
      gas[g] = value_of(gas_g);
      bkgd[g] = value_of(bkgd_g);
      part[g] = value_of(part_g);
      // Each of gas, background and particles is scaled alike by inh*kHoursPerDay*F/bw/kUgPerMg
      // before summing.
      total[g] = value_of(
          trace_step<N>(t, acute ? "ADR" : "CADD", "mg/kg/day", gas_g + bkgd_g + part_g));
    }
    const std::string c = acute ? "acute_conc/" : "chronic_conc/";
    const std::string d = acute ? "acute_dose/" : "chronic_dose/";
    const std::string s = acute ? "ADR" : "LADD";
    r.set(c + "GasPhaseConc_ug_m3", gas_c);
    r.set(c + "AirTSPConc_ug_mg", tsp_c);
    r.set(d + "Gas_Phase_" + s, gas);
    r.set(d + "Bkgd_Gas_Phase_" + s, bkgd);
    r.set(d + "Part_Phase_" + s, part);
    r.set(d + "Total_" + s, total);
  };
  one_case(true);
  one_case(false);
  // Carries the article model's time series into the result alongside the doses.
  r.svoc_conc_ts = svoc_conc.svoc_conc_ts;
  return r;
}

}  // namespace

// A non-null trace runs the Traced body and records its inputs and steps; a null trace runs the
// double body.
Record P_INH1_2(const Analysis& an, const ProductExposure& exposure, Trace* trace) {
  return trace ? p_inh1_2<Traced>(an, exposure, trace) : p_inh1_2<double>(an, exposure, nullptr);
}

Record A_INH1(const Analysis& an, const SvocConc& svoc_conc, Trace* trace) {
  return trace ? a_inh1<Traced>(an, svoc_conc, trace) : a_inh1<double>(an, svoc_conc, nullptr);
}

}  // namespace duv

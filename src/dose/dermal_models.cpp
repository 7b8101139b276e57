/*
 * Computes dermal acute and chronic doses (ADR and CADD, one per age group) for the product models
 * P_DER1 to P_DER3 and the article models A_DER1 to A_DER3. Each model is a template over N: the
 * public entry points at the end run it with Traced when a Trace is given, and with double
 * otherwise. Every model follows the same order. It sets the trace group to -1 and reads the
 * parameters shared by all age groups from the analysis row. It then loops over age groups,
 * setting the group, reading that group's receptor values and recording the ADR and CADD steps.
 * dose_record packs the two arrays into the returned Record. P_DER1 also needs the product
 * inhalation model's Record and the exposure summary; A_DER1 and A_DER3 need the article air
 * model's concentrations.
 */
#include "dose/dermal_models.hpp"

#include <array>
#include <cmath>
#include <string>

#include "dose/traced_inputs.hpp"
#include "dose/units.hpp"

namespace duv {
namespace {

// Each model is written once over its number type: double for the results,
// Traced when it explains itself (the same operations in the same order).

// The age-group and use-group names an explanation gives its values.
template <std::size_t K>
using Names = std::array<std::string_view, K>;

// Every model here returns its per-age-group doses under these two keys: the acute array as
// "acute_dose" and the chronic one as "chronic_dose".
Record dose_record(const AgeGroupValues& acute, const AgeGroupValues& chronic) {
  Record r;
  r.set("acute_dose", acute);
  r.set("chronic_dose", chronic);
  return r;
}

// Acute flux is computed once per use group from that group's peak concentration. Chronic flux is
// computed per age group, because the chronic concentrations are held per age group. Both fluxes
// are weighted by the fraction of time each use group spends in each of the two zones.
template <class N>
Record p_der1(const Analysis& an, const ProductExposure& exposure, const Record& inh_exp,
              Trace* t) {
  const ParamRow row = an.row();
  // Group -1 makes the row inputs, the fluxes and the fractions below count as shared by every age
  // group. With t null, trace_group does nothing and the double instantiation records nothing.
  trace_group(t, -1);
  const N Bkgd_Air = row_input_or_zero<N>(t, row, "Bkgd_Air");
  const N Kp_g = row_input<N>(t, row, "Kp_g");
  const FracTimesOf<N> ft = frac_times_of<N>(an, t);

  // The keys name the inhalation model's acute concentration and its chronic concentration for
  // each zone, all indexed by age group.
  const AgeGroupValues& acute_conc = inh_exp.at("acute_conc");
  const AgeGroupValues& chronic_z1 = inh_exp.at("chronic_conc/Zone1");
  const AgeGroupValues& chronic_z2 = inh_exp.at("chronic_conc/Zone2");

  // The peak concentration of a use group is held by its first age group.
  constexpr std::array<std::size_t, kUseGroupCount> kFirstAgeOfUse = {0, 1, 3};
  // Names indexed by use group in the order Adult, Youth, Child, matching kFirstAgeOfUse. For
  // example, Youth (u = 1) reads acute_conc[1], and Child (u = 2) reads acute_conc[3].
  static constexpr Names<kUseGroupCount> kPeak = {"Cpeak_ac(Adult)", "Cpeak_ac(Youth)",
                                                  "Cpeak_ac(Child)"};
  static constexpr Names<kUseGroupCount> kFlux = {"flux_ac(Adult)", "flux_ac(Youth)",
                                                  "flux_ac(Child)"};
  std::array<N, kUseGroupCount> flux_ac{};
  for (std::size_t u = 0; u < kUseGroupCount; ++u) {
    const N peak = trace_input<N>(t, kPeak[u], "mg/m³", acute_conc[kFirstAgeOfUse[u]],
                                  "the product inhalation model's acute concentration");
    // The background is added to the peak before multiplying by Kp_g, and the result is divided by
    // kCm2PerM2 to give a per-cm² flux.
    flux_ac[u] = trace_step<N>(t, kFlux[u], "mg/cm²/h", Kp_g * (Bkgd_Air + peak) / kCm2PerM2);
  }

  // Fr_Time(u, z) = frac x (steps present) / (steps), for each use group and zone.
  static constexpr Names<kUseGroupCount> kFrAc1 = {"Fr_ac(Adult, zone 1)", "Fr_ac(Youth, zone 1)",
                                                   "Fr_ac(Child, zone 1)"};
  static constexpr Names<kUseGroupCount> kFrAc2 = {"Fr_ac(Adult, zone 2)", "Fr_ac(Youth, zone 2)",
                                                   "Fr_ac(Child, zone 2)"};
  static constexpr Names<kUseGroupCount> kFrCr1 = {"Fr_cr(Adult, zone 1)", "Fr_cr(Youth, zone 1)",
                                                   "Fr_cr(Child, zone 1)"};
  static constexpr Names<kUseGroupCount> kFrCr2 = {"Fr_cr(Adult, zone 2)", "Fr_cr(Youth, zone 2)",
                                                   "Fr_cr(Child, zone 2)"};
  static constexpr Names<kUseGroupCount> kPresAc1 = {
      "steps_ac(Adult, zone 1)", "steps_ac(Youth, zone 1)", "steps_ac(Child, zone 1)"};
  static constexpr Names<kUseGroupCount> kPresAc2 = {
      "steps_ac(Adult, zone 2)", "steps_ac(Youth, zone 2)", "steps_ac(Child, zone 2)"};
  static constexpr Names<kUseGroupCount> kPresCr1 = {
      "steps_cr(Adult, zone 1)", "steps_cr(Youth, zone 1)", "steps_cr(Child, zone 1)"};
  static constexpr Names<kUseGroupCount> kPresCr2 = {
      "steps_cr(Adult, zone 2)", "steps_cr(Youth, zone 2)", "steps_cr(Child, zone 2)"};
  // For each use group u and zone z, the fraction is frac × present / steps. For example, frac 0.5
  // with 120 of 2880 steps present gives 0.5 × 120 / 2880 ≈ 0.0208. The total step count is
  // recorded once per call. The per-zone counts have distinct names, so Trace::input, which keeps
  // one entry per name and group, keeps all six. A step count of zero makes each fraction
  // non-finite under floating point division.
  auto presence = [&](const ExposureSummary& s, const N& frac, bool acute) {
    std::array<std::array<N, 2>, kUseGroupCount> out{};
    const N steps = trace_input<N>(t, acute ? "steps_ac" : "steps_cr", "",
                                   static_cast<double>(s.steps),
                                   acute ? "half-minute steps of the acute day"
                                         : "half-minute steps of the chronic run");
    for (std::size_t u = 0; u < kUseGroupCount; ++u)
      for (std::size_t z = 0; z < 2; ++z) {
        const N present = trace_input<N>(
            t, (acute ? (z == 0 ? kPresAc1 : kPresAc2) : (z == 0 ? kPresCr1 : kPresCr2))[u], "",
            s.steps_present[u][z], "steps the use group spends in the zone");
        out[u][z] = trace_step<N>(
            t, (acute ? (z == 0 ? kFrAc1 : kFrAc2) : (z == 0 ? kFrCr1 : kFrCr2))[u], "",
            frac * present / steps);
      }
    return out;
  };
  // Both calls run before the age loop, while the group is still -1, so the fractions are recorded
  // once rather than once per age group.
  const auto fr_ac = presence(exposure.acute, ft.ac, true);
  const auto fr_cr = presence(exposure.chronic, ft.cr, false);

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    // From here on, inputs and steps are recorded under age group g. The repeated step names
    // "ADR", "CADD" and the fluxes are told apart only by this group.
    trace_group(t, static_cast<int>(g));
    // Several age groups share one use group, so they share its acute flux and time fractions.
    const std::size_t u = kUseGroupOfAge[g];
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    // The acute flux is multiplied by each zone's fraction separately and the two terms are then
    // summed, rather than factored. The Traced text then shows exactly the operations the double
    // run performs, evaluated left to right: sum × EDac / ATac × SABW.
    adr[g] = value_of(trace_step<N>(
        t, "ADR", "mg/kg/day",
        (flux_ac[u] * fr_ac[u][0] + flux_ac[u] * fr_ac[u][1]) * EDac / ATac * SABW));
    // Chronic concentrations are read at age index g, not at the use group's first age. Because of
    // this, the chronic fluxes below are recomputed and recorded for every age group.
    const N LADC1 = trace_input<N>(t, "LADC(zone 1)", "mg/m³", chronic_z1[g],
                                   "the product inhalation model's chronic concentration");
    const N LADC2 = trace_input<N>(t, "LADC(zone 2)", "mg/m³", chronic_z2[g],
                                   "the product inhalation model's chronic concentration");
    const N flux_z1 =
        trace_step<N>(t, "flux_cr(zone 1)", "mg/cm²/h", Kp_g * (Bkgd_Air + LADC1) / kCm2PerM2);
    const N flux_z2 =
        trace_step<N>(t, "flux_cr(zone 2)", "mg/cm²/h", Kp_g * (Bkgd_Air + LADC2) / kCm2PerM2);
    // The zone 1 flux pairs with fr_cr[u][0] and the zone 2 flux with fr_cr[u][1]. The result goes
    // into ladd, which dose_record stores as "chronic_dose".
    ladd[g] = value_of(trace_step<N>(
        t, "CADD", "mg/kg/day",
        (flux_z1 * fr_cr[u][0] + flux_z2 * fr_cr[u][1]) * EDcr / ATcr * SABW));
  }
  return dose_record(adr, ladd);
}

// Doses are computed directly from row parameters and receptor values, scaled by kMgPerG.
template <class N>
Record p_der2a(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N Dermal_Dil = row_input_or_zero<N>(t, row, "Dermal_Dil");
  const N Dermal_AR = row_input_or_zero<N>(t, row, "Dermal_AR");
  const N Frabsac = row_input<N>(t, row, "Frabsac");
  const N FRabscr = row_input<N>(t, row, "FRabscr");
  const N FQac = row_input<N>(t, row, "FQac");
  const N FQcr = row_input<N>(t, row, "FQcr");
  const N WF = row_input<N>(t, row, "WF");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    // Acute is divided by ATac alone, while chronic below is divided by ATcr × kDaysPerYear. Only
    // the chronic averaging time is scaled by days per year.
    adr[g] = value_of(trace_step<N>(
        t, "ADR", "mg/kg/day",
        Dermal_AR * Frabsac * Dermal_Dil * WF * SABW * FQac * EDac * kMgPerG / ATac));
    ladd[g] = value_of(trace_step<N>(
        t, "CADD", "mg/kg/day",
        Dermal_AR * FRabscr * Dermal_Dil * WF * SABW * FQcr * EDcr * kMgPerG /
            (ATcr * kDaysPerYear)));
  }
  return dose_record(adr, ladd);
}

// The durations are read in minutes and turned into hours as recorded steps, so the explanation
// shows the conversion. For example, Duration_Acute 30 gives DEvac = 30 / kMinutesPerHour.
template <class N>
Record p_der2b(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N Dermal_Perm = row_input<N>(t, row, "Dermal_Perm");
  const N DEvac = trace_step<N>(t, "DEvac", "h",
                                row_input_or_zero<N>(t, row, "Duration_Acute") / kMinutesPerHour);
  const N DEvcr = trace_step<N>(
      t, "DEvcr", "h", row_input_or_zero<N>(t, row, "Duration_Chronic") / kMinutesPerHour);
  const N Dermal_Dil = row_input_or_zero<N>(t, row, "Dermal_Dil");
  const N Dermal_Den = row_input_or_zero<N>(t, row, "Dermal_Den");
  const N WF = row_input<N>(t, row, "WF");
  const N FQac = row_input<N>(t, row, "FQac");
  const N FQcr = row_input<N>(t, row, "FQcr");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    // The factor order is fixed: changing it changes both the Traced text and, through rounding,
    // possibly the double result.
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    Dermal_Perm * DEvac * Dermal_Dil * Dermal_Den * SABW * FQac *
                                        EDac * WF * kMgPerG / ATac));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     Dermal_Perm * DEvcr * Dermal_Dil * Dermal_Den * SABW * FQcr *
                                         EDcr * WF * kMgPerG / (ATcr * kDaysPerYear)));
  }
  return dose_record(adr, ladd);
}

// Soil concentrations, separate for acute and chronic, are scaled by the adherence factor and
// absorbed fractions, then divided by kMgPerKg inside the denominator with the averaging time.
template <class N>
Record p_der3(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N AF = row_input<N>(t, row, "AF");
  const N FRabscr = row_input<N>(t, row, "FRabscr");
  const N Frabsac = row_input<N>(t, row, "Frabsac");
  const N C_soilac = row_input<N>(t, row, "C_soilac");
  const N C_soilcr = row_input<N>(t, row, "C_soilcr");
  const N FQac = row_input<N>(t, row, "FQac");
  const N FQcr = row_input<N>(t, row, "FQcr");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    C_soilac * AF * SABW * Frabsac * FQac * EDac /
                                        (ATac * kMgPerKg)));
    // The chronic denominator groups ATcr × kMgPerKg × kDaysPerYear in parentheses, so it is
    // computed before the division.
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     C_soilcr * AF * SABW * FRabscr * FQcr * EDcr /
                                         (ATcr * kMgPerKg * kDaysPerYear)));
  }
  return dose_record(adr, ladd);
}

// The air background is given in mg/m³ and the modelled gas phase in µg/m³, so the background is
// multiplied by kUgPerMg before the two are added. The fluxes are therefore per µg. The dose steps
// multiply by kHoursPerDay and divide by kUgPerMg to give mg/kg/day.
template <class N>
Record a_der1(const Analysis& an, const SvocConc& svoc_conc, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N Bkgd_Air = row_input_or_zero<N>(t, row, "Bkgd_Air");
  const N Kp_g = row_input<N>(t, row, "Kp_g");
  const FracTimesOf<N> ft = frac_times_of<N>(an, t);
  // The acute flux uses the largest daily mean of the gas phase, and the chronic flux uses the
  // mean of the daily means. Both are read once, under group -1.
  const N gas_max = trace_input<N>(t, "C_gas_max", "µg/m³",
                                   svoc_conc.max("MeanGasPhaseConc_ug_m3"),
                                   "the article air model's largest daily mean gas phase");
  const N gas_mean = trace_input<N>(t, "C_gas_mean", "µg/m³",
                                    svoc_conc.mean("MeanGasPhaseConc_ug_m3"),
                                    "the article air model's mean of the daily mean gas phase");

  // Background in mg/m3, the modelled gas phase in ug/m3.
  const N flux_ac =
      trace_step<N>(t, "flux_ac", "µg/cm²/h", Kp_g * (Bkgd_Air * kUgPerMg + gas_max) / kCm2PerM2);
  const N flux_cr = trace_step<N>(t, "flux_cr", "µg/cm²/h",
                                  Kp_g * (Bkgd_Air * kUgPerMg + gas_mean) / kCm2PerM2);

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    // The acute flux is scaled by the acute fraction of time and the chronic flux below by the
    // chronic one, both taken from frac_times_of.
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    flux_ac * SABW * ft.ac * EDac * kHoursPerDay / ATac /
                                        kUgPerMg));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     flux_cr * SABW * ft.cr * EDcr * kHoursPerDay / ATcr /
                                         kUgPerMg));
  }
  return dose_record(adr, ladd);
}

// No unit constants are applied here. Each dose is the product of C0_art, SABW and Diff_Dist with
// the matching absorbed fraction, times ED and divided by AT.
template <class N>
Record a_der2(const Analysis& an, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N C0_art = row_input<N>(t, row, "C0_art");
  const N Diff_Dist = row_input<N>(t, row, "Diff_Dist");
  const N FRabscr = row_input<N>(t, row, "FRabscr");
  const N Frabsac = row_input<N>(t, row, "Frabsac");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    C0_art * SABW * Diff_Dist * Frabsac * EDac / ATac));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     C0_art * SABW * Diff_Dist * FRabscr * EDcr / ATcr));
  }
  return dose_record(adr, ladd);
}

// Floor dust concentrations come from the article air model: the largest daily mean for acute and
// the mean for chronic. FQ_art is used for both doses.
template <class N>
Record a_der3(const Analysis& an, const SvocConc& svoc_conc, Trace* t) {
  const ParamRow row = an.row();
  trace_group(t, -1);
  const N AF = row_input<N>(t, row, "AF");
  const N FQ_art = row_input<N>(t, row, "FQ_art");
  const N FRabscr = row_input<N>(t, row, "FRabscr");
  const N Frabsac = row_input<N>(t, row, "Frabsac");
  const N dust_cr = trace_input<N>(t, "C_dust_mean", "µg/mg", svoc_conc.svoc_floor_dust_mean_ug_mg,
                                   "the article air model's floor dust, mean");
  const N dust_ac = trace_input<N>(t, "C_dust_max", "µg/mg", svoc_conc.svoc_floor_dust_max_ug_mg,
                                   "the article air model's floor dust, largest daily mean");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    trace_group(t, static_cast<int>(g));
    const N SABW = receptor_input<N>(t, "SABW_body", an.exp_fac.SABW, g);
    const N EDac = receptor_input<N>(t, "EDac", an.exp_fac.EDac, g);
    const N ATac = receptor_input<N>(t, "ATac", an.exp_fac.ATac, g);
    const N EDcr = receptor_input<N>(t, "EDcr", an.exp_fac.EDcr, g);
    const N ATcr = receptor_input<N>(t, "ATcr", an.exp_fac.ATcr, g);
    // Dust is in µg/mg, so dividing by kUgPerMg last gives the mg/kg/day unit that the step
    // states.
    adr[g] = value_of(trace_step<N>(t, "ADR", "mg/kg/day",
                                    dust_ac * AF * SABW * Frabsac * FQ_art * EDac / ATac /
                                        kUgPerMg));
    ladd[g] = value_of(trace_step<N>(t, "CADD", "mg/kg/day",
                                     dust_cr * AF * SABW * FRabscr * FQ_art * EDcr / ATcr /
                                         kUgPerMg));
  }
  return dose_record(adr, ladd);
}

}  // namespace

// ---- products ----

Record P_DER1(const Analysis& an, const ProductExposure& exposure, const Record& inh_exp,
              Trace* trace) {
  // A non-null trace selects the Traced instantiation, which records into it. A null trace selects
  // the double instantiation, with nullptr passed on, so no text is built. Both run the same
  // operations in the same order and give the same doubles.
  return trace ? p_der1<Traced>(an, exposure, inh_exp, trace)
               : p_der1<double>(an, exposure, inh_exp, nullptr);
}
// The same dispatch on trace applies to each entry point below.
Record P_DER2A(const Analysis& an, Trace* trace) {
  return trace ? p_der2a<Traced>(an, trace) : p_der2a<double>(an, nullptr);
}
Record P_DER2B(const Analysis& an, Trace* trace) {
  return trace ? p_der2b<Traced>(an, trace) : p_der2b<double>(an, nullptr);
}
Record P_DER3(const Analysis& an, Trace* trace) {
  return trace ? p_der3<Traced>(an, trace) : p_der3<double>(an, nullptr);
}

// ---- articles ----

Record A_DER1(const Analysis& an, const SvocConc& svoc_conc, Trace* trace) {
  // svoc_conc is passed unchanged to either instantiation, and the choice depends only on whether
  // trace is null.
  return trace ? a_der1<Traced>(an, svoc_conc, trace) : a_der1<double>(an, svoc_conc, nullptr);
}
Record A_DER2(const Analysis& an, Trace* trace) {
  return trace ? a_der2<Traced>(an, trace) : a_der2<double>(an, nullptr);
}
Record A_DER3(const Analysis& an, const SvocConc& svoc_conc, Trace* trace) {
  // As for A_DER1: floor dust values from svoc_conc feed either instantiation.
  return trace ? a_der3<Traced>(an, svoc_conc, trace) : a_der3<double>(an, svoc_conc, nullptr);
}

}  // namespace duv

#include "dose/dermal_models.hpp"

#include <cmath>
#include <string>

#include "dose/units.hpp"
#include "exposure/compute_frac_time.hpp"

namespace duv {
namespace {

double zero_if_empty(double v) { return std::isnan(v) ? 0.0 : v; }

// Fr_Time(u, z) = frac x (steps present) / (steps), for each use group and zone.
std::array<std::array<double, 2>, kUseGroupCount> presence_fractions(const ExposureSummary& s,
                                                                      double frac) {
  std::array<std::array<double, 2>, kUseGroupCount> out{};
  const double steps = static_cast<double>(s.steps);
  for (std::size_t u = 0; u < kUseGroupCount; ++u)
    for (std::size_t z = 0; z < 2; ++z) out[u][z] = frac * s.steps_present[u][z] / steps;
  return out;
}

Record dose_record(const AgeGroupValues& acute, const AgeGroupValues& chronic) {
  Record r;
  r.set("acute_dose", acute);
  r.set("chronic_dose", chronic);
  return r;
}

}  // namespace

// ---- products ----

Record P_DER1(const Analysis& an, const ProductExposure& exposure, const Record& inh_exp) {
  const ParamRow row = an.row();
  const double Bkgd_Air = zero_if_empty(row.num("Bkgd_Air"));
  const double Kp_g = row.num("Kp_g");
  const FracTimes ft = frac_times(an);

  const AgeGroupValues& acute_conc = inh_exp.at("acute_conc");
  const AgeGroupValues& chronic_z1 = inh_exp.at("chronic_conc/Zone1");
  const AgeGroupValues& chronic_z2 = inh_exp.at("chronic_conc/Zone2");

  // The peak concentration of a use group is held by its first age group.
  constexpr std::array<std::size_t, kUseGroupCount> kFirstAgeOfUse = {0, 1, 3};
  std::array<double, kUseGroupCount> flux_ac{};
  for (std::size_t u = 0; u < kUseGroupCount; ++u)
    flux_ac[u] = Kp_g * (Bkgd_Air + acute_conc[kFirstAgeOfUse[u]]) / kCm2PerM2;

  const auto fr_ac = presence_fractions(exposure.acute, ft.ac);
  const auto fr_cr = presence_fractions(exposure.chronic, ft.cr);

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const std::size_t u = kUseGroupOfAge[g];
    adr[g] = (flux_ac[u] * fr_ac[u][0] + flux_ac[u] * fr_ac[u][1]) * an.exp_fac.EDac[g] /
             an.exp_fac.ATac[g] * an.exp_fac.SABW[g];
    const double flux_z1 = Kp_g * (Bkgd_Air + chronic_z1[g]) / kCm2PerM2;
    const double flux_z2 = Kp_g * (Bkgd_Air + chronic_z2[g]) / kCm2PerM2;
    ladd[g] = (flux_z1 * fr_cr[u][0] + flux_z2 * fr_cr[u][1]) * an.exp_fac.EDcr[g] /
              an.exp_fac.ATcr[g] * an.exp_fac.SABW[g];
  }
  return dose_record(adr, ladd);
}

Record P_DER2A(const Analysis& an) {
  const ParamRow row = an.row();
  const double Dermal_Dil = zero_if_empty(row.num("Dermal_Dil"));
  const double Dermal_AR = zero_if_empty(row.num("Dermal_AR"));
  const double Frabsac = row.num("Frabsac");
  const double FRabscr = row.num("FRabscr");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double WF = row.num("WF");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = Dermal_AR * Frabsac * Dermal_Dil * WF * an.exp_fac.SABW[g] * FQac * an.exp_fac.EDac[g] *
             kMgPerG / an.exp_fac.ATac[g];
    ladd[g] = Dermal_AR * FRabscr * Dermal_Dil * WF * an.exp_fac.SABW[g] * FQcr * an.exp_fac.EDcr[g] *
              kMgPerG / (an.exp_fac.ATcr[g] * kDaysPerYear);
  }
  return dose_record(adr, ladd);
}

Record P_DER2B(const Analysis& an) {
  const ParamRow row = an.row();
  const double Dermal_Perm = row.num("Dermal_Perm");
  const double DEvac = zero_if_empty(row.num("Duration_Acute")) / kMinutesPerHour;  // hours
  const double DEvcr = zero_if_empty(row.num("Duration_Chronic")) / kMinutesPerHour;
  const double Dermal_Dil = zero_if_empty(row.num("Dermal_Dil"));
  const double Dermal_Den = zero_if_empty(row.num("Dermal_Den"));
  const double WF = row.num("WF");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = Dermal_Perm * DEvac * Dermal_Dil * Dermal_Den * an.exp_fac.SABW[g] * FQac *
             an.exp_fac.EDac[g] * WF * kMgPerG / an.exp_fac.ATac[g];
    ladd[g] = Dermal_Perm * DEvcr * Dermal_Dil * Dermal_Den * an.exp_fac.SABW[g] * FQcr *
              an.exp_fac.EDcr[g] * WF * kMgPerG / (an.exp_fac.ATcr[g] * kDaysPerYear);
  }
  return dose_record(adr, ladd);
}

Record P_DER3(const Analysis& an) {
  const ParamRow row = an.row();
  const double AF = row.num("AF");
  const double FRabscr = row.num("FRabscr");
  const double Frabsac = row.num("Frabsac");
  const double C_soilac = row.num("C_soilac");
  const double C_soilcr = row.num("C_soilcr");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = C_soilac * AF * an.exp_fac.SABW[g] * Frabsac * FQac * an.exp_fac.EDac[g] /
             (an.exp_fac.ATac[g] * kMgPerKg);
    ladd[g] = C_soilcr * AF * an.exp_fac.SABW[g] * FRabscr * FQcr * an.exp_fac.EDcr[g] /
              (an.exp_fac.ATcr[g] * kMgPerKg * kDaysPerYear);
  }
  return dose_record(adr, ladd);
}

// ---- articles ----

Record A_DER1(const Analysis& an,
              const SvocConc& svoc_conc) {
  const ParamRow row = an.row();
  const double Bkgd_Air = zero_if_empty(row.num("Bkgd_Air"));
  const double Kp_g = row.num("Kp_g");
  const FracTimes ft = frac_times(an);

  // Background in mg/m3, the modelled gas phase in ug/m3.
  const double flux_ac =
      Kp_g * (Bkgd_Air * kUgPerMg + svoc_conc.max("MeanGasPhaseConc_ug_m3")) / kCm2PerM2;
  const double flux_cr =
      Kp_g * (Bkgd_Air * kUgPerMg + svoc_conc.mean("MeanGasPhaseConc_ug_m3")) / kCm2PerM2;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = flux_ac * an.exp_fac.SABW[g] * ft.ac * an.exp_fac.EDac[g] * kHoursPerDay /
             an.exp_fac.ATac[g] / kUgPerMg;
    ladd[g] = flux_cr * an.exp_fac.SABW[g] * ft.cr * an.exp_fac.EDcr[g] * kHoursPerDay /
              an.exp_fac.ATcr[g] / kUgPerMg;
  }
  return dose_record(adr, ladd);
}

Record A_DER2(const Analysis& an) {
  const ParamRow row = an.row();
  const double C0_art = row.num("C0_art");
  const double Diff_Dist = row.num("Diff_Dist");
  const double FRabscr = row.num("FRabscr");
  const double Frabsac = row.num("Frabsac");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = C0_art * an.exp_fac.SABW[g] * Diff_Dist * Frabsac * an.exp_fac.EDac[g] / an.exp_fac.ATac[g];
    ladd[g] = C0_art * an.exp_fac.SABW[g] * Diff_Dist * FRabscr * an.exp_fac.EDcr[g] / an.exp_fac.ATcr[g];
  }
  return dose_record(adr, ladd);
}

Record A_DER3(const Analysis& an, const SvocConc& svoc_conc) {
  const ParamRow row = an.row();
  const double AF = row.num("AF");
  const double FQ_art = row.num("FQ_art");
  const double FRabscr = row.num("FRabscr");
  const double Frabsac = row.num("Frabsac");
  const double dust_cr = svoc_conc.svoc_floor_dust_mean_ug_mg;
  const double dust_ac = svoc_conc.svoc_floor_dust_max_ug_mg;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = dust_ac * AF * an.exp_fac.SABW[g] * Frabsac * FQ_art * an.exp_fac.EDac[g] /
             an.exp_fac.ATac[g] / kUgPerMg;
    ladd[g] = dust_cr * AF * an.exp_fac.SABW[g] * FRabscr * FQ_art * an.exp_fac.EDcr[g] /
              an.exp_fac.ATcr[g] / kUgPerMg;
  }
  return dose_record(adr, ladd);
}

}  // namespace duv

#include "dose/dermal_models.hpp"

#include <cmath>
#include <string>

#include "exposure/compute_frac_time.hpp"

namespace duv {
namespace {

double zero_if_empty(double v) { return std::isnan(v) ? 0.0 : v; }

// Sum of a presence column (integer 0/1 flags; a double column is summed
// skipping not-a-number).
double presence_sum(const Table& t, const std::string& col) {
  const Column& c = t.column(col);
  if (c.kind() == Kind::Integer) {
    std::int64_t n = 0;
    for (std::int64_t v : std::get<std::vector<std::int64_t>>(c.data)) n += v;
    return static_cast<double>(n);
  }
  if (c.kind() == Kind::Boolean) {
    std::int64_t n = 0;
    for (std::uint8_t v : std::get<BoolVec>(c.data)) n += v;
    return static_cast<double>(n);
  }
  return nan_sum(t.dbl(col));
}

// Fr_Time(u, z) = frac × (steps present) / (steps), for each use group and zone.
std::array<std::array<double, 2>, kUseGroupCount> presence_fractions(const Table& t,
                                                                      double frac) {
  std::array<std::array<double, 2>, kUseGroupCount> out{};
  const double steps = static_cast<double>(t.rows());
  for (std::size_t u = 0; u < kUseGroupCount; ++u)
    for (int z = 1; z <= 2; ++z) {
      const std::string col =
          std::string(kUseGroups[u]) + "_Present_Zone" + std::to_string(z);
      out[u][z - 1] = frac * presence_sum(t, col) / steps;
    }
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

Record P_DER1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const Table& conc_acute, const Table& conc_chronic, const Record& inh_exp) {
  const RowRef row = analysis_row(inputs, a_id);
  const double Bkgd_Air = zero_if_empty(row.num("Bkgd_Air"));
  const double Kp_g = row.num("Kp_g");
  const FracTimes ft = frac_times(inputs, root_a_id, a_id);

  const AgeGroupValues& acute_conc = inh_exp.at("acute_conc");
  const AgeGroupValues& chronic_z1 = inh_exp.at("chronic_conc/Zone1");
  const AgeGroupValues& chronic_z2 = inh_exp.at("chronic_conc/Zone2");

  // The peak concentration of a use group is held by its first age group.
  constexpr std::array<std::size_t, kUseGroupCount> kFirstAgeOfUse = {0, 1, 3};
  std::array<double, kUseGroupCount> flux_ac{};
  for (std::size_t u = 0; u < kUseGroupCount; ++u)
    flux_ac[u] = Kp_g * (Bkgd_Air + acute_conc[kFirstAgeOfUse[u]]) / 10000;

  const auto fr_ac = presence_fractions(conc_acute, ft.ac);
  const auto fr_cr = presence_fractions(conc_chronic, ft.cr);

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const std::size_t u = kUseGroupOfAge[g];
    adr[g] = (flux_ac[u] * fr_ac[u][0] + flux_ac[u] * fr_ac[u][1]) * exp_fac.EDac[g] /
             exp_fac.ATac[g] * exp_fac.SABW[g];
    const double flux_z1 = Kp_g * (Bkgd_Air + chronic_z1[g]) / 10000;
    const double flux_z2 = Kp_g * (Bkgd_Air + chronic_z2[g]) / 10000;
    ladd[g] = (flux_z1 * fr_cr[u][0] + flux_z2 * fr_cr[u][1]) * exp_fac.EDcr[g] /
              exp_fac.ATcr[g] * exp_fac.SABW[g];
  }
  return dose_record(adr, ladd);
}

Record P_DER2A(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t /*root_a_id*/,
               double a_id) {
  const RowRef row = analysis_row(inputs, a_id);
  const double Dermal_Dil = zero_if_empty(row.num("Dermal_Dil"));
  const double Dermal_AR = zero_if_empty(row.num("Dermal_AR"));
  const double Frabsac = row.num("Frabsac");
  const double FRabscr = row.num("FRabscr");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double WF = row.num("WF");
  const double CF1 = 1000, CF2 = 365;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = Dermal_AR * Frabsac * Dermal_Dil * WF * exp_fac.SABW[g] * FQac * exp_fac.EDac[g] *
             CF1 / exp_fac.ATac[g];
    ladd[g] = Dermal_AR * FRabscr * Dermal_Dil * WF * exp_fac.SABW[g] * FQcr * exp_fac.EDcr[g] *
              CF1 / (exp_fac.ATcr[g] * CF2);
  }
  return dose_record(adr, ladd);
}

Record P_DER2B(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t /*root_a_id*/,
               double a_id) {
  const RowRef row = analysis_row(inputs, a_id);
  const double Dermal_Perm = row.num("Dermal_Perm");
  const double DEvac = zero_if_empty(row.num("Duration_Acute")) / 60;  // hours
  const double DEvcr = zero_if_empty(row.num("Duration_Chronic")) / 60;
  const double Dermal_Dil = zero_if_empty(row.num("Dermal_Dil"));
  const double Dermal_Den = zero_if_empty(row.num("Dermal_Den"));
  const double WF = row.num("WF");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double CF1 = 1000, CF2 = 365;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = Dermal_Perm * DEvac * Dermal_Dil * Dermal_Den * exp_fac.SABW[g] * FQac *
             exp_fac.EDac[g] * WF * CF1 / exp_fac.ATac[g];
    ladd[g] = Dermal_Perm * DEvcr * Dermal_Dil * Dermal_Den * exp_fac.SABW[g] * FQcr *
              exp_fac.EDcr[g] * WF * CF1 / (exp_fac.ATcr[g] * CF2);
  }
  return dose_record(adr, ladd);
}

Record P_DER3(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t /*root_a_id*/,
              double a_id) {
  const RowRef row = analysis_row(inputs, a_id);
  const double AF = row.num("AF");
  const double FRabscr = row.num("FRabscr");
  const double Frabsac = row.num("Frabsac");
  const double C_soilac = row.num("C_soilac");
  const double C_soilcr = row.num("C_soilcr");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double CF1 = 1000000.0, CF2 = 365;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = C_soilac * AF * exp_fac.SABW[g] * Frabsac * FQac * exp_fac.EDac[g] /
             (exp_fac.ATac[g] * CF1);
    ladd[g] = C_soilcr * AF * exp_fac.SABW[g] * FRabscr * FQcr * exp_fac.EDcr[g] /
              (exp_fac.ATcr[g] * CF1 * CF2);
  }
  return dose_record(adr, ladd);
}

// ---- articles ----

Record A_DER1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const SvocConc& svoc_conc) {
  const RowRef row = analysis_row(inputs, a_id);
  const double Bkgd_Air = zero_if_empty(row.num("Bkgd_Air"));
  const double Kp_g = row.num("Kp_g");
  const FracTimes ft = frac_times(inputs, root_a_id, a_id);
  const double CF = 1000;

  // Background in mg/m3, the modelled gas phase in ug/m3.
  const double flux_ac =
      Kp_g * (Bkgd_Air * 1000 + svoc_conc.max("MeanGasPhaseConc_ug_m3")) / 10000;
  const double flux_cr =
      Kp_g * (Bkgd_Air * 1000 + svoc_conc.mean("MeanGasPhaseConc_ug_m3")) / 10000;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = flux_ac * exp_fac.SABW[g] * ft.ac * exp_fac.EDac[g] * 24 / exp_fac.ATac[g] / CF;
    ladd[g] = flux_cr * exp_fac.SABW[g] * ft.cr * exp_fac.EDcr[g] * 24 / exp_fac.ATcr[g] / CF;
  }
  return dose_record(adr, ladd);
}

Record A_DER2(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t /*root_a_id*/,
              double a_id) {
  const RowRef row = analysis_row(inputs, a_id);
  const double C0_art = row.num("C0_art");
  const double Diff_Dist = row.num("Diff_Dist");
  const double FRabscr = row.num("FRabscr");
  const double Frabsac = row.num("Frabsac");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = C0_art * exp_fac.SABW[g] * Diff_Dist * Frabsac * exp_fac.EDac[g] / exp_fac.ATac[g];
    ladd[g] = C0_art * exp_fac.SABW[g] * Diff_Dist * FRabscr * exp_fac.EDcr[g] / exp_fac.ATcr[g];
  }
  return dose_record(adr, ladd);
}

Record A_DER3(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t /*root_a_id*/,
              double a_id, const SvocConc& svoc_conc) {
  const RowRef row = analysis_row(inputs, a_id);
  const double AF = row.num("AF");
  const double FQ_art = row.num("FQ_art");
  const double FRabscr = row.num("FRabscr");
  const double Frabsac = row.num("Frabsac");
  const double dust_cr = svoc_conc.svoc_floor_dust_mean_ug_mg;
  const double dust_ac = svoc_conc.svoc_floor_dust_max_ug_mg;
  const double CF = 1000.0;

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = dust_ac * AF * exp_fac.SABW[g] * Frabsac * FQ_art * exp_fac.EDac[g] /
             exp_fac.ATac[g] / CF;
    ladd[g] = dust_cr * AF * exp_fac.SABW[g] * FRabscr * FQ_art * exp_fac.EDcr[g] /
              exp_fac.ATcr[g] / CF;
  }
  return dose_record(adr, ladd);
}

}  // namespace duv

#include "dose/inhalation_models.hpp"

#include <cmath>
#include <span>
#include <string>

#include "dose/units.hpp"
#include "exposure/compute_frac_time.hpp"

namespace duv {

Record P_INH1_2(const Analysis& an, const ProductExposure& exposure) {
  const ExposureSummary& ac = exposure.acute;
  const ExposureSummary& cr = exposure.chronic;
  const ParamRow row = an.row();
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double Bkgd_Air = row.num("Bkgd_Air");

  const auto& BW = an.exp_fac.BW;
  const auto& EDac = an.exp_fac.EDac;
  const auto& ATac = an.exp_fac.ATac;
  const auto& EDcr = an.exp_fac.EDcr;
  const auto& ATcr = an.exp_fac.ATcr;

  // Peak of each use group over both zones of the acute day.
  std::array<double, kUseGroupCount> peak{};
  for (std::size_t u = 0; u < kUseGroupCount; ++u)
    // The larger; a zone without any value does not count.
    peak[u] = std::fmax(ac.peak_conc[u][0], ac.peak_conc[u][1]);
  const auto& cati = cr.cati;

  AgeGroupValues acute_conc{}, ac_mg_day{}, ac_mg_kg_day{}, ac_bkgd{};
  AgeGroupValues ladc1{}, ladc2{}, cr_mg_day{}, cr_mg_kg_day{}, cr_bkgd{};
  for (std::size_t a = 0; a < kAgeGroupCount; ++a) {
    const std::size_t u = kUseGroupOfAge[a];
    acute_conc[a] = peak[u];

    double adr = 0.0, cadd = 0.0;
    for (std::size_t z = 0; z < 2; ++z) {
      const double intake_ac = integrate_conc_nfff::intake(ac, a, z, an.exp_fac);
      const double intake_cr = integrate_conc_nfff::intake(cr, a, z, an.exp_fac);
      adr += intake_ac * FQac * EDac[a] / ATac[a] / BW[a];
      cadd += intake_cr * FQcr * EDcr[a] / ATcr[a] / BW[a] / kDaysPerYear;
    }
    ac_mg_kg_day[a] = adr;
    ac_mg_day[a] = ac_mg_kg_day[a] * BW[a];
    ac_bkgd[a] = Bkgd_Air * FQac * EDac[a] / ATac[a] / BW[a];

    ladc1[a] = cati[u][0] * FQcr * EDcr[a] / ATcr[a] / kDaysPerYear;
    ladc2[a] = cati[u][1] * FQcr * EDcr[a] / ATcr[a] / kDaysPerYear;
    cr_mg_kg_day[a] = cadd;
    cr_mg_day[a] = cr_mg_kg_day[a] * BW[a];
    cr_bkgd[a] = Bkgd_Air * FQcr * EDcr[a] / ATcr[a] / BW[a] / kDaysPerYear;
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

Record A_INH1(const Analysis& an,
              const SvocConc& svoc_conc) {
  const ParamRow row = an.row();
  const double Bkgd_Air = row.num("Bkgd_Air");
  const double IF_tsp = row.num("IF_tsp");
  const double IF_dust = row.num("IF_dust");
  const double IF_Abr = row.num("IF_Abr");
  const FracTimes ft = frac_times(an);

  Record r;
  // Acute from the largest daily means, chronic from the mean of the daily
  // means; each scaled by its fraction of time at the place of use.
  auto one_case = [&](bool acute) {
    auto S = [&](std::string_view col) {
      return acute ? svoc_conc.max(col) : svoc_conc.mean(col);
    };
    const double F = acute ? ft.ac : ft.cr;
    const double gas_conc = S("MeanGasPhaseConc_ug_m3");
    const double tsp_conc = S("MeanAirSuspendedTSP_SVOC_Conc_ug_mg");
    const double P =
        S("TSPAirConc_mg_m3") * tsp_conc * (1 - IF_tsp) +
        S("DustAirConc_mg_m3") * S("MeanAirSuspendedDust_SVOC_Conc_ug_mg") * (1 - IF_dust) +
        S("AbradedParticleAirConc_mg_m3") * S("MeanAirSuspendedAbradedParticle_Conc_ug_mg") *
            (1 - IF_Abr);

    AgeGroupValues gas_c{}, tsp_c{}, gas{}, bkgd{}, part{}, total{};
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      const double inh = an.exp_fac.Inhal_After[g];
      const double bw = an.exp_fac.BW[g];
      gas_c[g] = gas_conc;
      tsp_c[g] = tsp_conc;
      gas[g] = gas_c[g] * inh * kHoursPerDay * F / bw / kUgPerMg;
      bkgd[g] = Bkgd_Air * inh * kHoursPerDay * F / bw / kUgPerMg;
      part[g] = P * inh * kHoursPerDay * F / bw / kUgPerMg;
      total[g] = gas[g] + bkgd[g] + part[g];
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
  r.svoc_conc_ts = svoc_conc.svoc_conc_ts;
  return r;
}

}  // namespace duv

#include "dose/ingestion_models.hpp"

#include <cmath>
#include <string>

#include "dose/units.hpp"
#include "exposure/compute_frac_time.hpp"

namespace duv {
namespace {

Record dose_record(const AgeGroupValues& acute, const AgeGroupValues& chronic) {
  Record r;
  r.set("acute_dose", acute);
  r.set("chronic_dose", chronic);
  return r;
}

// 1 - exp(-k) without the cancellation of the plain form when k is small
// (a long half-life): the plain form gives 0 once exp(-k) rounds to 1.
double one_minus_exp_neg(double k) { return -std::expm1(-k); }

}  // namespace

// ---- products ----

Record P_ING1(const Analysis& an) {
  const ParamRow row = an.row();
  const double M_Chronic = row.num("M_Chronic");
  const double M_Acute = row.num("M_Acute");
  const double WF = row.num("WF");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double F_ingest = row.num("F_ingest");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = M_Acute * WF * FQac * F_ingest * kMgPerG * an.exp_fac.EDac[g] /
             (an.exp_fac.ATac[g] * an.exp_fac.BW[g]);
    ladd[g] = M_Chronic * WF * FQcr * F_ingest * kMgPerG * an.exp_fac.EDcr[g] /
              (an.exp_fac.ATcr[g] * an.exp_fac.BW[g] * kDaysPerYear);
  }
  return dose_record(adr, ladd);
}

namespace {

struct Soil {
  double Area_yard, Depth_soil, rho_soil, por_soil;
};

// The soil volume, density and solid fraction divide the dose.
Soil soil_of(const ParamRow& row) {
  return {in_domain(row, "Area_yard", Domain::Positive, "yard area"),
          in_domain(row, "Depth_soil", Domain::Positive, "soil depth"),
          in_domain(row, "rho_soil", Domain::Positive, "soil density"),
          in_domain(row, "por_soil", Domain::BelowOne, "soil porosity")};
}

}  // namespace

void check_P_ING2_inputs(const Analysis& an) { soil_of(an.row()); }

Record P_ING2(const Analysis& an) {
  const ParamRow row = an.row();
  const double M_Chronic = row.num("M_Chronic");
  const double M_Acute = row.num("M_Acute");
  const double WF = row.num("WF");
  const double FQac = row.num("FQac");
  const double FQcr = row.num("FQcr");
  const double Soil_hl = row.num("Soil_hl");
  const auto [Area_yard, Depth_soil, rho_soil, por_soil] = soil_of(row);
  const double CF_soil = 0.001;

  // First-order loss rates; the numerators are the established constants of
  // the acute (day) and chronic (year) forms.
  const double k_ac = 0.693 / Soil_hl;
  const double k_cr = 253 / Soil_hl;
  const double keep_ac = one_minus_exp_neg(k_ac);
  const double keep_cr = one_minus_exp_neg(k_cr);

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = M_Acute * WF * FQac * (1 / k_ac) * keep_ac * an.exp_fac.Soil_Ing[g] * CF_soil *
             an.exp_fac.EDac[g] /
             (Area_yard * Depth_soil * rho_soil * (1 - por_soil) * an.exp_fac.ATac[g] *
              an.exp_fac.BW[g]);
    ladd[g] = M_Chronic * WF * FQcr * (1 / k_cr) * keep_cr * an.exp_fac.Soil_Ing[g] * CF_soil *
              an.exp_fac.EDcr[g] /
              (Area_yard * Depth_soil * rho_soil * (1 - por_soil) * an.exp_fac.ATcr[g] *
               an.exp_fac.BW[g]);
  }
  return dose_record(adr, ladd);
}

// ---- articles ----

Record A_ING1(const Analysis& an, const SvocConc& svoc_conc) {
  const ParamRow row = an.row();
  const double IF_tsp = row.num("IF_tsp");
  const double IF_dust = row.num("IF_dust");
  const double IF_Abr = row.num("IF_Abr");

  // Ingested share of the particle load: acute from the largest daily
  // means, chronic from the mean of the daily means.
  auto load = [&](bool acute) {
    auto S = [&](std::string_view col) {
      return acute ? svoc_conc.max(col) : svoc_conc.mean(col);
    };
    return S("TSPAirConc_mg_m3") * S("MeanAirSuspendedTSP_SVOC_Conc_ug_mg") * IF_tsp +
           S("DustAirConc_mg_m3") * S("MeanAirSuspendedDust_SVOC_Conc_ug_mg") * IF_dust +
           S("AbradedParticleAirConc_mg_m3") * S("MeanAirSuspendedAbradedParticle_Conc_ug_mg") *
               IF_Abr;
  };
  const double P_ac = load(true);
  const double P_cr = load(false);

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = P_ac * an.exp_fac.Inhal_After[g] * kHoursPerDay / an.exp_fac.BW[g] / kUgPerMg;
    ladd[g] = P_cr * an.exp_fac.Inhal_After[g] * kHoursPerDay / an.exp_fac.BW[g] / kUgPerMg;
  }
  return dose_record(adr, ladd);
}

Record A_ING2(const Analysis& an) {
  const ParamRow row = an.row();
  const double RM = row.num("RM");
  const double CA_oral = row.num("CA_oral");

  AgeGroupValues adr{}, ladd{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    adr[g] = RM * CA_oral * an.exp_fac.Dur_Mouth[g] * an.exp_fac.EDac[g] * kHoursPerDay /
             an.exp_fac.BW[g] / an.exp_fac.ATac[g] / kMinutesPerHour;
    ladd[g] = RM * CA_oral * an.exp_fac.Dur_Mouth[g] * an.exp_fac.EDcr[g] * kHoursPerDay /
              an.exp_fac.BW[g] / an.exp_fac.ATcr[g] / kMinutesPerHour;
  }
  return dose_record(adr, ladd);
}

Record A_ING3(const Analysis& an,
              const SvocConc& svoc_conc) {
  const ParamRow row = an.row();
  const double Bkgd_Dust = row.num("Bkgd_Dust");
  const double C0_art = row.num("C0_art");
  const double K_Dust = row.num("K_Dust");
  const double K_Solid = row.num("K_Solid");
  const FracTimes ft = frac_times(an);

  // Dust concentration in equilibrium with the article.
  const double C_d = C0_art * K_Dust / K_Solid * kCm3PerM3;
  const double dust_ac = svoc_conc.svoc_floor_dust_max_ug_mg;
  const double dust_cr = svoc_conc.svoc_floor_dust_mean_ug_mg;

  AgeGroupValues ac{}, ac_bkgd{}, ac_max{}, cr{}, cr_bkgd{}, cr_max{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const double ing = an.exp_fac.Dust_Ing[g];
    const double bw = an.exp_fac.BW[g];
    ac[g] = dust_ac * ing * ft.ac / bw / kUgPerMg;
    ac_bkgd[g] = Bkgd_Dust * ing * ft.ac / bw / kUgPerMg;
    ac_max[g] = C_d * ing * ft.ac / bw;
    cr[g] = dust_cr * ing * ft.cr / bw / kUgPerMg;
    cr_bkgd[g] = Bkgd_Dust * ing * ft.cr / bw / kUgPerMg;
    cr_max[g] = C_d * ing * ft.cr / bw;
  }
  Record r;
  r.set("acute_dose", ac);
  r.set("acute_bkgd", ac_bkgd);
  r.set("acute_max", ac_max);
  r.set("chronic_dose", cr);
  r.set("chronic_bkgd", cr_bkgd);
  r.set("chronic_max", cr_max);
  return r;
}

}  // namespace duv

#include "input/domains.hpp"

#include <cmath>
#include <limits>

namespace duv {
namespace {

constexpr ParamTable S = ParamTable::SavedAnalyses, R = ParamTable::Receptors;
constexpr Domain NonNeg = Domain::NonNegative, Frac = Domain::Fraction, Pos = Domain::Positive;

// Only columns whose meaning rules out negative values. Left out on
// purpose: codes and switches, Start_Time (an hour of the day), and E0,
// whose value of 0 or below is documented to mean "use the evaporation
// time instead". The models keep their own stricter checks (a divisor
// greater than 0, a porosity below 1) where they divide.
constexpr ColumnDomain kDomains[] = {
    // Amounts of product and chemical.
    {S, "M_Acute", NonNeg, "acute mass of product used"},
    {S, "M_Chronic", NonNeg, "chronic mass of product used"},
    {S, "WF", Frac, "weight fraction"},
    {S, "MW", NonNeg, "molecular weight"},
    {S, "VP", NonNeg, "vapour pressure"},
    {S, "Aerosol_Fraction", Frac, "aerosol fraction"},
    {S, "Em_R", NonNeg, "user-defined emission rate"},
    {S, "Dermal_Den", NonNeg, "density of the product or article"},
    {S, "CSATA", NonNeg, "saturation concentration"},
    {S, "C0_art", NonNeg, "initial concentration in the article"},
    // Durations and frequencies.
    {S, "Duration_Acute", NonNeg, "acute duration of use"},
    {S, "Duration_Chronic", NonNeg, "chronic duration of use"},
    {S, "FQac", NonNeg, "acute frequency of use"},
    {S, "FQcr", NonNeg, "chronic frequency of use"},
    {S, "FQ_art", NonNeg, "frequency of contact with the article"},
    {S, "CL_Fr", NonNeg, "cleaning frequency"},
    {S, "Soil_hl", NonNeg, "soil half-life"},
    // Volumes, air exchange and flows.
    {S, "Vnf", NonNeg, "near-field volume"},
    {S, "Vol_Zone1", NonNeg, "zone-1 volume"},
    {S, "Vol_Building", NonNeg, "building volume"},
    {S, "AER_nf_ff", NonNeg, "near-field/far-field air exchange rate"},
    {S, "AER_Zone1", NonNeg, "zone-1 air exchange rate"},
    {S, "AER_Zone2", NonNeg, "zone-2 air exchange rate"},
    {S, "Q_z12", NonNeg, "air flow between the zones"},
    // The article model's particles and sinks (the wording of its own checks).
    {S, "K_TSP", NonNeg, "TSP partition coefficient"},
    {S, "K_Dust", NonNeg, "dust partition coefficient"},
    {S, "K_Solid", NonNeg, "solid/air partition coefficient"},
    {S, "kdep_TSP", NonNeg, "TSP deposition rate"},
    {S, "kdep_Dust", NonNeg, "dust deposition rate"},
    {S, "kdep_AbArt", NonNeg, "abraded particle deposition rate"},
    {S, "kres_TSP", NonNeg, "TSP resuspension rate"},
    {S, "kres_Dust", NonNeg, "dust resuspension rate"},
    {S, "kres_AbArt", NonNeg, "abraded particle resuspension rate"},
    {S, "E_TSP", NonNeg, "suspended TSP source"},
    {S, "E_Dust", NonNeg, "suspended dust source"},
    {S, "E_FTSP", NonNeg, "settled TSP source"},
    {S, "E_FDust", NonNeg, "settled dust source"},
    {S, "AmbPartConc", NonNeg, "ambient particle concentration"},
    {S, "Fil_Eff_TSP", NonNeg, "filter factor of ventilation air"},
    {S, "CL_Eff", NonNeg, "cleaning removal rate"},
    {S, "h", NonNeg, "article mass-transfer coefficient"},
    {S, "A_S", NonNeg, "article surface area"},
    {S, "Source_Thick", NonNeg, "article thickness"},
    {S, "rho_TSP", NonNeg, "TSP density"},
    {S, "rho_Dust", NonNeg, "dust density"},
    {S, "r_TSP", NonNeg, "TSP radius"},
    {S, "r_Dust", NonNeg, "dust radius"},
    {S, "H_TSP", NonNeg, "TSP mass-transfer coefficient"},
    {S, "H_Dust", NonNeg, "dust mass-transfer coefficient"},
    {S, "H_Int", NonNeg, "interior sink mass-transfer coefficient"},
    {S, "A_Int", NonNeg, "interior sink area"},
    {S, "Int_Thick", NonNeg, "interior sink thickness"},
    {S, "g_AbArt", NonNeg, "abrasion rate"},
    {S, "r_AbArt", NonNeg, "abraded particle radius"},
    {S, "H_AbArt", NonNeg, "abraded particle mass-transfer coefficient"},
    // Background concentrations.
    {S, "Bkgd_Air", NonNeg, "background air concentration"},
    {S, "Bkgd_Dust", NonNeg, "background dust concentration"},
    // Dermal terms.
    {S, "Kp_g", NonNeg, "gas-phase skin permeability"},
    {S, "Dermal_AR", NonNeg, "amount of product retained on the skin"},
    {S, "Dermal_Dil", Frac, "dilution fraction on the skin"},
    {S, "Dermal_Perm", NonNeg, "skin permeability of the chemical in the product"},
    {S, "Frabsac", Frac, "acute fraction absorbed"},
    {S, "FRabscr", Frac, "chronic fraction absorbed"},
    {S, "AF", NonNeg, "adherence factor"},
    {S, "C_soilac", NonNeg, "acute soil concentration"},
    {S, "C_soilcr", NonNeg, "chronic soil concentration"},
    {S, "Diff_Dist", NonNeg, "diffusion distance"},
    // Ingestion terms.
    {S, "F_ingest", Frac, "fraction ingested"},
    {S, "Area_yard", NonNeg, "yard area"},
    {S, "Depth_soil", NonNeg, "soil depth"},
    {S, "rho_soil", NonNeg, "soil density"},
    {S, "por_soil", Frac, "soil porosity"},
    {S, "RM", NonNeg, "transfer rate from the mouthed article"},
    {S, "CA_oral", NonNeg, "area in the mouth"},
    {S, "IF_tsp", Frac, "fraction of inhaled TSP ingested"},
    {S, "IF_dust", Frac, "fraction of inhaled dust ingested"},
    {S, "IF_Abr", Frac, "fraction of inhaled abraded particles ingested"},
    // Exposure factors of the age groups; body weight and averaging times
    // divide every dose.
    {R, "BW", Pos, "body weight"},
    {R, "SABW_body", NonNeg, "skin surface area per body weight"},
    {R, "EDac", NonNeg, "acute exposure duration"},
    {R, "ATac", Pos, "acute averaging time"},
    {R, "EDcr", NonNeg, "chronic exposure duration"},
    {R, "ATcr", Pos, "chronic averaging time"},
    {R, "Inhal_After", NonNeg, "inhalation rate outside the time of use"},
    {R, "Inhal_During", NonNeg, "inhalation rate during use"},
    {R, "Dust_Ing", NonNeg, "dust ingestion rate"},
    {R, "Dur_mouth", NonNeg, "duration of mouthing"},
    {R, "Soil_ing", NonNeg, "soil ingestion rate"},
};

}  // namespace

std::span<const ColumnDomain> column_domains() { return kDomains; }

const ColumnDomain* domain_of(ParamTable table, std::string_view column) {
  for (const ColumnDomain& d : kDomains)
    if (d.table == table && d.column == column) return &d;
  return nullptr;
}

bool within(Domain d, double v) {
  switch (d) {
    case Domain::Positive: return v > 0.0;
    case Domain::BelowOne: return v < 1.0;
    case Domain::NonNegative: return v >= 0.0;
    case Domain::Fraction: return v >= 0.0 && v <= 1.0;
  }
  return false;
}

std::string_view domain_rule(Domain d) {
  switch (d) {
    case Domain::Positive: return "must be greater than 0";
    case Domain::BelowOne: return "must be less than 1";
    case Domain::NonNegative: return "cannot be negative";
    case Domain::Fraction: return "must lie between 0 and 1";
  }
  return "";
}

double domain_low(Domain d) {
  return d == Domain::BelowOne ? -std::numeric_limits<double>::infinity() : 0.0;
}

double domain_high(Domain d) {
  return d == Domain::Fraction || d == Domain::BelowOne ? 1.0
                                                        : std::numeric_limits<double>::infinity();
}

}  // namespace duv

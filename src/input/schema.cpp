#include "input/schema.hpp"

#include <cmath>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/readable_number.hpp"

namespace duv {
namespace {

constexpr std::string_view S = kSavedAnalysesTable, P = kProductsTable, R = kReceptorsTable,
                           A = kActivityTable, U = kActivityInUseTable,
                           DT = "tbl_Analysis_Distributions", CT = "tbl_Analysis_Correlations",
                           AT = "tbl_Assessments", RT = "tbl_Reference_Values";

constexpr ValueKind Num = ValueKind::Number, Code = ValueKind::Code, Flag = ValueKind::Flag,
                    Text = ValueKind::Text;
constexpr std::optional<Domain> Any{}, NonNeg{Domain::NonNegative}, Frac{Domain::Fraction},
    Pos{Domain::Positive};
constexpr EmptyCell No = EmptyCell::Refused, NaN = EmptyCell::NotANumber, Dflt = EmptyCell::Default,
                    Ok = EmptyCell::Allowed;

// Readers of several columns.
constexpr std::uint32_t kAir = kProductAir;
constexpr std::uint32_t kFq = kP_INH | kP_DER2a | kP_DER2b | kP_DER3 | kP_ING1 | kP_ING2;
constexpr std::uint32_t kAbs = kP_DER2a | kP_DER3 | kA_DER2 | kA_DER3;
// The exposure durations and averaging times: the article's inhalation and
// its ingestion of inhaled particles and of dust average over nothing.
constexpr std::uint32_t kEdAt = kP_INH | kP_DER1 | kP_DER2a | kP_DER2b | kP_DER3 | kP_ING1 |
                                kP_ING2 | kA_ING2 | kA_DER1 | kA_DER2 | kA_DER3;

constexpr InputTableInfo kTables[] = {
    {A, true, "24 per root analysis: the hours of a day without use, first hour first",
     "where people are, hour by hour, on a day without use"},
    {R, true, "one per root analysis and age group (Receptor_ID 8 to 14)",
     "the exposure factors of the seven age groups"},
    {P, true, "one per product (or article) category",
     "which models a product or article runs, and its emission profile"},
    {S, true, "one per analysis, root (12) or variant (12.1)",
     "every scalar parameter of an analysis"},
    {U, true, "24 per root analysis: the hours of a day of use, first hour first",
     "where people are, hour by hour, on a day of use, and when the product is used"},
    {DT, false, "one per sampled parameter of an analysis",
     "distributions of uncertain parameters (read with --iterations and by --check)"},
    {CT, false, "one per pair of correlated parameters",
     "rank correlations between sampled parameters"},
    {AT, false, "one per member analysis of an assessment",
     "which analyses an assessment adds up"},
    {RT, false, "one per reference value of an assessment",
     "toxicological reference values an assessment compares its doses with"},
};

// Left without a domain on purpose: codes and switches, Start_Time (an hour
// of the day), and E0, whose value of 0 or below means "use the evaporation
// time instead". The models keep their own stricter checks (a divisor
// greater than 0, a porosity below 1) where they divide.
constexpr InputColumn kColumns[] = {
    // ---- tbl_Analysis_Activity ----
    {A, "Analysis_ID", Num, "", "root analysis", "the root analysis whose day this row is an hour of",
     Any, "a root id of tbl_Saved_Analyses", No, "", kPipeline, true},
    {A, "Hour", Num, "", "hour of the day", "optional; where present the rows of a root must be the hours in order",
     Any, "1 to 24 (or 0 to 23), once each and in order", Ok, "", kPipeline, false},
    {A, "SAH", Code, "", "location, stays at home", "location code of the hour for a person who stays at home: below 9 a room of the residence, higher another place",
     Any, "a location code", NaN, "", kProductAir | kA_INH1 | kA_DER1 | kA_ING1 | kA_ING3 | kP_DER1, false},
    {A, "Part_Time", Code, "", "location, works part time", "the same for a person who works part time",
     Any, "a location code", NaN, "", kProductAir | kA_INH1 | kA_DER1 | kA_ING1 | kA_ING3 | kP_DER1, false},
    {A, "Full_Time", Code, "", "location, works full time", "the same for a person who works full time",
     Any, "a location code", NaN, "", kProductAir | kA_INH1 | kA_DER1 | kA_ING1 | kA_ING3 | kP_DER1, false},

    // ---- tbl_Analysis_Receptors ----
    {R, "Analysis_ID", Num, "", "root analysis", "variants take the rows of their root", Any,
     "a root id of tbl_Saved_Analyses", No, "", kPipeline, true},
    {R, "Receptor_ID", Code, "", "age group",
     "8 Adult, 9 Youth2, 10 Youth1, 11 Child2, 12 Child1, 13 Infant2, 14 Infant1; rows with other codes are ignored",
     Any, "8 to 14", No, "", kPipeline, true},
    {R, "Receptor_Name", Text, "", "age group name", "not read; for people", Any, "", Ok, "", 0, false},
    {R, "BW", Num, "kg", "body weight", "every dose per kg divides by it", Pos, "", NaN, "",
     kP_INH | kA_INH1 | kP_ING1 | kP_ING2 | kA_ING1 | kA_ING2 | kA_ING3, false},
    {R, "SABW_body", Num, "m\u00B2/kg", "skin surface area per body weight", "the dermal models multiply it by amounts per cm\u00B2 of skin with no m\u00B2-to-cm\u00B2 factor (docs/models.md)", NonNeg, "", NaN, "",
     kP_DER1 | kP_DER2a | kP_DER2b | kP_DER3 | kA_DER1 | kA_DER2 | kA_DER3, false},
    {R, "EDac", Num, "days", "acute exposure duration", "enters as EDac / ATac, so both take one unit; A_INH1, A_ING1 and A_ING3 do not read it", NonNeg, "", NaN, "",
     kEdAt, false},
    {R, "ATac", Num, "days", "acute averaging time", "the unit of EDac", Pos, "", NaN, "", kEdAt, false},
    {R, "EDcr", Num, "years", "chronic exposure duration", "enters as EDcr / ATcr, so both take one unit, and twice in P_DER1's chronic dose; A_INH1, A_ING1 and A_ING3 do not read it; the lifetime row weighs the age groups by it", NonNeg, "", NaN, "",
     kEdAt, false},
    {R, "ATcr", Num, "years", "chronic averaging time", "the unit of EDcr", Pos, "", NaN, "", kEdAt, false},
    {R, "Inhal_After", Num, "m\u00B3/h", "inhalation rate outside the time of use", "24 times it is the volume inhaled per day", NonNeg, "", NaN, "",
     kP_INH | kA_INH1 | kA_ING1, false},
    {R, "Inhal_During", Num, "m\u00B3/h", "inhalation rate during use", "", NonNeg, "", NaN, "", kP_INH, false},
    {R, "Dust_Ing", Num, "mg/day", "dust ingestion rate", "", NonNeg, "", NaN, "", kA_ING3, false},
    {R, "Dur_mouth", Num, "", "duration of mouthing",
     "RM \u00D7 CA_oral \u00D7 Dur_mouth \u00D7 24 / 60 is what is taken in per day; the model fixes no unit of it (docs/models.md)", NonNeg, "", NaN, "", kA_ING2, false},
    {R, "Soil_ing", Num, "mg/day", "soil ingestion rate", "", NonNeg, "", NaN, "", kP_ING2, false},

    // ---- tbl_Default_Product_Models_SVOC ----
    {P, "Product_ID", Code, "", "product category", "the key tbl_Saved_Analyses' Product_ID points to; the first row of an id counts",
     Any, "", No, "", kPipeline, true},
    {P, "Product_Name", Text, "", "product name", "shown in the report", Any, "", Ok, "", kResults, false},
    {P, "P_INH1", Flag, "", "product inhalation", "runs the product inhalation model (its first form)", Any, "True or False", No, "", kPipeline, false},
    {P, "P_INH2", Flag, "", "product inhalation", "runs the product inhalation model (its second form)", Any, "True or False", No, "", kPipeline, false},
    {P, "A_INH1", Flag, "", "article inhalation", "runs A_INH1", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV12a", Flag, "", "product ingestion", "runs P_ING1 (direct ingestion of the product)", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV07", Flag, "", "product ingestion via soil", "runs P_ING2", Any, "True or False", No, "", kPipeline, false},
    {P, "IAI", Flag, "", "ingestion after inhalation", "runs A_ING1", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV12b", Flag, "", "mouthing of the article", "runs A_ING2", Any, "True or False", No, "", kPipeline, false},
    {P, "IDI", Flag, "", "dust ingestion", "runs A_ING3", Any, "True or False", No, "", kPipeline, false},
    {P, "P_DER04", Flag, "", "product vapour to skin", "runs P_DER1", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV13a", Flag, "", "product on the skin, absorbed fraction", "runs P_DER2a when opt_DUV13 is 1", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV13b", Flag, "", "product on the skin, permeability", "runs P_DER2b when opt_DUV13 is not 1", Any, "True or False", No, "", kPipeline, false},
    {P, "P_DER2", Flag, "", "soil on the skin", "runs P_DER3", Any, "True or False", No, "", kPipeline, false},
    {P, "DER04", Flag, "", "article vapour to skin", "runs A_DER1", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV14", Flag, "", "skin contact with the article", "runs A_DER2", Any, "True or False", No, "", kPipeline, false},
    {P, "A_DER3", Flag, "", "skin contact with dust", "runs A_DER3", Any, "True or False", No, "", kPipeline, false},
    {P, "DUV01", Flag, "", "emission option 1", "constant application, one first-order evaporation rate", Any, "True or False", No, "", kProductAir, false},
    {P, "DUV02", Flag, "", "emission option 2", "constant application, fast and slow fractions (a quarter of the mass)", Any, "True or False", No, "", kProductAir, false},
    {P, "DUV03", Flag, "", "emission option 5", "a constant part during use plus first-order evaporation of the rest", Any, "True or False", No, "", kProductAir, false},
    {P, "DUV08", Flag, "", "emission option 4", "constant rate for the evaporation time", Any, "True or False", No, "", kProductAir, false},
    {P, "DUV10", Flag, "", "emission option 4", "constant rate for the evaporation time (as DUV08)", Any, "True or False", No, "", kProductAir, false},

    // ---- tbl_Saved_Analyses ----
    {S, "Analysis_ID", Num, "", "analysis id", "whole for a root analysis (12), fractional for a variant (12.1) that takes its root's activity and receptor rows",
     Any, "up to 2^53 - 1 in magnitude", No, "", kPipeline, true},
    {S, "Analysis_Name", Text, "", "analysis name", "shown in the report", Any, "", Ok, "", kResults, false},
    {S, "Prod_Art", Text, "", "product or article", "", Any, "Product or Article", No, "", kPipeline, false},
    {S, "Product_ID", Code, "", "product category", "its row of tbl_Default_Product_Models_SVOC", Any, "a Product_ID of that table", No, "", kPipeline, false},
    {S, "Environment_ID", Code, "", "place of use",
     "a location code: 1 the whole residence (no zone 2), 2 to 8 a room of the residence (the rest of it is zone 2), 11 a place without zone 2, 12 a place where a twentieth of the mass is used",
     Any, "a location code of the activity tables", No, "", kPipeline, false},
    {S, "opt_DUV04", Code, "", "zone model", "1 two zones, 2 near field, far field and zone 2", Any, "1 or 2", No, "", kPipeline, false},
    {S, "opt_DUV13", Code, "", "product-on-skin model", "1 selects P_DER2a, any other value P_DER2b", Any, "", NaN, "", kPipeline, false},
    {S, "opt_EM_R", Code, "", "user-defined emission rate", "2 uses Em_R as the emission rate (option 6)", Any, "", NaN, "", kProductAir, false},
    {S, "opt_E1_EF_Method", Code, "", "E0 switch", "2 makes E0 count in emission option 1", Any, "", No, "", kProductAir, false},
    {S, "opt_User_Conc", Flag, "", "near-field rule off", "True: a user in the near field breathes the far-field air too", Any, "True or False", No, "", kNearField, false},
    {S, "chk_Use_Adult", Flag, "", "adults use the product", "", Any, "True or False", No, "", kProductAir | kResults, false},
    {S, "chk_Use_Youth", Flag, "", "youth use the product", "", Any, "True or False", No, "", kProductAir | kResults, false},
    {S, "chk_Use_Child", Flag, "", "children use the product", "", Any, "True or False", No, "", kProductAir | kResults, false},
    {S, "chk_SAH", Flag, "", "activity pattern: stays at home", "the last of chk_SAH, chk_Part_Time, chk_Full_Time that is True chooses the pattern", Any, "True or False", No, "", kPipeline, false},
    {S, "chk_Part_Time", Flag, "", "activity pattern: works part time", "", Any, "True or False", No, "", kPipeline, false},
    {S, "chk_Full_Time", Flag, "", "activity pattern: works full time", "", Any, "True or False", No, "", kPipeline, false},
    {S, "chk_Inhal", Flag, "", "inhalation route shown", "", Any, "True or False", No, "", kResults, false},
    {S, "chk_Ingest", Flag, "", "ingestion route shown", "", Any, "True or False", No, "", kResults, false},
    {S, "chk_Dermal", Flag, "", "dermal route shown", "", Any, "True or False", No, "", kResults, false},
    {S, "M_Acute", Num, "g", "acute mass of product used", "per use event on the acute day", NonNeg, "", NaN, "",
     kAir | kP_ING1 | kP_ING2, false},
    {S, "M_Chronic", Num, "g", "chronic mass of product used", "per use event in the chronic run", NonNeg, "", NaN, "",
     kAir | kP_ING1 | kP_ING2, false},
    {S, "Duration_Acute", Num, "min", "acute duration of use", "also the length of each use window of the day", NonNeg, "", No, "",
     kAir | kP_DER2b, false},
    {S, "Duration_Chronic", Num, "min", "chronic duration of use", "", NonNeg, "", No, "", kAir | kP_DER2b, false},
    {S, "WF", Num, "", "weight fraction", "of the chemical in the product", Frac, "", No, "",
     kAir | kP_DER2a | kP_DER2b | kP_ING1 | kP_ING2, false},
    {S, "MW", Num, "g/mol", "molecular weight", "with VP, the evaporation time 145 / (MW \u00D7 VP)^0.9546 hours, the time until 90 % has evaporated", NonNeg, "", No, "", kAir, false},
    {S, "VP", Num, "torr", "vapour pressure", "", NonNeg, "", No, "", kAir, false},
    {S, "Start_Time", Num, "", "start hour of use", "hour of the day counted from 1 (1 starts at midnight)", Any, "1 to 24", No, "", kAir, false},
    {S, "Aerosol_Fraction", Num, "", "aerosol fraction", "released at a constant rate during use (emission option 5)", Frac, "", No, "", kAir, false},
    {S, "Em_R", Num, "mg/min", "user-defined emission rate", "during use (emission option 6, opt_EM_R 2)", NonNeg, "", No, "", kAir, false},
    {S, "E0", Num, "mg/h", "initial emission rate",
     "with opt_E1_EF_Method 2 in option 1, E0 / M0 (M0 = Dermal_Den \u00D7 10^8) is the first-order rate per hour; 0 or below: the evaporation time instead",
     Any, "", Dflt, "the evaporation time", kAir, false},
    {S, "Dermal_Den", Num, "g/cm\u00B3", "density of the product or article", "the article model needs it, and so does E0 (its loading M0)", NonNeg, "", Dflt, "0 for P_DER2b",
     kAir | kP_DER2b | kArticleAir, false},
    {S, "CSATA", Num, "mg/m\u00B3", "saturation concentration", "no air concentration exceeds it", NonNeg, "", Dflt, "no cap", kAir, false},
    {S, "Vnf", Num, "m\u00B3", "near-field volume", "part of Vol_Zone1; read by the near-field layout only", NonNeg, "", No, "", kNearField, false},
    {S, "Vol_Zone1", Num, "m\u00B3", "zone-1 volume", "the room of use (the article's room)", NonNeg, "", No, "", kAir | kArticleAir, false},
    {S, "Vol_Building", Num, "m\u00B3", "building volume", "zone 2 is Vol_Building - Vol_Zone1", NonNeg, "", No, "", kZone2, false},
    {S, "AER_nf_ff", Num, "per h", "near-field/far-field air exchange rate", "read by the near-field layout only", NonNeg, "", No, "", kNearField, false},
    {S, "AER_Zone1", Num, "per h", "zone-1 air exchange rate", "with outdoors", NonNeg, "", No, "", kAir, false},
    {S, "AER_Zone2", Num, "per h", "zone-2 air exchange rate", "with outdoors", NonNeg, "", No, "", kAir, false},
    {S, "Q_z12", Num, "m\u00B3/h", "air flow between the zones", "for an article the room's ventilation flow", NonNeg, "", No, "", kAir | kArticleAir, false},
    {S, "C0_art", Num, "mg/cm\u00B3", "initial concentration in the article", "", NonNeg, "", No, "", kArticleAir | kA_DER2 | kA_ING3, false},
    {S, "K_TSP", Num, "m\u00B3/mg", "TSP partition coefficient", "particle/gas", NonNeg, "", No, "", kArticleAir, false},
    {S, "K_Dust", Num, "m\u00B3/mg", "dust partition coefficient", "particle/gas", NonNeg, "", No, "", kArticleAir | kA_ING3, false},
    {S, "K_Solid", Num, "", "solid/air partition coefficient", "of the article and of the interior sink", NonNeg, "", No, "", kArticleAir | kA_ING3, false},
    {S, "kdep_TSP", Num, "per h", "TSP deposition rate", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "kdep_Dust", Num, "per h", "dust deposition rate", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "kdep_AbArt", Num, "per h", "abraded particle deposition rate", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "kres_TSP", Num, "per h", "TSP resuspension rate", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "kres_Dust", Num, "per h", "dust resuspension rate", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "kres_AbArt", Num, "per h", "abraded particle resuspension rate", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "E_TSP", Num, "mg/h", "suspended TSP source", "indoor", NonNeg, "", No, "", kArticleAir, false},
    {S, "E_Dust", Num, "mg/h", "suspended dust source", "indoor", NonNeg, "", No, "", kArticleAir, false},
    {S, "E_FTSP", Num, "mg/h", "settled TSP source", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "E_FDust", Num, "mg/h", "settled dust source", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "AmbPartConc", Num, "mg/m\u00B3", "ambient particle concentration", "outdoors", NonNeg, "", No, "", kArticleAir, false},
    {S, "Fil_Eff_TSP", Num, "", "penetration factor of ventilation air", "the fraction of the outdoor particles entering with it that gets in (1: no filtering), not a filter efficiency", NonNeg, "", No, "", kArticleAir, false},
    {S, "CL_Fr", Num, "per h", "cleaning frequency", "cleanings per hour", NonNeg, "", No, "", kArticleAir, false},
    {S, "CL_Eff", Num, "per h", "cleaning removal rate", "of settled particles while a cleaning is on", NonNeg, "", No, "", kArticleAir, false},
    {S, "h", Num, "m/h", "article mass-transfer coefficient", "at its surface", NonNeg, "", No, "", kArticleAir, false},
    {S, "A_S", Num, "m\u00B2", "article surface area", "emitting", NonNeg, "", No, "", kArticleAir, false},
    {S, "Source_Thick", Num, "cm", "article thickness", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "rho_TSP", Num, "mg/m\u00B3", "TSP density", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "rho_Dust", Num, "mg/m\u00B3", "dust density", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "r_TSP", Num, "m", "TSP radius", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "r_Dust", Num, "m", "dust radius", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "H_TSP", Num, "m/h", "TSP mass-transfer coefficient", "gas side", NonNeg, "", No, "", kArticleAir, false},
    {S, "H_Dust", Num, "m/h", "dust mass-transfer coefficient", "gas side", NonNeg, "", No, "", kArticleAir, false},
    {S, "H_Int", Num, "m/h", "interior sink mass-transfer coefficient", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "A_Int", Num, "m\u00B2", "interior sink area", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "Int_Thick", Num, "m", "interior sink thickness", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "g_AbArt", Num, "mg/h", "abrasion rate", "article particles released into the air", NonNeg, "", No, "", kArticleAir, false},
    {S, "r_AbArt", Num, "m", "abraded particle radius", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "H_AbArt", Num, "m/h", "abraded particle mass-transfer coefficient", "", NonNeg, "", No, "", kArticleAir, false},
    {S, "Bkgd_Air", Num, "mg/m\u00B3", "background air concentration",
     "A_INH1 adds it to the gas phase as if in \u00B5g/m\u00B3; the dermal models count an empty cell as 0", NonNeg, "", NaN, "",
     kP_INH | kP_DER1 | kA_INH1 | kA_DER1, false},
    {S, "Bkgd_Dust", Num, "\u00B5g/mg", "background dust concentration", "", NonNeg, "", NaN, "", kA_ING3, false},
    {S, "FQac", Num, "per day", "acute frequency of use", "use events on the acute day", NonNeg, "", NaN, "", kFq, false},
    {S, "FQcr", Num, "per year", "chronic frequency of use", "use events per year", NonNeg, "", NaN, "", kFq, false},
    {S, "FQ_art", Num, "per day", "frequency of contact with the article", "acute and chronic", NonNeg, "", NaN, "", kA_DER3, false},
    {S, "Kp_g", Num, "m/h", "gas-phase skin permeability", "", NonNeg, "", NaN, "", kP_DER1 | kA_DER1, false},
    {S, "Dermal_AR", Num, "g/cm\u00B2", "amount of product retained on the skin", "per event", NonNeg, "", Dflt, "0", kP_DER2a, false},
    {S, "Dermal_Dil", Num, "", "dilution fraction on the skin", "", Frac, "", Dflt, "0", kP_DER2a | kP_DER2b, false},
    {S, "Dermal_Perm", Num, "cm/h", "skin permeability of the chemical in the product", "", NonNeg, "", NaN, "", kP_DER2b, false},
    {S, "Frabsac", Num, "", "acute fraction absorbed", "through the skin", Frac, "", NaN, "", kAbs, false},
    {S, "FRabscr", Num, "", "chronic fraction absorbed", "through the skin (note the capitals)", Frac, "", NaN, "", kAbs, false},
    {S, "AF", Num, "mg/cm\u00B2", "adherence factor", "of soil (P_DER3) or dust (A_DER3) to skin", NonNeg, "", NaN, "", kP_DER3 | kA_DER3, false},
    {S, "C_soilac", Num, "mg/kg", "acute soil concentration", "", NonNeg, "", NaN, "", kP_DER3, false},
    {S, "C_soilcr", Num, "mg/kg", "chronic soil concentration", "", NonNeg, "", NaN, "", kP_DER3, false},
    {S, "Diff_Dist", Num, "cm/day", "diffusion distance", "covered per day", NonNeg, "", NaN, "", kA_DER2, false},
    {S, "F_ingest", Num, "", "fraction ingested", "of the product used", Frac, "", NaN, "", kP_ING1, false},
    {S, "Soil_hl", Num, "days", "soil half-life", "", NonNeg, "", NaN, "", kP_ING2, false},
    {S, "Area_yard", Num, "m\u00B2", "yard area", "P_ING2 needs it greater than 0", NonNeg, "", NaN, "", kP_ING2, false},
    {S, "Depth_soil", Num, "m", "soil depth", "P_ING2 needs it greater than 0", NonNeg, "", NaN, "", kP_ING2, false},
    {S, "rho_soil", Num, "g/m\u00B3", "soil density", "P_ING2 needs it greater than 0", NonNeg, "", NaN, "", kP_ING2, false},
    {S, "por_soil", Num, "", "soil porosity", "P_ING2 needs it below 1", Frac, "", NaN, "", kP_ING2, false},
    {S, "RM", Num, "", "transfer rate from the mouthed article", "per unit of contact area", NonNeg, "", NaN, "", kA_ING2, false},
    {S, "CA_oral", Num, "cm\u00B2", "area in the mouth", "of the article", NonNeg, "", NaN, "", kA_ING2, false},
    {S, "IF_tsp", Num, "", "fraction of inhaled TSP ingested", "A_INH1 counts the rest as inhaled", Frac, "", NaN, "", kA_INH1 | kA_ING1, false},
    {S, "IF_dust", Num, "", "fraction of inhaled dust ingested", "", Frac, "", NaN, "", kA_INH1 | kA_ING1, false},
    {S, "IF_Abr", Num, "", "fraction of inhaled abraded particles ingested", "", Frac, "", NaN, "", kA_INH1 | kA_ING1, false},

    // ---- tbl_Analysis_Activity_InUse ----
    {U, "Analysis_ID", Num, "", "root analysis", "", Any, "a root id of tbl_Saved_Analyses", No, "", kPipeline, true},
    {U, "Hour", Num, "", "hour of the day", "optional; as in tbl_Analysis_Activity", Any, "1 to 24 (or 0 to 23), once each and in order", Ok, "", kPipeline, false},
    {U, "SAH", Code, "", "location, stays at home", "as in tbl_Analysis_Activity, on a day of use", Any, "a location code", NaN, "", kProductAir | kA_INH1 | kA_DER1 | kA_ING1 | kA_ING3 | kP_DER1, false},
    {U, "Part_Time", Code, "", "location, works part time", "", Any, "a location code", NaN, "", kProductAir | kA_INH1 | kA_DER1 | kA_ING1 | kA_ING3 | kP_DER1, false},
    {U, "Full_Time", Code, "", "location, works full time", "", Any, "a location code", NaN, "", kProductAir | kA_INH1 | kA_DER1 | kA_ING1 | kA_ING3 | kP_DER1, false},
    {U, "InUse", Flag, "", "product in use this hour", "a use window of Duration_Acute minutes starts at each first hour of a run of in-use hours", Any, "True or False", No, "", kProductAir, false},

    // ---- tbl_Analysis_Distributions ----
    {DT, "Analysis_ID", Num, "", "analysis", "root or variant (1.1) whose parameter varies", Any, "an id of tbl_Saved_Analyses", No, "", kProbabilistic, true},
    {DT, "Table", Text, "", "table of the parameter", "", Any, "Saved_Analyses or Receptors", No, "", kProbabilistic, true},
    {DT, "Parameter", Text, "", "column of the parameter", "a numeric column of that table (no ids, names, opt_ or chk_ switches)", Any, "", No, "", kProbabilistic, true},
    {DT, "Receptor_ID", Code, "", "age group", "for Receptors, each age group's parameter a row of its own", Any, "8 to 14; empty for Saved_Analyses", Ok, "", kProbabilistic, false},
    {DT, "Distribution", Text, "", "distribution", "P1 .. P4 in order: uniform (min, max), loguniform (min > 0, max), triangular (min, mode, max), normal (mean, SD), lognormal (geometric mean, GSD >= 1), beta (alpha, beta, min, max), point (value)",
     Any, "uniform, loguniform, triangular, normal, lognormal, beta, point", No, "", kProbabilistic, true},
    {DT, "P1", Num, "", "first parameter", "in the unit of the parameter", Any, "", No, "", kProbabilistic, true},
    {DT, "P2", Num, "", "second parameter", "empty when the distribution takes none", Any, "", Ok, "", kProbabilistic, false},
    {DT, "P3", Num, "", "third parameter", "empty when the distribution takes none", Any, "", Ok, "", kProbabilistic, false},
    {DT, "P4", Num, "", "fourth parameter", "empty when the distribution takes none", Any, "", Ok, "", kProbabilistic, false},
    {DT, "Lower", Num, "", "lower truncation bound", "must keep the values within the parameter's domain", Any, "", Dflt, "no bound", kProbabilistic, false},
    {DT, "Upper", Num, "", "upper truncation bound", "", Any, "", Dflt, "no bound", kProbabilistic, false},
    {DT, "Kind", Text, "", "what the spread describes", "variability: differences between people and uses; uncertainty: how well a fixed quantity is known, drawn in the outer loop of --uncertainty-iterations (a correlation stays within a kind)", Any, "variability or uncertainty", Dflt, "variability", kProbabilistic, false},

    // ---- tbl_Analysis_Correlations ----
    {CT, "Analysis_ID", Num, "", "analysis", "", Any, "an id of tbl_Saved_Analyses", No, "", kProbabilistic, true},
    {CT, "Parameter_A", Text, "", "first sampled parameter", "as the outputs name it: M_Acute, or BW[Adult]", Any, "", No, "", kProbabilistic, true},
    {CT, "Parameter_B", Text, "", "second sampled parameter", "", Any, "", No, "", kProbabilistic, true},
    {CT, "Spearman", Num, "", "rank correlation", "Spearman's rho, induced by a Gaussian copula", Any, "-1 to 1", No, "", kProbabilistic, true},

    // ---- tbl_Assessments ----
    {AT, "Assessment_ID", Num, "", "assessment id", "", Any, "a whole number", No, "", kAssessments, true},
    {AT, "Assessment_Name", Text, "", "assessment name", "the first non-empty one of its rows", Any, "", Ok, "", kAssessments, true},
    {AT, "Analysis_ID", Num, "", "member analysis", "root or variant; an analysis may belong to several assessments", Any, "an id of tbl_Saved_Analyses", No, "", kAssessments, true},

    // ---- tbl_Reference_Values ----
    {RT, "Assessment_ID", Num, "", "assessment", "", Any, "an Assessment_ID of tbl_Assessments", No, "", kAssessments, true},
    {RT, "Route", Text, "", "route", "the cover table's routes", Any, "Inhalation, Ingestion, Dermal or Total", No, "", kAssessments, true},
    {RT, "Duration", Text, "", "duration", "Acute: the ADR column; Chronic: the CADD column; Lifetime: the Lifetime_LADD row", Any, "Acute, Chronic or Lifetime", No, "", kAssessments, true},
    {RT, "Receptor_ID", Code, "", "age group", "", Any, "8 to 14", Dflt, "all seven age groups", kAssessments, true},
    {RT, "Kind", Text, "", "kind of value", "RfD: hazard quotient dose / value; POD: margin of exposure value / dose; CSF: risk dose \u00D7 value", Any, "RfD, POD or CSF", No, "", kAssessments, true},
    {RT, "Value", Num, "mg/kg/day", "reference value", "per mg/kg/day for a CSF", Pos, "", No, "", kAssessments, true},
    {RT, "Target", Num, "", "limit of the ratio", "a POD needs one (such as 100); a CSF or POD may give several, separated by semicolons (1e-6;1e-4), each reported as a band", Pos, "", Dflt, "1 for RfD, 1e-6 for CSF", kAssessments, true},
    {RT, "Source", Text, "", "source of the value", "free text shown beside it", Any, "", Ok, "", kAssessments, true},
};

// The typical ranges. Each is wide: it is there to catch a value in the
// wrong unit or scale, not to judge a product. Columns without a range are
// left out on purpose: where no slip is likely, or no range can be defended.
constexpr double kTorrPerPa = 1 / 133.322, kM3PerFt3 = 0.0283168, kKgPerLb = 0.45359237;
constexpr TypicalRange kRanges[] = {
    {S, "M_Acute", 0.001, 10000, "a spray can's 12.5 g per use up to a few kg of paint", "mg entered for g", 0.001},
    {S, "M_Chronic", 0.001, 10000, "as M_Acute", "mg entered for g", 0.001},
    {S, "Duration_Acute", 0.1, 480, "seconds of spraying up to a working day", "seconds entered for minutes", 1.0 / 60},
    {S, "Duration_Chronic", 0.1, 480, "as Duration_Acute", "seconds entered for minutes", 1.0 / 60},
    {S, "WF", 0, 1, "a fraction of the product's weight", "a percentage entered for a fraction", 0.01},
    {S, "MW", 16, 1500, "methane (16) is the lightest organic compound; far above 1500 g/mol nothing evaporates", "kg/mol entered for g/mol", 1000},
    {S, "VP", 0, 760, "above 760 torr the chemical is a gas at room temperature", "Pa entered for torr", kTorrPerPa},
    {S, "Start_Time", 1, 24, "an hour of the day counted from 1", "", 1},
    {S, "Vol_Zone1", 1, 1000, "a room: a closet to a large hall (the example: 30 and 50 m\u00B3)", "ft\u00B3 entered for m\u00B3", kM3PerFt3},
    {S, "Vol_Building", 20, 5000, "a dwelling (the example: 300 m\u00B3)", "ft\u00B3 entered for m\u00B3", kM3PerFt3},
    {S, "AER_Zone1", 0.01, 20, "a sealed room to open windows (the example: 0.45 per h)", "", 1},
    {S, "AER_Zone2", 0.01, 20, "as AER_Zone1", "", 1},
    {S, "FQac", 0, 24, "at most about one use an hour on the day of use", "", 1},
    {S, "FQcr", 4, 2000, "fewer than 4 uses a year is occasional rather than chronic use, and 1 to 3 is how uses per week read (the example: 104); up to about 5 uses a day", "uses per week entered for uses per year", 52},
    {S, "Dermal_Den", 0, 5, "liquids and plastics: about 1 g/cm\u00B3 (the example: 1.05 and 1.2)", "kg/m\u00B3 entered for g/cm\u00B3", 0.001},
    {R, "BW", 2, 150, "a newborn to a heavy adult (the example: 8 to 80 kg)", "lb entered for kg", kKgPerLb},
    {R, "Inhal_After", 0.1, 5, "an infant at rest to an adult at heavy work (the example: 0.23 to 1.1 m\u00B3/h)", "m\u00B3/day entered for m\u00B3/h", 1.0 / 24},
    {R, "Inhal_During", 0.1, 5, "as Inhal_After", "m\u00B3/day entered for m\u00B3/h", 1.0 / 24},
    {R, "EDcr", 0, 100, "years of a life", "days entered for years", 1.0 / 365},
    {R, "ATcr", 0, 100, "years of a life (the example: up to 57)", "days entered for years", 1.0 / 365},
};

constexpr std::string_view kReaderNames[] = {
    "every analysis",
    "product zone model",
    "product zone model (near-field layout)",
    "product zone model (with a zone 2)",
    "article SVOC model",
    "P_INH",
    "P_DER1",
    "P_DER2a",
    "P_DER2b",
    "P_DER3",
    "P_ING1",
    "P_ING2",
    "A_INH1",
    "A_ING1",
    "A_ING2",
    "A_ING3",
    "A_DER1",
    "A_DER2",
    "A_DER3",
    "results tables",
    "probabilistic mode",
    "assessments",
};

std::string_view kind_text(ValueKind k) {
  switch (k) {
    case ValueKind::Number: return "number";
    case ValueKind::Code: return "code";
    case ValueKind::Flag: return "flag";
    case ValueKind::Text: return "text";
  }
  return "";
}

std::string cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

std::string allowed_text(const InputColumn& c) {
  if (!c.allowed.empty()) return std::string(c.allowed);
  if (!c.domain) return {};
  switch (*c.domain) {
    case Domain::Positive: return "> 0";
    case Domain::BelowOne: return "< 1";
    case Domain::NonNegative: return ">= 0";
    case Domain::Fraction: return "0 to 1";
  }
  return {};
}

std::string typical_text(const InputColumn& c) {
  const TypicalRange* r = typical_range(c.table, c.column);
  if (!r) return {};
  std::string out = readable_number(r->low, 6) + " to " + readable_number(r->high, 6) + ": " + std::string(r->why);
  if (!r->slip.empty()) out += " (a warning names " + std::string(r->slip) + " where it fits)";
  return out;
}

std::string empty_text(const InputColumn& c) {
  switch (c.empty) {
    case EmptyCell::Refused: return "no";
    case EmptyCell::NotANumber: return "yes: not a number (results from it are not numbers)";
    case EmptyCell::Default: return "yes: " + std::string(c.default_value);
    case EmptyCell::Allowed: return "yes";
  }
  return {};
}

}  // namespace

std::span<const InputTableInfo> input_tables() { return kTables; }
std::span<const InputColumn> input_columns() { return kColumns; }

const InputColumn* input_column(std::string_view table, std::string_view column) {
  for (const InputColumn& c : kColumns)
    if (c.table == table && c.column == column) return &c;
  return nullptr;
}

std::span<const TypicalRange> typical_ranges() { return kRanges; }

const TypicalRange* typical_range(std::string_view table, std::string_view column) {
  for (const TypicalRange& r : kRanges)
    if (r.table == table && r.column == column) return &r;
  return nullptr;
}

std::optional<std::string_view> missing_required_column(const Table& t) {
  for (const InputColumn& c : kColumns)
    if (c.required && c.table == t.name() && !t.has(c.column)) return c.column;
  return std::nullopt;
}

void require_columns(const Table& t) {
  if (const auto c = missing_required_column(t))
    throw Error(t.name() + ": missing column '" + std::string(*c) + "'");
}

std::vector<std::string_view> reader_names(std::uint32_t readers) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < std::size(kReaderNames); ++i)
    if (readers & (1u << i)) out.push_back(kReaderNames[i]);
  return out;
}

std::uint32_t active_readers(const ReadContext& c) {
  const Models& m = c.models;
  std::uint32_t r = kPipeline | kResults;
  if (c.product) {
    const bool air = m.P_INH1 || m.P_INH2 || m.P_DER1;
    if (air) {
      r |= kProductAir | kP_INH;
      if (c.zone_layout == 2) r |= kNearField;
      if (c.environment != 1 && c.environment != 11) r |= kZone2;
    }
    if (m.P_DER1) r |= kP_DER1;
    if (m.P_DER2a) r |= kP_DER2a;
    if (m.P_DER2b) r |= kP_DER2b;
    if (m.P_DER3) r |= kP_DER3;
    if (m.P_ING1) r |= kP_ING1;
    if (m.P_ING2) r |= kP_ING2;
  } else {
    if (m.A_INH1 || m.A_ING1 || m.A_ING3 || m.A_DER1 || m.A_DER3) r |= kArticleAir;
    if (m.A_INH1) r |= kA_INH1;
    if (m.A_ING1) r |= kA_ING1;
    if (m.A_ING2) r |= kA_ING2;
    if (m.A_ING3) r |= kA_ING3;
    if (m.A_DER1) r |= kA_DER1;
    if (m.A_DER2) r |= kA_DER2;
    if (m.A_DER3) r |= kA_DER3;
  }
  return r;
}

bool column_read(const InputColumn& col, const ReadContext& c) {
  if (col.table == kReceptorsTable) return col.kind == ValueKind::Number;  // every factor is read
  return (col.readers & active_readers(c)) != 0;
}

std::string schema_markdown() {
  std::string out;
  out += "# Input tables\n\n"
         "<!-- Generated from src/input/schema.cpp by duv_schema_doc; do not edit by hand:\n"
         "     cmake --build --preset release --target duv_schema_doc &&\n"
         "     build/release/duv_schema_doc docs/inputs.md -->\n\n"
         "Every input is a CSV file named after its table (`tbl_Saved_Analyses.csv`) in the\n"
         "inputs folder: comma-separated, the first line the column names, found by exact\n"
         "name in any order (other columns are ignored). An empty cell of a numeric column\n"
         "is a missing value. The five required tables are read by every run; the optional\n"
         "ones only when their file is there.\n\n"
         "| Table | Required | One row per | Holds |\n|---|---|---|---|\n";
  for (const InputTableInfo& t : kTables)
    out += "| [`" + std::string(t.name) + "`](#" + std::string(t.name) + ") | " +
           (t.required ? "yes" : "no") + " | " + cell(t.rows) + " | " + cell(t.purpose) + " |\n";
  out += "\nKinds: *number* (whole numbers allowed), *code* (a whole number compared with fixed\n"
         "values), *flag* (`True` or `False`), *text*. *Key*: a table without the column cannot\n"
         "be used at all (the run, or `--check`, stops with exit status 2). *Empty*: what an\n"
         "empty cell does; \"no\" means the analysis (or row) that needs it stops, naming the\n"
         "cell. *Allowed*: the values a cell may hold; a number outside its domain (>= 0,\n"
         "0 to 1, > 0) stops its analysis when it is resolved, and a distribution that\n"
         "could leave it is refused.\n"
         "*Read by*: the models (or steps) that read the column; a model runs when its\n"
         "product's switch in `tbl_Default_Product_Models_SVOC` is on, the air models when a\n"
         "model of the analysis needs the air. A sampled parameter that no model of its\n"
         "analysis reads is named by a warning.\n"
         "*Typical*: where a column has one, the range its values usually fall in and why; a\n"
         "value outside it that a model of the analysis reads is a warning of `--check` and of\n"
         "the run (never a failure), naming the slip that fits when mending it lands in the\n"
         "range (a percentage for a fraction, Pa for torr). The consistency warnings (the\n"
         "emission outside the user's in-use hours, the user away from the place of use, a\n"
         "room larger than its building, a vapour pressure at odds with CSATA) are listed in\n"
         "the README's `--check` section.\n";
  for (const InputTableInfo& t : kTables) {
    out += "\n## " + std::string(t.name) + "\n\n";
    out += (t.required ? "Required. " : "Optional. ") + std::string("Rows: ") +
           std::string(t.rows) + ".\n\n";
    out += "| Column | Kind | Unit | Meaning | Allowed | Typical | Empty | Key | Read by |\n"
           "|---|---|---|---|---|---|---|---|---|\n";
    for (const InputColumn& c : kColumns) {
      if (c.table != t.name) continue;
      std::string meaning(c.label);
      if (!c.note.empty()) meaning += "; " + std::string(c.note);
      std::string readers;
      for (std::string_view r : reader_names(c.readers))
        readers += (readers.empty() ? "" : ", ") + std::string(r);
      if (readers.empty()) readers = "none";
      out += "| `" + std::string(c.column) + "` | " + std::string(kind_text(c.kind)) + " | " +
             cell(c.unit) + " | " + cell(meaning) + " | " + cell(allowed_text(c)) + " | " +
             cell(typical_text(c)) + " | " + cell(empty_text(c)) + " | " + (c.required ? "yes" : "") + " | " + cell(readers) +
             " |\n";
    }
  }
  return out;
}

std::string environment_words(double e) {
  if (std::isnan(e)) return {};
  const std::string code =
      "code " + (e == std::trunc(e) && std::fabs(e) < 1e15
                     ? std::to_string(static_cast<long long>(e))
                     : number_text(e));
  if (e == 1) return "the whole residence, no zone 2 (" + code + ")";
  if (e >= 2 && e <= 8 && e == std::trunc(e))
    return "a room of the residence, the rest of it zone 2 (" + code + ")";
  if (e == 11) return "a place away from the residence, no zone 2 (" + code + ")";
  if (e == 12)
    return "a place away from the residence where a twentieth of the mass is used (" + code + ")";
  return "location " + code;
}

std::string_view activity_pattern_words(std::string_view pattern) {
  if (pattern == "SAH") return "stays at home (SAH)";
  if (pattern == "Part_Time") return "works part time (Part_Time)";
  if (pattern == "Full_Time") return "works full time (Full_Time)";
  return pattern;
}

}  // namespace duv

// The worked examples of docs/models.md against the program: every number
// the document marks with `<!-- check: name = value -->` is recomputed here
// from the bundled example through the code a run uses, so that a change of
// either the document or a model fails until both agree again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "air/DUV_NFFF_v30.hpp"
#include "air/emission_profiles.hpp"
#include "air/zone_params.hpp"
#include "exposure/compute_frac_time.hpp"
#include "exposure/integrate_conc_nfff.hpp"
#include "input/assessments.hpp"
#include "results/assessment.hpp"
#include "run/evaluate.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

// A number as the document writes it; `text` is kept beside the parsed `value` because
// half_last_digit reads the tolerance from the digits written, so 4.080 and 4.08 get different
// tolerances though both parse to the same double.
struct Marked {
  std::string text;  // the value as written
  double value;
};

// Every `<!-- check: name = value -->` of the document, by name.
std::map<std::string, Marked> marked_values(const std::string& doc) {
  std::map<std::string, Marked> out;
  // The name may hold letters, digits, underscores and dots, as in a1.adult.peak_z1_mg_m3. The
  // value may hold only signs, digits, points and e or E, so a marker written any other way is not
  // matched and is not checked. The regex is static, so it is compiled once.
  static const std::regex re(R"(<!--\s*check:\s*([A-Za-z0-9_.]+)\s*=\s*([-+0-9.eE]+)\s*-->)");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), re); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1], text = (*it)[2];
    // A name marked twice fails the test, but the loop goes on and the later marker's value
    // replaces the earlier one.
    EXPECT_FALSE(out.count(name)) << "checked twice in the document: " << name;
    // strtod reads the number at the start of the text, so "4.080" gives 4.08; the text itself
    // stays for the tolerance.
    out[name] = {text, std::strtod(text.c_str(), nullptr)};
  }
  return out;
}

// Half a unit of the last digit written: 4.080 allows 4.0795 to 4.0805.
double half_last_digit(const std::string& text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  // atoi reads the exponent's sign too: it gives -6 for 3.42e-06 and 3 for 1.5E+3. With no
  // exponent, substr(0, npos) has already taken the whole text as the mantissa.
  const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  const std::size_t dot = mantissa.find('.');
  // The digits after the point set the step: 3.42e-06 has decimals 2 and exponent -6, so the
  // result is 0.5 * 10^-8; 480 has no point and gets 0.5.
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// The computed values the document may quote, by the names it uses.
std::map<std::string, double> computed_values() {
  std::map<std::string, double> v;
  const Inputs in = read_inputs(test::example_inputs());

  // Analysis 1: spray, emission option 1, near field / far field / zone 2.
  const Analysis a1 = resolve_analysis(in, 1, 1.0);
  // The emission and zone parameters come straight from the setup a run builds, before any model
  // runs, so the document's derived inputs are checked apart from the results.
  const ZoneRunSetup setup = read_zone_run(a1.saved, 1, true);
  v["a1.evaptime_h"] = setup.ep.Evaptime;
  v["a1.k_per_min"] = setup.ep.k;
  v["a1.rate_mg_min"] = setup.ep.rate;
  v["a1.tstart_min"] = setup.ep.tstart;
  v["a1.V_ff_m3"] = setup.z.V_ff;
  v["a1.V_z2_m3"] = setup.z.V_z2;
  const NfffRun acute = nfff_compute(a1.saved, 1, "Acute", false);
  const NfffRun chronic = nfff_compute(a1.saved, 1, "Chronic", false);
  // Only the acute run's first concentration series is scanned. The peak starts at 0 and fmax
  // skips NaN, so an empty series gives 0.
  double nf_peak = 0.0;
  for (double c : acute.conc[0]) nf_peak = std::fmax(nf_peak, c);
  v["a1.nf_peak_mg_m3"] = nf_peak;
  // In these tables the first index is the age group, with 0 named adult in the keys, and the
  // second is the zone: 0 for zone 1, 1 for zone 2.
  const ProductExposure x = integrate_conc_nfff::inh_exp(a1, acute, chronic);
  v["a1.adult.peak_z1_mg_m3"] = x.acute.peak_conc[0][0];
  v["a1.adult.peak_z2_mg_m3"] = x.acute.peak_conc[0][1];
  v["a1.adult.in_use_z1_mg_h_m3"] = x.acute.conc_hours_in_use[0][0];
  v["a1.adult.outside_z1_mg_h_m3"] = x.acute.conc_hours_outside[0][0];
  v["a1.adult.in_use_z2_mg_h_m3"] = x.acute.conc_hours_in_use[0][1];
  v["a1.adult.outside_z2_mg_h_m3"] = x.acute.conc_hours_outside[0][1];
  v["a1.adult.intake_z1_mg"] = integrate_conc_nfff::intake(x.acute, 0, 0, a1.exp_fac);
  v["a1.adult.intake_z2_mg"] = integrate_conc_nfff::intake(x.acute, 0, 1, a1.exp_fac);
  v["a1.adult.cati_cr_z1_mg_day_m3"] = x.chronic.cati[0][0];
  v["a1.adult.cati_cr_z2_mg_day_m3"] = x.chronic.cati[0][1];
  v["a1.adult.intake_cr_z1_mg"] = integrate_conc_nfff::intake(x.chronic, 0, 0, a1.exp_fac);
  v["a1.adult.intake_cr_z2_mg"] = integrate_conc_nfff::intake(x.chronic, 0, 1, a1.exp_fac);
  const FracTimes ft = frac_times(a1);
  v["a1.frac_time_ac"] = ft.ac;
  v["a1.frac_time_cr"] = ft.cr;

  const Evaluation e1 = evaluate(a1, nullptr);
  // put stores entry 0, named adult, of one path of one result record. ASSERT_NE returns only from
  // the lambda, so a missing record fails the test and skips that one value while the rest are
  // still computed.
  auto put = [&](const Evaluation& ev, const std::string& prefix, const char* key,
                 const char* path, const std::string& name) {
    const Record* r = ev.res_dict.find(key);
    ASSERT_NE(r, nullptr) << key;
    v[prefix + name + ".adult"] = r->at(path)[0];
  };
  put(e1, "a1.", "P_INH_1_2", "acute_conc", "acute_conc_mg_m3");
  put(e1, "a1.", "P_INH_1_2", "acute_dose/mg_day", "inh_acute_mg_day");
  put(e1, "a1.", "P_INH_1_2", "acute_dose/mg_kg_day", "inh_acute_mg_kg_day");
  put(e1, "a1.", "P_INH_1_2", "acute_dose/Background", "inh_acute_bkgd");
  put(e1, "a1.", "P_INH_1_2", "chronic_conc/Zone1", "chronic_conc_z1");
  put(e1, "a1.", "P_INH_1_2", "chronic_conc/Zone2", "chronic_conc_z2");
  put(e1, "a1.", "P_INH_1_2", "chronic_dose/mg_kg_day", "inh_chronic_mg_kg_day");
  put(e1, "a1.", "P_DER1", "acute_dose", "der1_acute");
  put(e1, "a1.", "P_DER1", "chronic_dose", "der1_chronic");
  put(e1, "a1.", "P_DER2a", "acute_dose", "der2a_acute");
  put(e1, "a1.", "P_DER2a", "chronic_dose", "der2a_chronic");
  put(e1, "a1.", "P_DER3", "acute_dose", "der3_acute");
  put(e1, "a1.", "P_ING1", "acute_dose", "ing1_acute");
  put(e1, "a1.", "P_ING1", "chronic_dose", "ing1_chronic");
  put(e1, "a1.", "P_ING2", "acute_dose", "ing2_acute");

  // Analysis 1.1: two zones, user-defined rate; P_DER2b.
  const Evaluation e11 = evaluate(resolve_analysis(in, 1, 1.1), nullptr);
  put(e11, "a1_1.", "P_INH_1_2", "acute_dose/mg_day", "inh_acute_mg_day");
  put(e11, "a1_1.", "P_DER2b", "acute_dose", "der2b_acute");

  // Analysis 2: the vinyl floor.
  const Evaluation e2 = evaluate(resolve_analysis(in, 2, 2.0), nullptr);
  put(e2, "a2.", "A_INH1", "acute_conc/GasPhaseConc_ug_m3", "gas_max_ug_m3");
  put(e2, "a2.", "A_INH1", "chronic_conc/GasPhaseConc_ug_m3", "gas_mean_ug_m3");
  put(e2, "a2.", "A_INH1", "acute_dose/Gas_Phase_ADR", "inh_gas_acute");
  put(e2, "a2.", "A_INH1", "acute_dose/Total_ADR", "inh_total_acute");
  put(e2, "a2.", "A_ING3", "acute_dose", "ing3_acute");
  put(e2, "a2.", "A_ING3", "acute_max", "ing3_acute_max");
  put(e2, "a2.", "A_DER2", "acute_dose", "der2_acute");

  // Time-weighted averages: product (mg/m3) and article (ug/m3).
  const auto twa = [&](const Evaluation& ev, const std::string& name, bool chronic,
                       std::size_t row, const char* group) {
    // As in put, a failed ASSERT_TRUE only leaves the lambda. Rows are picked by index: row 0 is
    // named the 1-hour average and row 3 the 24-hour one, and `group` selects the Adult or Child
    // column.
    ASSERT_TRUE(ev.results.twa.has_value()) << name;
    const ResultTable& t = chronic ? ev.results.twa->chronic : ev.results.twa->acute;
    v[name] = t.at(group, row);
  };
  twa(e1, "a1.twa_acute_1h.adult", false, 0, "Adult");
  twa(e1, "a1.twa_acute_24h.adult", false, 3, "Adult");
  twa(e1, "a1.twa_acute_1h.child", false, 0, "Child");
  twa(e1, "a1.twa_chronic_1h.adult", true, 0, "Adult");
  twa(e2, "a2.twa_acute_1h.adult", false, 0, "Adult");
  twa(e2, "a2.twa_chronic_1h.adult", true, 0, "Adult");

  // The example's assessment: analyses 1 and 2 added up.
  AssessmentTables tables;
  const std::filesystem::path dir = test::example_inputs();
  tables.assessments = read_csv(dir / "tbl_Assessments.csv", std::string(kAssessmentsTable));
  tables.reference_values =
      read_csv(dir / "tbl_Reference_Values.csv", std::string(kReferenceValuesTable));
  const AssessmentsRead read = assessments_of(tables, in.analysis_ids);
  // Reading problems fail the test without stopping it; only the assessment count below ends the
  // function early.
  EXPECT_TRUE(read.problems.empty());
  // With other than one assessment, the values gathered so far are returned, and the test then
  // reports every as1 name the document marks as one it does not compute.
  if (read.assessments.size() != 1) {
    ADD_FAILURE() << "the example has one assessment";
    return v;
  }
  const AssessmentDefinition& def = read.assessments[0];
  const std::vector<MemberCover> members = {{1.0, "spray", e1.results.cover},
                                            {2.0, "floor", e2.results.cover}};
  const AssessmentResult res = assess(def, members);
  v["as1.total_acute.adult"] = res.aggregate.at("Total_Acute_ADR", 0);
  v["as1.total_chronic.adult"] = res.aggregate.at("Total_Chronic_ADD", 0);
  // Row kAgeGroupCount is read as the lifetime value, while row 0 gives the adult totals.
  v["as1.lifetime_ladd"] = res.aggregate.at("Total_Chronic_ADD", kAgeGroupCount);
  // Every CSF row writes as1.risk, so with several the last one wins; only the POD row 0 gives
  // as1.moe.adult.
  for (const RiskRow& r : res.risk) {
    const ReferenceValue& ref = def.references[r.reference];
    if (ref.kind == RefKind::CSF) v["as1.risk"] = r.ratio;
    if (ref.kind == RefKind::POD && r.row == 0) v["as1.moe.adult"] = r.ratio;
  }
  for (const HazardIndex& h : res.hazard)
    if (h.duration == RefDuration::Acute && h.age_group == 0) v["as1.hi_acute.adult"] = h.index;
  return v;
}

TEST(ModelsDoc, EveryMarkedNumberIsTheProgramsValue) {
  const std::string doc =
      test::read_file(std::filesystem::path(DUV_SOURCE_DIR) / "docs" / "models.md");
  const std::map<std::string, Marked> marked = marked_values(doc);
  const std::map<std::string, double> computed = computed_values();
  // Setting DUV_PRINT_MODEL_VALUES prints every computed value to 10 significant digits, ready to
  // copy into a marker when the document or a model changes.
  if (std::getenv("DUV_PRINT_MODEL_VALUES"))
    for (const auto& [name, value] : computed) std::printf("%s = %.10g\n", name.c_str(), value);
  // ASSERT stops the test here, since with no markers the loop below would check nothing.
  ASSERT_FALSE(marked.empty()) << "docs/models.md marks no number to check";
  for (const auto& [name, m] : marked) {
    const auto it = computed.find(name);
    if (it == computed.end()) {
      ADD_FAILURE() << "docs/models.md checks '" << name << "', which this test does not compute";
      continue;
    }
    // The factor 1 + 1e-12 widens the band by a rounding error, so a value on the edge, such as
    // 4.0805 for 4.080, is not refused because pow or the subtraction rounded the wrong way.
    EXPECT_NEAR(it->second, m.value, half_last_digit(m.text) * (1 + 1e-12))
        << name << " is written " << m.text << " in docs/models.md";
  }
  // A worked example the program can quote but the document dropped is
  // most likely a number that moved out of the text unchecked.
  for (const auto& [name, value] : computed)
    EXPECT_TRUE(marked.count(name)) << name << " (" << value << ") is not quoted in docs/models.md";
}

// The tolerance reads the precision the document writes, no more.
TEST(ModelsDoc, ToleranceIsHalfTheLastDigitWritten) {
  EXPECT_DOUBLE_EQ(half_last_digit("4.080"), 0.0005);
  EXPECT_DOUBLE_EQ(half_last_digit("480"), 0.5);
  EXPECT_DOUBLE_EQ(half_last_digit("3.42e-06"), 0.005e-06);
  // One decimal and exponent 3 give 0.5 * 10^2 = 50, whether the exponent letter is e or E.
  EXPECT_DOUBLE_EQ(half_last_digit("1.5E+3"), 50.0);
}

}  // namespace
}  // namespace duv

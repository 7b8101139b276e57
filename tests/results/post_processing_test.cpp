/*
 * Checks how a resolved analysis and its ResDict of model records become the all-models and cover
 * tables, and then the results workbook. results_inputs builds a one-analysis input set from
 * default flags that a test can override. full_res_dict fills every record that feeds the
 * all-models table with values unique to each column, so a misplaced value shows. results_tables
 * yields the two tables, and post_process also renames the inhalation columns after the zone
 * model. results_sheets with write_workbook writes the file, which test::read_workbook reads back
 * for checks on cells, sheets and widths.
 */
#include "results/post_processing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "formats/csv.hpp"
#include "system/files.hpp"
#include "formats/workbook.hpp"
#include "core/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;
// NaN and infinity are fed in to check that NaN becomes 0 in the tables while infinity is kept,
// and that the workbook writes NaN as text.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One analysis row (id 1) with its flags; activity tables for the article
// time fractions (always at home, in the room of use).
Inputs results_inputs(std::map<std::string, std::string> cells, double a_id = 1) {
  // Defaults: a product, zone option 2, all three age groups and all three routes on, environment
  // 3, and only the stay-at-home schedule. A test changes any flag by passing the same key in
  // cells.
  std::map<std::string, std::string> row = {
      {"Prod_Art", "Product"},    {"opt_DUV04", "2"},       {"chk_Use_Adult", "True"},
      {"chk_Use_Youth", "True"},  {"chk_Use_Child", "True"}, {"chk_Inhal", "True"},
      {"chk_Ingest", "True"},     {"chk_Dermal", "True"},    {"Environment_ID", "3"},
      {"chk_SAH", "True"},        {"chk_Part_Time", "False"}, {"chk_Full_Time", "False"}};
  // An override replaces a default, or adds a new column when its key is not among the defaults.
  for (auto& [k, v] : cells) row[k] = v;
  // The header and the single data row come from the same ordered map, so each value sits under
  // its own column name whatever the key order.
  std::string head = "Analysis_ID", line = number_text(a_id);
  for (auto& [k, v] : row) {
    head += "," + k;
    line += "," + v;
  }
  Inputs in;
  in.tbl_Saved_Analyses = parse_csv(head + "\n" + line + "\n", "tbl_Saved_Analyses");
  in.analysis_ids = {a_id};
  // The plain activity table has every hour in code 3. The in-use table has code 3 only for hours
  // 0 to 5 and 12 after that, with InUse False throughout.
  std::string act = "Analysis_ID,Hour,SAH,Part_Time,Full_Time\n";
  std::string use = "Analysis_ID,Hour,SAH,Part_Time,Full_Time,InUse\n";
  for (int h = 0; h < 24; ++h) {
    act += "1," + std::to_string(h) + ",3,3,3\n";
    use += "1," + std::to_string(h) + (h < 6 ? ",3" : ",12") + ",3,3,False\n";
  }
  in.tbl_Analysis_Activity = parse_csv(act, "tbl_Analysis_Activity");
  in.tbl_Analysis_Activity_InUse = parse_csv(use, "tbl_Analysis_Activity_InUse");
  return in;
}

// Each age-group index k gets base + k. For example, seq(300) gives 300, 301, ... up to the last
// group, so row position can be read back from the value.
AgeGroupValues seq(double base) {
  AgeGroupValues v;
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = base + static_cast<double>(k);
  return v;
}

// A res_dict holding every record that feeds the all-models table; each
// column's values are distinct: column #n (1-based) holds 100 n + age index.
ResDict full_res_dict() {
  // Several output columns share one record key under different paths. The record is therefore
  // created on the first column that names it, and later columns only add their path to it.
  ResDict d;
  for (std::size_t c = 0; c < kOutputColumns.size(); ++c) {
    const OutputColumn& oc = kOutputColumns[c];
    Record* r = d.find(oc.key);
    if (!r) {
      d.add(std::string(oc.key), Record{});
      r = d.find(oc.key);
    }
    // Column index c gets base 100 (c + 1). Column index 2, for example, holds 300 + age index.
    r->set(std::string(oc.path), seq(100.0 * static_cast<double>(c + 1)));
  }
  return d;
}

// On an unknown name, col records a non-fatal failure and returns a static empty vector, so the
// calling test keeps running.
const std::vector<double>& col(const ResultTable& t, std::string_view name) {
  for (std::size_t c = 0; c < t.col_names.size(); ++c)
    if (t.col_names[c] == name) return t.cols[c];
  static const std::vector<double> none;
  ADD_FAILURE() << "no column " << name;
  return none;
}

// Uses exact equality with 0.0, so a NaN fails while -0.0 passes.
bool all_zero(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; });
}

TEST(ResultsTables, EmptyResultsGiveTheFixedLayoutOfZeros) {
  PostProcessResult r = results_tables(test::analysis_of(results_inputs({}), 1), ResDict{});
  // The model columns take indices 0 to 46 in kOutputColumns order, and the two dermal totals
  // follow at 47 and 48.
  ASSERT_EQ(r.all_models.col_names.size(), 49u);
  EXPECT_EQ(r.all_models.col_names.front(), "P_DER1_Vapor_to_Skin_ADR");
  EXPECT_EQ(r.all_models.col_names[46], "P_INH_1_2_Chronic_ADC_Zone2");
  EXPECT_EQ(r.all_models.col_names[47], "Total_Acute_Dermal_ADR");
  EXPECT_EQ(r.all_models.col_names[48], "Total_Chronic_Dermal_ADD");
  EXPECT_EQ(r.all_models.row_labels,
            (std::vector<std::string>{"Adult", "Youth2", "Youth1", "Child2", "Child1", "Infant2",
                                      "Infant1"}));
  for (const auto& c : r.all_models.cols) EXPECT_TRUE(all_zero(c));
  EXPECT_EQ(r.cover.col_names,
            (std::vector<std::string>{"Inhalation_ADR", "Inhalation_CADD", "Ingestion_ADR",
                                      "Ingestion_CADD", "Dermal_ADR", "Dermal_CADD",
                                      "Total_Acute_ADR", "Total_Chronic_ADD"}));
  // There are eight rows: the seven age groups and then Lifetime_LADD.
  EXPECT_EQ(r.cover.row_labels.size(), 8u);
  EXPECT_EQ(r.cover.row_labels.back(), "Lifetime_LADD");
  for (const auto& c : r.cover.cols) {
    EXPECT_EQ(c.size(), 8u);
    EXPECT_TRUE(all_zero(c));
  }
}

TEST(ResultsTables, RouteFlagsAdmitTheirColumnsOnly) {
  const ResDict d = full_res_dict();
  // Each route is switched off in turn. Only the columns whose route field equals that flag name
  // drop to zero.
  for (const char* off : {"chk_Dermal", "chk_Ingest", "chk_Inhal"}) {
    PostProcessResult r = results_tables(test::analysis_of(results_inputs({{off, "False"}}), 1), d);
    for (std::size_t c = 0; c < kOutputColumns.size(); ++c) {
      const OutputColumn& oc = kOutputColumns[c];
      const std::vector<double>& v = col(r.all_models, oc.name);
      if (oc.route == off) {
        EXPECT_TRUE(all_zero(v)) << off << " " << oc.name;
      } else {
        // Values go to rows by position: Adult first, Infant1 last.
        const AgeGroupValues want = seq(100.0 * static_cast<double>(c + 1));
        EXPECT_EQ(v, std::vector<double>(want.begin(), want.end())) << off << " " << oc.name;
      }
    }
    // The dermal totals are zeroed only when the dermal route is off, because they sum only dermal
    // columns.
    if (std::string(off) == "chk_Dermal") {
      EXPECT_TRUE(all_zero(col(r.all_models, "Total_Acute_Dermal_ADR")));
      EXPECT_TRUE(all_zero(col(r.all_models, "Total_Chronic_Dermal_ADD")));
    }
  }
}

TEST(ResultsTables, NonUsersLoseProductDermalAndIngestionOnly) {
  const ResDict d = full_res_dict();
  // Switching child use off affects rows 3 to 6 (Child2 to Infant1). Only the product dermal
  // columns (indices 0 to 7) and product ingestion columns (14 to 17) are cleared in those rows;
  // the article columns keep their values.
  PostProcessResult r = results_tables(test::analysis_of(results_inputs({{"chk_Use_Child", "False"}}), 1), d);
  const ResultTable& m = r.all_models;
  for (std::size_t c = 0; c < kOutputColumns.size(); ++c) {
    const std::string name(kOutputColumns[c].name);
    const bool product_skin_or_mouth = c < 8 || (c >= 14 && c < 18);
    for (std::size_t row = 0; row < 7; ++row) {
      const bool child = row >= 3;
      const double expect =
          product_skin_or_mouth && child ? 0.0 : 100.0 * static_cast<double>(c + 1) + row;
      EXPECT_EQ(m.cols[c][row], expect) << name << " row " << row;
    }
  }
  // Dermal totals after the non-user rows are cleared, from 0 in column order.
  for (std::size_t row = 0; row < 7; ++row) {
    // Dermal columns 0 to 13 alternate acute (even index) and chronic (odd index). Summing them
    // from 0 in column order reproduces the table's totals exactly, which is why EXPECT_EQ is used
    // rather than a tolerance.
    double acute = 0, chronic = 0;
    for (std::size_t c = 0; c < 14; ++c) {
      const double v = m.cols[c][row];
      (c % 2 == 0 ? acute : chronic) += v;
    }
    EXPECT_EQ(col(m, "Total_Acute_Dermal_ADR")[row], acute);
    EXPECT_EQ(col(m, "Total_Chronic_Dermal_ADD")[row], chronic);
  }
  // Child rows keep the article dermal doses in their totals.
  EXPECT_GT(col(m, "Total_Acute_Dermal_ADR")[6], 0.0);
}

TEST(ResultsTables, NotANumberShowsAsZeroAndInfinityStays) {
  ResDict d;
  Record inh;
  AgeGroupValues v = seq(1);
  // Adult gets NaN and Youth2 gets infinity in the acute per-kg dose. The all-NaN background
  // record must come out as all zeros.
  v[0] = kNaN;
  v[1] = kInf;
  inh.set("acute_dose/mg_kg_day", v);
  inh.set("chronic_dose/mg_kg_day", seq(0.5));
  inh.set("acute_dose/Background", AgeGroupValues{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN});
  // The other inhalation paths are filled with seq(0) so that the record is complete. Their Adult
  // value is 0.
  for (const char* p : {"acute_dose/mg_day", "acute_conc", "chronic_dose/Background",
                        "chronic_dose/mg_day", "chronic_conc/Zone1", "chronic_conc/Zone2"})
    inh.set(p, seq(0));
  d.add("P_INH_1_2", inh);
  PostProcessResult r = results_tables(test::analysis_of(results_inputs({}), 1), d);
  EXPECT_EQ(col(r.all_models, "P_INH_1_2_ADR")[0], 0.0);
  EXPECT_EQ(col(r.all_models, "P_INH_1_2_ADR")[1], kInf);
  EXPECT_TRUE(all_zero(col(r.all_models, "P_INH_1_2_Background_ADR")));
  // The Adult cover value is 0 because the NaN was replaced before summing. The Youth2 total stays
  // infinite because infinity plus a finite value is infinity.
  EXPECT_EQ(r.cover.at("Inhalation_ADR", 0), 0.0);
  EXPECT_EQ(r.cover.at("Total_Acute_ADR", 1), kInf);
}

TEST(ResultsTables, CoverTableAndLifetimeWeights) {
  const ResDict d = full_res_dict();
  // Product cover: inhalation from P_INH_1_2, ingestion from P_ING1 + P_ING2.
  PostProcessResult p = results_tables(test::analysis_of(results_inputs({}), 1), d);
  const ResultTable& m = p.all_models;
  for (std::size_t row = 0; row < 7; ++row) {
    EXPECT_EQ(p.cover.at("Inhalation_ADR", row), col(m, "P_INH_1_2_ADR")[row]);
    EXPECT_EQ(p.cover.at("Inhalation_CADD", row), col(m, "P_INH_1_2_Chronic_ADD")[row]);
    // Product ingestion on the cover is the sum of the two product ingestion models' ADR columns
    // for the same row.
    EXPECT_EQ(p.cover.at("Ingestion_ADR", row),
              col(m, "P_ING1_ADR")[row] + col(m, "P_ING2_ADR")[row]);
    EXPECT_EQ(p.cover.at("Dermal_CADD", row), col(m, "Total_Chronic_Dermal_ADD")[row]);
    EXPECT_EQ(p.cover.at("Total_Chronic_ADD", row),
              p.cover.at("Inhalation_CADD", row) + p.cover.at("Ingestion_CADD", row) +
                  p.cover.at("Dermal_CADD", row));
  }
  // Article cover: the incidental dust ingestion, not background or maximum.
  PostProcessResult a = results_tables(test::analysis_of(results_inputs({{"Prod_Art", "Article"}}), 1), d);
  // The all-models table m from the product run is reused here, since the same ResDict gives the
  // same model columns for an article.
  EXPECT_EQ(a.cover.at("Inhalation_ADR", 2), col(m, "A_INH1_Inhalation_Total_ADR")[2]);
  EXPECT_EQ(a.cover.at("Ingestion_CADD", 2),
            col(m, "A_ING1_Ingestion_After_Inhalation_Chronic_ADD")[2] +
                col(m, "A_ING2_Ingestion_Article_Mouthed_Chronic_ADD")[2] +
                col(m, "A_ING3_Incidental_Dust_Ingestion_Chronic_ADD")[2]);

  // Lifetime row of the CADD columns, with C = 10, 20, ..., 70 (Adult .. Infant1).
  ResDict one;
  Record inh;
  // The chronic per-kg dose is 10 for Adult rising by 10 to 70 for Infant1. The other paths are
  // filled with seq(1) only to complete the record.
  inh.set("chronic_dose/mg_kg_day", AgeGroupValues{10, 20, 30, 40, 50, 60, 70});
  for (const char* path : {"acute_dose/Background", "acute_dose/mg_day", "acute_dose/mg_kg_day",
                           "acute_conc", "chronic_dose/Background", "chronic_dose/mg_day",
                           "chronic_conc/Zone1", "chronic_conc/Zone2"})
    inh.set(path, seq(1));
  one.add("P_INH_1_2", inh);
  // The expected lifetime values weight the groups by 1, 2, 3, 5, 5, 5 and 57 (Infant1 to Adult)
  // over 78. Adult alone gives 570/78, about 7.31. With Adult and either Youth or Child on, all
  // seven groups count, giving 1360/78, about 17.44. With Adult off, the result is 0.
  struct Case {
    const char *adult, *youth, *child;
    double lifetime;
  } cases[] = {
      {"True", "False", "False", 10.0 * 57 / 78},
      {"True", "False", "True",
       (70.0 * 1 + 60 * 2 + 50 * 3 + 40 * 5 + 30 * 5 + 20 * 5 + 10 * 57) / 78},
      {"True", "True", "False",
       (70.0 * 1 + 60 * 2 + 50 * 3 + 40 * 5 + 30 * 5 + 20 * 5 + 10 * 57) / 78},
      {"False", "True", "True", 0.0},
  };
  for (const Case& c : cases) {
    PostProcessResult r = results_tables(
        test::analysis_of(results_inputs({{"chk_Use_Adult", c.adult},
                                          {"chk_Use_Youth", c.youth},
                                          {"chk_Use_Child", c.child}}),
                          1),
        one);
    SCOPED_TRACE(std::string(c.adult) + c.youth + c.child);
    EXPECT_EQ(r.cover.at("Inhalation_CADD", 7), c.lifetime);
    EXPECT_EQ(r.cover.at("Total_Chronic_ADD", 7), c.lifetime);
    // The lifetime row of the acute columns is always 0 in these cases; only the CADD columns get
    // a lifetime value.
    EXPECT_EQ(r.cover.at("Inhalation_ADR", 7), 0.0);
    EXPECT_EQ(r.cover.at("Total_Acute_ADR", 7), 0.0);
  }
}

TEST(ResultsTables, UnknownProdArtStopsTheAnalysis) {
  try {
    // Any Prod_Art other than Product or Article raises Error, and the message quotes the value.
    results_tables(test::analysis_of(results_inputs({{"Prod_Art", "Gadget"}}), 1), ResDict{});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("'Gadget' is neither Product nor Article"),
              std::string::npos)
        << e.what();
  }
}

TEST(Relabel, InhalationColumnsNamedAfterTheZoneModel) {
  struct Case {
    const char* opt;
    const char* prefix;
  } cases[] = {{"1", "P_INH_1_"}, {"2", "P_INH_2_"}, {"", "P_INH_2_"}};
  for (const Case& c : cases) {
    test::TempDir dir;
    Inputs in = results_inputs({{"opt_DUV04", c.opt}, {"Prod_Art", "Article"}});
    Results r = post_process(test::analysis_of(in, 1), ResDict{}, nullptr);
    const auto& n = r.all_models.col_names;
    EXPECT_EQ(n[38], std::string(c.prefix) + "Background_ADR") << c.opt;
    EXPECT_EQ(n[46], std::string(c.prefix) + "Chronic_ADC_Zone2") << c.opt;
    EXPECT_EQ(std::count_if(n.begin(), n.end(),
                            [](const std::string& s) { return s.find("P_INH_1_2") != s.npos; }),
              0);
  }
}

// ---- the workbook, read back with a spreadsheet reader ----

using ReadBack = test::WorkbookReadBack;

// The workbook of an analysis, as the pipeline writes it.
void write_results(const Analysis& an, const ResDict& d, const ProductExposure* x,
                   const fs::path& file) {
  // Creates the Outputs folder when it is missing, before the workbook is written into it.
  ensure_dir(file.parent_path());
  write_workbook(file, results_sheets(post_process(an, d, x)));
}

ReadBack read_back(const fs::path& file, const fs::path& /*scratch*/) {
  // Cells come back keyed as "Sheet!A1", with an "s:" prefix for text and "n:" for numbers. Widths
  // are keyed as "Sheet!Column".
  ReadBack r = test::read_workbook(file);
  EXPECT_TRUE(r.ok) << "openpyxl could not read " << file;
  return r;
}

TEST(ResultsWorkbook, FileNameFollowsTheAnalysisId) {
  struct Case {
    double id;
    const char* name;
  } cases[] = {{12, "DUV_Results_Analysis_ID_12.xlsx"},
               {12.0, "DUV_Results_Analysis_ID_12.xlsx"},
               {12.1, "DUV_Results_Analysis_ID_12.1.xlsx"},
               {-3.5, "DUV_Results_Analysis_ID_-3.5.xlsx"}};
  for (const Case& c : cases) {
    Analysis an;
    // id_text writes an integral id without a fractional part (12.0 becomes "12") and keeps the
    // sign and fraction otherwise.
    an.file_id = id_text(c.id);
    EXPECT_EQ(results_workbook_name(an), c.name);
  }
}

TEST(ResultsWorkbook, SheetsDependOnTheModelsThatRan) {
  test::TempDir dir;
  Inputs in = results_inputs({{"chk_Inhal", "False"}}, 12.1);
  const fs::path outputs = dir.path() / "Outputs";  // created when missing

  ResDict only_dermal;
  Record der;
  der.set("acute_dose", seq(1e-3));
  der.set("chronic_dose", seq(2e-3));
  only_dermal.add("P_DER2a", der);
  const Analysis an = test::analysis_of(in, 12.1);
  const fs::path file = outputs / results_workbook_name(an);
  write_results(an, only_dermal, nullptr, file);
  ReadBack r = read_back(file, dir.path());
  // Without a product inhalation record there are no TWA sheets. CoverPage A1 is left empty, and
  // A9 is the eighth row label.
  EXPECT_EQ(r.sheets, (std::vector<std::string>{"CoverPage", "All_Models"}));
  EXPECT_EQ(r.cells.count("CoverPage!A1"), 0u);
  EXPECT_EQ(r.cells["CoverPage!A9"], "s:Lifetime_LADD");
  EXPECT_EQ(r.cells["CoverPage!B1"], "s:Inhalation_ADR");
  // AX is the 50th column: the row labels plus the 49 result columns. D2 is model column index 2,
  // the Adult row.
  EXPECT_EQ(r.cells["All_Models!AX1"], "s:Total_Chronic_Dermal_ADD");
  EXPECT_EQ(r.cells["All_Models!A8"], "s:Infant1");
  EXPECT_EQ(r.cells["All_Models!D2"], "n:0.001");           // P_DER2a ADR, Adult
  EXPECT_EQ(r.cells["All_Models!B2"], "n:0.0");             // missing outputs are numeric 0
  // Widths are the longest text in the column plus 0.7109375. For example,
  // "P_DER1_Vapor_to_Skin_ADR" has 24 characters, giving 24.7109375.
  EXPECT_EQ(r.widths["All_Models!B"], "24.7109375");        // P_DER1_Vapor_to_Skin_ADR
  EXPECT_EQ(r.cells["All_Models!AN1"], "s:P_INH_2_Background_ADR");
  EXPECT_EQ(r.widths["All_Models!AN"], "22.7109375");

  // With a product inhalation record (even with chk_Inhal off) the
  // time-weighted averages follow.
  ResDict with_inh = only_dermal;
  Record inh;
  for (const char* path : {"acute_dose/Background", "acute_dose/mg_day", "acute_dose/mg_kg_day",
                           "acute_conc", "chronic_dose/Background", "chronic_dose/mg_day",
                           "chronic_dose/mg_kg_day", "chronic_conc/Zone1", "chronic_conc/Zone2"})
    inh.set(path, seq(1));
  // Builds a summary whose summed concentration is c at every step for each group. 2880 steps make
  // one day and 172800 make 60 such days.
  auto series = [](std::size_t rows, double c) {
    ExposureSummary s;
    s.steps = rows;
    for (auto& v : s.conc_both_zones) v.assign(rows, c);
    return s;
  };
  // Constant series give constant averages over every window: 0.5 for acute and 0.25 for chronic.
  const ProductExposure x{series(2880, 0.5), series(172800, 0.25)};
  with_inh.add("P_INH_1_2", inh);
  write_results(an, with_inh, &x, file);
  r = read_back(file, dir.path());
  EXPECT_EQ(r.sheets,
            (std::vector<std::string>{"CoverPage", "All_Models", "TWA_Acute", "TWA_Chronic"}));
  // TWA rows run from 1 hour to 24 hours in rows 2 to 5, and columns B to D are Adult, Youth and
  // Child. C3 is therefore Youth at 3 hours.
  EXPECT_EQ(r.cells["TWA_Acute!A2"], "s:1_hour_mg_m3");
  EXPECT_EQ(r.cells["TWA_Acute!A5"], "s:24_hour_mg_m3");
  EXPECT_EQ(r.cells["TWA_Acute!D1"], "s:Child");
  EXPECT_EQ(r.cells["TWA_Chronic!C3"], "n:0.25");
  EXPECT_EQ(r.cells["TWA_Acute!B5"], "n:0.5");
  EXPECT_EQ(r.widths["TWA_Chronic!B"], "5.7109375");  // "Adult" is longer than "0.25"
  // chk_Inhal is off: the inhalation columns stay 0.
  EXPECT_EQ(r.cells["All_Models!AP2"], "n:0.0");
  // Only the workbook is in the folder: no temporary is left behind.
  std::vector<std::string> names;
  // The folder listing holds only the final workbook name.
  for (const auto& e : fs::directory_iterator(outputs))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"DUV_Results_Analysis_ID_12.1.xlsx"}));
}

TEST(ResultsWorkbook, WidthsCountTheLongestNumberText) {
  test::TempDir dir;
  ResultTable cover, models, acute, chronic;
  cover.row_labels = models.row_labels = {"Adult"};
  // A short number under a long name checks that the name sets the width: "Inhalation_ADR" has 14
  // characters against 5 for "1e-05".
  cover.add("Inhalation_ADR", {1e-05});
  models.add("P_DER1_Vapor_to_Skin_ADR", {0.0});
  acute.row_labels = chronic.row_labels = {"1_hour_mg_m3", "3_hour_mg_m3"};
  // Width counts the full text of the number, here 21 characters, and not a rounded form.
  acute.add("Adult", {0.0012345678901234567, 0.5});
  acute.add("Youth", {kNaN, 0.5});
  chronic.add("Adult", {-1.0, 2.0});
  const fs::path file = dir.path() / "w.xlsx";
  write_workbook(file, results_sheets(cover, models, &acute, &chronic));
  ReadBack r = read_back(file, dir.path());
  EXPECT_EQ(r.widths["CoverPage!B"], "14.7109375");   // name longer than "1e-05"
  EXPECT_EQ(r.widths["All_Models!B"], "24.7109375");
  EXPECT_EQ(r.widths["TWA_Acute!B"], "21.7109375");   // "0.0012345678901234567"
  EXPECT_EQ(r.widths["TWA_Acute!C"], "5.7109375");
  // C2 is Youth at 1 hour, where the NaN was placed.
  EXPECT_EQ(r.cells["TWA_Acute!C2"], "s:nan");       // not a number: shown as text
  // A negative number stays numeric and is written with its fraction as -1.0.
  EXPECT_EQ(r.cells["TWA_Chronic!B2"], "n:-1.0");
}

}  // namespace
}  // namespace duv

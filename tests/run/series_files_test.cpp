// The text of the product zone model's time-series files, as the pipeline
// writes them.
#include "run/series_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "air/zone_fixture.hpp"
#include "core/number_text.hpp"
#include "system/files.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Splits the file on '\n'. getline yields no empty entry for a final newline, so a header plus N
// rows gives N + 1 lines.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(test::read_file(p));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Splits one line on commas; an empty field between two commas is kept as "".
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

// Builds the name the pipeline gives each file: kind is All, 1stDay or Hourly Averages, run is
// Chronic or Acute, and id is the analysis id as written (12.1, 7).
fs::path file(const fs::path& dir, const std::string& kind, const std::string& run,
              const std::string& id) {
  return dir / ("Time Series Concentrations_" + kind + "_" + run + "_Analysis_ID_" + id + ".txt");
}

// The model's run with its three files written into `out`, as the
// pipeline writes them.
NfffResult run_quiet(const Table& row, int option, const char* run, const fs::path& out) {
  // The directory is created only after nfff_compute and nfff_text return, so a throw from either
  // leaves the given directory untouched; the error-case tests check that it stays empty.
  const NfffRun r = nfff_compute(row, option, run);
  const NfffText text = nfff_text(r);
  ensure_dir(out);
  for (const NfffFile& f : nfff_files(r, text)) write_file_atomic(out / f.name, f.content);
  return nfff_tables(r);
}

// The tests here pair opt_DUV04 2 with this near-field, far-field and zone-2 header, and opt_DUV04
// 1 with the two-zone kHeader2.
const char* const kHeader3 =
    "Time (min),Emission Rate (mg/min),Near Field Air Phase Conc (mg/m3),Far Field Air Phase "
    "Conc (mg/m3),Zone 2 Air Phase Conc (mg/m3)";
const char* const kHeader2 =
    "Time (min),Emission Rate (mg/min),Zone 1 Air Phase Conc (mg/m3),Zone 2 Air Phase Conc "
    "(mg/m3)";

// With the 0.5-minute step, the All file has 172800 rows (t = 0 … 86399.5) plus a header, 172801
// lines. The first day keeps t = 0 … 1440.0, 2881 rows or 2882 lines. The hourly file has 1416
// means plus a header, 1417 lines.
TEST(Nfff, ChronicRunFilesAndTables) {
  test::TempDir tmp;
  const fs::path out = tmp.path() / "deep" / "Outputs";  // created when missing
  const NfffResult r = run_quiet(saved_row(), 1, "Chronic", out);

  const auto all = lines_of(file(out, "All", "Chronic", "12.1"));
  const auto day = lines_of(file(out, "1stDay", "Chronic", "12.1"));
  const auto hourly = lines_of(file(out, "Hourly Averages", "Chronic", "12.1"));
  ASSERT_EQ(all.size(), 172801u);
  ASSERT_EQ(day.size(), 2882u);
  ASSERT_EQ(hourly.size(), 1417u);
  for (const auto* f : {&all, &day, &hourly}) EXPECT_EQ((*f)[0], kHeader3);
  EXPECT_EQ(all[1], "0.0,0.0,0.0,0.0,0.0");
  EXPECT_EQ(all[2].substr(0, 4), "0.5,");
  EXPECT_EQ(fields(all.back())[0], "86399.5");
  // The 1stDay file must match the All file line for line, header included, up to t = 1440.0.
  for (std::size_t i = 0; i < day.size(); ++i) ASSERT_EQ(day[i], all[i]) << i;
  EXPECT_EQ(fields(day.back())[0], "1440.0");

  // Tables: same rows and values as the files.
  const std::vector<std::string> cols = {"Time_min", "EmRate_mg_min", "NF_Air_Phase_Conc_mg_m3",
                                         "FF_Air_Phase_Conc_mg_m3", "Zone2_Air_Phase_Conc_mg_m3"};
  EXPECT_EQ(r.All_Conc.column_names(), cols);
  EXPECT_EQ(r.Day1_Conc.column_names(), cols);
  ASSERT_EQ(r.All_Conc.rows(), 172800u);
  ASSERT_EQ(r.Day1_Conc.rows(), 2881u);
  for (std::size_t row : {0u, 962u, 970u, 1000u, 2880u, 100000u}) {
    const auto f = fields(all[row + 1]);
    for (std::size_t c = 0; c < cols.size(); ++c)
      EXPECT_EQ(f[c], number_text(r.All_Conc.dbl(cols[c])[row])) << row << " " << cols[c];
  }
  // The use event (Start_Time 9, 10 min) raises the near field above the far field.
  const auto& nf = r.All_Conc.dbl("NF_Air_Phase_Conc_mg_m3");
  const auto& ff = r.All_Conc.dbl("FF_Air_Phase_Conc_mg_m3");
  EXPECT_EQ(nf[960], 0.0);  // t = 480.0, the start: nothing emitted yet
  EXPECT_GT(nf[970], ff[970]);
  EXPECT_GT(ff[970], 0.0);

  // Hourly means: labels 1500 ... 86400; each the mean of 120 rows from 1440.0 on.
  for (std::size_t n = 0; n < 1416; ++n)
    ASSERT_EQ(fields(hourly[n + 1])[0], std::to_string((25 + n) * 60)) << n;
  for (std::size_t n : {0u, 1u, 1415u}) {
    const auto f = fields(hourly[n + 1]);
    for (std::size_t c = 1; c < cols.size(); ++c) {
      const auto& v = r.All_Conc.dbl(cols[c]);
      double s = 0.0;
      for (std::size_t k = 2880 + 120 * n; k < 2880 + 120 * n + 120; ++k) s += v[k];
      EXPECT_EQ(f[c], number_text(s / 120)) << n << " " << cols[c];
    }
  }
}

// With opt_DUV04 1 and option 6 there are two concentration columns. Start_Time 1 puts the event
// at t = 0, so the user rate 2.5 shows from all[2] (t = 0.5) through all[30] and stops at t =
// 15.0. The acute run has 2880 rows ending at t = 1439.5, so All equals 1stDay. Hourly means start
// at row 2880, so the hourly file holds the header alone.
TEST(Nfff, AcuteRunUserRateIntegerZeros) {
  test::TempDir tmp;
  // Two zones, option 6 from the very start (Start_Time 1), integer id.
  const Table row = saved_row({{"Analysis_ID", "7"}, {"opt_DUV04", "1"}, {"Start_Time", "1"}});
  const NfffResult r = run_quiet(row, 6, "Acute", tmp.path());

  const auto all = lines_of(file(tmp.path(), "All", "Acute", "7"));
  const auto day = lines_of(file(tmp.path(), "1stDay", "Acute", "7"));
  const auto hourly = lines_of(file(tmp.path(), "Hourly Averages", "Acute", "7"));
  ASSERT_EQ(all.size(), 2881u);
  EXPECT_EQ(all, day);
  ASSERT_EQ(hourly.size(), 1u);
  EXPECT_EQ(hourly[0], kHeader2);
  EXPECT_EQ(all[0], kHeader2);
  // In row 0 the option-6 emission rate is written as the integer text 0, although the table
  // stores it as the double 0.0.
  EXPECT_EQ(all[1], "0.0,0,0.0,0.0");
  EXPECT_EQ(fields(all[2])[1], "2.5");
  EXPECT_EQ(fields(all[30])[1], "2.5");  // t = 14.5
  EXPECT_EQ(fields(all[31])[1], "0.0");  // t = 15.0: after the event
  EXPECT_EQ(fields(all.back())[0], "1439.5");

  ASSERT_EQ(r.All_Conc.rows(), 2880u);
  ASSERT_EQ(r.Day1_Conc.rows(), 2880u);
  EXPECT_EQ(r.All_Conc.column_names(),
            (std::vector<std::string>{"Time_min", "EmRate_mg_min", "Zone1_Air_Phase_Conc_mg_m3",
                                      "Zone2_Air_Phase_Conc_mg_m3"}));
  EXPECT_EQ(r.All_Conc.column("EmRate_mg_min").kind(), Kind::Double);
  EXPECT_EQ(r.All_Conc.dbl("EmRate_mg_min")[0], 0.0);
  EXPECT_GT(r.All_Conc.dbl("Zone1_Air_Phase_Conc_mg_m3")[30], 0.0);
}

TEST(Nfff, FloorAndSaturationCap) {
  test::TempDir tmp;
  // Environment 1: zone 2 is an unbounded sink, its concentration stays far
  // below 1e-09 and is written 0.0. A low CSATA caps the near field.
  const Table row = saved_row({{"Environment_ID", "1"}, {"CSATA", "0.05"}});
  const NfffResult r = run_quiet(row, 1, "Acute", tmp.path());
  const auto& nf = r.All_Conc.dbl("NF_Air_Phase_Conc_mg_m3");
  const auto& ff = r.All_Conc.dbl("FF_Air_Phase_Conc_mg_m3");
  const auto& z2 = r.All_Conc.dbl("Zone2_Air_Phase_Conc_mg_m3");
  // Each near- and far-field value must be exactly 0 or within [1e-09, 0.05], and the cap must be
  // reached at least once. In the text, f[2] is the near-field field and f[4] the zone-2 field of
  // kHeader3.
  std::size_t capped = 0;
  for (std::size_t k = 0; k < r.All_Conc.rows(); ++k) {
    EXPECT_EQ(z2[k], 0.0) << k;
    for (double v : {nf[k], ff[k]}) {
      EXPECT_TRUE(v == 0.0 || (v >= 1e-09 && v <= 0.05)) << k << " " << v;
      capped += v == 0.05;
    }
  }
  EXPECT_GT(capped, 0u);

  const auto all = lines_of(file(tmp.path(), "All", "Acute", "12.1"));
  std::size_t capped_text = 0;
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto f = fields(all[i]);
    ASSERT_EQ(f[4], "0.0") << i;
    capped_text += f[2] == "0.05";
  }
  EXPECT_GT(capped_text, 0u);

  // Zone 1 still loses chemical to the sink through Q_z12.
  test::TempDir tmp2;
  // Both option-6 runs leave CSATA empty and differ only in Q_z12. At row 1200 (t = 600), the far
  // field with the default flow must be below 90% of the far field with Q_z12 0. Both runs write
  // files of the same names into tmp2, and only their returned tables are compared.
  const NfffResult closed =
      run_quiet(saved_row({{"Environment_ID", "1"}, {"CSATA", ""}, {"Q_z12", "0"}}), 6,
                "Acute", tmp2.path());
  const NfffResult open = run_quiet(saved_row({{"Environment_ID", "1"}, {"CSATA", ""}}), 6,
                                    "Acute", tmp2.path());
  EXPECT_LT(open.All_Conc.dbl("FF_Air_Phase_Conc_mg_m3")[1200],
            0.9 * closed.All_Conc.dbl("FF_Air_Phase_Conc_mg_m3")[1200]);
  // Decay below 1e-09 is set to 0.0: no value between 0 and 1e-09.
  const auto& open_nf = open.All_Conc.dbl("NF_Air_Phase_Conc_mg_m3");
  std::size_t zeroed = 0;
  // From row 970 (t = 485) on, each near-field value is 0 or at least 1e-09. More than 100 zeros
  // and a zero in the final row show that the decay crossed the floor.
  for (std::size_t k = 970; k < open_nf.size(); ++k) {
    ASSERT_TRUE(open_nf[k] == 0.0 || open_nf[k] >= 1e-09) << k << " " << open_nf[k];
    zeroed += open_nf[k] == 0.0;
  }
  EXPECT_GT(zeroed, 100u);
  EXPECT_EQ(open_nf.back(), 0.0);
}

// Each case changes one to three cells of the saved row and pairs them with an option and a run.
// The Error must contain the given text and fit on one line, and the directory must stay empty.
// That includes the overflow case, which fails during integration, so it too must be reported
// before any write.
TEST(Nfff, BadParametersStopBeforeAnyFile) {
  struct Case {
    const char* what;
    Cells cells;
    int option;
    const char* run;
    const char* in_message;
  };
  const Case cases[] = {
      {"no zone layout", {{"opt_DUV04", "3"}}, 1, "Chronic", "opt_DUV04"},
      {"empty layout", {{"opt_DUV04", ""}}, 1, "Chronic", "opt_DUV04"},
      {"zero near field", {{"Vnf", "0"}}, 1, "Chronic", "Vnf"},
      {"near field fills zone 1", {{"Vnf", "30"}}, 1, "Chronic", "far-field"},
      {"negative zone 1", {{"opt_DUV04", "1"}, {"Vol_Zone1", "-5"}}, 6, "Acute", "Vol_Zone1"},
      {"no zone 2", {{"Vol_Building", "30"}}, 6, "Chronic", "Vol_Building"},
      {"negative near-field exchange", {{"AER_nf_ff", "-4"}}, 1, "Chronic", "AER_nf_ff: '-4.0' is negative"},
      {"negative flow", {{"Q_z12", "-1"}}, 6, "Acute", "Q_z12"},
      {"zero duration, option 1", {{"Duration_Chronic", "0"}}, 1, "Chronic", "Duration_Chronic"},
      {"zero duration, option 2", {{"Duration_Acute", "0"}}, 2, "Acute", "Duration_Acute"},
      {"negative duration, option 5", {{"Duration_Acute", "-3"}}, 5, "Acute", "Duration_Acute"},
      {"no evaporation time, option 4", {{"MW", "0"}}, 4, "Acute", "MW x VP"},
      {"no evaporation time, option 5", {{"VP", "0"}}, 5, "Acute", "MW x VP"},
      {"no evaporation time, option 1", {{"VP", "0"}}, 1, "Acute", "MW x VP"},
      {"no loading for E0",
       {{"opt_E1_EF_Method", "2"}, {"E0", "5"}, {"Dermal_Den", "0"}},
       1,
       "Acute",
       "Dermal_Den"},
      {"empty environment", {{"Environment_ID", ""}}, 6, "Acute", "Environment_ID"},
      {"empty method", {{"opt_E1_EF_Method", ""}}, 6, "Acute", "opt_E1_EF_Method"},
      {"empty start", {{"Start_Time", ""}}, 1, "Acute", "Start_Time"},
      {"empty mass", {{"M_Acute", ""}}, 4, "Acute", "M_Acute"},
      {"empty user rate", {{"Em_R", ""}}, 6, "Acute", "Em_R"},
      {"option 3", {}, 3, "Acute", "emission option 3"},
      {"concentrations overflow", {{"M_Acute", "1e306"}, {"WF", "1"}}, 4, "Acute",
       "integration of the Acute run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    try {
      run_quiet(saved_row(c.cells), c.option, c.run, tmp.path());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.in_message), std::string::npos) << msg;
      EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

// The files' text, row by row as the number text writes each value: the
// same bytes for every row of a chronic run (times, the option-6 integer
// zero, exact zeros, the hourly means).
TEST(Nfff, TextIsTheNumberTextOfEveryValue) {
  // eq is the opt_DUV04 cell: "2" with option 1 gives the three-concentration header, and "1" with
  // option 6 gives the two-zone header.
  for (const auto& [option, eq] : {std::pair{1, "2"}, std::pair{6, "1"}}) {
    SCOPED_TRACE(option);
    const NfffRun run = nfff_compute(saved_row({{"opt_DUV04", eq}}), option, "Chronic");
    const NfffText text = nfff_text(run);
    std::string expected(eq == std::string("2") ? kHeader3 : kHeader2);
    expected += '\n';
    const std::size_t header = expected.size();
    std::size_t day_end = 0;
    // Row k is built as the time 0.5k, then the emission rate ("0" where em_int_zero marks row k),
    // then each concentration passed through nfff_substitute.
    for (std::size_t k = 0; k < run.rows(); ++k) {
      expected += number_text(0.5 * static_cast<double>(k)) + ",";
      expected += run.em_int_zero[k] ? std::string("0") : number_text(run.em_rate[k]);
      for (const auto& c : run.conc) {
        expected += ',';
        expected += number_text(nfff_substitute(c[k]));
      }
      expected += '\n';
      // After row 2880 (t = 1440.0) the text so far is exactly the 1stDay file, so its length must
      // equal text.day_end.
      if (k == 2880) day_end = expected.size();
    }
    ASSERT_EQ(text.all().size(), expected.size());
    EXPECT_TRUE(text.all() == expected);
    EXPECT_EQ(text.day_end, day_end);
    EXPECT_EQ(text.hourly.substr(0, header), expected.substr(0, header));
    // Means start at row 2880 and row h is labelled (25 + h) × 60. Emission means are written as
    // they are, while concentration means go through nfff_substitute.
    const auto em = nfff_hourly_means(run.em_rate, 2880);
    std::vector<std::vector<double>> means;
    for (const auto& c : run.conc) means.push_back(nfff_hourly_means(c, 2880));
    std::string hourly = expected.substr(0, header);
    for (std::size_t h = 0; h < em.size(); ++h) {
      hourly += std::to_string((25 + h) * 60);
      hourly += ',';
      hourly += number_text(em[h]);
      for (const auto& m : means) {
        hourly += ',';
        hourly += number_text(nfff_substitute(m[h]));
      }
      hourly += '\n';
    }
    EXPECT_TRUE(text.hourly == hourly);
  }
}

// The files of a product analysis' two runs are the ones the series
// options name for it, under every option.
TEST(Nfff, FilesAreTheOnesTheOptionsName) {
  // Collects the six file names of analysis 12.1, chronic first then acute, in the order
  // nfff_files gives them. For every series mode and compression setting, the names that
  // series_file_written keeps, renamed by series_file_name, must equal series_files_of's list in
  // that same order.
  const Table row = saved_row({{"opt_DUV04", "1"}});
  std::vector<std::string> names;
  for (const char* kind : {"Chronic", "Acute"}) {
    const NfffRun run = nfff_compute(row, 6, kind);
    const NfffText text = nfff_text(run, false);
    for (const NfffFile& f : nfff_files(run, text)) names.push_back(f.name);
  }
  for (const SeriesMode mode : {SeriesMode::All, SeriesMode::Brief, SeriesMode::None})
    for (const bool compress : {false, true}) {
      const SeriesOptions opt{mode, compress};
      std::vector<std::string> written;
      for (const std::string& n : names)
        if (series_file_written(n, opt)) written.push_back(series_file_name(n, opt));
      EXPECT_EQ(series_files_of(true, "12.1", opt), written)
          << static_cast<int>(mode) << " " << compress;
    }
  // The first collected name must be the chronic All file.
  EXPECT_EQ(names.front(), "Time Series Concentrations_All_Chronic_Analysis_ID_12.1.txt");
}

}  // namespace
}  // namespace duv

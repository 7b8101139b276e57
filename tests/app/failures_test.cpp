// Bad input and faults, end to end: one fault beside healthy analyses. The
// faulty analysis stops with one clear line on stderr, the others finish
// with complete files, nothing partial or temporary is left behind, and the
// exit status tells.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "fault_fixture.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;
using test::CsvText;
using test::Fixture;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool has_temp(const std::set<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& f) { return f[0] == '.'; });
}

// The files a complete analysis leaves.
std::vector<std::string> outputs_of(const std::string& id, bool product) {
  std::vector<std::string> f = {"DUV_Results_Analysis_ID_" + id + ".xlsx"};
  if (!product) {
    f.push_back("Time Series Means_Analysis_ID_" + id + ".txt");
    return f;
  }
  for (const char* run : {"Chronic", "Acute"})
    for (const char* kind : {"All_", "1stDay_", "Hourly Averages_"})
      f.push_back(std::string("Time Series Concentrations_") + kind + run + "_Analysis_ID_" + id +
                  ".txt");
  return f;
}

struct Case {
  const char* name;
  std::function<void(Fixture&)> fault;
  std::string ids;
  std::vector<std::string> failed;   // console ids of the analyses that must fail
  std::string message;               // part of each failure line
  std::vector<std::pair<std::string, bool>> healthy;  // file ids that must be complete
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class BadInput : public ::testing::TestWithParam<Case> {};

// The text outputs of the unchanged example batch, to which a healthy
// analysis' outputs must be identical whatever fails beside it.
const std::map<std::string, std::string>& baseline_texts() {
  static const std::map<std::string, std::string> texts = [] {
    Fixture fx;
    fx.run("1,2");
    std::map<std::string, std::string> m;
    for (const std::string& f : fx.files())
      if (f.size() > 4 && f.substr(f.size() - 4) == ".txt") m[f] = test::read_file(fx.out / f);
    return m;
  }();
  return texts;
}

TEST_P(BadInput, FailsAloneWithAClearLine) {
  const Case& c = GetParam();
  Fixture fx;
  c.fault(fx);
  test::RunResult r = fx.run(c.ids);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const std::string& id : c.failed) {
    bool found = false;
    for (const std::string& line : test::lines_of(r.err))
      found = found || (line.rfind("Analysis " + id + ": ", 0) == 0 &&
                        line.find(c.message) != std::string::npos);
    EXPECT_TRUE(found) << "no failure line for " << id << " with '" << c.message << "' in\n"
                       << r.err;
    EXPECT_EQ(fx.files().count("DUV_Results_Analysis_ID_" + id + ".xlsx"), 0u);
  }
  auto files = fx.files();
  EXPECT_FALSE(has_temp(files));
  ASSERT_EQ(baseline_texts().size(), 13u);  // six per product, one per article
  for (const auto& [id, product] : c.healthy) {
    for (const std::string& f : outputs_of(id, product)) {
      ASSERT_EQ(files.count(f), 1u) << f;
      if (baseline_texts().count(f)) {
        EXPECT_TRUE(test::read_file(fx.out / f) == baseline_texts().at(f)) << f << " differs";
      }
    }
    EXPECT_NE(r.out.find("Analysis Complete for analysis:  " +
                         (id.find('.') == std::string::npos ? id + ".0" : id)),
              std::string::npos);
  }
}

const Case kCases[] = {
    {"MissingColumn",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.drop_col("WF"); }); },
     "1,2", {"1.0", "1.1"}, "missing column 'WF'", {{"2", false}}},
    {"TextInNumericColumn",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("1.1", "WF", "abc"); }); },
     "2,1", {"1.1"}, "column WF: 'abc' is not a number", {{"1", true}, {"2", false}}},
    {"EmptyFlag",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("1.1", "chk_SAH", ""); }); },
     "1", {"1.1"}, "column chk_SAH: empty flag", {{"1", true}}},
    {"MissingReceptorRows",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Receptors", [](CsvText& t) {
         t.drop_rows([](const auto& r) { return r[0] == "2"; });
       });
     },
     "1,2", {"2.0"}, "no row for Analysis_ID 2 and Receptor_ID 8", {{"1", true}}},
    {"NoProductRow",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("2", "Product_ID", "999"); }); },
     "1,2", {"2.0"}, "no row with Product_ID 999", {{"1", true}}},
    {"NoActivityPattern",
     [](Fixture& f) {
       f.edit("tbl_Saved_Analyses", [](CsvText& t) {
         for (const char* c : {"chk_SAH", "chk_Part_Time", "chk_Full_Time"}) t.set("1.1", c, "False");
       });
     },
     "1", {"1.1"}, "no activity pattern", {{"1", true}}},
    {"TwentyThreeActivityRows",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Activity", [](CsvText& t) {
         t.drop_rows([](const auto& r) { return r[0] == "1" && r[1] == "24"; });
       });
     },
     "1,2", {"1.0", "1.1"}, "23", {{"2", false}}},
    {"DuplicateAnalysisId",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.dup_row("2"); }); },
     "1,2", {"2.0"}, "", {{"1", true}}},
    {"NoEmissionOption",
     [](Fixture& f) {
       f.edit("tbl_Default_Product_Models_SVOC", [](CsvText& t) { t.set("101", "DUV01", "False"); });
     },
     "1,2", {"1.0"}, "emission", {{"1.1", true}, {"2", false}}},
    {"ProdArtOther",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("1.1", "Prod_Art", "Gadget"); }); },
     "1", {"1.1"}, "'Gadget' is neither Product nor Article", {{"1", true}}},
    {"CleaningFrequencyZero",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("2", "CL_Fr", "0"); }); },
     "1,2", {"2.0"}, "CL_Fr", {{"1", true}}},
    {"NegativeParticleSource",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("2", "E_TSP", "-0.5"); }); },
     "1,2", {"2.0"}, "column E_TSP: the suspended TSP source cannot be negative", {{"1", true}}},
    {"ZeroBodyWeight",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Receptors", [](CsvText& t) {
         for (auto& r : t.rows)
           if (r[0] == "2" && r[t.col("Receptor_ID")] == "8") r[t.col("BW")] = "0";
       });
     },
     "1,2", {"2.0"}, "column BW: BW of age group Adult must be greater than 0", {{"1", true}}},
    {"HoursOutOfOrder",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Activity_InUse", [](CsvText& t) { std::swap(t.rows[3], t.rows[4]); });
     },
     "1,2", {"1.0", "1.1"}, "where hour 4 is due", {{"2", false}}},
    {"ZeroVolume",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("1.1", "Vol_Zone1", "0"); }); },
     "1", {"1.1"}, "", {{"1", true}}},
};

INSTANTIATE_TEST_SUITE_P(Matrix, BadInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Amounts that cannot be negative, fractions outside [0, 1], distributions
// that reach outside them or whose quantile would not end: refused when the
// analysis is resolved and its rows read, so it writes nothing at all, not
// even a series file, and no negative dose reaches a workbook.
class RefusedFirst : public BadInput {};

TEST_P(RefusedFirst, BeforeAnythingIsWritten) {
  const Case& c = GetParam();
  Fixture fx;
  c.fault(fx);
  test::RunResult r = fx.run(c.ids, {"--iterations", "4"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const std::string& id : c.failed) {
    EXPECT_TRUE(contains(r.err, "Analysis " + id + ": ")) << r.err;
    const std::string file_id = id.ends_with(".0") ? id.substr(0, id.size() - 2) : id;
    for (const std::string& f : fx.files()) {
      // Its own files, not a variant's ("_ID_1.xlsx", not "_ID_1.1.xlsx"),
      // nor the example assessment's (its failure names the member).
      if (f.starts_with("DUV_Assessment_ID_")) continue;
      const std::string mark = "_ID_" + file_id + ".";
      const std::size_t at = f.find(mark);
      EXPECT_FALSE(at != std::string::npos &&
                   !std::isdigit(static_cast<unsigned char>(f[at + mark.size()])))
          << f;
    }
  }
  EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  for (const auto& [id, product] : c.healthy)
    for (const std::string& f : outputs_of(id, product)) EXPECT_EQ(fx.files().count(f), 1u) << f;
}

Case set_cell(const char* name, const char* id, const char* col, const char* value,
              std::string message) {
  return {name,
          [=](Fixture& f) {
            f.edit("tbl_Saved_Analyses", [=](CsvText& t) { t.set(id, col, value); });
          },
          "1,2",
          {std::string(id) == "1.1" ? "1.1" : std::string(id) + ".0"},
          std::move(message),
          {{"2", false}}};
}

const Case kDomainCases[] = {
    set_cell("NegativeWeightFraction", "1.1", "WF", "-0.05",
             "column WF: the weight fraction must lie between 0 and 1, got -0.05"),
    set_cell("WeightFractionAboveOne", "1.1", "WF", "5", "must lie between 0 and 1, got 5"),
    set_cell("NegativeAcuteMass", "1", "M_Acute", "-12.5",
             "column M_Acute: the acute mass of product used cannot be negative, got -12.5"),
    set_cell("NegativeAcuteFrequency", "1", "FQac", "-1",
             "column FQac: the acute frequency of use cannot be negative, got -1"),
    set_cell("NegativeChronicFrequency", "1.1", "FQcr", "-104",
             "column FQcr: the chronic frequency of use cannot be negative, got -104"),
    {"NegativeSkinArea",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Receptors", [](CsvText& t) {
         for (auto& r : t.rows)
           if (r[0] == "1" && r[t.col("Receptor_ID")] == "10") r[t.col("SABW_body")] = "-0.03";
       });
     },
     "1,2", {"1.0", "1.1"}, "column SABW_body: SABW_body of age group Youth1 cannot be negative",
     {{"2", false}}},
    // A sampled parameter whose distribution reaches outside the domain:
    // refused when the row is read, with the bound to add.
    {"NormalMassWithoutLowerBound",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         for (auto& r : t.rows)
           if (r[0] == "1" && r[2] == "M_Acute")
             r = {"1", "Saved_Analyses", "M_Acute", "", "normal", "12.5", "10", "", "", "", "", ""};
       });
     },
     "1,2", {"1.0"}, "M_Acute is the acute mass of product used, which cannot be negative",
     {{"1.1", true}, {"2", false}}},
    // A beta whose inverse would take minutes or fail inside the library.
    {"HugeBetaShapes",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         t.rows.push_back(
             {"1.1", "Saved_Analyses", "WF", "", "beta", "1e30", "1e30", "0", "1", "", "", ""});
         t.rows.push_back(
             {"2", "Saved_Analyses", "K_TSP", "", "beta", "2", "1e300", "0", "1", "", "", ""});
       });
     },
     "1,2", {"1.1", "2.0"}, "must be at most 1000000", {{"1", true}}},
};

INSTANTIATE_TEST_SUITE_P(BadValues, RefusedFirst, ::testing::ValuesIn(kDomainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty cell that makes results not-a-number: the workbook shows 0 as
// specified, the analysis succeeds, and one warning line names the results
// and the cell. An empty Bkgd_Air (no background) stays silent.
TEST(Faults, NotANumberResultsAreNamedWithTheirEmptyCell) {
  Fixture fx;
  fx.edit("tbl_Analysis_Receptors", [](CsvText& t) {
    for (auto& r : t.rows)
      if (r[0] == "2" && r[t.col("Receptor_ID")] == "8") r[t.col("BW")] = "";
  });
  test::RunResult r = fx.run("1,2");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = test::lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;  // analysis 1.1's empty Bkgd_Air says nothing
  EXPECT_EQ(lines[0].rfind("Analysis 2.0: warning: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("18 results are not a finite number"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Adult A_ING1_Ingestion_After_Inhalation_ADR"), std::string::npos);
  EXPECT_EQ(lines[0].find("Youth2"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("empty cells read: tbl_Analysis_Receptors line 11, column BW"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(fx.files().count("DUV_Results_Analysis_ID_2.xlsx"), 1u);
}

TEST(Faults, RepeatedIdsRunOnce) {
  Fixture fx;
  test::RunResult r = fx.run("2,2");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("id 2 repeated"), std::string::npos);
  auto lines = test::lines_of(r.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Analysis Complete for analysis:  2.0"), 1);
}

TEST(Faults, RowWithoutIdIsSkippedWithANote) {
  Fixture fx;
  fx.edit("tbl_Saved_Analyses", [](CsvText& t) {
    t.dup_row("2");
    t.rows[3][0] = "";
  });
  test::RunResult r = fx.run("2");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("tbl_Saved_Analyses line 5, column Analysis_ID: empty cell; the row is skipped"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Analysis Complete for analysis:  2.0"), std::string::npos);
}

TEST(Faults, UnwritableOutputsFolderFailsClearly) {
  Fixture fx;
  // A file where the folder should be: nothing can be created under it,
  // which the run finds before any analysis runs.
  test::write_file(fx.out, "not a folder");
  test::RunResult r = fx.run("2");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("duv_runner_multi: cannot create folder " + fx.out.string() +
                       ": it is a file, not a folder"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Faults, FullDiskFailsClearlyAndLeavesNoFile) {
  // A file-size limit of 1 MB stands in for a full disk: writes past it fail
  // (EFBIG, SIGXFSZ ignored). The product's 60-day series cannot be written;
  // the article's small files can.
  Fixture fx;
  test::RunResult r = test::run_program(
      {DUV_BINARY, "--inputs", fx.in.string(), "--outputs", fx.out.string(), "1,2"}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      });
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Analysis 1.0: cannot write"), std::string::npos) << r.err;
  auto files = fx.files();
  EXPECT_FALSE(has_temp(files));
  for (const std::string& f : outputs_of("2", false)) EXPECT_EQ(files.count(f), 1u) << f;
  EXPECT_EQ(files.count("Time Series Concentrations_All_Chronic_Analysis_ID_1.txt"), 0u);
}

// A variant of article analysis 2 (a copy of its row as 2.1): two cheap
// analyses under one root.
void add_variant_of_2(Fixture& fx) {
  fx.edit("tbl_Saved_Analyses", [](CsvText& t) {
    t.dup_row("2");
    for (std::size_t i = 1; i < t.rows.size(); ++i)
      if (t.rows[i][0] == "2" && t.rows[i - 1][0] == "2") t.rows[i][0] = "2.1";
  });
}

test::Background start_duv(const Fixture& fx, const std::string& ids,
                           std::vector<std::string> extra = {},
                           test::Background::Reader out = test::Background::Reader::Capture,
                           test::Background::Reader err = test::Background::Reader::Capture,
                           const std::function<void()>& before_exec = {}) {
  std::vector<std::string> argv = {DUV_BINARY, "--inputs", fx.in.string(), "--outputs",
                                   fx.out.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(ids);
  return test::Background(argv, out, err, before_exec);
}

bool has_workbook(const std::set<std::string>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const std::string& f) { return f.rfind("DUV_Results_", 0) == 0; });
}

// The console is a side channel: whether anybody reads it changes neither
// the results nor the exit status.
struct ConsoleCase {
  const char* name;
  test::Background::Reader out, err;
  std::function<void()> before_exec;  // in the program's process, before it starts
  bool fault;                         // 2.1 fails: the status must still say so
  friend void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleGone : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleGone, ResultsAndStatusStay) {
  using R = test::Background::Reader;
  const ConsoleCase& c = GetParam();
  Fixture fx;
  add_variant_of_2(fx);
  if (c.fault) fx.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("2.1", "CL_Fr", "0"); });
  test::Background run = start_duv(fx, "2", {}, c.out, c.err, c.before_exec);
  ASSERT_TRUE(run.finish()) << "the run did not end";
  EXPECT_EQ(run.result.signal, 0);
  EXPECT_EQ(run.result.exit_code, c.fault ? 1 : 0) << run.result.err;
  auto files = fx.files();
  EXPECT_FALSE(has_temp(files));
  for (const std::string& id : {std::string("2"), std::string("2.1")}) {
    if (c.fault && id == "2.1") continue;
    for (const std::string& f : outputs_of(id, false)) {
      ASSERT_EQ(files.count(f), 1u) << f;
      EXPECT_EQ(test::read_file(fx.out / f).find("Complete"), std::string::npos)
          << f << " holds console text";
    }
  }
  const bool console_read = !c.before_exec;  // the streams were not closed before the start
  if (console_read && c.out == R::Capture) {
    EXPECT_NE(run.result.out.find("Time to run analysis in seconds =  "), std::string::npos);
  }
  if (console_read && c.err == R::Capture && c.fault) {
    EXPECT_NE(run.result.err.find("Analysis 2.1: "), std::string::npos) << run.result.err;
  }
}

using R = test::Background::Reader;
const ConsoleCase kConsoleCases[] = {
    {"StdoutReaderGone", R::Closed, R::Capture, {}, false},
    {"StdoutReaderTakesOneLine", R::FirstLine, R::Capture, {}, false},
    {"StderrReaderGoneWithAFailure", R::Capture, R::Closed, {}, true},
    {"BothReadersGoneWithAFailure", R::Closed, R::Closed, {}, true},
    // Not open at all: no file written later may take their numbers.
    {"StdoutAndStderrNotOpen", R::Capture, R::Capture, [] { ::close(1); ::close(2); }, true},
};

INSTANTIATE_TEST_SUITE_P(Faults, ConsoleGone, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal to the program, or its death, ends every worker at once: a
// stopped worker too, and none goes on to write its results.
struct SignalCase {
  const char* name;
  int signal;       // sent to the program
  bool stop_first;  // a worker is stopped (SIGSTOP) before
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class Signalled : public ::testing::TestWithParam<SignalCase> {};

// CPU ticks (user + system) a process has used, from /proc/<pid>/stat.
long cpu_ticks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> f; ++k) {
    if (k == 14) utime = std::atol(f.c_str());
    if (k == 15) stime = std::atol(f.c_str());
  }
  return utime + stime;
}

TEST_P(Signalled, NoWorkerOutlivesTheRun) {
  const SignalCase& c = GetParam();
  Fixture fx;
  test::Background run = start_duv(fx, "1", {"--jobs", "0"});
  const std::vector<long> kids = run.children(2);
  ASSERT_EQ(kids.size(), 2u);
  if (c.stop_first) {
    // Stopped once it is at work: past its first steps, which tie its life
    // to its parent's (a worker stopped before them would be another case).
    ASSERT_TRUE(test::poll_until([&] { return cpu_ticks(kids[0]) > 0; }));
    ::kill(static_cast<pid_t>(kids[0]), SIGSTOP);
    ASSERT_TRUE(test::poll_until([&] { return test::process_stopped(kids[0]); }));
  }
  // A worker that is not stopped may finish its analysis before the signal
  // (one takes some 50 ms); what it wrote before does not count.
  const auto before = fx.files();
  ::kill(static_cast<pid_t>(run.pid()), c.signal);
  const bool ended = run.finish();  // every process holding the console has ended
  for (long k : kids)
    if (!ended) ::kill(static_cast<pid_t>(k), SIGKILL);  // orphans of a failed run
  ASSERT_TRUE(ended) << "workers outlived the run";
  for (long k : kids)  // its files closed, a process may still be on its way out
    EXPECT_TRUE(test::poll_until([&] { return !test::process_alive(k); }, 2000)) << k;
  auto files = fx.files();
  if (c.signal == SIGKILL) {
    EXPECT_EQ(run.result.signal, SIGKILL);
    std::set<std::string> written_after;
    std::set_difference(files.begin(), files.end(), before.begin(), before.end(),
                        std::inserter(written_after, written_after.end()));
    EXPECT_FALSE(has_workbook(written_after)) << "a worker went on after its parent died";
  } else {
    EXPECT_EQ(run.result.exit_code, 130) << run.result.err;
    EXPECT_NE(run.result.err.find("interrupted"), std::string::npos) << run.result.err;
    EXPECT_FALSE(has_temp(files));
  }
}

const SignalCase kSignalCases[] = {
    {"Interrupt", SIGINT, false},
    {"Terminate", SIGTERM, false},
    {"HangUp", SIGHUP, false},
    {"InterruptWithAStoppedWorker", SIGINT, true},
    {"HangUpWithAStoppedWorker", SIGHUP, true},
    {"ParentKilled", SIGKILL, false},
    {"ParentKilledWithAStoppedWorker", SIGKILL, true},
};

INSTANTIATE_TEST_SUITE_P(Faults, Signalled, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Starting a worker fails (fork gives EAGAIN, as at the process limit) on a
// plan: one letter per fork, the last repeated; 'o' forks, 'e' fails. A
// start is retried; one that cannot be made fails its analysis, and those
// after it, each with its line, and the run still ends as a run does.
struct ForkCase {
  const char* name;
  const char* plan;
  std::vector<std::string> not_run;  // console ids
  friend void PrintTo(const ForkCase& c, std::ostream* os) { *os << c.name; }
};

class ForkFails : public ::testing::TestWithParam<ForkCase> {};

TEST_P(ForkFails, EachAnalysisFinishesOrSaysItDidNotRun) {
  const ForkCase& c = GetParam();
  Fixture fx;
  add_variant_of_2(fx);
  const std::string plan = c.plan;
  test::Background run = start_duv(fx, "2", {}, R::Capture, R::Capture, [plan] {
    ::setenv("LD_PRELOAD", DUV_FORK_SHIM, 1);
    ::setenv("DUV_TEST_FORK_PLAN", plan.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");  // a sanitizer build accepts the preload
    ::setenv("ASAN_OPTIONS",
             ((asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0").c_str(),
             1);
  });
  ASSERT_TRUE(run.finish()) << "the run did not end";
  const test::RunResult& r = run.result;
  EXPECT_EQ(r.exit_code, c.not_run.empty() ? 0 : 1) << r.err;
  EXPECT_NE(r.out.find("Time to run analysis in seconds =  "), std::string::npos) << r.out;
  for (const std::string& id : {std::string("2.0"), std::string("2.1")}) {
    const bool runs =
        std::find(c.not_run.begin(), c.not_run.end(), id) == c.not_run.end();
    EXPECT_EQ(r.out.find("Analysis Complete for analysis:  " + id) != std::string::npos, runs)
        << id;
    EXPECT_EQ(r.err.find("Analysis " + id +
                         ": not run: cannot start a worker process: Resource temporarily "
                         "unavailable") != std::string::npos,
              !runs)
        << r.err;
  }
  if (!c.not_run.empty()) {
    EXPECT_NE(r.err.find(std::to_string(c.not_run.size()) + " of 2 analyses failed"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(has_temp(fx.files()));
}

const ForkCase kForkCases[] = {
    {"RetriedUntilItStarts", "eeeo", {}},
    {"RetriedWhileAnotherRuns", "oeeo", {}},
    {"NeverStartsBesideAFinishedOne", "oe", {"2.1"}},
    {"NothingStarts", "e", {"2.0", "2.1"}},
};

INSTANTIATE_TEST_SUITE_P(Faults, ForkFails, ::testing::ValuesIn(kForkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, KilledWorkerIsReportedAndLeavesNoPartialFile) {
  Fixture fx;
  test::Background run = start_duv(fx, "1", {"--jobs", "0"});
  std::vector<long> kids = run.children(2);
  ASSERT_EQ(kids.size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(static_cast<pid_t>(kids.front()), SIGKILL);
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
  EXPECT_NE(run.result.err.find("worker ended by signal 9"), std::string::npos) << run.result.err;
  auto files = fx.files();
  EXPECT_FALSE(has_temp(files));
  // the other analysis of the batch finished whole
  EXPECT_EQ(files.count("DUV_Results_Analysis_ID_1.xlsx") + files.count("DUV_Results_Analysis_ID_1.1.xlsx"), 1u);
}

// A worker that runs analyses in turn (--jobs 1) and is killed during
// one: that analysis fails as a killed worker's does, the other runs whole
// in a worker of its own.
TEST(Faults, KilledWorkerOfAnalysesInTurnFailsOnlyTheOneItWasOn) {
  Fixture fx;
  test::Background run = start_duv(fx, "1", {"--jobs", "1"});
  std::vector<long> kids = run.children(1);
  ASSERT_EQ(kids.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(static_cast<pid_t>(kids.front()), SIGKILL);
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
  const std::vector<std::string> lines = test::lines_of(run.result.err);
  std::size_t killed = 0;
  for (const std::string& line : lines)
    killed += line == "Analysis 1.0: worker ended by signal 9 (Killed); its results are incomplete" ||
              line == "Analysis 1.1: worker ended by signal 9 (Killed); its results are incomplete";
  EXPECT_EQ(killed, 1u) << run.result.err;
  EXPECT_NE(run.result.err.find("1 of 2 analyses failed"), std::string::npos) << run.result.err;
  auto files = fx.files();
  EXPECT_FALSE(has_temp(files));
  const bool first = files.count("DUV_Results_Analysis_ID_1.xlsx") == 1;
  for (const std::string& f : outputs_of(first ? "1" : "1.1", true)) EXPECT_EQ(files.count(f), 1u) << f;
  EXPECT_EQ(files.count(first ? "DUV_Results_Analysis_ID_1.1.xlsx" : "DUV_Results_Analysis_ID_1.xlsx"),
            0u);
}

// Analyses run in turn in one worker leave nothing behind for the next:
// each one's files are those of a worker of its own (--jobs 0), a failure
// before them included.
TEST(Faults, AnalysesInTurnGiveWhatAWorkerEachGives) {
  auto texts = [](const std::string& jobs) {
    Fixture fx;
    fx.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("1.1", "WF", "abc"); });
    add_variant_of_2(fx);
    test::RunResult r = fx.run("1,2", {"--jobs", jobs});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Analysis 1.1: "), std::string::npos) << r.err;
    std::map<std::string, std::string> m;
    for (const std::string& f : fx.files())
      if (f.ends_with(".txt")) m[f] = test::read_file(fx.out / f);
    return m;
  };
  const std::map<std::string, std::string> each = texts("0"), in_turn = texts("1");
  EXPECT_EQ(each.size(), 8u);  // 1.0's six series, one for each of 2 and 2.1
  EXPECT_TRUE(each == in_turn);
}

}  // namespace
}  // namespace duv

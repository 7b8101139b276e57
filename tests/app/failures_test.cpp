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
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// A CSV file as editable text cells (quote-aware; written back with quotes
// where a cell needs them).
struct CsvText {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out(1);
    bool q = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (q) {
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
        else if (c == '"') q = false;
        else out.back() += c;
      } else if (c == '"') q = true;
      else if (c == ',') out.emplace_back();
      else out.back() += c;
    }
    return out;
  }
  explicit CsvText(const fs::path& p) {
    auto lines = test::lines_of(test::read_file(p));
    header = split(lines.at(0));
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (!lines[i].empty()) rows.push_back(split(lines[i]));
  }
  std::size_t col(const std::string& name) const {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  }
  void set(const std::string& id, const std::string& name, const std::string& value) {
    for (auto& r : rows)
      if (r[0] == id) r[col(name)] = value;
  }
  void drop_col(const std::string& name) {
    std::size_t c = col(name);
    header.erase(header.begin() + static_cast<long>(c));
    for (auto& r : rows) r.erase(r.begin() + static_cast<long>(c));
  }
  void drop_rows(const std::function<bool(const std::vector<std::string>&)>& pred) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), pred), rows.end());
  }
  void dup_row(const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i][0] == id) {
        rows.insert(rows.begin() + static_cast<long>(i) + 1, rows[i]);
        return;
      }
  }
  static std::string quoted(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  std::string str() const {
    std::string out;
    auto line = [&](const std::vector<std::string>& r) {
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i) out += ',';
        out += quoted(r[i]);
      }
      out += "\n";
    };
    line(header);
    for (const auto& r : rows) line(r);
    return out;
  }
};

struct Fixture {
  test::TempDir dir;
  fs::path in, out;
  Fixture() : in(test::copy_example_inputs(dir.path())), out(dir.path() / "Outputs") {}
  void edit(const std::string& table, const std::function<void(CsvText&)>& f) {
    CsvText t(in / (table + ".csv"));
    f(t);
    test::write_file(in / (table + ".csv"), t.str());
  }
  test::RunResult run(const std::string& ids, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(ids);
    return test::run_duv(args);
  }
  std::set<std::string> files() const {
    std::set<std::string> s;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) s.insert(e.path().filename().string());
    return s;
  }
};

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
  // A file where the folder should be: nothing can be created under it.
  test::write_file(fx.out, "not a folder");
  test::RunResult r = fx.run("2");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Analysis 2.0: "), std::string::npos) << r.err;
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

// Children of a process, from /proc.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t c;
  while (in >> c) out.push_back(c);
  return out;
}

// Starts the program in the background; its stderr comes back through
// *err_fd, stdout goes to /dev/null.
pid_t start_background(std::vector<std::string> argv, int* err_fd) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_pipe[1], 2);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  *err_fd = err_pipe[0];
  return pid;
}

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

std::vector<pid_t> wait_for_children(pid_t pid, std::size_t n) {
  std::vector<pid_t> kids;
  for (int i = 0; i < 5000 && kids.size() < n; ++i) {
    kids = children_of(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return kids;
}

TEST(Faults, InterruptStopsWorkersAndLeavesNoPartialFile) {
  Fixture fx;
  int err_fd = -1;
  pid_t pid = start_background({DUV_BINARY, "--inputs", fx.in.string(), "--outputs",
                                fx.out.string(), "--jobs", "0", "1,2"}, &err_fd);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(wait_for_children(pid, 3).size(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(pid, SIGINT);
  std::string err = read_all(err_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
  EXPECT_FALSE(has_temp(fx.files()));
  EXPECT_TRUE(children_of(pid).empty());
}

TEST(Faults, KilledWorkerIsReportedAndLeavesNoPartialFile) {
  Fixture fx;
  int err_fd = -1;
  pid_t pid = start_background({DUV_BINARY, "--inputs", fx.in.string(), "--outputs",
                                fx.out.string(), "--jobs", "0", "1"}, &err_fd);
  ASSERT_GT(pid, 0);
  std::vector<pid_t> kids = wait_for_children(pid, 2);
  ASSERT_EQ(kids.size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(kids.front(), SIGKILL);
  std::string err = read_all(err_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_NE(err.find("worker ended by signal 9"), std::string::npos) << err;
  auto files = fx.files();
  EXPECT_FALSE(has_temp(files));
  // the other analysis of the batch finished whole
  EXPECT_EQ(files.count("DUV_Results_Analysis_ID_1.xlsx") + files.count("DUV_Results_Analysis_ID_1.1.xlsx"), 1u);
}

}  // namespace
}  // namespace duv

// The time-series options end to end: which files each mode writes, plain
// or compressed; the compressed text is the plain text; the workbooks are
// the same in every mode; a failed compressed write leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>

#include "formats/gzip.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

std::map<std::string, std::string> run_mode(const fs::path& dir, std::vector<std::string> flags) {
  const fs::path out = dir / "Outputs";
  std::vector<std::string> args = {"--inputs", test::example_inputs().string(), "--outputs",
                                   out.string()};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("1,2");
  const test::RunResult r = test::run_duv(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(out))
    if (e.is_regular_file()) files[e.path().filename().string()] = test::read_file(e.path());
  return files;
}

bool is_all_series(const std::string& name) {
  return name.starts_with("Time Series Concentrations_All_");
}

TEST(SeriesOptions, FilesOfEachModePlainAndCompressed) {
  test::TempDir base_dir;
  const std::map<std::string, std::string> all = run_mode(base_dir.path(), {});
  ASSERT_EQ(all.size(), 17u);  // with the example's assessment workbook
  std::set<std::string> workbooks;  // the results workbooks (an assessment's names the options)
  for (const auto& [name, text] : all)
    if (name.starts_with("DUV_Results_")) workbooks.insert(name);
  ASSERT_EQ(workbooks.size(), 3u);

  struct Case {
    std::vector<std::string> flags;
    bool all_series;  // the full-length product series are written
    bool any_series;
    bool compressed;
    bool read_workbooks = false;  // read back (slow: once per mode that changes the most)
  } cases[] = {
      {{"--series", "all", "--compress"}, true, true, true},
      {{"--series", "brief"}, false, true, false},
      {{"--series", "brief", "--compress"}, false, true, true, true},
      {{"--series", "none"}, false, false, false, true},
      {{"--series", "none", "--compress"}, false, false, false},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& f : c.flags) what += f + " ";
    SCOPED_TRACE(what);
    test::TempDir dir;
    const std::map<std::string, std::string> got = run_mode(dir.path(), c.flags);
    std::set<std::string> want;
    for (const auto& [name, text] : all) {
      if (name.ends_with(".xlsx")) {
        want.insert(name);
        continue;
      }
      if (!c.any_series || (is_all_series(name) && !c.all_series)) continue;
      want.insert(c.compressed ? name + ".gz" : name);
    }
    std::set<std::string> names;
    for (const auto& [name, text] : got) names.insert(name);
    EXPECT_EQ(names, want);
    for (const auto& [name, text] : got) {
      if (name.ends_with(".gz")) {
        const std::string plain = name.substr(0, name.size() - 3);
        EXPECT_TRUE(gzip_decompress(text) == all.at(plain)) << name;
        EXPECT_LT(text.size(), all.at(plain).size()) << name;
      } else if (name.ends_with(".txt")) {
        EXPECT_TRUE(text == all.at(name)) << name;
      }
    }
    // The workbooks hold the same values in every mode.
    if (!c.read_workbooks) continue;
    for (const std::string& wb : workbooks) {
      const test::WorkbookReadBack a = test::read_workbook(base_dir.path() / "Outputs" / wb);
      const test::WorkbookReadBack b = test::read_workbook(dir.path() / "Outputs" / wb);
      ASSERT_TRUE(a.ok && b.ok) << wb;
      EXPECT_EQ(a.cells.size(), b.cells.size()) << wb;
      for (const auto& [cell, value] : a.cells)
        EXPECT_EQ(b.cells.count(cell) ? b.cells.at(cell) : "(none)", value) << wb << " " << cell;
    }
  }
}

TEST(SeriesOptions, FailedCompressedWriteLeavesNoFile) {
  // A file-size limit far below the compressed 60-day series of product 1:
  // that analysis fails, and no partial or temporary file is left.
  test::TempDir dir;
  const fs::path out = dir.path() / "Outputs";
  const test::RunResult r = test::run_program(
      {DUV_BINARY, "--inputs", test::example_inputs().string(), "--outputs", out.string(),
       "--compress", "1"},
      [] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{100 << 10, 100 << 10};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      });
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Analysis 1.0: cannot write"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name[0], '.') << name;
    EXPECT_FALSE(is_all_series(name) && name.find("Chronic_Analysis_ID_1.txt") != name.npos)
        << name;
    if (name.ends_with(".gz")) {
      EXPECT_NO_THROW(gzip_decompress(test::read_file(e.path()))) << name;
    }
  }
}

}  // namespace
}  // namespace duv

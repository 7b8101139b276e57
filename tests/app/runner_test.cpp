// The command line end to end: the example batch against the reference
// outputs, argument handling, and run-level failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> sorted_files(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  auto lines = test::lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Runner, ExampleBatchMatchesTheReferenceOutputs) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  fs::path out = d.path() / "Outputs";
  test::RunResult r = test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "1,2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Each worker's lines keep their order; workers interleave freely.
  std::vector<std::string> lines = test::lines_of(r.out);
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines.back().rfind("Time to run analysis in seconds =  ", 0), 0u);
  for (const char* l : {"Analysis Complete for analysis:  1.0", "Analysis Complete for analysis:  1.1",
                        "Analysis Complete for analysis:  2.0", "Article SVOC Analysis Complete"})
    EXPECT_TRUE(has_line(r.out, l)) << l;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Product NFFF Analysis Complete  Chronic"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Product NFFF Analysis Complete  Acute"), 2);

  const fs::path reference = fs::path(DUV_SOURCE_DIR) / ".." / "shared" / "reference" / "example";
  if (fs::exists(reference / "Outputs")) {
    EXPECT_EQ(sorted_files(out), sorted_files(reference / "Outputs"));
    const fs::path tool = fs::path(DUV_SOURCE_DIR) / ".." / "shared" / "tools" / "compare_outputs.py";
    test::RunResult cmp = test::run_program(
        {"/usr/bin/python3", tool.string(), (reference / "Outputs").string(), out.string(),
         "--rtol", "2e-5", "--atol", "1e-9", "--scale", "1e-6"});
    EXPECT_EQ(cmp.exit_code, 0) << cmp.out << cmp.err;
  } else {
    EXPECT_EQ(sorted_files(out).size(), 16u);
  }
}

TEST(Runner, BadArgumentsStopBeforeAnyWorker) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  fs::path out = d.path() / "Outputs";
  struct Case {
    std::vector<std::string> ids;
    const char* message;
  } cases[] = {
      {{}, "no analysis ids given"},
      {{"12.0"}, "'12.0' in the id list is not an integer analysis id"},
      {{"a"}, "'a' in the id list is not an integer analysis id"},
      {{"1,,2"}, "has an empty piece"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string()};
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(Runner, UnreadableInputsStopTheRun) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  fs::remove(in / "tbl_Analysis_Receptors.csv");
  test::RunResult r = test::run_duv({"--inputs", in.string(), "--outputs",
                                     (d.path() / "Outputs").string(), "1"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("tbl_Analysis_Receptors.csv"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d.path() / "Outputs"));

  test::write_file(in / "tbl_Analysis_Receptors.csv", "Analysis_ID,Receptor_ID\n1,\"8\n");
  r = test::run_duv({"--inputs", in.string(), "--outputs", (d.path() / "Outputs").string(), "1"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("tbl_Analysis_Receptors.csv line 2: unterminated quoted field"),
            std::string::npos)
      << r.err;
}

TEST(Runner, IdsMatchingNothingPrintOnlyTheTimingLine) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  test::RunResult r = test::run_duv(
      {"--inputs", in.string(), "--outputs", (d.path() / "Outputs").string(), "77, 78"});
  EXPECT_EQ(r.exit_code, 0);
  auto lines = test::lines_of(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Time to run analysis in seconds =  ", 0), 0u);
}

TEST(Runner, HelpAndVersion) {
  test::RunResult h = test::run_duv({"--help"});
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_NE(h.out.find("--jobs"), std::string::npos);
  test::RunResult v = test::run_duv({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_NE(v.out.find("duv_runner_multi"), std::string::npos);
}

}  // namespace
}  // namespace duv

// The command line end to end: the example batch against the reference
// outputs, argument handling, and run-level failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/command_line.hpp"
#include "core/error.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Gives the names of the entries in dir that are not folders, sorted; a missing folder gives an
// empty list, so a run that made no Outputs compares equal to an empty listing.
std::vector<std::string> sorted_files(const fs::path& dir) {
  std::vector<std::string> out;
  // Checked first because std::filesystem::directory_iterator throws on a path that does not
  // exist.
  if (!fs::exists(dir)) return out;
  // The files (the run's records are in a folder of their own).
  for (const auto& e : fs::directory_iterator(dir))
    if (!e.is_directory()) out.push_back(e.path().filename().string());
  // directory_iterator gives no set order, so sorting is what lets two listings be compared with
  // == in the reference test.
  std::sort(out.begin(), out.end());
  return out;
}

// Matches whole lines only, not substrings: "Analysis Complete for analysis:  1" would not match
// the line ending in "1.0".
bool has_line(const std::string& text, const std::string& line) {
  auto lines = test::lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Ids 1 and 2 of the example inputs produce three analysis lines on the console, 1.0, 1.1 and 2.0,
// which the checks below expect.
TEST(Runner, ExampleBatchConsoleAndFiles) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  fs::path out = d.path() / "Outputs";
  // The id list is one argument with commas; "1" and "2" as separate arguments would be read
  // differently (see the ignored-argument note in the CommandLine test).
  test::RunResult r = test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "1,2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Each worker's lines keep their order; workers interleave freely.
  std::vector<std::string> lines = test::lines_of(r.out);
  // Ten lines are expected: five single lines, two Chronic and two Acute product lines, and the
  // timing line, so 5 + 2 + 2 + 1 = 10.
  ASSERT_EQ(lines.size(), 10u) << r.out;
  // rfind(prefix, 0) == 0 is a starts-with test; the timing line must come last, after every
  // worker's lines.
  EXPECT_EQ(lines.back().rfind("Time to run analysis in seconds =  ", 0), 0u);
  for (const char* l : {"Analysis Complete for analysis:  1.0", "Analysis Complete for analysis:  1.1",
                        "Analysis Complete for analysis:  2.0", "Article SVOC Analysis Complete",
                        "Assessment Complete for assessment:  1"})
    EXPECT_TRUE(has_line(r.out, l)) << l;
  // Counted rather than looked up with has_line, because two product analyses each print this line
  // and has_line would accept one.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Product NFFF Analysis Complete  Chronic"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Product NFFF Analysis Complete  Acute"), 2);
  // The 17 counts files only; sorted_files skips folders, so the records folder is not among them.
  EXPECT_EQ(sorted_files(out).size(), 17u);  // with DUV_Assessment_ID_1.xlsx
}

// The reference input sets beside the project, each with the outputs of an
// independent implementation at a near-exact tolerance: ours must match
// them within the comparer's tolerances, file for file.
class ReferenceOutputs : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// Each parameter is a reference set name, which picks its folder under shared/reference, and the
// id list to run against it.
TEST_P(ReferenceOutputs, MatchWithinTolerance) {
  const auto [name, ids] = GetParam();
  // DUV_SOURCE_DIR is set at build time; the shared folder is looked for one level above it.
  const fs::path shared = fs::path(DUV_SOURCE_DIR) / ".." / "shared";
  const fs::path reference = shared / "reference" / name;
  const fs::path tool = shared / "tools" / "compare_outputs.py";
  // A missing reference set or comparer script skips the test instead of failing it, so a checkout
  // without the shared folder still passes.
  if (!fs::exists(reference / "Outputs") || !fs::exists(tool))
    GTEST_SKIP() << "no reference outputs at " << reference.string()
                 << " (the shared folder beside the project is absent)";
  test::TempDir d;
  const fs::path out = d.path() / "Outputs";
  test::RunResult r = test::run_duv(
      {"--inputs", (reference / "Inputs").string(), "--outputs", out.string(), ids});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The file names must match exactly before any values are compared; the comparer below judges
  // only the contents.
  EXPECT_EQ(sorted_files(out), sorted_files(reference / "Outputs"));
  // First pass, loose, over every output file with relative tolerance 2e-5, absolute 1e-9 and
  // scale 1e-6; exit code 0 from the script means every file agreed.
  test::RunResult cmp = test::run_program(
      {"/usr/bin/python3", tool.string(), (reference / "Outputs").string(), out.string(),
       "--rtol", "2e-5", "--atol", "1e-9", "--scale", "1e-6"});
  EXPECT_EQ(cmp.exit_code, 0) << cmp.out << cmp.err;

  // Product runs are stepped by their exact propagator: their series and
  // workbooks agree with the near-exact outputs to 1e-8 of every value, or
  // 1e-12 mg/m3 where values fall towards the floor (the reference's own
  // tolerance).
  const fs::path ref_products = d.path() / "ref_products", our_products = d.path() / "products";
  // Counts the product files copied; zero means the set has no product outputs, and the strict
  // pass is skipped.
  std::size_t copied = 0;
  // Both folders must exist before copy_file, which does not create parent folders.
  for (const fs::path* dir : {&ref_products, &our_products}) fs::create_directory(*dir);
  for (const auto& e : fs::directory_iterator(reference / "Outputs")) {
    const std::string f = e.path().filename().string();
    // starts_with keeps every name with the prefix, so both DUV_Results_Analysis_ID_1.xlsx and
    // DUV_Results_Analysis_ID_1.1.xlsx go into the strict pass.
    if (!f.starts_with("Time Series Concentrations_") && !f.starts_with("DUV_Results_Analysis_ID_1"))
      continue;
    fs::copy_file(e.path(), ref_products / f);
    // Our file is copied under the reference's name, so both folders hold the same set of names
    // for the comparer.
    fs::copy_file(out / f, our_products / f);
    ++copied;
  }
  if (copied == 0) return;  // a reference set of articles only
  // Second pass over only the product files, with relative 1e-8, absolute 1e-12 and scale 0.
  test::RunResult exact = test::run_program(
      {"/usr/bin/python3", tool.string(), ref_products.string(), our_products.string(), "--rtol",
       "1e-8", "--atol", "1e-12", "--scale", "0"});
  EXPECT_EQ(exact.exit_code, 0) << exact.out << exact.err;
}

// The name generator names each instance by its set, e.g.
// Runner/ReferenceOutputs.MatchWithinTolerance/example; GoogleTest accepts only letters, digits
// and underscores there, so a new set name must keep to those.
INSTANTIATE_TEST_SUITE_P(Runner, ReferenceOutputs,
                         testing::Values(std::pair{"example", "1,2"}, std::pair{"decay", "2,3"}),
                         [](const auto& info) { return std::string(info.param.first); });

// Each bad command line must exit with 2, print nothing on stdout, put the expected text on
// stderr, and never create the Outputs folder.
TEST(Runner, BadArgumentsStopBeforeAnyWorker) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  fs::path out = d.path() / "Outputs";
  // ids holds the arguments added after the folder flags, flags included; message is a substring
  // searched for in stderr, not the whole text.
  struct Case {
    std::vector<std::string> ids;
    const char* message;
  } cases[] = {
      {{}, "no analysis ids given"},
      {{"12.0"}, "'12.0' in the id list is not an integer analysis id"},
      {{"a"}, "'a' in the id list is not an integer analysis id"},
      {{"1,,2"}, "has an empty piece"},
      {{"--jobs", "abc", "1"}, "--jobs takes a whole number, the analyses to run at once"},
      {{"-j", "-1", "1"}, "not '-1'"},
      {{"--jobs", "2.5", "1"}, "not '2.5'"},
      {{"--jobs", "99999999999999999999999", "1"}, "'99999999999999999999999' is too large"},
      {{"--bogus", "1"}, "The following argument was not expected: --bogus"},
      {{"--all", "1"}, "give analysis ids or --all, not both"},
      {{"--shard-index", "1", "1"}, "--shard-index needs --shard-count"},
      {{"--shard-count", "2", "--shard-index", "2", "1"}, "--shard-index 2 is not below"},
      {{"--shard-count", "two", "1"}, "--shard-count takes a whole number"},
      {{"--progress", "sometimes", "1"}, "--progress takes auto, always or never, not"},
  };
  // The same Outputs path serves every case, so the exists check also catches a folder made by an
  // earlier case.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string()};
    // The case's arguments go after --inputs and --outputs, so each case differs from a valid run
    // only in what it adds.
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The 200-character cap applies to every case; the 23-digit --jobs value is the one it is
    // meant to catch.
    EXPECT_LT(r.err.size(), 200u) << r.err;  // no range of 309 digits
    EXPECT_FALSE(fs::exists(out));
  }
}

// The runner gets checked options: the ids parsed, the defaults filled in
// (the program's folder looked up only when a folder flag is missing).
TEST(CommandLine, RunOptionsHoldTheParsedIds) {
  // Each case gives the arguments after the program name and the options expected back: the ids in
  // their given order with duplicates kept, the worker count, both folders, and the notes.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::int64_t> ids;
    std::size_t jobs;
    const char *inputs, *outputs;
    std::vector<std::string> notes;
  } cases[] = {
      {{"12, 13"}, {12, 13}, 3, "/opt/duv/Inputs", "/opt/duv/Outputs", {}},
      {{"--jobs", "0", "--inputs", "in", "3,12,3"}, {3, 12, 3}, 0, "in", "/opt/duv/Outputs", {}},
      {{"-j4", "--outputs=out", "--", "-3", "7"}, {-3}, 4, "/opt/duv/Inputs", "out",
       {"duv_runner_multi: note: extra argument '7' ignored (separate analysis ids with commas)"}},
      {{"--inputs", "in", "--outputs", "out", "+5"}, {5}, 3, "in", "out", {}},
  };
  for (const Case& c : cases) {
    // argv[0] is the program name, which is the prefix each note must carry, as in
    // "duv_runner_multi: note: ...".
    std::vector<const char*> argv = {"duv_runner_multi"};
    // The c_str pointers stay valid because c.args outlives the parse within each loop pass.
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    // A folder is expected from the program's location only when an expected path is absolute; in
    // every other case the lookup throws, so a lookup that should not have happened makes the case
    // fail.
    const bool needs_folder = c.inputs[0] == '/' || c.outputs[0] == '/';
    // The ProgramFacts hold the folder lookup, 3 as the worker count used when --jobs is absent
    // (the first case expects 3), and an empty environment reader.
    const ProgramFacts facts{[&]() -> fs::path {
                               if (!needs_folder) throw Error("folder looked up");
                               return "/opt/duv";
                             },
                             3, {}};
    // parse_command_line takes argc and argv as main gets them, so these cases check the same
    // parsing a real run uses.
    const CommandLine cl = parse_command_line(static_cast<int>(argv.size()), argv.data(), facts);
    // On failure the message shows the last argument and the exit code the parser chose.
    ASSERT_TRUE(cl.run.has_value()) << c.args.back() << ": exit " << cl.exit_code;
    EXPECT_EQ(cl.run->ids, c.ids);
    EXPECT_EQ(cl.run->jobs, c.jobs);
    EXPECT_EQ(cl.run->inputs, fs::path(c.inputs));
    EXPECT_EQ(cl.run->outputs, fs::path(c.outputs));
    // Notes land in errors even when the run is accepted, so an accepted line can still warn, as
    // "7" after "--" does.
    EXPECT_EQ(cl.errors, c.notes);
  }
}

// The results database and the workbooks: the database's name kept with
// its %i for each shard to name its own, the rows its workers hand over
// asked for with it; and the combinations refused.
TEST(CommandLine, ResultsDatabaseAndWorkbooks) {
  // sheet_rows is expected true exactly in the cases that give --results-db, including the one
  // with workbooks off.
  struct Case {
    std::vector<std::string> args;
    const char* results_db;
    bool workbooks, sheet_rows;
    std::vector<std::string> notes;
  } cases[] = {
      {{"--all"}, "", true, false, {}},
      {{"--results-db", "r_%i.db", "--shard-index", "1", "--shard-count", "3", "--all"},
       "r_%i.db", true, true, {}},
      {{"--workbooks", "none", "--results-db=c.db", "1"}, "c.db", false, true, {}},
      {{"--workbooks", "all", "--finish", "--results-db", "r_%i.db"}, "r_%i.db", true, true, {}},
      {{"--workbooks", "none", "1"}, "", false, false,
       {"duv_runner_multi: note: --workbooks none without --results-db: the analyses' results "
        "go to no workbook and no database (only their cover values, in DUV_Records)"}},
  };
  // This lookup always succeeds, and each case gives both folders anyway.
  const ProgramFacts facts{[]() -> fs::path { return "/opt/duv"; }, 2, {}};
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"duv_runner_multi", "--inputs", "in", "--outputs", "out"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const CommandLine cl = parse_command_line(static_cast<int>(argv.size()), argv.data(), facts);
    // If the line is refused, the message prints the whole error list.
    ASSERT_TRUE(cl.run.has_value()) << c.args.front() << ": " << testing::PrintToString(cl.errors);
    EXPECT_EQ(cl.run->results_db, c.results_db);
    EXPECT_EQ(cl.run->series.workbooks, c.workbooks) << c.args.front();
    EXPECT_EQ(cl.run->series.sheet_rows, c.sheet_rows) << c.args.front();
    EXPECT_EQ(cl.errors, c.notes);
  }
  // The error text is searched for in every message at once, through the printed vector.
  struct Refused {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--workbooks", "some", "1"}, "--workbooks takes all or none, not 'some'"},
      {{"--results-db", "", "1"}, "--results-db needs a file name"},
      // Every shard would write the one file.
      {{"--results-db", "r.db", "--shard-index", "0", "--shard-count", "2", "1"},
       "needs a database name with %i"},
      {{"--check", "--results-db", "r.db", "1"}, "--check runs nothing"},
  };
  for (const Refused& r : refused) {
    std::vector<const char*> argv = {"duv_runner_multi", "--inputs", "in", "--outputs", "out"};
    for (const std::string& a : r.args) argv.push_back(a.c_str());
    const CommandLine cl = parse_command_line(static_cast<int>(argv.size()), argv.data(), facts);
    // A refused line yields no run options and exit code 2, as the end-to-end argument test
    // expects of the program.
    EXPECT_FALSE(cl.run.has_value()) << r.error;
    EXPECT_EQ(cl.exit_code, 2) << r.error;
    EXPECT_NE(testing::PrintToString(cl.errors).find(r.error), std::string::npos)
        << testing::PrintToString(cl.errors);
  }
}

// The flags of sharded, listed and resumed runs, and the shard from the
// environment, as the runner gets them.
TEST(CommandLine, ShardsListResumeManifestProgress) {
  using Env = std::map<std::string, std::string>;
  // An index of 0 and a count of 1 mean an unsharded run. In the Slurm case task 7 with minimum 1
  // and step 3 gives index (7 − 1) / 3 = 2 of 3, and the manifest's %i becomes 2; explicit
  // --shard-index 1 and --shard-count 4 override the environment and turn m-%i-of-%n.csv into
  // m-1-of-4.csv.
  struct Case {
    std::vector<std::string> args;
    Env env;
    bool all, list, resume;
    std::size_t index, count;  // of the shard
    const char* manifest;
    ProgressMode progress;
    std::vector<std::string> notes;
  } cases[] = {
      {{"--all"}, {}, true, false, false, 0, 1, "", ProgressMode::Auto, {}},
      {{"--list", "--resume", "--progress", "never", "1"}, {}, false, true, true, 0, 1, "",
       ProgressMode::Never, {}},
      {{"--progress=always", "--manifest", "m-%i-of-%n.csv", "--shard-index", "1",
        "--shard-count", "4", "1"},
       {{"JOB_COMPLETION_INDEX", "3"}, {"DUV_SHARD_COUNT", "5"}}, false, false, false,
       1, 4, "m-1-of-4.csv", ProgressMode::Always, {}},
      {{"--all", "--manifest", "out/m-%i.csv", "--shard-from-env"},
       {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_COUNT", "3"},
        {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "7"},
        {"SLURM_ARRAY_TASK_STEP", "3"}},
       true, false, false, 2, 3, "out/m-2.csv", ProgressMode::Auto, {}},
      // Without --shard-from-env the array's variables are not read.
      {{"--all", "--manifest", "out/m.csv"},
       {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_COUNT", "3"},
        {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "7"},
        {"SLURM_ARRAY_TASK_STEP", "3"}, {"DUV_SHARD_COUNT", "3"}},
       true, false, false, 0, 1, "out/m.csv", ProgressMode::Auto, {}},
      {{"--all", "--shard-count", "4", "--shard-from-env"}, {{"JOB_COMPLETION_INDEX", "3"}},
       true, false, false, 3, 4, "", ProgressMode::Auto, {}},
      {{"--list", "--manifest", "m.csv", "1"}, {}, false, true, false, 0, 1, "",
       ProgressMode::Auto, {"duv_runner_multi: note: --list runs nothing; no manifest is written"}},
  };
  // Each case gets a fresh ProgramFacts whose reader sees only that case's variables, never the
  // test process's own environment.
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"duv_runner_multi", "--inputs", "in", "--outputs", "out"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const ProgramFacts facts{[]() -> fs::path { return "/opt/duv"; }, 2,
                             [&](std::string_view name) -> std::optional<std::string> {
                               // The map's default std::less<std::string> has no string_view
                               // lookup, so the name is turned into a std::string first.
                               auto it = c.env.find(std::string(name));
                               if (it == c.env.end()) return std::nullopt;
                               return it->second;
                             }};
    const CommandLine cl = parse_command_line(static_cast<int>(argv.size()), argv.data(), facts);
    ASSERT_TRUE(cl.run.has_value()) << c.args.front() << ": " << testing::PrintToString(cl.errors);
    EXPECT_EQ(cl.run->all, c.all);
    // No ids are parsed exactly when --all is given.
    EXPECT_EQ(cl.run->ids.empty(), c.all);
    EXPECT_EQ(cl.run->list, c.list);
    EXPECT_EQ(cl.run->resume, c.resume);
    EXPECT_EQ(cl.run->shard.index, c.index) << c.args.front();
    EXPECT_EQ(cl.run->shard.count, c.count) << c.args.front();
    // The manifest is compared after %i and %n are replaced; under --list it stays empty and a
    // note says so.
    EXPECT_EQ(cl.run->manifest, fs::path(c.manifest));
    EXPECT_EQ(cl.run->progress, c.progress);
    EXPECT_EQ(cl.errors, c.notes);
  }
  // A broken environment, when asked for, stops the program before anything
  // runs.
  const std::vector<const char*> argv = {"duv_runner_multi", "--inputs", "in",
                                         "--shard-from-env", "1"};
  // Only JOB_COMPLETION_INDEX is set, with no shard count from a flag or DUV_SHARD_COUNT, so
  // --shard-from-env cannot form a shard and the parse must refuse.
  const ProgramFacts facts{[]() -> fs::path { return "/opt/duv"; }, 2,
                           [](std::string_view name) -> std::optional<std::string> {
                             if (name == "JOB_COMPLETION_INDEX") return "1";
                             return std::nullopt;
                           }};
  const CommandLine cl = parse_command_line(static_cast<int>(argv.size()), argv.data(), facts);
  EXPECT_FALSE(cl.run.has_value());
  EXPECT_EQ(cl.exit_code, 2);
  ASSERT_EQ(cl.errors.size(), 1u);
  // Exactly one error is allowed, starting with the program name and the variable's name.
  EXPECT_EQ(cl.errors[0].rfind("duv_runner_multi: JOB_COMPLETION_INDEX is set but the number of "
                               "shards is not", 0),
            0u);
}

// Inputs that cannot be read are a run-level failure with exit 2, like bad arguments, and no
// Outputs folder is made.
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

// Ids that match no row are analyses that fail, each with its line: a typo
// in a batch's list never looks like success.
TEST(Runner, IdsMatchingNothingFailEach) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  test::RunResult r = test::run_duv(
      {"--inputs", in.string(), "--outputs", (d.path() / "Outputs").string(), "77, 78"});
  // Exit 1 marks failed analyses, apart from the 2 used for bad arguments and unreadable inputs;
  // only the timing line reaches stdout.
  EXPECT_EQ(r.exit_code, 1);
  auto lines = test::lines_of(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Time to run analysis in seconds =  ", 0), 0u);
  // The two workers fail side by side: their lines come in either order.
  std::vector<std::string> err = test::lines_of(r.err);
  // Only the two per-analysis lines are sorted; the summary is printed after both workers end and
  // stays last. Any other line count is left as is, so the comparison shows the full stderr.
  if (err.size() == 3) std::sort(err.begin(), err.begin() + 2);
  EXPECT_EQ(err, (std::vector<std::string>{"Analysis 77.0: no row in tbl_Saved_Analyses",
                                           "Analysis 78.0: no row in tbl_Saved_Analyses",
                                           "duv_runner_multi: 2 of 2 analyses failed"}));
}

// Help and version both exit 0 and print to stdout.
TEST(Runner, HelpAndVersion) {
  test::RunResult h = test::run_duv({"--help"});
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_NE(h.out.find("--jobs"), std::string::npos);
  EXPECT_NE(h.out.find("every analysis of the batch is forked at once"), std::string::npos)
      << h.out;
  test::RunResult v = test::run_duv({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_NE(v.out.find("duv_runner_multi"), std::string::npos);
}

// The workbooks of the example batch, read back with a spreadsheet reader:
// every model of both branches ran (analysis 1 has the applied-to-skin
// form a, 1.1 the form b), so every output column is filled somewhere.
TEST(Runner, ExampleWorkbooksReadBack) {
  test::TempDir d;
  fs::path in = test::copy_example_inputs(d.path());
  fs::path out = d.path() / "Outputs";
  test::RunResult r = test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "1,2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> sheets = {"CoverPage", "All_Models", "TWA_Acute", "TWA_Chronic"};
  // Cell values carry a type prefix, "n:" for numbers and "s:" for strings; a missing cell, a
  // string, or exactly "n:0.0" counts as not filled.
  auto nonzero = [](const test::WorkbookReadBack& wb, const std::string& cell) {
    auto it = wb.cells.find(cell);
    return it != wb.cells.end() && it->second.rfind("n:", 0) == 0 && it->second != "n:0.0";
  };
  // Finds a header text among cells ending in 1 with at most three characters after "All_Models!",
  // and drops the last character to give the column, e.g. All_Models!AX1 to All_Models!AX; an
  // unknown header gives "", so the nonzero check that follows fails under the column's name.
  auto header_of = [](const test::WorkbookReadBack& wb, const std::string& name) {
    for (const auto& [cell, v] : wb.cells)
      if (v == "s:" + name && cell.rfind("All_Models!", 0) == 0 && cell.back() == '1' &&
          cell.size() <= std::string("All_Models!AX1").size())
        return cell.substr(0, cell.size() - 1);
    return std::string();
  };

  test::WorkbookReadBack p1 = test::read_workbook(out / "DUV_Results_Analysis_ID_1.xlsx");
  test::WorkbookReadBack p11 = test::read_workbook(out / "DUV_Results_Analysis_ID_1.1.xlsx");
  test::WorkbookReadBack a2 = test::read_workbook(out / "DUV_Results_Analysis_ID_2.xlsx");
  ASSERT_TRUE(p1.ok && p11.ok && a2.ok);
  // All three workbooks must list the same four sheets in order, leave CoverPage!A1 empty, and
  // share the fixed labels checked below.
  for (const auto* wb : {&p1, &p11, &a2}) {
    EXPECT_EQ(wb->sheets, sheets);
    EXPECT_EQ(wb->cells.count("CoverPage!A1"), 0u);
    EXPECT_EQ(wb->cells.at("CoverPage!A9"), "s:Lifetime_LADD");
    EXPECT_EQ(wb->cells.at("All_Models!A8"), "s:Infant1");
    EXPECT_EQ(wb->cells.at("All_Models!AX1"), "s:Total_Chronic_Dermal_ADD");
  }
  // Near-field model for 1, two zones for 1.1: the inhalation labels follow.
  EXPECT_FALSE(header_of(p1, "P_INH_2_Chronic_ADD").empty());
  EXPECT_FALSE(header_of(p11, "P_INH_1_Chronic_ADD").empty());
  // Adult row: the product models that ran are filled.
  for (const char* col : {"P_INH_2_ADR", "P_DER1_Vapor_to_Skin_ADR", "P_DER2a_Applied_to_Skin_ADR",
                          "P_DER3_Skin_Contact_ADR", "P_ING1_ADR", "P_ING2_ADR"})
    EXPECT_TRUE(nonzero(p1, header_of(p1, col) + "2")) << col;
  // Only 1.1 has the form-b applied-to-skin model, so its column is checked in 1.1's workbook
  // alone.
  EXPECT_TRUE(nonzero(p11, header_of(p11, "P_DER2b_Applied_to_Skin_ADR") + "2"));
  // Row 8 is Infant1, matching the All_Models!A8 label checked above; the article models are read
  // there.
  for (const char* col : {"A_INH1_Gas_Phase_ADR", "A_ING1_Ingestion_After_Inhalation_ADR",
                          "A_ING2_Ingestion_Article_Mouthed_Chronic_ADD",
                          "A_ING3_Max_Dust_Ingestion_ADR", "A_DER1_Vapor_to_Skin_ADR",
                          "A_DER2_Skin_Contact_ADR", "A_DER3_Skin_Contact_w_Dust_ADR"})
    EXPECT_TRUE(nonzero(a2, header_of(a2, col) + "8")) << col;  // Infant1 mouths the article
}

}  // namespace
}  // namespace duv

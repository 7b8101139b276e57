// What a run may trust and what it may touch, end to end: resume trusts an
// analysis' outputs only while its record matches the tables and options and
// every file is whole; an analysis' files appear together or not at all; the
// shards of a batch agree or refuse; the manifest replaces nothing but a
// regular file of its own; ids without a row fail; and what can be checked
// is checked before the first worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;
using test::CsvText;
using test::Fixture;

std::string listed(Fixture& fx, const std::string& ids, std::vector<std::string> extra = {}) {
  extra.push_back("--resume");
  extra.push_back("--list");
  return fx.run(ids, extra).out;
}

// The file with its last non-zero digit changed: the same size, another number.
void change_last_digit(const fs::path& f) {
  std::string t = test::read_file(f);
  const std::size_t at = t.find_last_of("123456789");
  t[at] = t[at] == '9' ? '8' : static_cast<char>(t[at] + 1);
  test::write_file(f, t);
}

// After a complete run of the article analysis 2, a change that must make
// resume run it again (or, for `stays`, leave it skipped).
struct ResumeCase {
  const char* name;
  std::vector<std::string> flags;  // of both runs
  std::function<void(Fixture&)> change;
  std::vector<std::string> then;   // flags of the resumed run, when not those of the first
  bool stays = false;
};

const ResumeCase kResumeCases[] = {
    {"a cell changed, with the table's old time put back", {},
     [](Fixture& fx) {
       const fs::path t = fx.in / "tbl_Saved_Analyses.csv";
       const auto old = fs::last_write_time(t);
       fx.edit("tbl_Saved_Analyses", [](CsvText& c) { c.set("2", "WF", "0.5"); });
       fs::last_write_time(t, old - std::chrono::hours(1));
     },
     {}},
    {"an older copy of a table restored with its time",
     {},
     [](Fixture& fx) {
       const fs::path t = fx.in / "tbl_Analysis_Receptors.csv";
       test::write_file(fx.dir.path() / "old.csv", test::read_file(t) + "\n");
       fs::last_write_time(fx.dir.path() / "old.csv",
                           fs::last_write_time(t) - std::chrono::hours(48));
       fs::copy_file(fx.dir.path() / "old.csv", t, fs::copy_options::overwrite_existing);
       fs::last_write_time(t, fs::last_write_time(fx.dir.path() / "old.csv"));
     },
     {}},
    {"a table only touched", {},
     [](Fixture& fx) {
       fs::last_write_time(fx.in / "tbl_Analysis_Activity.csv", fs::file_time_type::clock::now());
     },
     {}, true},
    {"the workbook cut short", {},
     [](Fixture& fx) { fs::resize_file(fx.out / "DUV_Results_Analysis_ID_2.xlsx", 100); }, {}},
    {"the workbook replaced by as many bytes that are no workbook", {},
     [](Fixture& fx) {
       const fs::path w = fx.out / "DUV_Results_Analysis_ID_2.xlsx";
       test::write_file(w, std::string(fs::file_size(w), 'x'));
     },
     {}},
    {"a compressed series with a damaged trailer", {"--compress"},
     [](Fixture& fx) {
       const fs::path f = fx.out / "Time Series Means_Analysis_ID_2.txt.gz";
       std::string gz = test::read_file(f);
       gz[gz.size() - 6] ^= 0x55;
       test::write_file(f, gz);
     },
     {}},
    // Replaced with their sizes kept: the record vouches for the bytes.
    {"one byte of the workbook changed", {},
     [](Fixture& fx) {
       const fs::path w = fx.out / "DUV_Results_Analysis_ID_2.xlsx";
       std::string t = test::read_file(w);
       t[t.size() / 2] ^= 0x20;
       test::write_file(w, t);
     },
     {}},
    {"the series zero-filled", {},
     [](Fixture& fx) {
       const fs::path f = fx.out / "Time Series Means_Analysis_ID_2.txt";
       test::write_file(f, std::string(fs::file_size(f), '\0'));
     },
     {}},
    {"a dose changed in the iterations file", {"--iterations", "3"},
     [](Fixture& fx) { change_last_digit(fx.out / "DUV_Iterations_Analysis_ID_2.csv"); }, {}},
    {"a digit of the cover record changed", {},
     [](Fixture& fx) { change_last_digit(fx.out / "DUV_Records" / "Cover_Analysis_ID_2.txt"); },
     {}},
    {"the cover record without its last row", {},
     [](Fixture& fx) {
       const fs::path f = fx.out / "DUV_Records" / "Cover_Analysis_ID_2.txt";
       std::string t = test::read_file(f);
       t.resize(t.rfind('\n', t.size() - 2) + 1);
       test::write_file(f, t);
     },
     {}},
    {"the series file emptied", {},
     [](Fixture& fx) { test::write_file(fx.out / "Time Series Means_Analysis_ID_2.txt", ""); }, {}},
    {"the record removed", {},
     [](Fixture& fx) { fs::remove(fx.out / "DUV_Records" / "Analysis_ID_2.txt"); }, {}},
    {"another seed", {"--iterations", "3"}, [](Fixture&) {}, {"--iterations", "3", "--seed", "5"}},
    {"another sampler", {"--iterations", "3"}, [](Fixture&) {},
     {"--iterations", "3", "--sampler", "mc"}},
    {"more iterations", {"--iterations", "3"}, [](Fixture&) {}, {"--iterations", "4"}},
    {"a distribution changed", {"--iterations", "3"},
     [](Fixture& fx) {
       test::write_file(fx.in / "tbl_Analysis_Distributions.csv",
                        test::read_file(fx.in / "tbl_Analysis_Distributions.csv") + "\n");
     },
     {}},
    {"the report asked for", {}, [](Fixture&) {}, {"--report"}},
    {"no longer probabilistic", {"--iterations", "3"}, [](Fixture&) {}, {"--series", "all"}},
    {"the same flags", {"--iterations", "3", "--report"}, [](Fixture&) {}, {}, true},
};

class ResumeTrust : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeTrust, RunsAgainUnlessTheRecordHolds) {
  const ResumeCase& c = GetParam();
  Fixture fx;
  const test::RunResult first = fx.run("2", c.flags);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(listed(fx, "2", c.flags), "");
  c.change(fx);
  EXPECT_EQ(listed(fx, "2", c.then.empty() ? c.flags : c.then), c.stays ? "" : "2\n") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Trust, ResumeTrust, ::testing::ValuesIn(kResumeCases),
                         [](const auto& info) {
                           std::string n;
                           for (char ch : std::string(info.param.name))
                             n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// A failure is never complete: an analysis that failed after an earlier
// success (its report page replaced by a failure page) runs again once the
// fault is gone, and a failed probabilistic analysis is not skipped.
TEST(Trust, FailedAnalysesRunAgain) {
  Fixture fx;
  ASSERT_EQ(fx.run("2", {"--report"}).exit_code, 0);
  const std::string saved = test::read_file(fx.in / "tbl_Saved_Analyses.csv");
  fx.edit("tbl_Saved_Analyses", [](CsvText& c) { c.set("2", "Prod_Art", "Gadget"); });
  EXPECT_EQ(fx.run("2", {"--report"}).exit_code, 1);
  test::write_file(fx.in / "tbl_Saved_Analyses.csv", saved);
  EXPECT_EQ(listed(fx, "2", {"--report"}), "2\n");
  const test::RunResult again = fx.run("2", {"--report", "--resume"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("Resume: 0 of 1 analyses complete and skipped, 1 to run"),
            std::string::npos);
  EXPECT_NE(test::read_file(fx.out / "DUV_Report_Analysis_ID_2.html").find("<svg"),
            std::string::npos);  // the analysis' page again, with its charts

  // An iteration the models refuse: the analysis fails, and stays to run.
  Fixture p;
  test::write_file(p.in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "2,Receptors,BW,8,point,0,,,,,\n");
  const test::RunResult bad = p.run("2", {"--iterations", "2", "--report"});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_EQ(listed(p, "2", {"--iterations", "2", "--report"}), "2\n");
}

// Stopped while an analysis works (its deterministic files made, its
// iterations running): none of its files is in the outputs folder, nothing
// temporary is left, and an earlier run's files are not mixed with new ones.
TEST(Trust, StoppedAnalysisAddsNothing) {
  Fixture fx;
  auto staged_workbook = [&] {
    if (!fs::exists(fx.out)) return false;
    for (const auto& e : fs::directory_iterator(fx.out))
      if (e.is_directory() && e.path().filename().string()[0] == '.' &&
          fs::exists(e.path() / "DUV_Results_Analysis_ID_1.xlsx"))
        return true;
    return false;
  };
  test::Background run({DUV_BINARY, "--inputs", fx.in.string(), "--outputs", fx.out.string(),
                        "--iterations", "100000", "--series", "brief", "1"});
  ASSERT_TRUE(test::poll_until(staged_workbook, 20000));
  ::kill(static_cast<pid_t>(run.pid()), SIGINT);
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.result.exit_code, 130) << run.result.err;
  // Its variant 1.1 (no distribution rows) may have finished.
  for (const std::string& f : fx.files()) {
    EXPECT_NE(f[0], '.') << f;
    EXPECT_FALSE(f.ends_with("_ID_1.txt") || f.ends_with("_ID_1.xlsx")) << f;
  }
  EXPECT_FALSE(fs::exists(fx.out / "DUV_Records" / "Analysis_ID_1.txt"));
}

// The shards of one batch must see the same tables and options: a shard
// that differs from an unfinished batch in the folder refuses (exit 2) and
// says what differs; once every shard of a batch is done, a new batch may
// follow in the same folder.
TEST(Trust, ShardsOfOneBatchAgreeOrRefuse) {
  Fixture fx;
  auto shard = [&](int i, std::vector<std::string> more = {}) {
    more.insert(more.end(), {"--series", "none", "--shard-index", std::to_string(i),
                             "--shard-count", "2"});
    return fx.run("1,2", more);
  };
  ASSERT_EQ(shard(0).exit_code, 0);
  const std::string saved = test::read_file(fx.in / "tbl_Saved_Analyses.csv");
  fx.edit("tbl_Saved_Analyses", [](CsvText& c) { c.set("1.1", "Prod_Art", "Article"); });
  test::RunResult r = shard(1);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("tbl_Saved_Analyses.csv (its content differs)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  r = shard(1, {"--iterations", "2"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("iterations (2 here, none there)"), std::string::npos) << r.err;

  test::write_file(fx.in / "tbl_Saved_Analyses.csv", saved);
  ASSERT_EQ(shard(1).exit_code, 0);  // the batch is whole again, and done
  fx.edit("tbl_Saved_Analyses", [](CsvText& c) { c.set("2", "WF", "0.5"); });
  r = shard(1, {"--resume"});
  EXPECT_EQ(r.exit_code, 0) << r.err;  // a new batch after a finished one
  EXPECT_EQ(shard(0, {"--iterations", "2"}).exit_code, 2);
  EXPECT_EQ(shard(0, {"--resume"}).exit_code, 0);
}

// A manifest path that is not a regular file of the run's own is refused
// before anything runs, and what is there stays as it was.
TEST(Trust, ManifestReplacesOnlyItsOwnRegularFile) {
  Fixture fx;
  ASSERT_EQ(fx.run("2").exit_code, 0);
  const fs::path fifo = fx.dir.path() / "fifo", link = fx.dir.path() / "link";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::write_file(fx.dir.path() / "target", "precious");
  fs::create_symlink(fx.dir.path() / "target", link);
  fs::create_directory(fx.dir.path() / "folder");
  struct {
    std::string manifest;
    std::vector<std::string> flags;
    const char* message;
  } cases[] = {
      {fifo.string(), {}, "it is a FIFO (named pipe), not a regular file"},
      {link.string(), {}, "it is a symbolic link, not a regular file"},
      {"/dev/null", {}, "it is a character device"},
      {(fx.dir.path() / "folder").string(), {}, "it is a folder"},
      {(fx.in / "tbl_Saved_Analyses.csv").string(), {}, "it is the input table"},
      {(fx.in / "tbl_Analysis_Correlations.csv").string(), {}, "it is the input table"},
      {(fx.in / "." / "tbl_Analysis_Activity.csv").string(), {}, "it is the input table"},
      {(fx.out / "DUV_Results_Analysis_ID_2.xlsx").string(), {}, "the run writes a file"},
      {(fx.dir.path() / "m.csv").string(), {"--shard-index", "0", "--shard-count", "2"},
       "needs a manifest name with %i"},
  };
  const std::string workbook = test::read_file(fx.out / "DUV_Results_Analysis_ID_2.xlsx");
  for (const auto& c : cases) {
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--manifest", c.manifest});
    const test::RunResult r = fx.run("2", flags);
    EXPECT_EQ(r.exit_code, 2) << c.manifest;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.manifest << ": " << r.err;
    EXPECT_EQ(r.out.find("Analysis Complete"), std::string::npos) << c.manifest;
  }
  struct stat st{};
  EXPECT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_file(fx.dir.path() / "target"), "precious");
  EXPECT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(test::read_file(fx.out / "DUV_Results_Analysis_ID_2.xlsx"), workbook);
  EXPECT_FALSE(fs::exists(fx.in / "tbl_Analysis_Correlations.csv") &&
               test::read_file(fx.in / "tbl_Analysis_Correlations.csv").starts_with("analysis_id"));
}

// What can be checked before the first worker is: an outputs path that is a
// file, a manifest folder that cannot be made.
TEST(Trust, ProblemsFoundBeforeAnyAnalysisRuns) {
  Fixture fx;
  test::write_file(fx.dir.path() / "file", "x");
  struct {
    std::vector<std::string> flags;
    const char* message;
  } cases[] = {
      {{"--outputs", (fx.dir.path() / "file").string()}, "is a file, not a folder"},
      {{"--manifest", (fx.dir.path() / "file" / "m.csv").string()}, "is a file, not a folder"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--inputs", fx.in.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("1,2");
    const test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << r.out;
  }
}

// An id of the list without a row in tbl_Saved_Analyses fails as an
// analysis does: its own line, a manifest row, exit status 1; the others run.
TEST(Trust, UnknownIdsFail) {
  Fixture fx;
  const fs::path manifest = fx.dir.path() / "m.csv";
  const test::RunResult r = fx.run("2,7", {"--series", "none", "--manifest", manifest.string()});
  EXPECT_EQ(r.exit_code, 1);
  // The console writes ids as it writes every id of these tables (7.0 beside 1.1).
  EXPECT_NE(r.err.find("Analysis 7.0: no row in tbl_Saved_Analyses\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Analysis Complete for analysis:  2.0"), std::string::npos);
  EXPECT_NE(test::read_file(manifest).find("\n7,,failed,"), std::string::npos)
      << test::read_file(manifest);

  const test::RunResult list = fx.run("7", {"--list"});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_EQ(list.out, "7\n");
  EXPECT_NE(list.err.find("Analysis 7.0: no row in tbl_Saved_Analyses"), std::string::npos);
}

// Under a file-size limit the writes fail with EFBIG and say so; the run
// itself ends as a run does (timing line, manifest, exit status 1).
TEST(Trust, FileSizeLimitFailsTheWritesNotTheRun) {
  Fixture fx;
  const fs::path manifest = fx.dir.path() / "m.csv";
  const test::RunResult r = test::run_program(
      {DUV_BINARY, "--inputs", fx.in.string(), "--outputs", fx.out.string(), "--report",
       "--manifest", manifest.string(), "1,2"},
      [] {
        ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
        struct rlimit lim{256 << 10, 256 << 10};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      });
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("File too large; raise the file-size limit"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Time to run analysis in seconds"), std::string::npos);
  EXPECT_TRUE(fs::exists(manifest));
  for (const std::string& f : fx.files()) EXPECT_NE(f[0], '.') << f;
}

}  // namespace
}  // namespace duv

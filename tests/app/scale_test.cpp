// Batches split and resumed, end to end: shards of one batch into one
// Outputs folder as a Kubernetes indexed Job's pods run them, a killed run
// resumed, tables changed after a run, the manifest and the progress line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

using Env = std::vector<std::pair<std::string, std::string>>;

// The program with arguments and extra environment variables; the
// scheduler variables of the test's own environment are removed.
test::RunResult run_with(const std::vector<std::string>& args, const Env& env = {},
                         const std::function<void()>& also = {}) {
  std::vector<std::string> argv = {DUV_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, [&] {
    for (const char* v : {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "DUV_SHARD_COUNT"})
      ::unsetenv(v);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    if (also) also();
  });
}

// A generated batch of n analyses in <dir>/Inputs, every k-th an article
// (the others products).
fs::path make_batch(const fs::path& dir, int n, int k) {
  const fs::path in = dir / "Inputs";
  const test::RunResult r =
      test::run_program({"/usr/bin/python3", std::string(DUV_SOURCE_DIR) + "/bench/make_batch.py",
                         std::to_string(n), in.string(), "--articles-every", std::to_string(k)});
  if (r.exit_code != 0) throw std::runtime_error("make_batch.py: " + r.err);
  return in;
}

std::map<std::string, std::string> files_in(const fs::path& dir) {  // name -> content
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = test::read_file(e.path());
  return out;
}

// Same names; text files the same bytes (workbooks carry their write time).
void expect_same_outputs(const fs::path& a, const fs::path& b) {
  const auto fa = files_in(a), fb = files_in(b);
  std::vector<std::string> na, nb;
  for (const auto& [n, c] : fa) na.push_back(n);
  for (const auto& [n, c] : fb) nb.push_back(n);
  ASSERT_EQ(na, nb);
  for (const auto& [n, c] : fa)
    if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") {
      EXPECT_TRUE(c == fb.at(n)) << n;
    }
}

// Manifest rows: id -> {kind, status, seconds, message}, each id once.
std::map<std::string, std::vector<std::string>> manifest_rows(const std::vector<fs::path>& files) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const fs::path& f : files) {
    const std::vector<std::string> lines = test::lines_of(test::read_file(f));
    EXPECT_EQ(lines.at(0), "analysis_id,kind,status,seconds,message");
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> cells(1);
      bool quoted = false;
      for (char c : lines[i]) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) cells.emplace_back();
        else cells.back() += c;
      }
      EXPECT_EQ(cells.size(), 5u) << lines[i];
      EXPECT_EQ(rows.count(cells[0]), 0u) << cells[0] << " twice";
      rows[cells[0]] = {cells.begin() + 1, cells.end()};
    }
  }
  return rows;
}

std::vector<std::string> ids_1_to(int n) {
  std::vector<std::string> ids;
  for (int i = 1; i <= n; ++i) ids.push_back(std::to_string(i));
  return ids;
}

// Three pods of an indexed Job (--shard-from-env, JOB_COMPLETION_INDEX, and
// DUV_SHARD_COUNT as the pod template passes it) write one Outputs folder: the same files as one
// machine, every analysis once over their manifests. The Slurm array's
// shards, listed, also cover the batch once.
TEST(Scale, ShardsTogetherRunTheBatchOnce) {
  test::TempDir d;
  const fs::path in = make_batch(d.path(), 6, 2);
  const fs::path one = d.path() / "One", shared = d.path() / "Shared";
  const std::vector<std::string> common = {"--inputs", in.string(), "--all"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return more;
  };
  ASSERT_EQ(run_with(with({"--outputs", one.string()})).exit_code, 0);

  std::vector<fs::path> manifests;
  for (int i = 0; i < 3; ++i) {
    const fs::path m = d.path() / "manifests" / ("pod-" + std::to_string(i) + ".csv");
    const test::RunResult r =
        run_with(with({"--outputs", shared.string(), "--shard-from-env", "--manifest",
                       (d.path() / "manifests" / "pod-%i.csv").string()}),
                 {{"JOB_COMPLETION_INDEX", std::to_string(i)}, {"DUV_SHARD_COUNT", "3"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::lines_of(r.out).at(0).rfind("Shard index " + std::to_string(i) +
                                                    " of 3 (Kubernetes completion index ",
                                                0),
              0u)
        << r.out;
    manifests.push_back(m);
  }
  expect_same_outputs(one, shared);
  const auto rows = manifest_rows(manifests);
  ASSERT_EQ(rows.size(), 6u);
  for (const std::string& id : ids_1_to(6)) {
    ASSERT_EQ(rows.count(id), 1u) << id;
    EXPECT_EQ(rows.at(id)[0], std::stoi(id) % 2 == 0 ? "article" : "product");
    EXPECT_EQ(rows.at(id)[1], "done");
    EXPECT_EQ(rows.at(id)[3], "");
  }

  // Slurm --array=4-8:2: tasks 4, 6, 8 list the shards 0, 1, 2.
  std::multiset<std::string> listed;
  for (const char* task : {"4", "6", "8"}) {
    const test::RunResult r = run_with(with({"--list", "--shard-from-env"}),
                                       {{"SLURM_ARRAY_TASK_ID", task},
                                                          {"SLURM_ARRAY_TASK_COUNT", "3"},
                                                          {"SLURM_ARRAY_TASK_MIN", "4"},
                                                          {"SLURM_ARRAY_TASK_MAX", "8"},
                                                          {"SLURM_ARRAY_TASK_STEP", "2"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& id : test::lines_of(r.out)) listed.insert(id);
  }
  const std::vector<std::string> all = test::lines_of(run_with(with({"--list"})).out);
  EXPECT_EQ(all, ids_1_to(6));
  EXPECT_EQ(listed, std::multiset<std::string>(all.begin(), all.end()));
  // Without --shard-from-env, an array task's variables are not read: the
  // one-analysis-per-task pattern runs its own id, whatever the task.
  const test::RunResult own = run_with({"--inputs", in.string(), "--list", "5"},
                                       {{"SLURM_ARRAY_TASK_ID", "5"},
                                        {"SLURM_ARRAY_TASK_COUNT", "6"},
                                        {"SLURM_ARRAY_TASK_MIN", "1"},
                                        {"SLURM_ARRAY_TASK_MAX", "6"},
                                        {"SLURM_ARRAY_TASK_STEP", "1"},
                                        {"JOB_COMPLETION_INDEX", "4"}});
  EXPECT_EQ(own.out, "5\n") << own.err;
}

// A run killed part-way, then resumed: the analyses whose record (written
// once all their files are in place) is there are skipped and their files
// left alone; the others run, and the folder ends as a whole run leaves it.
TEST(Scale, KilledRunResumesOnlyWhatIsMissing) {
  test::TempDir d;
  const fs::path in = make_batch(d.path(), 5, 2);
  const fs::path ref = d.path() / "Ref", out = d.path() / "Outputs";
  const fs::path manifest = d.path() / "manifest.csv";
  ASSERT_EQ(run_with({"--inputs", in.string(), "--outputs", ref.string(), "--all"}).exit_code, 0);

  auto workbooks = [&] {  // the ids of the analyses with a record
    std::set<std::string> ids;
    if (fs::exists(out / "DUV_Records"))
      for (const auto& e : fs::directory_iterator(out / "DUV_Records")) {
        const std::string n = e.path().filename().string();
        if (n.rfind("Analysis_ID_", 0) == 0) ids.insert(n.substr(12, n.size() - 16));
      }
    return ids;
  };
  {
    test::Background run({DUV_BINARY, "--inputs", in.string(), "--outputs", out.string(), "-j1",
                          "--all"});
    ASSERT_TRUE(test::poll_until([&] { return workbooks().size() >= 2; }, 20000));
    ::kill(static_cast<pid_t>(run.pid()), SIGKILL);
    run.finish();
  }
  const std::set<std::string> done_before = workbooks();
  ASSERT_LT(done_before.size(), 5u) << "the run ended before it was killed";
  std::map<std::string, ino_t> inodes;
  for (const auto& e : fs::directory_iterator(out)) {
    struct stat st{};
    ::stat(e.path().c_str(), &st);
    inodes[e.path().filename().string()] = st.st_ino;
  }

  const test::RunResult r = run_with({"--inputs", in.string(), "--outputs", out.string(), "--all",
                                      "--resume", "--manifest", manifest.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Resume: " + std::to_string(done_before.size()) +
                       " of 5 analyses complete and skipped, " +
                       std::to_string(5 - done_before.size()) + " to run"),
            std::string::npos)
      << r.out;
  const auto rows = manifest_rows({manifest});
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& [id, row] : rows)
    EXPECT_EQ(row[1], done_before.count(id) ? "skipped" : "done") << id;
  // The skipped analyses' files are the same files (not written again).
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    struct stat st{};
    ::stat(e.path().c_str(), &st);
    const std::string id = n.substr(n.rfind("_ID_") + 4, n.rfind('.') - n.rfind("_ID_") - 4);
    if (done_before.count(id)) {
      EXPECT_EQ(inodes.at(n), st.st_ino) << n;
    }
  }
  // Whatever the killed run left hidden, every result is whole.
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string()[0] == '.') fs::remove_all(e.path());
  expect_same_outputs(ref, out);
}

// After a complete run, a table whose content changed (any of the five)
// makes every analysis run again, a table only touched or restored with its
// old time does not count; a missing series file makes its analysis run
// again; other output options than the run's make every analysis run
// again; what a resumed run writes counts as complete at once.
TEST(Scale, ResumeSeesChangedTablesAndMissingFiles) {
  test::TempDir d;
  const fs::path in = make_batch(d.path(), 3, 3);
  const fs::path out = d.path() / "Outputs";
  const std::vector<std::string> run = {"--inputs", in.string(), "--outputs", out.string(),
                                        "--all", "--resume"};
  auto with = [&](const std::string& flag) {
    std::vector<std::string> a = run;
    a.push_back(flag);
    return a;
  };
  EXPECT_EQ(test::lines_of(run_with(with("--list")).out), ids_1_to(3));
  ASSERT_EQ(run_with(run).exit_code, 0);
  EXPECT_EQ(run_with(with("--list")).out, "");

  // Touched, or given back an old time: the same bytes, nothing to run.
  const fs::path receptors = in / "tbl_Analysis_Receptors.csv";
  fs::last_write_time(receptors, fs::file_time_type::clock::now());
  EXPECT_EQ(run_with(with("--list")).out, "");
  // A changed cell, with the table's old time put back (cp -p, rsync -a).
  const auto old_time = fs::last_write_time(in / "tbl_Saved_Analyses.csv");
  std::string saved = test::read_file(in / "tbl_Saved_Analyses.csv");
  saved += "\n";  // a blank line: other bytes, the same table
  test::write_file(in / "tbl_Saved_Analyses.csv", saved);
  fs::last_write_time(in / "tbl_Saved_Analyses.csv", old_time - std::chrono::hours(24));
  EXPECT_EQ(test::lines_of(run_with(with("--list")).out), ids_1_to(3));
  const test::RunResult again = run_with(run);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("Resume: 0 of 3 analyses complete and skipped, 3 to run"),
            std::string::npos);
  EXPECT_EQ(run_with(with("--list")).out, "");

  // Other output options: other outputs.
  auto listed_with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = with("--list");
    a.insert(a.end(), more.begin(), more.end());
    return run_with(a).out;
  };
  EXPECT_EQ(listed_with({"--series", "brief"}), "1\n2\n3\n");
  EXPECT_EQ(listed_with({"--compress"}), "1\n2\n3\n");
  EXPECT_EQ(listed_with({"--report"}), "1\n2\n3\n");

  fs::remove(out / "Time Series Concentrations_Hourly Averages_Acute_Analysis_ID_2.txt");
  EXPECT_EQ(run_with(with("--list")).out, "2\n");
  fs::remove(out / "Time Series Means_Analysis_ID_3.txt");
  EXPECT_EQ(run_with(with("--list")).out, "2\n3\n");
}

// The manifest names a failed analysis' reason as the console does; a
// shard with nothing to do says so, succeeds, and writes a manifest of no
// rows.
TEST(Scale, ManifestOfFailuresAndOfAnEmptyShard) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  std::string saved = test::read_file(in / "tbl_Saved_Analyses.csv");
  const std::string row = "1.1,\"Spray cleaner, two zones, user-defined rate\",";
  saved.replace(saved.find(row + "Product"), row.size() + 7, row + "Gadget");
  test::write_file(in / "tbl_Saved_Analyses.csv", saved);
  const fs::path out = d.path() / "Outputs", manifest = d.path() / "m" / "run.csv";
  const fs::path shard_manifest = d.path() / "m" / "run-6.csv";
  const test::RunResult r = run_with({"--inputs", in.string(), "--outputs", out.string(),
                                      "--manifest", manifest.string(), "1,2"});
  EXPECT_EQ(r.exit_code, 1);
  const auto rows = manifest_rows({manifest});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at("1")[1], "done");
  EXPECT_EQ(rows.at("2")[1], "done");
  EXPECT_EQ(rows.at("1.1")[0], "");
  EXPECT_EQ(rows.at("1.1")[1], "failed");
  EXPECT_NE(rows.at("1.1")[2], "");
  EXPECT_NE(r.err.find("Analysis 1.1: " + rows.at("1.1")[3] + "\n"), std::string::npos)
      << r.err << "\n" << rows.at("1.1")[3];
  EXPECT_NE(rows.at("1.1")[3].find("'Gadget' is neither Product nor Article"), std::string::npos);

  const test::RunResult empty =
      run_with({"--inputs", in.string(), "--outputs", (d.path() / "Empty").string(), "--manifest",
                (d.path() / "m" / "run-%i.csv").string(), "--shard-index", "6", "--shard-count",
                "7", "1,2"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(test::lines_of(empty.out).at(0),
            "Shard index 6 of 7 (--shard-index): no analyses of the 3 in the batch; nothing to do");
  EXPECT_EQ(test::read_file(shard_manifest), "analysis_id,kind,status,seconds,message\n");
  EXPECT_EQ(empty.err, "");
}

// Progress: a live line on a terminal, plain lines off it only when asked,
// nothing otherwise; the console lines stay as they were.
TEST(Scale, ProgressWhereAsked) {
  test::TempDir d;
  const fs::path in = make_batch(d.path(), 3, 1);  // articles: quick
  auto run = [&](const std::string& when, bool terminal) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs",
                                     (d.path() / "Outputs").string(), "--all"};
    if (!when.empty()) args.insert(args.begin(), "--progress=" + when);
    if (!terminal) return run_with(args);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    const std::string slave = ::ptsname(master);
    test::RunResult r = run_with(args, {}, [&] {
      const int fd = ::open(slave.c_str(), O_WRONLY | O_NOCTTY);
      ::dup2(fd, 2);
      ::close(fd);
    });
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) r.err.append(buf, n);
    ::close(master);
    return r;
  };
  const test::RunResult plain = run("", false);
  EXPECT_EQ(plain.err, "");
  const std::vector<std::string> lines = test::lines_of(run("always", false).err);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("progress: 1/3 analyses, 0:0", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2].rfind("progress: 3/3 analyses, 0:0", 0), 0u) << lines[2];

  const test::RunResult live = run("", true);
  EXPECT_EQ(live.exit_code, 0);
  EXPECT_NE(live.err.find("\r\033[K1/3 analyses, 0:0"), std::string::npos) << live.err;
  const std::size_t last = live.err.rfind("\r\033[K3/3 analyses, 0:0");
  ASSERT_NE(last, std::string::npos) << live.err;
  EXPECT_EQ(live.err.substr(live.err.size() - 2), "\r\n");  // the last text stays
  EXPECT_EQ(test::lines_of(live.out).size(), 7u);
  EXPECT_EQ(test::lines_of(plain.out).size(), 7u);
  EXPECT_EQ(run("never", true).err, "");
}

}  // namespace
}  // namespace duv

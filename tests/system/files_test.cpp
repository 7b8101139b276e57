#include "system/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "formats/workbook.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> folder(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a child process after `limits` (which may change the
// child's resource limits), as a worker would.
struct Child {
  pid_t pid;
  int status;
  bool killed_by(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};
Child in_child(const std::function<void()>& limits, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    limits();
    try {
      body();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {pid, status};
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemp) {
  test::TempDir d;
  fs::path f = d.path() / "sub" / "x.txt";
  ensure_dir(f.parent_path());
  ensure_dir(f.parent_path());  // present already: fine
  write_file_atomic(f, "first");
  write_file_atomic(f, "second");
  EXPECT_EQ(test::read_file(f), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), fs::directory_iterator()), 1);
}

TEST(Files, FailedWriteNamesFileAndKeepsOldContent) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  test::TempDir d;
  fs::path f = d.path() / "x.txt";
  write_file_atomic(f, "old");
  fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(write_file_atomic(f, "new"), Error);
  fs::permissions(d.path(), fs::perms::owner_all);
  EXPECT_EQ(test::read_file(f), "old");
}

TEST(Files, WriteIntoMissingFolderFails) {
  test::TempDir d;
  try {
    write_file_atomic(d.path() / "nope" / "x.txt", "a");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("x.txt"), std::string::npos);
  }
}

TEST(Files, EnsureDirSaysWhatStandsInTheWay) {
  test::TempDir d;
  test::write_file(d.path() / "file", "x");
  fs::create_directory(d.path() / "real");
  fs::create_directory_symlink(d.path() / "gone" / "away", d.path() / "dangling");
  fs::create_symlink(d.path() / "file", d.path() / "to_file");
  fs::create_directory_symlink(d.path() / "real", d.path() / "to_real");
  struct Case {
    const char* what;
    fs::path dir;
    const char* message;  // nullptr: the folder is usable
  } cases[] = {
      {"link to a missing place", d.path() / "dangling",
       "it is a link to " /* the target */},
      {"under a link to a missing place", d.path() / "dangling" / "sub",
       "dangling is a link to "},
      {"a file", d.path() / "file", "it is a file, not a folder"},
      {"under a file", d.path() / "file" / "sub", "file is a file, not a folder"},
      {"link to a file", d.path() / "to_file", "which is not a folder"},
      {"link to a folder", d.path() / "to_real", nullptr},
      {"new folder under a link to a folder", d.path() / "to_real" / "new", nullptr},
  };
  for (const Case& c : cases) {
    try {
      ensure_dir(c.dir);
      EXPECT_EQ(c.message, nullptr) << c.what << ": no error";
      EXPECT_TRUE(fs::is_directory(c.dir)) << c.what;
    } catch (const Error& e) {
      const std::string m = e.what();
      ASSERT_NE(c.message, nullptr) << c.what << ": " << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
      EXPECT_NE(m.find(c.dir.string()), std::string::npos) << c.what << ": " << m;
      EXPECT_EQ(m.find("File exists"), std::string::npos) << c.what << ": " << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << c.what << ": " << m;
    }
  }
  EXPECT_FALSE(fs::exists(d.path() / "gone"));  // nothing was made through the link
}

// Someone who can write to the outputs folder plants links where our files
// and their temporaries go. The write goes on, nothing is written through
// a link, and the output is a regular file of ours.
TEST(Files, PlantedLinksAreNeverFollowed) {
  enum class Writer { text, workbook };
  enum class Plant { guessed_temp_names, at_the_target, dangling_at_the_target };
  struct Case {
    const char* what;
    Writer writer;
    Plant plant;
  } cases[] = {
      {"text, links at guessable temp names", Writer::text, Plant::guessed_temp_names},
      {"text, link at the target", Writer::text, Plant::at_the_target},
      {"text, dangling link at the target", Writer::text, Plant::dangling_at_the_target},
      {"workbook, links at guessable temp names", Writer::workbook, Plant::guessed_temp_names},
      {"workbook, link at the target", Writer::workbook, Plant::at_the_target},
      {"workbook, dangling link at the target", Writer::workbook, Plant::dangling_at_the_target},
  };
  for (const Case& c : cases) {
    test::TempDir out, elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    test::write_file(victim, "precious");
    const std::string name = c.writer == Writer::text ? "x.txt" : "book.xlsx";
    const fs::path file = out.path() / name;
    std::vector<std::string> planted;
    if (c.plant == Plant::guessed_temp_names) {
      // The names a counter-based scheme would use, for this process and
      // its neighbours, with and without a trailing folder.
      for (long pid = ::getpid() - 2; pid <= ::getpid() + 2; ++pid)
        for (int n = 0; n < 16; ++n) {
          const std::string t =
              "." + name + ".tmp." + std::to_string(pid) + "." + std::to_string(n);
          fs::create_symlink(victim, out.path() / t);
          planted.push_back(t);
        }
    } else {
      fs::create_symlink(c.plant == Plant::at_the_target ? victim : elsewhere.path() / "missing",
                         file);
    }

    if (c.writer == Writer::text) {
      EXPECT_NO_THROW(write_file_atomic(file, "ours")) << c.what;
      EXPECT_EQ(test::read_file(file), "ours") << c.what;
    } else {
      EXPECT_NO_THROW(write_workbook(file, {WorkbookSheet{"S", {"r"}, {"c"}, {{0.5}}, {}}}))
          << c.what;
      EXPECT_EQ(test::read_file(file).substr(0, 4), std::string("PK\3\4", 4)) << c.what;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << c.what;
    EXPECT_EQ(test::read_file(victim), "precious") << c.what;
    EXPECT_EQ(folder(elsewhere.path()), std::vector<std::string>{"victim"}) << c.what;
    planted.push_back(name);
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(folder(out.path()), planted) << c.what << ": only the output and the links";
  }
}

// A write that fails part-way (here at a file-size limit, as on a full disk)
// says why, keeps the previous file and leaves no temporary behind.
TEST(Files, FailedWriteGivesTheReasonAndLeavesNothing) {
  test::TempDir d;
  const fs::path file = d.path() / "x.txt";
  test::write_file(file, "previous");
  const std::string big(64 * 1024, 'x');
  int pipe_fd[2];
  ASSERT_EQ(::pipe(pipe_fd), 0);
  const Child child = in_child(
      [] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      },
      [&] {
        try {
          write_file_atomic(file, big);
        } catch (const Error& e) {
          const std::string m = e.what();
          (void)!::write(pipe_fd[1], m.data(), m.size());
        }
      });
  ::close(pipe_fd[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  ::close(pipe_fd[0]);
  EXPECT_EQ(child.status, 0);
  EXPECT_NE(message.find("cannot write " + file.string() + ": File too large; raise the "),
            std::string::npos)
      << message;
  EXPECT_EQ(test::read_file(file), "previous");
  EXPECT_EQ(folder(d.path()), std::vector<std::string>{"x.txt"});
}

// A killed worker's temporaries (a text file cut short, a workbook's private
// folder) are removed by its parent; nothing of another process (also not
// one of another host with the same pid, in a folder shared by several
// machines), and no link, is touched.
TEST(Files, RemovesTempsOfAKilledWorkerOnly) {
  test::TempDir d, elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  test::write_file(victim, "precious");
  test::write_file(d.path() / "a.txt", "whole");
  // A file-size limit with its default action kills the worker mid-write.
  auto killed_mid_write = [] {
    struct rlimit lim{2048, 2048}, none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::setrlimit(RLIMIT_CORE, &none);
  };
  std::vector<double> many(4000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = 1.0 / static_cast<double>(i + 3);
  const std::vector<std::string> rows(many.size(), "r");
  auto text = [&] { write_file_atomic(d.path() / "a.txt", std::string(8192, 'x')); };
  auto workbook = [&] {
    write_workbook(d.path() / "b.xlsx", {WorkbookSheet{"S", rows, {"c"}, {many}, {}}});
  };
  const Child a = in_child(killed_mid_write, text);
  const Child b = in_child(killed_mid_write, text);
  const Child w = in_child(killed_mid_write, workbook);
  ASSERT_TRUE(a.killed_by(SIGXFSZ) && b.killed_by(SIGXFSZ) && w.killed_by(SIGXFSZ));

  const std::string here = ".tmp." + run_token() + ".";
  auto temps_of = [&](pid_t pid) {
    const std::string mark = here + std::to_string(pid) + ".";
    std::vector<std::string> out;
    for (const std::string& n : folder(d.path()))
      if (n.find(mark) != std::string::npos) out.push_back(n);
    return out;
  };
  ASSERT_EQ(temps_of(a.pid).size(), 1u);
  ASSERT_EQ(temps_of(b.pid).size(), 1u);
  ASSERT_EQ(temps_of(w.pid).size(), 1u);
  EXPECT_TRUE(fs::is_directory(d.path() / temps_of(w.pid)[0]));
  EXPECT_FALSE(fs::is_empty(d.path() / temps_of(w.pid)[0]));
  // A link planted under a name of the worker's pattern stays, as does its
  // target; so does a name whose pid only starts like the worker's, and the
  // temporaries of the same pid of other runs (another host, or a container
  // with its own process ids, sharing the folder): a token that ends like
  // this run's, another token, none.
  const std::string pid = std::to_string(a.pid);
  const std::string link = ".c.txt" + here + pid + ".AAAAAAAAAAAA";
  const std::string longer = ".c.txt" + here + pid + "0.AAAAAAAAAAAA";
  const std::string other_host = ".c.txt.tmp.f" + run_token() + "." + pid + ".AAAAAAAAAAAA";
  const std::string other_dir = ".b.xlsx.tmp.0123456789abcdef." + pid + ".AAAAAAAAAAAA";
  const std::string no_host = ".c.txt.tmp." + pid + ".AAAAAAAAAAAA";
  fs::create_symlink(victim, d.path() / link);
  test::write_file(d.path() / longer, "other");
  test::write_file(d.path() / other_host, "other");
  test::write_file(d.path() / no_host, "other");
  fs::create_directory(d.path() / other_dir);
  test::write_file(d.path() / other_dir / "x", "other");

  remove_temps_of(d.path(), a.pid);
  remove_temps_of(d.path(), w.pid);
  std::vector<std::string> left = {"a.txt", temps_of(b.pid)[0], link, longer,
                                   other_host, other_dir, no_host};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(folder(d.path()), left);
  EXPECT_EQ(test::read_file(victim), "precious");
  EXPECT_EQ(test::read_file(d.path() / "a.txt"), "whole");
  EXPECT_EQ(test::read_file(d.path() / other_dir / "x"), "other");
}

}  // namespace
}  // namespace duv

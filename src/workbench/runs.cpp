/*
 * Turns a page's JSON request into the program's command-line options and runs the program as a
 * child process, refusing a second start while one is Running. start spawns the child with stdin
 * on /dev/null and stdout and stderr on one pipe, then hands the pipe's read end to a reader
 * thread. The reader splits the output into lines and keeps "progress:" lines as the progress and
 * the rest as messages. Once the pipe ends, it reaps the child and records its exit code, time and
 * the files written. RunState and the pid are shared between that thread and callers under one
 * mutex.
 */
#include "workbench/runs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace duv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The lines kept of a run's messages: a run of many analyses that all warn
// must not grow the server without end.
constexpr std::size_t kMaxMessages = 2000;

// Empty text is not a number here, so an empty piece of 'ids' is refused.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number given as text or as a JSON number; nullopt when absent or
// empty (the option not given).
std::optional<std::string> whole(const json& body, const char* key, std::size_t max_digits) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  std::string text;
  // Only a non-negative JSON integer or a string is taken; a negative or fractional JSON number
  // falls to the refusal.
  if (it->is_number_unsigned()) text = std::to_string(it->get<std::uint64_t>());
  else if (it->is_string()) text = it->get<std::string>();
  else throw RunRefused{std::string("'") + key + "' must be a whole number"};
  if (text.empty()) return std::nullopt;
  // Digits only, so no sign or leading dash that could read as an option, and at most max_digits
  // of them: with 12 for iterations, a 13-digit text is refused.
  if (!all_digits(text) || text.size() > max_digits)
    throw RunRefused{std::string("'") + key + "' must be a whole number, not '" + text + "'"};
  return text;
}

std::optional<std::string> word(const json& body, const char* key,
                                std::initializer_list<std::string_view> allowed) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw RunRefused{std::string("'") + key + "' must be text"};
  const std::string text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  // The refusal lists the allowed words; for series it reads 'series' is one of all, brief, none,
  // not 'x'.
  if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
    std::string list;
    for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    throw RunRefused{std::string("'") + key + "' is one of " + list + ", not '" + text + "'"};
  }
  return text;
}

// Files directly in `folder` written at or after `since` (a run writes its
// outputs there; earlier runs' files stay and are not its own).
std::vector<std::string> written_since(const fs::path& folder, fs::file_time_type since) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    if (it->last_write_time(e2) >= since && !e2) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::string> run_options_of(const json& body) {
  if (!body.is_object()) throw RunRefused{"the request's body is not a JSON object"};
  std::vector<std::string> out;
  const bool all = body.value("all", false);
  const auto ids = body.find("ids");
  if (all) {
    out.push_back("--all");
  } else {
    if (ids == body.end() || !ids->is_string() || ids->get<std::string>().empty())
      throw RunRefused{"say which analyses to run: 'ids' (root ids, as 1,2) or 'all': true"};
    const std::string text = ids->get<std::string>();
    std::size_t from = 0;
    // Each comma-separated piece must be 1 to 15 digits: "1,2" passes as "1" then "2", while
    // "1,,2" and "1," fail on an empty piece. The list then goes to the program unchanged as one
    // argument.
    while (true) {
      const std::size_t comma = std::min(text.find(',', from), text.size());
      if (!all_digits(std::string_view(text).substr(from, comma - from)) || comma - from > 15)
        throw RunRefused{"'ids' lists root analysis ids with commas (1,2), not '" + text + "'"};
      if (comma == text.size()) break;
      from = comma + 1;
    }
    out.push_back(text);
  }
  if (const auto s = word(body, "series", {"all", "brief", "none"})) {
    out.push_back("--series");
    out.push_back(*s);
  }
  if (body.value("report", true)) out.push_back("--report");
  const std::optional<std::string> iterations = whole(body, "iterations", 12);
  const std::optional<std::string> seed = whole(body, "seed", 20);
  const std::optional<std::string> sampler = word(body, "sampler", {"mc", "lhs"});
  const std::optional<std::string> uncertainty = whole(body, "uncertainty_iterations", 9);
  const std::optional<std::string> sensitivity = word(body, "sensitivity", {"sobol"});
  // The probabilistic options follow --iterations only when iterations are given, in this fixed
  // order, each only when present; without iterations, giving any of them is refused rather than
  // dropped.
  if (iterations) {
    for (const auto& [option, value] :
         {std::pair{"--iterations", iterations}, std::pair{"--seed", seed},
          std::pair{"--sampler", sampler}, std::pair{"--uncertainty-iterations", uncertainty},
          std::pair{"--sensitivity", sensitivity}}) {
      if (!value) continue;
      out.push_back(option);
      out.push_back(*value);
    }
  } else if (seed || sampler || uncertainty || sensitivity) {
    throw RunRefused{"a seed, sampler, uncertainty iterations or Sobol indices need iterations "
                     "(a probabilistic run)"};
  }
  return out;
}

std::string_view phase_name(RunState::Phase p) {
  switch (p) {
    case RunState::Phase::Idle: return "idle";
    case RunState::Phase::Running: return "running";
    case RunState::Phase::Done: return "done";
    case RunState::Phase::Failed: return "failed";
  }
  return "idle";
}

struct RunManager::Impl {
  fs::path program, inputs, outputs;
  mutable std::mutex mutex;  // state, pid
  RunState state;
  pid_t pid = 0;
  Clock::time_point started;
  fs::file_time_type started_file_time;
  std::thread reader;

  // A trailing CR is dropped and blank lines are ignored. A line beginning "progress: " (10
  // characters) replaces the progress. Other lines are kept up to kMaxMessages, then one marker
  // line is added, making 2001, and later lines are dropped.
  void take_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    std::lock_guard lock(mutex);
    if (line.starts_with("progress: ")) {
      state.progress = line.substr(10);
    } else if (state.messages.size() < kMaxMessages) {
      state.messages.push_back(std::move(line));
    } else if (state.messages.size() == kMaxMessages) {
      state.messages.push_back("(further messages not shown)");
    }
  }

  // Reads the child's merged stdout and stderr to their end, then reaps it.
  void read_until_end(int fd, pid_t child) {
    std::string pending;
    char buf[4096];
    while (true) {
      // Ends on end of file, which comes once every copy of the pipe's write end is closed (the
      // child and whatever inherited its output have exited), or on a read error; EINTR is
      // retried.
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      // Whole lines are handed on as they arrive; a piece without its newline waits in pending for
      // the rest, and the last such piece is taken after the loop.
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        take_line(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
    take_line(pending);
    ::close(fd);
    int status = 0;
    // Reaps the child so it does not linger as a zombie, retrying when a signal interrupts the
    // wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex);
    // An end by a signal gives -1 and Failed; only exit code 0 counts as Done.
    state.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    state.phase = state.exit_code == 0 ? RunState::Phase::Done : RunState::Phase::Failed;
    state.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.outputs = written_since(outputs, started_file_time);
    pid = 0;
  }
};

RunManager::RunManager(fs::path program, fs::path inputs, fs::path outputs)
    : impl_(std::make_unique<Impl>()) {
  impl_->program = std::move(program);
  impl_->inputs = std::move(inputs);
  impl_->outputs = std::move(outputs);
}

// The SIGTERM is sent under the lock, but the join happens outside it, since the reader takes the
// lock to record the run's end.
RunManager::~RunManager() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->pid > 0) ::kill(impl_->pid, SIGTERM);
  }
  if (impl_->reader.joinable()) impl_->reader.join();
}

std::optional<std::string> RunManager::start(const std::vector<std::string>& options) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->state.phase == RunState::Phase::Running)
    return "a run is under way (" + impl_->state.progress +
           "); start another once it has ended";
  // Reached only when no run is Running, so this reader has already recorded its run's end and is
  // at most returning; joining it frees the thread object for the new reader.
  if (impl_->reader.joinable()) impl_->reader.join();  // the last run's reader, ended

  std::vector<std::string> args = {impl_->program.string(), "--inputs", impl_->inputs.string(),
                                   "--outputs", impl_->outputs.string(), "--progress", "always"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except where dup2 puts the write end on 1 and
  // 2, as the duplicated descriptors do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return std::string("cannot start a run: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The server's sockets and files are none of the run's business (and a
  // listening socket held by a child would outlive the server).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The server blocks SIGINT and SIGTERM in every thread (a thread of its
  // own waits for them); the run must take them as the command line does.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  // An empty mask and the default actions for SIGINT, SIGTERM and SIGPIPE, so the child does not
  // inherit the server's blocked signals.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::error_code ec;
  fs::create_directories(impl_->outputs, ec);
  // File times are as coarse as the file system's: a second back, so that a
  // file the run writes at once is never taken for an earlier one.
  impl_->started_file_time = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  pid_t child = 0;
  // This is posix_spawn, not posix_spawnp: argv[0] is the program's path, used as it stands with
  // no PATH search.
  const int rc = posix_spawn(&child, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return "cannot start " + impl_->program.string() + ": " + std::strerror(rc);
  }
  // The state is reset only after a successful spawn, so a start that fails leaves the last run's
  // state as it was.
  impl_->pid = child;
  impl_->started = Clock::now();
  impl_->state = RunState{};
  impl_->state.phase = RunState::Phase::Running;
  impl_->state.options = options;
  Impl* impl = impl_.get();
  const int fd = fds[0];
  // The thread holds a raw pointer to Impl; the destructor joins it before impl_ is destroyed.
  impl_->reader = std::thread([impl, fd, child] { impl->read_until_end(fd, child); });
  return std::nullopt;
}

bool RunManager::stop() {
  std::lock_guard lock(impl_->mutex);
  // Returns false when no child is alive or the run has already ended. stopped is set before the
  // signal is sent.
  if (impl_->pid <= 0 || impl_->state.phase != RunState::Phase::Running) return false;
  impl_->state.stopped = true;
  return ::kill(impl_->pid, SIGTERM) == 0;
}

RunState RunManager::state() const {
  std::lock_guard lock(impl_->mutex);
  RunState s = impl_->state;
  // While a run is going, seconds is worked out afresh from the start on each call; after the end
  // it is the recorded total.
  if (s.phase == RunState::Phase::Running)
    s.seconds = std::chrono::duration<double>(Clock::now() - impl_->started).count();
  return s;
}

}  // namespace duv

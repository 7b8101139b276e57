// The workbench's web server: routes, the checks every request passes
// (Host, token, size), and the command that serves until a signal.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace duv {

struct WorkbenchOptions {
  std::filesystem::path inputs;   // the tables edited
  std::filesystem::path outputs;  // where runs write (served under /outputs/)
  int port = 0;                   // 0: a free one
  std::string address = "127.0.0.1";
  // The engine that runs started from the page execute: this same program
  // (its batch path, so a run's outputs are the command line's); a test
  // hosting the server names the built program instead.
  std::filesystem::path program = "/proc/self/exe";
};

// The largest request body taken (a page's edits of a table; a whole table
// of 10,000 analyses is far less than this in edits).
inline constexpr std::size_t kMaxRequestBytes = std::size_t{4} << 20;

// Request-serving threads. Each open connection holds one while it is kept
// alive, and a browser keeps up to six per server: with fewer threads a
// second tab, or a burst of a page's requests, waits for an idle connection
// to time out. The work itself is a few ms per request, so idle threads
// cost nothing of the cores the runs use.
inline constexpr std::size_t kServerThreads = 16;
// Seconds an idle connection is kept open (the library's default is 5).
inline constexpr int kKeepAliveSeconds = 2;

class WorkbenchServer {
 public:
  // `token`: the one the pages carry (empty: a new random one).
  explicit WorkbenchServer(WorkbenchOptions options, std::string token = {});
  ~WorkbenchServer();
  WorkbenchServer(const WorkbenchServer&) = delete;
  WorkbenchServer& operator=(const WorkbenchServer&) = delete;

  // Binds the address and port; returns the port bound. Throws duv::Error.
  int bind();
  // Serves until stop() (from another thread); false when it could not.
  bool run();
  void stop();
  bool running() const;

  std::string url() const;  // http://ADDRESS:PORT/
  const std::string& token() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --serve: binds, prints "workbench: <url>" on stdout once it answers, and
// serves until SIGINT or SIGTERM. Returns the exit status: 0 after a
// signal, 2 when the address cannot be bound or the folders are unusable.
int serve_workbench(const WorkbenchOptions& options);

}  // namespace duv

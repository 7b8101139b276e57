// --serve on the command line: which flags go with it, the line that says
// it is ready, a clean stop on SIGTERM, a warning when it listens beyond
// this machine.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;

// Builds an argv with a fixed program name and fixed --inputs and --outputs, then appends `args`;
// the c_str pointers stay valid because `args` outlives the call to parse_command_line.
CommandLine parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"duv_runner_multi", "--inputs", "in", "--outputs", "out"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(),
                            ProgramFacts{[]() -> fs::path { return "/opt/duv"; }, 2, {}});
}

TEST(CommandLine, ServeTakesOnlyItsFolderPortAndAddress) {
  const CommandLine plain = parse({"--serve"});
  ASSERT_TRUE(plain.run) << testing::PrintToString(plain.errors);
  EXPECT_TRUE(plain.run->serve);
  // Without --port the parsed port is 0, and the address defaults to 127.0.0.1.
  EXPECT_EQ(plain.run->port, 0);
  EXPECT_EQ(plain.run->serve_address, "127.0.0.1");
  const CommandLine full = parse({"--serve", "--port", "8080", "--serve-address", "0.0.0.0"});
  ASSERT_TRUE(full.run) << testing::PrintToString(full.errors);
  EXPECT_EQ(full.run->port, 8080);
  EXPECT_EQ(full.run->serve_address, "0.0.0.0");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--serve", "1"}, "--serve takes no analysis ids"},
      {{"--serve", "--all"}, "--serve takes no analysis ids"},
      {{"--serve", "--check"}, "--serve takes only"},
      {{"--serve", "--report"}, "--serve takes only"},
      {{"--serve", "--iterations", "10"}, "--serve takes only"},
      {{"--serve", "--port", "65536"}, "is not a port"},
      {{"--serve", "--port", "http"}, "--port takes a whole number"},
      {{"--serve", "--serve-address", ""}, "--serve-address needs an address"},
      {{"--port", "8080", "1"}, "--port goes with --serve"},
      {{"--serve-address", "0.0.0.0", "1"}, "--serve-address goes with --serve"},
  };
  // Every case must be refused with exit code 2 and no run, and the message is looked for only in
  // the last error, so the refusal must be the final error reported.
  for (const Case& c : cases) {
    const CommandLine cl = parse(c.args);
    EXPECT_FALSE(cl.run) << c.message;
    EXPECT_EQ(cl.exit_code, 2) << c.message;
    ASSERT_FALSE(cl.errors.empty()) << c.message;
    EXPECT_NE(cl.errors.back().find(c.message), std::string::npos) << cl.errors.back();
  }
}

// A port nobody listens on now.
int free_port() {
  // Binding to loopback with sin_port left zero lets the system choose an unused port; getsockname
  // reads the chosen number back before the socket is closed and the number is handed to the
  // server.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// Polls up to 500 times, 10 ms apart (about five seconds plus request time), with a fresh client
// each try, until GET /api/analyses returns 200.
bool answers(const std::string& address, int port) {
  for (int i = 0; i < 500; ++i) {
    httplib::Client c(address, port);
    if (auto r = c.Get("/api/analyses"); r && r->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Serve, SaysWhereItIsReadyAndStopsCleanlyOnSigterm) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const int port = free_port();
  test::Background serve({DUV_BINARY, "--serve", "--inputs", in.string(), "--outputs",
                          (d.path() / "Outputs").string(), "--port", std::to_string(port)});
  // Waiting for a 200 first means the SIGTERM reaches a server that is already listening.
  ASSERT_TRUE(answers("127.0.0.1", port));
  kill(static_cast<pid_t>(serve.pid()), SIGTERM);
  ASSERT_TRUE(serve.finish());
  EXPECT_EQ(serve.result.exit_code, 0) << serve.result.err;
  // Stdout must hold exactly the ready line with the chosen port and a trailing newline, nothing
  // else.
  EXPECT_EQ(serve.result.out, "workbench: http://127.0.0.1:" + std::to_string(port) + "/\n");
  // Empty stderr: the default loopback address draws no listening warning.
  EXPECT_EQ(serve.result.err, "");
}

TEST(Serve, WarnsWhenListeningBeyondThisMachineAndRefusesABusyPort) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const int port = free_port();
  // 127.0.0.2 is this machine too on Linux, but not the default address:
  // the warning is about the address asked for.
  test::Background serve({DUV_BINARY, "--serve", "--inputs", in.string(), "--port",
                          std::to_string(port), "--serve-address", "127.0.0.2"});
  // The first server must be answering before the second starts, so the second meets a port that
  // is already taken.
  ASSERT_TRUE(answers("127.0.0.2", port));
  // A second server on the port must not share it (its requests would go to
  // either); bounded, so that a second server that does bind fails the test.
  test::Background second({DUV_BINARY, "--serve", "--inputs", in.string(), "--port",
                           std::to_string(port), "--serve-address", "127.0.0.2"});
  ASSERT_TRUE(second.finish(5000));
  const test::RunResult& busy = second.result;
  // A refused bind ends with exit code 2 and names both the address and the port.
  EXPECT_EQ(busy.exit_code, 2);
  EXPECT_NE(busy.err.find("cannot listen on 127.0.0.2 port " + std::to_string(port)),
            std::string::npos)
      << busy.err;
  // The refused server prints no ready line.
  EXPECT_EQ(busy.out, "");
  // SIGINT here, SIGTERM in the test above: both must end the server with exit code 0.
  kill(static_cast<pid_t>(serve.pid()), SIGINT);
  ASSERT_TRUE(serve.finish());
  EXPECT_EQ(serve.result.exit_code, 0);
  // The warning is read from the first server's stderr only after it has finished, so everything
  // it wrote is there.
  EXPECT_NE(serve.result.err.find("anyone who can reach that address"), std::string::npos)
      << serve.result.err;
}

}  // namespace
}  // namespace duv

/*
 * Serves the workbench over HTTP with cpp-httplib. WorkbenchServer's Impl owns the options, the
 * token, the API, the run manager and the httplib server. Its constructor installs the checks and
 * then the routes; bind fixes the port that the Host check compares against, and run blocks,
 * serving, until stop. serve_workbench drives this from the command line: it blocks the stop
 * signals, binds, and starts one thread that turns a signal into stop and another that prints the
 * URL once the server listens. It returns 0 or 2 by how serving ended.
 */
#include "workbench/server.hpp"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "system/console.hpp"
#include "core/error.hpp"
#include "workbench/api.hpp"
#include "workbench/pages.hpp"
#include "workbench/runs.hpp"
#include "workbench/tool_routes.hpp"
#include "workbench/security.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";

void send(httplib::Response& res, const ApiReply& r) {
  res.status = r.status;
  res.set_content(r.body, kJson);
}

// Chosen by extension only; anything not listed is sent as application/octet-stream.
std::string_view content_type(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return kHtml;
  if (ext == ".csv" || ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (ext == ".json") return kJson;
  if (ext == ".gz") return "application/gzip";
  return "application/octet-stream";
}

std::optional<std::string> read_whole(const fs::path& file) {
  std::error_code ec;
  // A directory, or a file that cannot be opened, gives nullopt, which the route answers with 404.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

struct WorkbenchServer::Impl {
  WorkbenchOptions options;
  std::string token;
  WorkbenchApi api;
  RunManager runs;
  httplib::Server server;
  int port = 0;

  // Members are built in declaration order, so options is filled before api and runs read their
  // folders from it.
  Impl(WorkbenchOptions o, std::string t)
      : options(std::move(o)),
        token(std::move(t)),
        api(options.inputs, options.outputs),
        runs(options.program, options.inputs, options.outputs) {}

  void routes();
  void checks();
};

void WorkbenchServer::Impl::checks() {
  server.set_payload_max_length(kMaxRequestBytes);
  // Address reuse (a restart right after a stop binds at once), but not
  // port sharing: with SO_REUSEPORT, the library's default, a second server
  // (or another user's program) could bind the same port and take requests.
  server.set_socket_options([](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  // Every request is checked before routing: a refusal is answered here as JSON with its status,
  // and a request that passes goes on to its route. The check uses the port member that bind sets,
  // and serve_workbench binds before it calls run.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<Refusal> no =
        refuse_request(req.method, req.path, req.get_header_value("Host"),
                       req.get_header_value(kTokenHeader), token, options.address, port);
    if (!no) return httplib::Server::HandlerResponse::Unhandled;
    res.status = no->status;
    res.set_content(nlohmann::json{{"error", no->message}}.dump(), kJson);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Sends the pages' policy plus frame-ancestors; the other headers forbid framing, type sniffing,
  // referrers and caching.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy",
                   std::string(content_security_policy()) + "; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
  });
}

void WorkbenchServer::Impl::routes() {
  add_tool_routes(server, api, runs, token);
  server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(analyses_page(token), kHtml);
  });
  // The id from the path is passed as it stands; the shell escapes it where it goes into the page.
  server.Get(R"(/analysis/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(analysis_page(token, req.matches[1].str()), kHtml);
  });
  server.Get("/api/analyses", [this](const httplib::Request&, httplib::Response& res) {
    send(res, api.analyses());
  });
  server.Get(R"(/api/analysis/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, api.analysis(req.matches[1].str()));
  });
  server.Post("/api/evaluate", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, api.evaluate(req.body));
  });
  server.Post("/api/save", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, api.save(req.body));
  });
  server.Post("/api/analyses/new", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, api.create(req.body));
  });
  server.Post("/api/analyses/delete", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, api.remove(req.body));
  });
  server.Post("/api/density", [this](const httplib::Request& req, httplib::Response& res) {
    send(res, api.density(req.body));
  });
  server.Get(R"(/outputs/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    // A path outside the outputs folder and a file that does not exist get the same 404, so the
    // answer does not tell them apart.
    const std::optional<fs::path> file = inside_folder(options.outputs, req.matches[1].str());
    const std::optional<std::string> bytes = file ? read_whole(*file) : std::nullopt;
    if (!bytes) {
      res.status = 404;
      res.set_content(message_page("Not found", "No such file in the outputs folder."), kHtml);
      return;
    }
    res.set_content(*bytes, std::string(content_type(*file)));
  });
}

WorkbenchServer::WorkbenchServer(WorkbenchOptions options, std::string token)
    : impl_(std::make_unique<Impl>(std::move(options), token.empty() ? new_token() : token)) {
  impl_->checks();
  impl_->routes();
}

WorkbenchServer::~WorkbenchServer() = default;

int WorkbenchServer::bind() {
  const WorkbenchOptions& o = impl_->options;
  // Port 0 asks for any free port; the library chooses it, and bind returns it so the caller
  // learns it.
  if (o.port == 0) {
    impl_->port = impl_->server.bind_to_any_port(o.address);
    if (impl_->port <= 0) throw Error("cannot listen on " + o.address + " (a free port)");
  } else {
    if (!impl_->server.bind_to_port(o.address, o.port))
      throw Error("cannot listen on " + o.address + " port " + std::to_string(o.port) +
                  " (in use, or not an address of this machine)");
    impl_->port = o.port;
  }
  return impl_->port;
}

bool WorkbenchServer::run() { return impl_->server.listen_after_bind(); }
void WorkbenchServer::stop() { impl_->server.stop(); }
bool WorkbenchServer::running() const { return impl_->server.is_running(); }
const std::string& WorkbenchServer::token() const { return impl_->token; }

std::string WorkbenchServer::url() const {
  const std::string& a = impl_->options.address;
  const bool v6 = a.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(impl_->port) + "/";
}

int serve_workbench(const WorkbenchOptions& options) {
  // The signals are taken by a thread of their own (sigwait), not by a
  // handler: stopping the server is no work for a signal handler. Blocked
  // here, before any thread starts, so every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before the server and its thread pool exist, because threads created afterwards
  // inherit the mask; RunManager resets it for its children.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::error_code ec;
  if (!fs::is_directory(options.inputs, ec)) {
    error_line("duv_runner_multi: --serve: the inputs folder " + options.inputs.string() +
               " is not a folder");
    return 2;
  }
  std::optional<WorkbenchServer> server;
  try {
    server.emplace(options);
    server->bind();
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: --serve: ") + e.what());
    return 2;
  }
  // Any address but the loopback names serves the editor to others; this is warned about, not
  // refused.
  if (options.address != "127.0.0.1" && options.address != "localhost" && options.address != "::1")
    error_line("duv_runner_multi: warning: serving on " + options.address +
               ": anyone who can reach that address and load a page can edit the tables of " +
               options.inputs.string());

  std::atomic<bool> done = false;
  std::thread waiter([&] {
    // Waits for a stop signal in 100 ms steps so it can notice done. Once a signal arrives, stop
    // is called every 50 ms until run() has returned and set done.
    const timespec tick{0, 100'000'000};
    bool stopping = false;
    while (!done) {
      if (!stopping && sigtimedwait(&stop_signals, nullptr, &tick) > 0) stopping = true;
      if (stopping) {
        server->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  });
  std::thread announcer([&] {
    // The line says the server answers: printed once it listens.
    while (!done && !server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) print_line("workbench: " + server->url());
  });
  // Blocks until the server stops. Both threads are joined before returning, as they capture
  // server and done by reference.
  const bool ok = server->run();
  done = true;
  announcer.join();
  waiter.join();
  // Returns 2 for a failed listen, the same code as the errors above.
  return ok ? 0 : 2;
}

}  // namespace duv

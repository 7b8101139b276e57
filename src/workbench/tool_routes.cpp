/*
 * Registers the HTML pages and JSON calls of the compare, run and assessments tools on the server.
 * The page routes render tool_page with the token embedded. The API routes hand request parameters
 * or bodies to the WorkbenchApi functions, or to RunManager, and send back the reply as JSON. The
 * lambdas capture token, api and runs by reference, so all three must outlive the server's
 * serving.
 */
#include "workbench/tool_routes.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "workbench/api.hpp"
#include "workbench/assessment_view.hpp"
#include "workbench/compare.hpp"
#include "workbench/pages.hpp"
#include "workbench/runs.hpp"

namespace duv {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";

void send(httplib::Response& res, const ApiReply& r) {
  res.status = r.status;
  res.set_content(r.body, kJson);
}

// Answers are dumped with invalid UTF-8 replaced (U+FFFD), not thrown on: a
// cell or a program's message in another encoding must not lose the answer.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The run's state as the run page polls it, with its phase given by name.
json run_state_json(const RunState& s) {
  return {{"state", phase_name(s.phase)}, {"options", s.options},   {"progress", s.progress},
          {"messages", s.messages},       {"exit_code", s.exit_code}, {"seconds", s.seconds},
          {"outputs", s.outputs}, {"stopped", s.stopped}};
}

}  // namespace

void add_tool_routes(httplib::Server& server, WorkbenchApi& api, RunManager& runs,
                     const std::string& token) {
  // The ids parameter goes to the page as it stands, and is empty when absent.
  server.Get("/compare", [&token](const httplib::Request& req, httplib::Response& res) {
    res.set_content(tool_page(token, "Compare", "compare", req.get_param_value("ids")), kHtml);
  });
  server.Get("/run", [&token](const httplib::Request& req, httplib::Response& res) {
    res.set_content(tool_page(token, "Run", "run", req.get_param_value("ids")), kHtml);
  });
  server.Get("/assessments", [&token](const httplib::Request&, httplib::Response& res) {
    res.set_content(tool_page(token, "Assessments", "assessments"), kHtml);
  });
  server.Get("/api/compare", [&api](const httplib::Request& req, httplib::Response& res) {
    send(res, compare_analyses(api, req.get_param_value("ids")));
  });
  server.Get("/api/assessments", [&api](const httplib::Request&, httplib::Response& res) {
    send(res, assessment_tables(api));
  });
  server.Post("/api/assessments/evaluate",
              [&api](const httplib::Request& req, httplib::Response& res) {
                send(res, evaluate_assessments(api, req.body));
              });
  server.Get("/api/run", [&runs](const httplib::Request&, httplib::Response& res) {
    send(res, {200, dumped(run_state_json(runs.state()))});
  });
  server.Post("/api/run/stop", [&runs](const httplib::Request&, httplib::Response& res) {
    // stop() returning false means no run is under way, which is answered 409.
    if (!runs.stop()) {
      send(res, {409, dumped(json{{"error", "no run is under way"}})});
      return;
    }
    send(res, {202, dumped(run_state_json(runs.state()))});
  });
  server.Post("/api/run", [&runs](const httplib::Request& req, httplib::Response& res) {
    // Parsed without exceptions: an invalid body becomes a null value, and run_options_of decides
    // whether to accept it or refuse it with RunRefused.
    const json body = json::parse(req.body, nullptr, false);
    std::vector<std::string> options;
    try {
      options = run_options_of(body.is_discarded() ? json() : body);
    } catch (const RunRefused& r) {
      send(res, {400, dumped(json{{"error", r.message}})});
      return;
    }
    // A refusal reason from start() is answered 409, with running set.
    if (const std::optional<std::string> no = runs.start(options)) {
      send(res, {409, dumped(json{{"error", *no}, {"running", true}})});
      return;
    }
    // 202: the run goes on after the reply, and its progress is read through GET /api/run.
    send(res, {202, dumped(run_state_json(runs.state()))});
  });
}

}  // namespace duv

// The compare, run and assessments calls over HTTP, with cpp-httplib's
// client: a run started from the page writes what the command line writes;
// a run needs the token, refuses options that are not the program's and
// waits for the one under way; a comparison carries each analysis' own live
// numbers; an assessment's verdicts follow a page's edit of its reference
// value.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "workbench/served_fixture.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Tools : public test::ServedTables {
 protected:
  void configure(WorkbenchOptions& o) override {
    o.program = DUV_BINARY;  // this test program is not the engine
  }
  // The run's state once it has ended.
  json finished_run() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    json s = get_json("/api/run");
    while (s["state"] == "running" && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s = get_json("/api/run");
    }
    return s;
  }
  std::size_t files_in(const fs::path& folder) const {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
};

// The program's own batch path: every workbook the same as a command-line
// run's in every part but the time of writing, every series file the same
// to the byte, and the progress read from the run as it went.
TEST_F(Tools, ARunWritesWhatTheCommandLineWrites) {
  EXPECT_EQ(get_json("/api/run")["state"], "idle");
  auto started = post("/api/run", {{"ids", "1,2"}, {"report", false}, {"series", "brief"}});
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  const json done = finished_run();
  ASSERT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["exit_code"], 0);
  EXPECT_EQ(done["progress"].get<std::string>().rfind("3/3 analyses", 0), 0u) << done["progress"];

  const fs::path cli = dir_.path() / "CommandLine";
  const test::RunResult run = test::run_duv({"--inputs", inputs_.string(), "--outputs",
                                             cli.string(), "--series", "brief", "1,2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::size_t workbooks = 0, texts = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(cli)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    ASSERT_TRUE(fs::exists(outputs_ / name)) << name << " is not written by the page's run";
    EXPECT_NE(std::find(done["outputs"].begin(), done["outputs"].end(), name),
              done["outputs"].end())
        << name << " is not listed as written";
    if (e.path().extension() == ".xlsx") {
      auto a = test::workbook_parts(e.path());
      auto b = test::workbook_parts(outputs_ / name);
      ASSERT_FALSE(a.empty()) << name;
      a.erase("docProps/core.xml");  // the time of writing
      b.erase("docProps/core.xml");
      EXPECT_TRUE(a == b) << name << " differs from the command line's";
      ++workbooks;
    } else if (e.path().extension() == ".txt") {
      EXPECT_EQ(test::read_file(e.path()), test::read_file(outputs_ / name)) << name;
      ++texts;
    }
  }
  EXPECT_GE(workbooks, 4u);  // 1, 1.1, 2 and the assessment
  EXPECT_GT(texts, 0u);
}

TEST_F(Tools, ARunNeedsTheTokenAndTheProgramsOwnOptions) {
  auto no_token = post("/api/run", {{"ids", "1"}}, nullptr);
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 403);
  auto wrong = post("/api/run", {{"ids", "1"}}, "0000");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  const struct {
    const char* what;
    json body;
  } refused[] = {
      {"no ids", json::object()},
      {"an option as an id", {{"ids", "--all"}}},
      {"a variant id (runs go by root)", {{"ids", "1.1"}}},
      {"ids with a space", {{"ids", "1, 2"}}},
      {"a negative count", {{"ids", "1"}, {"iterations", "-5"}}},
      {"a count with an option behind it", {{"ids", "1"}, {"iterations", "5 --all"}}},
      {"an unknown sampler", {{"ids", "1"}, {"iterations", "5"}, {"sampler", "sobol"}}},
      {"a seed without iterations", {{"ids", "1"}, {"seed", "7"}}},
      {"Sobol without iterations", {{"ids", "1"}, {"sensitivity", "sobol"}}},
      {"an unknown series mode", {{"ids", "1"}, {"series", "some"}}},
      {"not an object", json::array()},
  };
  for (const auto& c : refused) {
    auto r = post("/api/run", c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what << ": " << r->body;
    EXPECT_FALSE(json::parse(r->body).value("error", "").empty()) << c.what;
  }
  EXPECT_EQ(get_json("/api/run")["state"], "idle");
  EXPECT_EQ(files_in(outputs_), 0u);
}

// One run at a time; a failed run says why (the program's own message) and
// a probabilistic one lists its report pages, served under /outputs/.
TEST_F(Tools, OneRunAtATimeAndItsMessagesAndReportPages) {
  auto first = post("/api/run", {{"ids", "1"}, {"iterations", "400"}, {"seed", "11"},
                                 {"sampler", "mc"}, {"series", "none"}});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 202) << first->body;
  auto second = post("/api/run", {{"ids", "2"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409) << second->body;
  EXPECT_NE(json::parse(second->body)["error"].get<std::string>().find("under way"),
            std::string::npos);
  const json done = finished_run();
  ASSERT_EQ(done["state"], "done") << done.dump();
  const json& outputs = done["outputs"];
  for (const char* name : {"DUV_Report.html", "DUV_Report_Analysis_ID_1.html",
                           "DUV_Probabilistic_Analysis_ID_1.xlsx"}) {
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), name), outputs.end()) << name;
  }
  auto page = client().Get("/outputs/DUV_Report_Analysis_ID_1.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);

  // No analysis 99: the run fails and its message says so.
  auto failing = post("/api/run", {{"ids", "99"}, {"series", "none"}});
  ASSERT_TRUE(failing);
  ASSERT_EQ(failing->status, 202) << failing->body;
  const json failed = finished_run();
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_NE(failed["exit_code"], 0);
  std::string all;
  for (const json& m : failed["messages"]) all += m.get<std::string>() + "\n";
  EXPECT_NE(all.find("99"), std::string::npos) << all;
}

// Stopped from the page: the program's interrupt, which leaves no partial
// output; the next run starts.
TEST_F(Tools, ARunUnderWayCanBeStopped) {
  auto none = post("/api/run/stop", json::object());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 409);
  auto long_run = post("/api/run", {{"ids", "1"}, {"iterations", "200000"}, {"series", "none"},
                                    {"report", false}});
  ASSERT_TRUE(long_run);
  ASSERT_EQ(long_run->status, 202) << long_run->body;
  auto without_token = post("/api/run/stop", json::object(), nullptr);
  ASSERT_TRUE(without_token);
  EXPECT_EQ(without_token->status, 403);
  EXPECT_EQ(get_json("/api/run")["state"], "running");
  auto stopped = post("/api/run/stop", json::object());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 202) << stopped->body;
  const json ended = finished_run();
  EXPECT_EQ(ended["state"], "failed");
  EXPECT_TRUE(ended["stopped"]);
  EXPECT_FALSE(fs::exists(outputs_ / "DUV_Probabilistic_Analysis_ID_1.xlsx"));
  auto next = post("/api/run", {{"ids", "2"}, {"series", "none"}, {"report", false}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 202) << next->body;
  EXPECT_EQ(finished_run()["state"], "done");
}

std::map<std::string, std::string> doses_of(const json& results) {
  std::map<std::string, std::string> out;
  for (const json& row : results["rows"])
    for (const auto& [column, v] : row["values"].items())
      out[column + "|" + row["age_group"].get<std::string>()] = v;
  return out;
}

TEST_F(Tools, ACompareCarriesEachAnalysisLiveNumbersAndWhatDiffers) {
  const json c = get_json("/api/compare?ids=1,1.1,2");
  ASSERT_EQ(c["analyses"].size(), 3u);
  std::vector<std::map<std::string, std::string>> live;
  for (const char* id : {"1", "1.1", "2"}) {
    auto r = post("/api/evaluate", {{"id", id}, {"versions", c["versions"]}});
    ASSERT_TRUE(r);
    live.push_back(doses_of(json::parse(r->body)["results"]));
  }
  std::size_t cells = 0;
  for (const json& row : c["doses"]["rows"])
    for (const auto& [column, list] : row["cells"].items()) {
      const std::string key = column + "|" + row["age_group"].get<std::string>();
      ASSERT_EQ(list.size(), 3u);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(list[k]["value"], live[k].at(key)) << key << " of analysis " << k;
        const double v = std::strtod(live[k].at(key).c_str(), nullptr);
        const double v0 = std::strtod(live[0].at(key).c_str(), nullptr);
        const double ratio = std::strtod(list[k]["ratio"].get<std::string>().c_str(), nullptr);
        EXPECT_TRUE(ratio == v / v0 || (std::isnan(ratio) && std::isnan(v / v0))) << key;
      }
      ++cells;
    }
  EXPECT_EQ(cells, live[0].size());

  // The variant's own weight fraction differs, the shared molecular weight
  // does not; the article's film thickness is read by the article alone.
  std::map<std::string, json> inputs;
  for (const json& i : c["inputs"])
    if (i["receptor"] == "") inputs[i["column"]] = i;
  ASSERT_TRUE(inputs.count("WF") && inputs.count("MW"));
  EXPECT_EQ(inputs["WF"]["values"][0], "0.05");
  EXPECT_EQ(inputs["WF"]["values"][1], "0.1");
  EXPECT_TRUE(inputs["WF"]["differs"]);
  const json pair = get_json("/api/compare?ids=1,1.1");
  for (const json& i : pair["inputs"])
    if (i["column"] == "MW" && i["receptor"] == "") {
      EXPECT_FALSE(i["differs"]);
    }
  EXPECT_EQ(inputs["WF"]["read"], json({true, true, false}));

  get_json("/api/compare?ids=1", 400);
  get_json("/api/compare?ids=1,abc", 400);
  get_json("/api/compare?ids=1,77", 404);
}

// HQ = dose / RfD: doubling the reference value in the page halves the
// verdict's ratio, and the verdicts are those the editor's live results give.
TEST_F(Tools, AssessmentVerdictsFollowThePagesEdits) {
  const json tables = get_json("/api/assessments");
  const json& refs = tables["tables"][1];
  ASSERT_EQ(refs["name"], "tbl_Reference_Values");
  ASSERT_TRUE(refs["present"]);
  const auto& header = refs["header"];
  const std::size_t value_col =
      std::find(header.begin(), header.end(), "Value") - header.begin();
  const std::string first_value = refs["rows"][0][value_col];

  auto before = post("/api/assessments/evaluate", {{"versions", tables["versions"]}});
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200) << before->body;
  const json b = json::parse(before->body);
  ASSERT_EQ(b["assessments"].size(), 1u);
  const json& verdicts = b["assessments"][0]["verdicts"];
  ASSERT_FALSE(verdicts.empty());
  auto editor = post("/api/evaluate", {{"id", "1"}, {"versions", tables["versions"]}});
  const json own = json::parse(editor->body)["verdicts"];
  ASSERT_EQ(own.size(), verdicts.size());
  for (std::size_t k = 0; k < verdicts.size(); ++k)
    EXPECT_EQ(own[k]["ratio"], verdicts[k]["ratio"]);

  const std::string doubled = std::to_string(std::strtod(first_value.c_str(), nullptr) * 2);
  const json edit = {{"table", "tbl_Reference_Values"}, {"op", "set"}, {"row", 0},
                     {"column", "Value"}, {"value", doubled}};
  auto after = post("/api/assessments/evaluate",
                    {{"versions", tables["versions"]}, {"edits", {edit}}});
  ASSERT_TRUE(after);
  ASSERT_EQ(after->status, 200) << after->body;
  const json after_body = json::parse(after->body);
  const json& edited = after_body["assessments"][0]["verdicts"];
  ASSERT_EQ(edited.size(), verdicts.size()) << after->body;
  EXPECT_EQ(std::strtod(edited[0]["value"].get<std::string>().c_str(), nullptr),
            std::strtod(doubled.c_str(), nullptr));
  const double r0 = std::strtod(verdicts[0]["ratio"].get<std::string>().c_str(), nullptr);
  const double r1 = std::strtod(edited[0]["ratio"].get<std::string>().c_str(), nullptr);
  EXPECT_DOUBLE_EQ(r1, r0 / 2);
  EXPECT_EQ(edited.back()["ratio"], verdicts.back()["ratio"]);  // another reference value

  // An assessment naming an analysis that is not there cannot be given.
  const json gone = {{"table", "tbl_Assessments"},
                     {"op", "set"},
                     {"row", 1},
                     {"column", "Analysis_ID"},
                     {"value", "77"}};
  auto gap =
      post("/api/assessments/evaluate", {{"versions", tables["versions"]}, {"edits", {gone}}});
  ASSERT_TRUE(gap);
  ASSERT_EQ(gap->status, 200) << gap->body;
  const json g = json::parse(gap->body);
  const bool stopped = !g["assessments"].empty() ? !g["assessments"][0]["gap"].is_null()
                                                 : !g["problems"].empty();
  EXPECT_TRUE(stopped) << g.dump();

  auto no_token = post("/api/assessments/evaluate", {{"versions", tables["versions"]}}, nullptr);
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 403);
}

}  // namespace
}  // namespace duv

// The workbench over HTTP, with cpp-httplib's client: what it refuses
// (no token, another Host, too large, a path out of its folders) changes
// nothing; its live numbers are a command-line run's; a save touches only
// the cell edited and refuses a table changed since it was loaded.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "formats/csv_edit.hpp"
#include "workbench/served_fixture.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = test::kWorkbenchToken;
const char* const kSaved = "tbl_Saved_Analyses.csv";

class Served : public test::ServedTables {
 protected:
  static json set(const std::string& column, const std::string& value, std::size_t row = 0) {
    return {{"table", "tbl_Saved_Analyses"}, {"op", "set"}, {"row", row},
            {"column", column}, {"value", value}};
  }
};

TEST_F(Served, ChangesWithoutTheTokenOrByAnotherMethodAreRefusedAndChangeNothing) {
  const std::string before = test::read_file(inputs_ / kSaved);
  const json body = {{"id", "1"}, {"versions", versions()}, {"edits", {set("M_Acute", "99")}}};
  struct Case {
    const char* what;
    const char* token;
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"no token", nullptr, "POST", "/api/save", 403},
      {"a wrong token", "0123", "POST", "/api/save", 403},
      {"the token with one digit changed",
       "1123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "POST", "/api/save",
       403},
      {"PUT", kToken, "PUT", "/api/save", 405},
      {"DELETE", kToken, "DELETE", "/api/save", 405},
      {"a POST outside /api/", kToken, "POST", "/analysis/1", 405},
  };
  for (const Case& c : cases) {
    httplib::Headers h;
    if (c.token) h.emplace("X-DUV-Token", c.token);
    httplib::Result r = std::string(c.method) == "POST"
                            ? client().Post(c.path, h, body.dump(), "application/json")
                        : std::string(c.method) == "PUT"
                            ? client().Put(c.path, h, body.dump(), "application/json")
                            : client().Delete(c.path, h, body.dump(), "application/json");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
  }
  EXPECT_EQ(test::read_file(inputs_ / kSaved), before);
  EXPECT_FALSE(fs::exists(inputs_ / (std::string(kSaved) + ".bak")));
  // The same request with the token goes through: the refusals were the token's.
  auto ok = post("/api/save", body);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  EXPECT_NE(test::read_file(inputs_ / kSaved), before);
}

TEST_F(Served, OnlyItsOwnAddressOrLocalhostWithItsPortIsAnswered) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},          {"localhost:" + port, 200},
      {"evil.example:" + port, 403},       {"127.0.0.1", 403},
      {"localhost:" + std::to_string(port_ + 1), 403},
      {"127.0.0.1.evil.example:" + port, 403}, {"", 403},
  };
  for (const Case& c : cases) {
    httplib::Headers h{{"Host", c.host}};
    auto r = client().Get("/api/analyses", h);
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << "Host: " << c.host;
  }
  // A page too: a rebound name gets no token.
  auto page = client().Get("/", httplib::Headers{{"Host", "evil.example:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body.find(kToken), std::string::npos);
}

TEST_F(Served, PagesCarryTheTokenAndThePolicy) {
  for (const char* path : {"/", "/analysis/1"}) {
    auto r = client().Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find(std::string("<meta name=\"duv-token\" content=\"") + kToken + "\">"),
              std::string::npos)
        << path;
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    EXPECT_NE(r->body.find("http-equiv=\"Content-Security-Policy\""), std::string::npos);
  }
  // An id that is markup comes back as text.
  auto r = client().Get("/analysis/%3Cb%20onclick%3D%22x%22%3E");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.find("<b onclick"), std::string::npos);
  EXPECT_NE(r->body.find("&lt;b onclick="), std::string::npos);
}

TEST_F(Served, ABodyAboveTheLimitIsRefused) {
  const std::string before = test::read_file(inputs_ / kSaved);
  const std::string big(kMaxRequestBytes + 1, ' ');
  auto r = client().Post("/api/save", httplib::Headers{{"X-DUV-Token", kToken}}, big,
                         "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(test::read_file(inputs_ / kSaved), before);
}

TEST_F(Served, NoPathLeavesTheOutputsFolder) {
  const fs::path outputs = dir_.path() / "Outputs";
  test::write_file(outputs / "page.html", "<p>inside</p>");
  fs::create_symlink(inputs_ / kSaved, outputs / "link.csv");
  test::write_file(dir_.path() / "secret.txt", "secret");
  auto inside = client().Get("/outputs/page.html");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->status, 200);
  EXPECT_EQ(inside->body, "<p>inside</p>");
  for (const char* path :
       {"/outputs/../secret.txt", "/outputs/%2e%2e/secret.txt", "/outputs/..%2fsecret.txt",
        "/outputs/link.csv", "/outputs/%2fetc%2fpasswd", "/outputs/../Inputs/tbl_Saved_Analyses.csv"}) {
    auto r = client().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_NE(r->status, 200) << path;
    EXPECT_EQ(r->body.find("secret"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("Analysis_ID"), std::string::npos) << path;
  }
}

// The CoverPage of a results workbook: "<column>|<age group>" -> number.
std::map<std::string, double> cover_of(const fs::path& workbook) {
  const test::WorkbookReadBack wb = test::read_workbook(workbook);
  EXPECT_TRUE(wb.ok) << workbook;
  std::map<std::string, std::string> columns;  // letter -> name
  for (const auto& [cell, value] : wb.cells)
    if (cell.starts_with("CoverPage!") && cell.size() == 12 && cell[11] == '1')
      columns[cell.substr(10, 1)] = value.substr(2);
  std::map<std::string, double> out;
  for (int row = 2; row <= 9; ++row) {
    const std::string group = wb.cells.at("CoverPage!A" + std::to_string(row)).substr(2);
    for (const auto& [letter, name] : columns) {
      if (letter == "A") continue;
      const std::string v = wb.cells.at("CoverPage!" + letter + std::to_string(row));
      out[name + "|" + group] = std::strtod(v.c_str() + 2, nullptr);
    }
  }
  return out;
}

TEST_F(Served, LiveNumbersAreTheCommandLinesOfTheSavedTables) {
  const json loaded = versions();
  const json body = {{"id", "1"},
                     {"versions", loaded},
                     {"edits", {set("M_Acute", "25"), set("WF", "0.07")}}};
  auto live = post("/api/evaluate", body);
  ASSERT_TRUE(live);
  ASSERT_EQ(live->status, 200) << live->body;
  const json ev = json::parse(live->body);
  EXPECT_TRUE(ev["problems"].empty()) << ev["problems"].dump();
  ASSERT_TRUE(ev["results"].is_object());
  auto saved = post("/api/save", body);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;

  const fs::path out = dir_.path() / "Run";
  const test::RunResult run = test::run_duv({"--inputs", inputs_.string(), "--outputs",
                                             out.string(), "--series", "none", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::map<std::string, double> cli = cover_of(out / "DUV_Results_Analysis_ID_1.xlsx");
  std::size_t compared = 0;
  for (const json& row : ev["results"]["rows"])
    for (const auto& [column, text] : row["values"].items()) {
      const std::string key = column + "|" + row["age_group"].get<std::string>();
      ASSERT_EQ(cli.count(key), 1u) << key;
      const double mine = std::strtod(text.get<std::string>().c_str(), nullptr);
      EXPECT_TRUE(mine == cli.at(key) || (std::isnan(mine) && std::isnan(cli.at(key))))
          << key << ": workbench " << text << ", command line " << cli.at(key);
      ++compared;
    }
  EXPECT_EQ(compared, cli.size());
  // The saved tables evaluate as the edits did, and the edits moved the doses.
  const json now = json::parse(post("/api/evaluate", {{"id", "1"}, {"versions", versions()}})->body);
  EXPECT_EQ(now["results"], ev["results"]);
  const json old = json::parse(post("/api/evaluate", {{"id", "1"}, {"versions", loaded}})->body);
  EXPECT_NE(old["results"], ev["results"]);
}

TEST_F(Served, ASaveChangesOnlyTheCellEditedAndKeepsThePreviousFile) {
  // A file as a spreadsheet on Windows writes it: BOM and CRLF.
  std::string text = test::read_file(inputs_ / kSaved);
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  test::write_file(inputs_ / kSaved, crlf);
  auto saved = post("/api/save", {{"id", "1"}, {"versions", versions()},
                                  {"edits", {set("M_Acute", "25")}}});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  // Analysis 1's M_Acute is its first 12.5 (the 21st field of the line).
  std::string expected = crlf;
  const std::size_t line2 = expected.find("\r\n") + 2;
  const std::size_t at = expected.find(",12.5,", line2);
  ASSERT_LT(at, expected.find("\r\n", line2));
  expected.replace(at, 6, ",25,");
  EXPECT_EQ(test::read_file(inputs_ / kSaved), expected);
  EXPECT_EQ(test::read_file(inputs_ / (std::string(kSaved) + ".bak")), crlf);
  EXPECT_EQ(json::parse(saved->body)["saved"], json::array({"tbl_Saved_Analyses"}));
}

TEST_F(Served, ASaveOverATableChangedSinceItWasLoadedIsRefused) {
  const json old = versions();
  // Another page saves first.
  auto first = post("/api/save", {{"id", "1"}, {"versions", old}, {"edits", {set("M_Acute", "20")}}});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const std::string after_first = test::read_file(inputs_ / kSaved);
  auto second = post("/api/save", {{"id", "1"}, {"versions", old}, {"edits", {set("WF", "0.1")}}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);
  EXPECT_NE(second->body.find("tbl_Saved_Analyses"), std::string::npos) << second->body;
  EXPECT_EQ(test::read_file(inputs_ / kSaved), after_first);
  // Another program: the file edited on disk behind the page's back.
  const json now = versions();
  test::write_file(inputs_ / kSaved, after_first + "\n");
  auto third = post("/api/save", {{"id", "1"}, {"versions", now}, {"edits", {set("WF", "0.1")}}});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 409);
  EXPECT_EQ(test::read_file(inputs_ / kSaved), after_first + "\n");
}

TEST_F(Served, EachProblemNamesItsTableAndColumn) {
  struct Case {
    const char* table;
    std::size_t row;
    const char* column;
    const char* value;
  } cases[] = {
      {"tbl_Saved_Analyses", 0, "WF", "1.5"},
      {"tbl_Saved_Analyses", 0, "Vol_Zone1", "-3"},
      {"tbl_Saved_Analyses", 0, "M_Acute", "much"},
      {"tbl_Analysis_Receptors", 1, "BW", "0"},  // the adult's row of analysis 1
      {"tbl_Analysis_Receptors", 1, "Inhal_During", "-1"},
  };
  const json v = versions();
  for (const Case& c : cases) {
    const json edit = {{"table", c.table}, {"op", "set"}, {"row", c.row}, {"column", c.column},
                       {"value", c.value}};
    auto r = post("/api/evaluate", {{"id", "1"}, {"versions", v}, {"edits", json::array({edit})}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json ev = json::parse(r->body);
    ASSERT_FALSE(ev["problems"].empty()) << c.column;
    EXPECT_EQ(ev["problems"][0]["table"], c.table) << ev["problems"].dump();
    EXPECT_EQ(ev["problems"][0]["column"], c.column) << ev["problems"].dump();
    EXPECT_TRUE(ev["results"].is_null()) << c.column;
  }
}

TEST_F(Served, AProblemShowsBesideItsFieldAndIsSavedOnlyWhenConfirmed) {
  const std::string before = test::read_file(inputs_ / kSaved);
  const json body = {{"id", "1"}, {"versions", versions()}, {"edits", {set("WF", "-0.5")}}};
  const json ev = json::parse(post("/api/evaluate", body)->body);
  ASSERT_FALSE(ev["problems"].empty());
  EXPECT_EQ(ev["problems"][0]["column"], "WF");
  EXPECT_TRUE(ev["results"].is_null());
  auto refused = post("/api/save", body);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(json::parse(refused->body)["confirm"], true);
  EXPECT_EQ(test::read_file(inputs_ / kSaved), before);
  json confirmed = body;
  confirmed["confirm"] = true;
  auto ok = post("/api/save", confirmed);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(test::read_file(inputs_ / kSaved).find(",-0.5,"), std::string::npos);
}

TEST_F(Served, TheEditorShowsWhatTheModelsReadAndFoldsTheRest) {
  const json a = get_json("/api/analysis/1");
  std::map<std::string, json> fields;
  for (const json& g : a["groups"])
    for (const json& f : g["fields"]) fields[f["column"]] = f;
  EXPECT_TRUE(fields.at("M_Acute")["read"]);
  EXPECT_EQ(fields.at("M_Acute")["unit"], "g");
  EXPECT_EQ(fields.at("M_Acute")["value"], "12.5");
  EXPECT_FALSE(fields.at("C0_art")["read"]);  // an article's: analysis 1 is a product
  EXPECT_TRUE(fields.at("WF").contains("rule"));
  EXPECT_EQ(a["receptors"]["rows"].size(), 7u);
  const json article = get_json("/api/analysis/2");
  for (const json& g : article["groups"])
    for (const json& f : g["fields"])
      if (f["column"] == "C0_art") {
        EXPECT_TRUE(f["read"]);
      }
  auto missing = client().Get("/api/analysis/77");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

// Rows of a CSV file under its header (the example's cells hold no line break).
std::size_t rows_in(const fs::path& file) { return test::lines_of(test::read_file(file)).size() - 1; }

TEST_F(Served, ACopyOrVariantComputesAsItsSourceAndADeleteRemovesEveryRowOfIt) {
  const json base = json::parse(post("/api/evaluate", {{"id", "1"}, {"versions", versions()}})->body);
  struct Case {
    const char* as;
    const char* id;
    std::size_t activity_rows;  // added to each activity table
    std::size_t receptor_rows;
  } cases[] = {{"root", "3", 24, 8}, {"variant", "1.2", 0, 0}};
  for (const Case& c : cases) {
    const std::size_t activity = rows_in(inputs_ / "tbl_Analysis_Activity.csv");
    const std::size_t receptors = rows_in(inputs_ / "tbl_Analysis_Receptors.csv");
    const std::size_t dists = rows_in(inputs_ / "tbl_Analysis_Distributions.csv");
    auto made = post("/api/analyses/new", {{"versions", versions()}, {"from", "1"}, {"as", c.as}});
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 200) << made->body;
    EXPECT_EQ(json::parse(made->body)["id"], c.id) << c.as;
    EXPECT_EQ(rows_in(inputs_ / "tbl_Analysis_Activity.csv"), activity + c.activity_rows);
    EXPECT_EQ(rows_in(inputs_ / "tbl_Analysis_Receptors.csv"), receptors + c.receptor_rows);
    EXPECT_GT(rows_in(inputs_ / "tbl_Analysis_Distributions.csv"), dists);  // 1's copied
    const json copy = json::parse(post("/api/evaluate", {{"id", c.id}, {"versions", versions()}})->body);
    EXPECT_TRUE(copy["problems"].empty()) << copy["problems"].dump();
    EXPECT_EQ(copy["results"], base["results"]) << c.as;
  }
  const test::RunResult check = test::run_duv({"--inputs", inputs_.string(), "--check", "--all"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  // Deleting asks for confirmation.
  auto unconfirmed = post("/api/analyses/delete", {{"versions", versions()}, {"id", "3"}});
  ASSERT_TRUE(unconfirmed);
  EXPECT_EQ(unconfirmed->status, 400);
  const std::size_t saved = rows_in(inputs_ / kSaved);
  auto gone = post("/api/analyses/delete", {{"versions", versions()}, {"id", "3"}, {"confirm", true}});
  ASSERT_TRUE(gone);
  ASSERT_EQ(gone->status, 200) << gone->body;
  EXPECT_EQ(rows_in(inputs_ / kSaved), saved - 1);
  EXPECT_EQ(rows_in(inputs_ / "tbl_Analysis_Activity.csv"), 48u);  // 1's and 2's days
  // A root takes its variants with it; the assessment loses the member.
  ASSERT_EQ(post("/api/analyses/delete", {{"versions", versions()}, {"id", "1"}, {"confirm", true}})->status, 200);
  EXPECT_EQ(rows_in(inputs_ / kSaved), 1u);
  EXPECT_EQ(rows_in(inputs_ / "tbl_Analysis_Receptors.csv"), 8u);
  EXPECT_EQ(rows_in(inputs_ / "tbl_Assessments.csv"), 1u);
  const test::RunResult after = test::run_duv({"--inputs", inputs_.string(), "--check", "--all"});
  EXPECT_EQ(after.exit_code, 0) << after.out << after.err;
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

// An analysis set up from nothing: every input of the new row empty (each
// a problem naming its column), the people it doses those of analysis 1;
// given analysis 1's inputs one field at a time, it computes as analysis 1.
TEST_F(Served, AnEmptyAnalysisSetUpFieldByFieldComputesAsTheOneItCopies) {
  const json base = json::parse(post("/api/evaluate", {{"id", "1"}, {"versions", versions()}})->body);
  auto made = post("/api/analyses/new", {{"versions", versions()}, {"from", "1"}, {"as", "empty"}});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body;
  EXPECT_EQ(json::parse(made->body)["id"], "3");
  const EditableCsv saved = EditableCsv::load(inputs_ / kSaved, "tbl_Saved_Analyses");
  const std::size_t row = saved.row_count() - 1;
  for (const std::string& c : saved.header()) {
    if (c != "Analysis_ID" && c != "Analysis_Name" && c != "Prod_Art" && c != "Product_ID") {
      EXPECT_EQ(saved.cell(row, c), "") << c;
    }
  }
  EXPECT_EQ(saved.cell(row, "Prod_Art"), saved.cell(0, "Prod_Art"));
  const json empty = json::parse(post("/api/evaluate", {{"id", "3"}, {"versions", versions()}})->body);
  EXPECT_TRUE(empty["results"].is_null());
  // The switches come first: which routes and people the analysis has.
  bool names_switch = false;
  for (const json& p : empty["problems"]) names_switch = names_switch || p["column"] == "chk_Inhal";
  EXPECT_TRUE(names_switch) << empty["problems"].dump();

  json edits = json::array();
  for (const std::string& c : saved.header())
    if (c != "Analysis_ID" && c != "Analysis_Name")
      edits.push_back({{"table", "tbl_Saved_Analyses"}, {"op", "set"}, {"row", row}, {"column", c},
                       {"value", saved.cell(0, c)}});
  const json filled = json::parse(
      post("/api/evaluate", {{"id", "3"}, {"versions", versions()}, {"edits", edits}})->body);
  EXPECT_TRUE(filled["problems"].empty()) << filled["problems"].dump();
  EXPECT_EQ(filled["results"], base["results"]);
}

TEST_F(Served, TheAnalysesListIsJsonWhateverTheNamesHold) {
  std::string text = test::read_file(inputs_ / kSaved);
  const std::string name = "\"Spray cleaner, kitchen\"";
  const std::size_t at = text.find(name);
  ASSERT_NE(at, std::string::npos);
  // A quote, a backslash, a control character, a byte that is not UTF-8.
  text.replace(at, name.size(), "\"say \"\"hi\"\" \\ \x01 \xff\"");
  test::write_file(inputs_ / kSaved, text);
  const json list = get_json("/api/analyses");
  ASSERT_EQ(list["columns"][4], "name");
  EXPECT_EQ(list["analyses"][0][4], "say \"hi\" \\ \x01 \xEF\xBF\xBD");
  EXPECT_EQ(list["analyses"][1][1], "1.1");
  EXPECT_EQ(list["analyses"][1][3], true);  // a variant
  EXPECT_EQ(list["analyses"][2][7], "Vinyl flooring");
  // The editor of that analysis answers too.
  EXPECT_EQ(get_json("/api/analysis/1")["name"], "say \"hi\" \\ \x01 \xEF\xBF\xBD");
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

// Evaluations are kept by what they read: an edit of another member of the
// assessment moves this analysis' verdicts, an edit that no model reads
// changes nothing, and undoing an edit gives the first numbers back.
TEST_F(Served, KeptEvaluationsFollowEveryCellTheyRead) {
  const json v = versions();
  auto live = [&](const std::string& id, const json& edits) {
    auto r = post("/api/evaluate", {{"id", id}, {"versions", v}, {"edits", edits}});
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body);
  };
  const json first = live("1", json::array());
  ASSERT_FALSE(first["verdicts"].empty());
  // Analysis 2 is row 2 of the table; its C0_art feeds its doses, and so
  // the assessment's aggregate that analysis 1's verdicts compare.
  const json article = set("C0_art", "0.123", 2);
  const json moved = live("1", json::array({article}));
  EXPECT_EQ(moved["results"], first["results"]);
  EXPECT_NE(moved["verdicts"], first["verdicts"]);
  const json article_before = live("2", json::array());
  const json article_after = live("2", json::array({article}));
  EXPECT_NE(article_after["results"], article_before["results"]);
  // The name is read by no model: the same numbers.
  EXPECT_EQ(live("1", json::array({set("Analysis_Name", "renamed")}))["results"], first["results"]);
  // Back to the first value: the first numbers, to the last digit.
  const json undone = live("1", json::array({set("M_Acute", "99"), set("M_Acute", "12.5")}));
  EXPECT_EQ(undone["results"], first["results"]);
  EXPECT_EQ(live("1", json::array())["verdicts"], first["verdicts"]);
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

TEST_F(Served, RowsAddedAndRemovedAreTheOnlyLinesThatChange) {
  const json a = get_json("/api/analysis/1");
  ASSERT_TRUE(a["distributions"]["present"]);
  ASSERT_GE(a["distributions"]["rows"].size(), 3u);
  // M_Acute's row and FQcr's (M_Chronic's is correlated: removing it would
  // leave the correlation without its parameter, a problem).
  const std::size_t first = a["distributions"]["rows"][0]["row"];
  const std::size_t second = a["distributions"]["rows"][2]["row"];
  ASSERT_EQ(a["distributions"]["rows"][2]["values"]["Parameter"], "FQcr");
  const fs::path file = inputs_ / "tbl_Analysis_Distributions.csv";
  const std::vector<std::string> before = test::lines_of(test::read_file(file));
  // A cell of the first row set, a row added, the second row removed: in the
  // order the page sends them (removals last, from the bottom up).
  const json edits = json::array(
      {{{"table", "tbl_Analysis_Distributions"}, {"op", "set"}, {"row", first}, {"column", "P2"}, {"value", "2.0"}},
       {{"table", "tbl_Analysis_Distributions"}, {"op", "append"},
        {"values", {{"Analysis_ID", "1"}, {"Table", "Saved_Analyses"}, {"Parameter", "WF"},
                    {"Distribution", "uniform"}, {"P1", "0.01"}, {"P2", "0.1"}}}},
       {{"table", "tbl_Analysis_Distributions"}, {"op", "remove"}, {"row", second}}});
  const json ev = json::parse(post("/api/evaluate", {{"id", "1"}, {"versions", versions()}, {"edits", edits}})->body);
  EXPECT_TRUE(ev["problems"].empty()) << ev["problems"].dump();
  auto saved = post("/api/save", {{"id", "1"}, {"versions", versions()}, {"edits", edits}});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  std::vector<std::string> expected = before;
  const std::string old_row = expected[first + 1];
  expected[first + 1] = old_row.substr(0, old_row.find(",lognormal,")) + ",lognormal,12.5,2.0,,,1,100,";
  expected.erase(expected.begin() + static_cast<long>(second) + 1);
  expected.push_back("1,Saved_Analyses,WF,,uniform,0.01,0.1,,,,,");
  EXPECT_EQ(test::lines_of(test::read_file(file)), expected);
  // The editor shows the rows as saved.
  EXPECT_EQ(get_json("/api/analysis/1")["distributions"]["rows"].size(), a["distributions"]["rows"].size());
  // A row that does not exist is refused, naming the table; nothing written.
  const std::string now = test::read_file(file);
  auto bad = post("/api/save", {{"id", "1"}, {"versions", versions()},
                                {"edits", json::array({{{"table", "tbl_Analysis_Distributions"},
                                                        {"op", "remove"}, {"row", 999}}})}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 422);
  EXPECT_NE(bad->body.find("tbl_Analysis_Distributions"), std::string::npos) << bad->body;
  EXPECT_EQ(test::read_file(file), now);
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

TEST_F(Served, TheListShowsTheLastRunsLargestDoses) {
  EXPECT_TRUE(get_json("/api/analyses")["analyses"][0][8].is_null());
  const test::RunResult run = test::run_duv({"--inputs", inputs_.string(), "--outputs",
                                             (dir_.path() / "Outputs").string(), "--series",
                                             "none", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json list = get_json("/api/analyses");
  ASSERT_EQ(list["columns"][8], "last_run");
  const json ev = json::parse(post("/api/evaluate", {{"id", "1"}, {"versions", versions()}})->body);
  double top = -1;
  std::string group;
  for (const json& row : ev["results"]["rows"]) {
    if (row["age_group"] == "Lifetime_LADD") continue;
    const double v = std::strtod(row["values"]["Total_Acute_ADR"].get<std::string>().c_str(), nullptr);
    if (v > top) top = v, group = row["age_group"];
  }
  const json last = list["analyses"][0][8];
  ASSERT_TRUE(last.is_array()) << list.dump();
  EXPECT_EQ(std::strtod(last[0].get<std::string>().c_str(), nullptr), top);
  EXPECT_EQ(last[1], group);
  EXPECT_TRUE(list["analyses"][1][8].is_array());  // 1.1 ran with its root
  EXPECT_TRUE(list["analyses"][2][8].is_null());   // 2 did not run
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

// The server evaluates on several threads at once (the batch never did: its
// analyses each run in a process of their own): pages asking together get
// the numbers each gets alone.
TEST_F(Served, EvaluationsAtOnceGiveTheNumbersOfEachAlone) {
  const json v = versions();
  std::vector<json> bodies;
  for (const char* id : {"1", "1.1", "2"})
    for (const char* wf : {"0.02", "0.04", "0.06"}) {
      const std::size_t row = std::string(id) == "1" ? 0 : std::string(id) == "1.1" ? 1 : 2;
      bodies.push_back({{"id", id}, {"versions", v},
                        {"edits", json::array({set("WF", wf, row)})}});
    }
  std::vector<json> alone;
  for (const json& b : bodies) alone.push_back(json::parse(post("/api/evaluate", b)->body)["results"]);
  // The kept evaluations would answer from memory: a server of its own.
  server_->stop();
  thread_.join();
  server_ = std::make_unique<WorkbenchServer>(
      WorkbenchOptions{inputs_, dir_.path() / "Outputs", 0, "127.0.0.1"}, kToken);
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->run(); });
  for (int i = 0; i < 500 && !server_->running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const json v2 = versions();
  std::vector<json> together(bodies.size());
  std::vector<std::thread> pages;
  for (std::size_t k = 0; k < bodies.size(); ++k)
    pages.emplace_back([&, k] {
      json b = bodies[k];
      b["versions"] = v2;
      together[k] = json::parse(post("/api/evaluate", b)->body)["results"];
    });
  for (std::thread& t : pages) t.join();
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    ASSERT_TRUE(alone[k].is_object()) << k;
    EXPECT_EQ(together[k], alone[k]) << bodies[k]["id"] << " WF " << bodies[k]["edits"][0]["value"];
  }
}

}  // namespace
}  // namespace duv

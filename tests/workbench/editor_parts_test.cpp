// The editor's activity grid and densities over HTTP: the analysis answer
// holds the root's activity rows of both days, keyed as a save names them,
// with the pattern its switches choose; POST /api/density draws exactly
// what the sampler would (its quantiles, its truncation) and says what is
// wrong with a row it would refuse.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/distributions.hpp"
#include "workbench/served_fixture.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Adds two helpers to the served tables: a density call that expects a 200 answer, and a plain CSV
// reader for checking the server's rows against the files on disk.
class EditorParts : public test::ServedTables {
 protected:
  // Sends the row's cells under "values" with the fixture's token; a failed request or another
  // status is recorded as a test failure.
  json density(const json& values) const {
    auto r = post("/api/density", {{"values", values}});
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body);
  }

  // The CSV's rows as cells (the example's tables hold no quoted cells).
  std::vector<std::vector<std::string>> rows_of(const char* table) const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(test::read_file(inputs_ / table));
    for (std::string line; std::getline(in, line);) {
      // Drops a trailing CR, so a file with CRLF line ends splits the same way as one with LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> cells;
      std::istringstream l(line);
      // getline on ',' yields no field after a final comma, so "1,2," gives only "1" and "2" here.
      for (std::string cell; std::getline(l, cell, ',');) cells.push_back(cell);
      // Restores that empty last field: "1,2," ends with three cells, as the header counts them.
      if (!line.empty() && line.back() == ',') cells.emplace_back();
      out.push_back(cells);
    }
    return out;
  }
};

TEST_F(EditorParts, TheActivityRowsAreTheRootsHoursAsTheTablesHoldThem) {
  // 1.1 chooses both SAH and Part_Time: the last true one is read.
  for (const auto& [id, pattern] : {std::pair{"1", "SAH"}, {"1.1", "Part_Time"}}) {
    // Only the activity part of the analysis answer is checked; id 1.1 is a variant whose switches
    // choose a different pattern from its root's.
    const json a = get_json(std::string("/api/analysis/") + id)["activity"];
    EXPECT_EQ(a["pattern"], pattern) << id;
    EXPECT_EQ(a["root"], 1.0);
    EXPECT_TRUE(a["read"]);
    ASSERT_EQ(a["days"].size(), 2u);
    for (const json& day : a["days"]) {
      const std::string table = day["table"];
      // A day's "table" is the CSV's name without its extension.
      const auto rows = rows_of((table + ".csv").c_str());
      const auto& head = rows.front();
      ASSERT_EQ(day["rows"].size(), 24u) << table;
      for (std::size_t h = 0; h < 24; ++h) {
        const json& r = day["rows"][h];
        // `row` is the place a set edit names: the file's line below the header.
        const auto& line = rows.at(r["row"].get<std::size_t>() + 1);
        // Every row the answer lists belongs to the root, analysis 1, in the file's first column.
        EXPECT_EQ(line[0], "1") << table;
        EXPECT_EQ(r["hour"], std::to_string(h + 1)) << table;
        // The hour the answer gives matches the file's second column, and the 24 rows run through
        // hours 1 to 24 in order.
        EXPECT_EQ(line[1], r["hour"]) << table;
        for (const auto& [column, value] : r["values"].items()) {
          // A column is located by its header name; a name missing from the header gives the
          // header's size, and line.at then throws, failing the test.
          const auto at = std::find(head.begin(), head.end(), column) - head.begin();
          EXPECT_EQ(line.at(at), value.get<std::string>()) << table << " " << column;
        }
      }
    }
    // Only the second day's table carries an InUse column.
    const auto has_in_use = [](const json& columns) {
      return std::find(columns.begin(), columns.end(), json("InUse")) != columns.end();
    };
    EXPECT_TRUE(has_in_use(a["days"][1]["columns"]));
    EXPECT_FALSE(has_in_use(a["days"][0]["columns"]));
  }
}

TEST_F(EditorParts, LiveResultsNameThePatternTheSwitchesChoose) {
  const json versions = get_json("/api/analysis/1")["versions"];
  // Each edit sets one cell of row 0 of the saved analyses, which is analysis 1.
  const auto set = [](const char* column, const char* value) {
    return json{{"table", "tbl_Saved_Analyses"}, {"op", "set"}, {"row", 0},
                {"column", column}, {"value", value}};
  };
  struct Case {
    json edits;
    const char* column;
  } cases[] = {
      {json::array(), "SAH"},
      {{set("chk_Full_Time", "True")}, "Full_Time"},
      {{set("chk_SAH", "False"), set("chk_Part_Time", "True")}, "Part_Time"},
  };
  for (const Case& c : cases) {
    // Every case is evaluated against the same versions, which are read once before the loop.
    auto r = post("/api/evaluate", {{"id", "1"}, {"versions", versions}, {"edits", c.edits}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["words"]["activity_column"], c.column) << c.edits.dump();
  }
}

TEST_F(EditorParts, ADensityIsTheSamplersDistributionWithItsTruncation) {
  struct Case {
    json cells;
    Distribution engine;
    const char* kind;
  } cases[] = {
      {{{"Distribution", "lognormal"}, {"P1", "12.5"}, {"P2", "1.8"}, {"Lower", "1"}, {"Upper", "100"}},
       Distribution(DistKind::LogNormal, {12.5, 1.8, Distribution::kNone, Distribution::kNone}, 1, 100),
       "variability"},
      {{{"Distribution", " Triangular "}, {"P1", "52"}, {"P2", "104"}, {"P3", "260"}, {"Kind", "uncertainty"}},
       Distribution(DistKind::Triangular, {52, 104, 260, Distribution::kNone}), "uncertainty"},
      {{{"Distribution", "normal"}, {"P1", "80"}, {"P2", "15"}, {"Lower", "45"}, {"Upper", "70"}, {"Kind", ""}},
       Distribution(DistKind::Normal, {80, 15, Distribution::kNone, Distribution::kNone}, 45, 70),
       "variability"},
  };
  for (const Case& c : cases) {
    const json d = density(c.cells);
    ASSERT_FALSE(d.contains("problem")) << d.dump();
    EXPECT_EQ(d["kind"], c.kind);
    // Only a point distribution reports a point value.
    EXPECT_TRUE(d["point"].is_null());
    for (const auto& [key, u] : {std::pair{"0.05", 0.05}, {"0.5", 0.5}, {"0.95", 0.95}})
      EXPECT_EQ(d["quantiles"][key].get<double>(), c.engine.quantile(u)) << c.cells.dump() << " " << key;
    const auto& edges = d["edges"];
    const auto& dens = d["density"];
    // The edges bound the bins, so there is one more edge than density values.
    ASSERT_EQ(edges.size(), dens.size() + 1);
    EXPECT_EQ(edges.front().get<double>(), c.engine.quantile(0.005));
    EXPECT_EQ(edges.back().get<double>(), c.engine.quantile(0.995));
    // Between its 0.5 % and 99.5 % draws lies 99 % of the mass, however
    // truncated: the density is of the draws, not of the untruncated law.
    double mass = 0;
    for (std::size_t i = 0; i < dens.size(); ++i) {
      EXPECT_GE(dens[i].get<double>(), 0.0);
      // Each bin's mass is its density times its width; the masses add up to the probability
      // between the outer edges.
      mass += dens[i].get<double>() * (edges[i + 1].get<double>() - edges[i].get<double>());
    }
    EXPECT_NEAR(mass, 0.99, 1e-9) << c.cells.dump();
    // With truncation, the outer edges stay within the bounds and the answer explains the cut.
    if (c.engine.truncated()) {
      EXPECT_GE(edges.front().get<double>(), c.engine.lower());
      EXPECT_LE(edges.back().get<double>(), c.engine.upper());
      EXPECT_NE(d["truncation"], "");
    }
  }
}

TEST_F(EditorParts, AFlatOrPointDistributionDrawsAsOne) {
  const json flat = density({{"Distribution", "uniform"}, {"P1", "2"}, {"P2", "4"}});
  // Uniform on [2, 4] has density 1 / (4 − 2) = 0.5 in every bin.
  for (const json& v : flat["density"]) EXPECT_NEAR(v.get<double>(), 0.5, 1e-9);
  const json point = density({{"Distribution", "point"}, {"P1", "7.25"}});
  EXPECT_EQ(point["point"], 7.25);
  // A point has no bins to draw.
  EXPECT_TRUE(point["density"].empty());
}

TEST_F(EditorParts, ARowTheSamplerWouldRefuseSaysWhy) {
  struct Case {
    json cells;
    const char* says;
  } cases[] = {
      {{{"Distribution", "gamma"}, {"P1", "1"}}, "'gamma' is not one of"},
      {{{"Distribution", "normal"}, {"P1", "abc"}, {"P2", "1"}}, "P1 'abc' is not a number"},
      {{{"Distribution", "normal"}, {"P1", "1"}, {"P2", "1"}, {"Kind", "sometimes"}}, "Kind 'sometimes'"},
      {{{"Distribution", "uniform"}, {"P1", "4"}, {"P2", "2"}}, ""},
      {{{"Distribution", "normal"}, {"P1", "0"}, {"P2", "1"}, {"Lower", "5"}, {"Upper", "1"}}, ""},
  };
  for (const Case& c : cases) {
    const json d = density(c.cells);
    // A refused row still gets a 200 answer from the density helper; the refusal is carried in
    // "problem".
    ASSERT_TRUE(d.contains("problem")) << c.cells.dump() << " gave " << d.dump();
    EXPECT_NE(d["problem"].get<std::string>().find(c.says), std::string::npos) << d["problem"];
  }
  // A body that is no row at all is refused as a request.
  for (const json& body : {json{{"values", "lognormal"}}, json{{"values", {{"P1", 3}}}}, json::object()}) {
    auto r = post("/api/density", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << body.dump();
  }
  // The nullptr token sends no X-DUV-Token header, so the request is refused before its body is
  // read.
  auto r = post("/api/density", {{"values", {{"Distribution", "point"}, {"P1", "1"}}}}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

}  // namespace
}  // namespace duv

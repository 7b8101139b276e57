// --report end to end: the pages and the index of a run, the other outputs
// untouched, a failed analysis on its page and in the index, and input
// texts that are markup shown as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <stdlib.h>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = test::read_file(e.path());
  return out;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// The run token of a page's summary line.
std::string token_of(const std::string& page) {
  const std::string tag = "<!-- duv-report-summary 1 ";
  if (page.rfind("<!DOCTYPE html>\n" + tag, 0) != 0) return {};
  const std::size_t a = page.find(tag) + tag.size();
  return page.substr(a, page.find(' ', a) - a);
}

test::RunResult run(const fs::path& in, const fs::path& out, std::vector<std::string> flags,
                    const std::string& ids) {
  std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string()};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(ids);
  return test::run_duv(args);
}

TEST(Report, PagesAndIndexOfTheExampleRunLeaveTheOtherOutputsAlone) {
  test::TempDir d;
  const fs::path in = test::example_inputs();
  const test::RunResult plain = run(in, d.path() / "plain", {}, "1,2");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const test::RunResult r = run(in, d.path() / "report", {"--report"}, "1,2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::lines_of(r.out).size(), test::lines_of(plain.out).size());

  const auto without = files_of(d.path() / "plain");
  const auto with = files_of(d.path() / "report");
  std::set<std::string> pages;
  for (const auto& [name, text] : with) {
    if (name.ends_with(".html")) {
      pages.insert(name);
      EXPECT_LT(text.size(), 2u << 20) << name;
      continue;
    }
    ASSERT_TRUE(without.count(name)) << name;
    if (name.ends_with(".txt")) {
      EXPECT_TRUE(text == without.at(name)) << name;
    }
  }
  EXPECT_EQ(with.size() - pages.size(), without.size());
  const std::set<std::string> expected = {"DUV_Report.html", "DUV_Report_Analysis_ID_1.html",
                                          "DUV_Report_Analysis_ID_1.1.html",
                                          "DUV_Report_Analysis_ID_2.html",
                                          "DUV_Report_Assessment_ID_1.html"};
  EXPECT_EQ(pages, expected);
  for (const char* wb : {"DUV_Results_Analysis_ID_1.xlsx", "DUV_Results_Analysis_ID_2.xlsx"}) {
    const test::WorkbookReadBack a = test::read_workbook(d.path() / "plain" / wb);
    const test::WorkbookReadBack b = test::read_workbook(d.path() / "report" / wb);
    ASSERT_TRUE(a.ok && b.ok) << wb;
    EXPECT_EQ(a.cells, b.cells) << wb;
  }

  // Every page of this run carries the run's token; the index lists the
  // analyses in run order, each done and linked to its page.
  const std::string token = token_of(with.at("DUV_Report_Analysis_ID_1.html"));
  EXPECT_GE(token.size(), 8u);
  for (const char* p : {"DUV_Report_Analysis_ID_1.1.html", "DUV_Report_Analysis_ID_2.html"})
    EXPECT_EQ(token_of(with.at(p)), token) << p;
  const std::string& index = with.at("DUV_Report.html");
  EXPECT_EQ(count(index, "status-done\">done"), 3u);
  EXPECT_EQ(count(index, "status-failed\""), 0u);
  // Ids as file names, --list and the manifest write them (1, not 1.0).
  const std::size_t a = index.find("Analysis_ID_1.html\">1</a>"), b = index.find(">1.1</a>"),
                    c = index.find(">2</a>");
  // The example's assessment comes first, with its answer.
  const std::size_t assessment = index.find("href=\"DUV_Report_Assessment_ID_1.html\"");
  EXPECT_LT(assessment, index.find("href=\"DUV_Report_Analysis_ID_1.html\""));
  EXPECT_NE(index.find("of concern for Lifetime_LADD"), std::string::npos);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(index.find("href=\"DUV_Report_Analysis_ID_1.1.html\""), std::string::npos);
  EXPECT_NE(index.find("3 analyses, 3 done, 0 failed"), std::string::npos);
}

// Replaces the first occurrence of `from` in a file.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = test::read_file(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  test::write_file(file, text);
}

TEST(Report, FailedAnalysisAndNamesThatAreMarkup) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const fs::path out = d.path() / "Outputs";
  const fs::path saved = in / "tbl_Saved_Analyses.csv";
  // A name and a product name that are markup; a variant 1.2 of the same
  // name whose building is smaller than its room.
  const std::string csv_name = "\"<script>alert('x')</script> & \"\"q\"\" -->\"";
  replace_in(saved, "\"Spray cleaner, kitchen\"", csv_name);
  std::string text = test::read_file(saved);
  const std::size_t v = text.find("\n1.1,");
  std::string variant = text.substr(v + 1, text.find('\n', v + 1) - v);
  variant.replace(0, 3, "1.2");
  const std::string variant_name = "\"Spray cleaner, two zones, user-defined rate\"";
  variant.replace(variant.find(variant_name), variant_name.size(), csv_name);
  variant.replace(variant.find(",1.0,30.0,300.0,"), 16, ",1.0,30.0,20.0,");
  test::write_file(saved, text + variant);
  replace_in(in / "tbl_Default_Product_Models_SVOC.csv", "101,Spray cleaner,",
             "101,<img src=x onerror=alert(1)>,");

  const test::RunResult r = run(in, out, {"--report", "--series", "none"}, "1");
  ASSERT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Analysis 1.2: "), std::string::npos) << r.err;

  const auto files = files_of(out);
  std::set<std::string> names;
  for (const auto& [name, t] : files) names.insert(name);
  const std::set<std::string> expected = {
      "DUV_Report.html", "DUV_Report_Analysis_ID_1.html", "DUV_Report_Analysis_ID_1.1.html",
      "DUV_Report_Analysis_ID_1.2.html", "DUV_Results_Analysis_ID_1.xlsx",
      "DUV_Results_Analysis_ID_1.1.xlsx"};
  EXPECT_EQ(names, expected);

  const std::string escaped =
      "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot; --&gt;";
  for (const auto& [name, page] : files) {
    if (!name.ends_with(".html")) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_LE(count(page, "<script"), 1u);
    if (name != "DUV_Report_Analysis_ID_1.1.html") {
      EXPECT_NE(page.find(escaped), std::string::npos);
    }
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  }
  // The acute charts are there without any series file.
  EXPECT_NE(files.at("DUV_Report_Analysis_ID_1.html").find("id=\"acute-emission\""),
            std::string::npos);

  // The failed analysis: its page and its row say why.
  const std::string& failed = files.at("DUV_Report_Analysis_ID_1.2.html");
  EXPECT_NE(failed.find("This analysis stopped and has no results: "), std::string::npos);
  EXPECT_NE(failed.find("Vol_Building"), std::string::npos);
  const std::string& index = files.at("DUV_Report.html");
  EXPECT_EQ(count(index, "status-done\">done"), 2u);
  EXPECT_EQ(count(index, "status-failed\">failed: "), 1u);
  const std::size_t row = index.find(">1.2</a>");
  ASSERT_NE(row, std::string::npos);
  EXPECT_NE(index.find("Vol_Building", row), std::string::npos);
  EXPECT_NE(index.find("3 analyses, 2 done, 1 failed"), std::string::npos);
}

TEST(Report, APageOfAnEarlierRunIsNotTrusted) {
  // A page an earlier run left under the name of an analysis whose worker
  // cannot start now (no process to be had): the index says the analysis
  // did not run, and neither shows nor links the old page.
  test::TempDir d;
  const fs::path out = d.path() / "Outputs";
  fs::create_directories(out);
  const std::string stale =
      "<!DOCTYPE html>\n<!-- duv-report-summary 1 old 2 2.0 Stale%20page Article x 1  "
      "1.0 Adult 1.0 Adult -->\n<html></html>\n";
  test::write_file(out / "DUV_Report_Analysis_ID_2.html", stale);
  const test::RunResult r = test::run_program(
      {DUV_BINARY, "--inputs", test::example_inputs().string(), "--outputs", out.string(),
       "--report", "--series", "none", "2"},
      [] {
        ::setenv("LD_PRELOAD", DUV_FORK_SHIM, 1);
        ::setenv("DUV_TEST_FORK_PLAN", "e", 1);
        const char* asan = std::getenv("ASAN_OPTIONS");  // a sanitizer build accepts the preload
        ::setenv("ASAN_OPTIONS",
                 ((asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0")
                     .c_str(),
                 1);
      });
  ASSERT_EQ(r.exit_code, 1) << r.err;
  const std::string index = test::read_file(out / "DUV_Report.html");
  EXPECT_EQ(index.find("Stale page"), std::string::npos);
  EXPECT_EQ(index.find("href=\"DUV_Report_Analysis_ID_2.html\""), std::string::npos);
  EXPECT_NE(index.find("failed: not run: cannot start a worker process"), std::string::npos);
  EXPECT_NE(index.find("Vinyl flooring, residence"), std::string::npos);  // from the tables
  EXPECT_EQ(test::read_file(out / "DUV_Report_Analysis_ID_2.html"), stale);
}

TEST(Report, ProbabilisticRunPagesShowTheDistributionsAndTheSensitivity) {
  test::TempDir d;
  const fs::path out = d.path() / "Outputs";
  const test::RunResult r =
      run(test::example_inputs(), out, {"--report", "--series", "none", "--iterations", "20"}, "2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string page = test::read_file(out / "DUV_Report_Analysis_ID_2.html");
  for (const char* chart : {"id=\"cdf-0\" data-kind=\"line\" data-series=\"7\"",
                            "id=\"cdf-1\" data-kind=\"line\" data-series=\"7\"",
                            "id=\"tornado-0\" data-kind=\"hbars\"",
                            "id=\"tornado-1\" data-kind=\"hbars\""})
    EXPECT_NE(page.find(chart), std::string::npos) << chart;
  EXPECT_NE(page.find("20 iterations, Latin hypercube sampling, seed 271828"), std::string::npos);
  EXPECT_EQ(count(page, "class=\"mark\""), 14u);  // each age group's deterministic value, twice
  // The summary opens the page with the percentiles of the totals; the
  // heading of the probabilistic section stays with its first chart.
  EXPECT_LT(page.find("id=\"summary\""), page.find("id=\"analysis\""));
  EXPECT_LT(page.find("<th>P5</th><th>P50</th><th>P95</th>"), page.find("id=\"analysis\""));
  EXPECT_NE(page.find("<div class=\"keep\"><h2>Probabilistic run</h2>"), std::string::npos);
  EXPECT_NE(page.find("not told from noise (N = 20)"), std::string::npos);
}

TEST(Report, ResumedAndShardedRunsListTheWholeBatch) {
  test::TempDir d;
  const fs::path in = test::example_inputs(), out = d.path() / "Outputs";
  // Shard 0 of 2 alone: the other shard's analyses have no current page.
  test::RunResult r = run(in, out, {"--report", "--series", "none", "--shard-index", "0",
                                    "--shard-count", "2"}, "1,2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string index = test::read_file(out / "DUV_Report.html");
  const std::size_t first_done = count(index, "status-done\">done");
  EXPECT_GE(first_done, 1u);
  EXPECT_EQ(count(index, "status-pending\">"), 3u - first_done);
  // Shard 1 then lists the batch from both shards' pages.
  r = run(in, out, {"--report", "--series", "none", "--shard-index", "1", "--shard-count", "2"},
          "1,2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  index = test::read_file(out / "DUV_Report.html");
  EXPECT_EQ(count(index, "status-done\">done"), 3u);
  EXPECT_EQ(count(index, "href=\"DUV_Report_Analysis_ID_"), 3u);

  // Resumed with the report: every analysis is complete with its page, and
  // listed from it; without its page an analysis is not complete.
  r = run(in, out, {"--report", "--series", "none", "--resume"}, "1,2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Resume: 3 of 3 analyses complete and skipped"), std::string::npos) << r.out;
  index = test::read_file(out / "DUV_Report.html");
  EXPECT_EQ(count(index, "status-done\">done"), 3u);
  EXPECT_EQ(count(index, "href=\"DUV_Report_Analysis_ID_"), 3u);
  EXPECT_NE(index.find("Vinyl flooring, residence"), std::string::npos);
  fs::remove(out / "DUV_Report_Analysis_ID_2.html");
  r = run(in, out, {"--report", "--series", "none", "--resume"}, "1,2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Resume: 2 of 3 analyses complete and skipped"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out / "DUV_Report_Analysis_ID_2.html"));
}

}  // namespace
}  // namespace duv

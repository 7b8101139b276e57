// Report pages: texts from the inputs escaped everywhere, the summary a
// page carries for the index read back exactly (and only for its own run),
// and the probabilistic charts on synthetic samples.
#include "report/pages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "report/probabilistic_page.hpp"
#include "input/read_inputs.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::string kHostileName = "</title><script>alert(\"x\")</script> & 'q' <!-- --> %41";
const std::string kHostileProduct = "<img src=x onerror=alert(1)>";
const std::string kHostileMessage = "tbl_Saved_Analyses line 3: '<b>bold</b>' is not a number";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// No text of the inputs appears raw; each appears escaped. `comments`: the
// page's own (the summary line).
void expect_escaped(const std::string& page, std::size_t comments) {
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;/title&gt;&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; "
                      "&#39;q&#39; &lt;!-- --&gt; %41"),
            std::string::npos);
  // The page's own markup is intact: one title, one comment closing the
  // summary line, no script but the page's own.
  EXPECT_EQ(count(page, "<title>"), 1u);
  EXPECT_EQ(count(page, "-->"), comments);
  EXPECT_LE(count(page, "<script"), 1u);
}

AnalysisSummary hostile_summary() {
  AnalysisSummary s;
  s.file_id = "3.5";
  s.console_id = "3.5";
  s.name = kHostileName;
  s.kind = "Product";
  s.product = kHostileProduct;
  s.message = kHostileMessage;
  return s;
}

const ReportContext kCtx{"2026-01-02 03:04 UTC", "0.1.0", "run-token-1"};

TEST(ReportPages, FailureAndIndexPagesEscapeEveryInputText) {
  const AnalysisSummary s = hostile_summary();
  const std::string failure = failure_page(s, kCtx);
  expect_escaped(failure, 1);
  EXPECT_NE(failure.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(failure.find("&#39;&lt;b&gt;bold&lt;/b&gt;&#39; is not a number"), std::string::npos);

  IndexRow row{s, true};
  row.summary.done = false;
  const std::string index = index_page({row, {hostile_summary(), false}}, kCtx);
  expect_escaped(index, 0);
  EXPECT_EQ(count(index, "href=\"DUV_Report_Analysis_ID_3.5.html\""), 1u);
  EXPECT_EQ(count(index, "failed: tbl_Saved_Analyses line 3"), 2u);
}

TEST(ReportPages, SummaryReadsBackExactlyForItsOwnRunOnly) {
  const struct {
    const char* what;
    std::string name;
    double acute, chronic;
  } cases[] = {
      {"hostile markup", kHostileName, 0.11923578870184265, 1e-300},
      {"blanks, percent and line ends", "a b  %20 %%\n\r\tc", 0.0, 5e-324},
      {"non-ASCII and control bytes", std::string("\xC2\xB5g \xFF\x00x", 7), -2.5, 1e308},
      {"empty", "", kNaN, kNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnalysisSummary s = hostile_summary();
    s.name = c.name;
    s.done = true;
    s.message.clear();
    s.max_acute = c.acute;
    s.max_acute_group = "Infant1";
    s.max_chronic = c.chronic;
    s.max_chronic_group = "";
    const std::string page = failure_page(s, kCtx);
    const std::optional<AnalysisSummary> back = page_summary(page, kCtx.run_token);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, c.name);
    EXPECT_EQ(back->product, kHostileProduct);
    EXPECT_EQ(back->file_id, "3.5");
    EXPECT_TRUE(back->done);
    EXPECT_EQ(back->message, "");
    EXPECT_EQ(back->max_acute_group, "Infant1");
    if (std::isnan(c.acute))
      EXPECT_TRUE(std::isnan(back->max_acute));
    else
      EXPECT_EQ(back->max_acute, c.acute);
    if (std::isnan(c.chronic))
      EXPECT_TRUE(std::isnan(back->max_chronic));
    else
      EXPECT_EQ(back->max_chronic, c.chronic);

    // A page of another run, a page cut short, a page without a summary.
    EXPECT_FALSE(page_summary(page, "run-token-2").has_value());
    EXPECT_FALSE(page_summary(page.substr(0, page.find("-->")), kCtx.run_token).has_value());
    EXPECT_FALSE(page_summary(index_page({}, kCtx), kCtx.run_token).has_value());
  }
  EXPECT_FALSE(page_summary("", "t").has_value());
  EXPECT_FALSE(
      page_summary("<!DOCTYPE html>\n<!-- duv-report-summary 1 t a b c d e 1 %4 -->", "t"));

  // A name of 400 kB (each of its characters three bytes once encoded): the
  // summary carries its start, cut at a character, and stays short enough
  // for the index to read it, so the index keeps the link to the page.
  AnalysisSummary s = hostile_summary();
  s.name.clear();
  while (s.name.size() < 400000) s.name += " \xC2\xB5";
  s.message = s.name;
  const std::string page = failure_page(s, kCtx);
  EXPECT_LT(page.find("-->"), std::size_t{64} << 10);
  const std::optional<AnalysisSummary> back = page_summary(page, kCtx.run_token);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name.substr(0, 1999), s.name.substr(0, 1999));
  EXPECT_TRUE(back->name.ends_with("\u2026"));
  EXPECT_LE(back->name.size(), 2003u);
  const IndexRow row{*back, true};
  EXPECT_EQ(count(index_page({row}, kCtx), "href=\"DUV_Report_Analysis_ID_3.5.html\""), 1u);
}

// The summary of an analysis that failed, from what the inputs hold of it:
// a row that is missing, or a product its row does not name, leaves those
// fields blank.
TEST(ReportPages, SummaryFromTheInputsHasWhatTheyHold) {
  const struct {
    double a_id;
    std::string product_id;  // the analysis rows' Product_ID; "" as they are
    std::string console_id, name, product;
  } cases[] = {
      {1, "", "1.0", "Spray cleaner, kitchen", "Spray cleaner"},
      {1.1, "", "1.1", "Spray cleaner, two zones, user-defined rate", "Spray cleaner"},
      {99, "", "99.0", "", ""},                          // no row
      {1, "999", "1.0", "Spray cleaner, kitchen", ""},   // no such product
      {1, "many", "1.0", "Spray cleaner, kitchen", ""},  // not a number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a_id);
    Inputs in = read_inputs(test::example_inputs());
    if (!c.product_id.empty()) {
      Column& col = in.tbl_Saved_Analyses.column("Product_ID");
      col.data = TextVec(std::vector<std::string>(col.size(), c.product_id));
    }
    const AnalysisSummary s = summary_from_inputs(in, c.a_id);
    EXPECT_EQ(s.console_id, c.console_id);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.kind, c.name.empty() ? "" : "Product");
    EXPECT_EQ(s.product, c.product);
  }
}

// The summary's comment, field by field in its order: the run's token,
// then the summary's fields, each percent-encoded but for letters, digits,
// '.', '_' and '+', each followed by a blank. Pages of earlier runs are
// read back by the index, so the form stays as it is.
TEST(ReportPages, SummaryCommentKeepsItsFieldsInPlace) {
  AnalysisSummary s;
  s.file_id = "12.1";
  s.console_id = "12.1";
  s.name = "Spray cleaner, kitchen";
  s.kind = "Product";
  s.product = "50% + more";
  s.done = false;
  s.message = "line 3: 'x'";
  s.max_acute = 0.25;
  s.max_acute_group = "Adult";
  s.max_chronic = kNaN;
  s.max_chronic_group = "";
  const std::string page = failure_page(s, kCtx);
  const std::size_t first = page.find('\n');
  EXPECT_EQ(page.substr(first + 1, page.find('\n', first + 1) - first - 1),
            "<!-- duv-report-summary 1 run%2Dtoken%2D1 12.1 12.1 Spray%20cleaner%2C%20kitchen "
            "Product 50%25%20+%20more 0 line%203%3A%20%27x%27 0.25 Adult nan  -->");
  s.done = true;
  s.message.clear();
  EXPECT_NE(failure_page(s, kCtx).find(" Product 50%25%20+%20more 1  0.25 Adult nan  -->"),
            std::string::npos);
}

TEST(ReportPages, PageNames) {
  EXPECT_EQ(report_page_name("12.1"), "DUV_Report_Analysis_ID_12.1.html");
  EXPECT_EQ(std::string(kReportIndexName), "DUV_Report.html");
}

// ---- Probabilistic charts on synthetic samples ----------------------------

// Lognormal samples per age group, median growing with the group, and the
// deterministic value at each group's median.
DoseDistribution lognormal_doses(std::size_t n) {
  DoseDistribution d;
  d.title = "Total chronic dose (CADD)";
  d.unit = "mg/kg/day";
  std::mt19937 rng(3);
  std::normal_distribution<double> z(0.0, 1.0);
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const double median = 1e-4 * static_cast<double>(g + 1);
    for (std::size_t i = 0; i < n; ++i) d.samples[g].push_back(median * std::exp(1.5 * z(rng)));
    d.deterministic[g] = median;
  }
  d.samples[6].push_back(kNaN);  // left out, never drawn
  return d;
}

TEST(ReportProbabilistic, CdfDrawsEveryAgeGroupAndMarksTheDeterministicValue) {
  const DoseDistribution d = lognormal_doses(10000);
  const std::string svg = cdf_chart(d, "cdf-0");
  EXPECT_NE(svg.find("data-series=\"7\""), std::string::npos);
  EXPECT_EQ(count(svg, "class=\"series\""), 7u);
  EXPECT_EQ(count(svg, "class=\"mark\""), 7u);
  EXPECT_EQ(count(svg, "class=\"legend-label\""), 8u);  // seven groups and the marks
  EXPECT_NE(svg.find(" log\" data-y"), std::string::npos) << "the samples span decades";
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  // Each line: at most kCdfPoints steps, two commands each, from 0 to 1.
  const std::string key = " d=\"";
  for (std::size_t p = svg.find(key); p != std::string::npos; p = svg.find(key, p + 1)) {
    const std::size_t a = p + key.size();
    EXPECT_LE(count(svg.substr(a, svg.find('"', a) - a), " "), 2 * kCdfPoints + 2);
  }

  // The medians sit at a percentile rank near 50 %.
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    EXPECT_NEAR(percentile_rank(d.samples[g], d.deterministic[g]), 0.5, 0.02) << g;
}

TEST(ReportProbabilistic, PercentileRank) {
  const std::vector<double> v = {3, 1, kNaN, 2, 4};
  const struct {
    double value, rank;
  } cases[] = {{0.5, 0.0}, {1.0, 0.25}, {2.5, 0.5}, {4.0, 1.0}, {9.0, 1.0}};
  for (const auto& c : cases) EXPECT_EQ(percentile_rank(v, c.value), c.rank) << c.value;
  EXPECT_TRUE(std::isnan(percentile_rank({}, 1.0)));
  EXPECT_TRUE(std::isnan(percentile_rank(v, kNaN)));
}

TEST(ReportProbabilistic, TornadoRanksByMagnitudeAndShowsTheLargest) {
  SensitivityRanking s;
  s.title = "Total chronic dose (CADD), Adult";
  s.ranking = {{"WF", 0.12}, {"M_Chronic", 0.81}, {"<AER_Zone1>", -0.64}, {"BW Adult", kNaN}};
  for (int i = 0; i < 20; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    s.ranking.emplace_back(name, 0.001 * i);
  }
  const std::string svg = tornado_chart(s, "tornado-0");
  EXPECT_EQ(count(svg, "class=\"bar\""), kTornadoRows);
  const std::size_t m = svg.find(">M_Chronic<"), a = svg.find(">&lt;AER_Zone1&gt;<"),
                    w = svg.find(">WF<");
  ASSERT_NE(m, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(w, std::string::npos);
  EXPECT_LT(m, a);
  EXPECT_LT(a, w);
  EXPECT_EQ(svg.find(">BW Adult<"), std::string::npos) << "no correlation: last, cut";
  EXPECT_NE(svg.find("9 parameters of smaller correlation are not shown"), std::string::npos);
  // A negative correlation goes left of zero in the second colour.
  EXPECT_NE(svg.find("&lt;AER_Zone1&gt;: -0.64"), std::string::npos);
}

// Correlated inputs are marked with their partners named; the band where
// a coefficient of N iterations is noise is drawn, 1.96/sqrt(N-1) wide.
TEST(ReportProbabilistic, TornadoMarksCorrelatedInputsAndTheNoiseBand) {
  const struct {
    std::size_t n;
    double band;
  } bands[] = {{0, 0.0}, {2, 0.0}, {3, 1.96 / std::sqrt(2.0)}, {101, 0.196}, {1001, 0.0619806}};
  for (const auto& b : bands) EXPECT_NEAR(noise_band(b.n), b.band, 1e-6) << b.n;

  SensitivityRanking s;
  s.title = "Total acute dose rate (ADR), Adult";
  s.ranking = {{"M_Acute", 0.9}, {"M_Chronic", 0.7}, {"WF", 0.04}};
  s.correlated = {{"M_Acute", "M_Chronic"}, {"M_Chronic", "M_Acute"}};
  s.iterations = 101;
  const std::string svg = tornado_chart(s, "tornado-0");
  EXPECT_EQ(count(svg, "class=\"bar marked\""), 2u);
  EXPECT_EQ(count(svg, "class=\"bar\""), 1u);
  EXPECT_NE(svg.find("M_Chronic with M_Acute"), std::string::npos);
  EXPECT_NE(svg.find("class=\"noise\""), std::string::npos);
  EXPECT_NE(svg.find("|\u03C1| &lt; 0.2"), std::string::npos);
  EXPECT_NE(svg.find("(N = 101)"), std::string::npos);

  s.correlated.clear();
  s.iterations = 0;
  const std::string plain = tornado_chart(s, "tornado-1");
  EXPECT_EQ(plain.find("marked"), std::string::npos);
  EXPECT_EQ(plain.find("class=\"noise\""), std::string::npos);
}

// The CDF's axis follows the spread of the values: logarithmic from one
// decade between the 0.5th percentile and the largest value on, so that
// a wide distribution is not pressed into the axis' first tenth; linear
// where the values lie close, whatever a few outliers far below do.
TEST(ReportProbabilistic, CdfAxisFromTheSpreadOfTheValues) {
  const struct {
    const char* what;
    double spread;   // largest / smallest of the bulk
    double outlier;  // one iteration far below, or NaN
    bool log;
  } cases[] = {
      {"a factor of 3", 3, kNaN, false},
      {"a factor of 3 and one value 1e6 times smaller", 3, 1e-6, false},
      {"a factor of 30 (1.5 decades)", 30, kNaN, true},
      {"five decades", 1e5, kNaN, true},
  };
  for (const auto& c : cases) {
    DoseDistribution d;
    d.title = "Total chronic dose (CADD)";
    d.unit = "mg/kg/day";
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      for (int i = 0; i <= 1000; ++i) d.samples[g].push_back(std::pow(c.spread, i / 1000.0));
      if (!std::isnan(c.outlier)) d.samples[g][0] = c.outlier;
      d.deterministic[g] = std::sqrt(c.spread);
    }
    const std::string svg = cdf_chart(d, "cdf-0");
    const std::size_t at = svg.find("data-x=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string scale = svg.substr(at, svg.find('"', at + 8) - at);
    EXPECT_EQ(scale.ends_with("log"), c.log) << c.what << ": " << scale;
    EXPECT_EQ(svg.find("Logarithmic axis") != std::string::npos, c.log) << c.what;
  }
}

// The summary's table: P5, P50 and P95 of each age group (type 7), the
// deterministic value and its percentile rank, with the dose's unit.
TEST(ReportProbabilistic, SummaryGivesPercentilesAndTheDeterministicRank) {
  DoseDistribution d;
  d.title = "Total acute dose rate (ADR)";
  d.unit = "mg/kg/day";
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    for (int i = 1; i <= 100; ++i) d.samples[g].push_back(i * (g + 1.0));
    d.deterministic[g] = 90 * (g + 1.0);
  }
  ProbabilisticReport p;
  p.doses = {d};
  const std::string html = probabilistic_summary(p);
  EXPECT_NE(html.find("Total acute dose rate (ADR), mg/kg/day"), std::string::npos);
  // Adult: 1..100; Youth2: 2..200. Four significant digits, trailing zeros
  // too; the rank, a share of the iterations, as it is.
  EXPECT_NE(html.find("<td class=\"text\">Adult</td><td>5.950</td><td>50.50</td><td>95.05</td>"
                      "<td>90.00</td><td>90 %</td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td class=\"text\">Youth2</td><td>11.90</td><td>101.0</td><td>190.1</td>"
                      "<td>180.0</td><td>90 %</td>"),
            std::string::npos);
  EXPECT_EQ(probabilistic_summary(ProbabilisticReport{}), "");
}

TEST(ReportProbabilistic, SectionHoldsChartsAndRanks) {
  ProbabilisticReport p;
  p.run_text = "1000 iterations <lhs>";
  p.doses = {lognormal_doses(1000), lognormal_doses(50)};
  p.sensitivity = {{"Adult", {{"WF", 0.5}}}};
  const std::string html = probabilistic_section(p);
  EXPECT_EQ(count(html, "data-kind=\"line\""), 2u);
  EXPECT_EQ(count(html, "data-kind=\"hbars\""), 1u);
  EXPECT_NE(html.find("1000 iterations &lt;lhs&gt;"), std::string::npos);
  EXPECT_EQ(count(html, "<tr><td class=\"text\">Adult</td>"), 2u);
}

}  // namespace
}  // namespace duv

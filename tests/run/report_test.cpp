// What the report keeps of the air models' runs (the same numbers as the
// time-series files) and the page of an evaluated analysis: its charts,
// its size, and every input text escaped.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "air/DUV_NFFF_v30.hpp"
#include "report/pages.hpp"
#include "run/evaluate.hpp"
#include "report/html.hpp"
#include "core/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// The fields of every line after the header of a time-series file.
std::vector<std::vector<std::string>> rows_of(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = test::lines_of(test::read_file(file));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f;
    std::size_t a = 0;
    for (std::size_t b; (b = lines[i].find(',', a)) != std::string::npos; a = b + 1)
      f.push_back(lines[i].substr(a, b - a));
    f.push_back(lines[i].substr(a));
    rows.push_back(std::move(f));
  }
  return rows;
}

// Every cell of a text column set to `text`.
void set_every_cell(Table& t, std::string_view col, const std::string& text) {
  Column& c = t.column(col);
  c.data = TextVec(std::vector<std::string>(c.size(), text));
}

struct Evaluated {
  Analysis an;
  Evaluation ev;
  ReportCurves curves;
};

Evaluated run(const Inputs& in, std::int64_t root, double a_id, const fs::path* out) {
  Evaluated e{resolve_analysis(in, root, a_id), {}, {}};
  testing::internal::CaptureStdout();
  e.ev = evaluate(e.an, out, {}, &e.curves);
  testing::internal::GetCapturedStdout();
  return e;
}

TEST(ReportCurves, ProductCurvesAreTheNumbersOfTheFiles) {
  test::TempDir tmp;
  Inputs in = read_inputs(test::example_inputs());
  const Evaluated e = run(in, 1, 1, &tmp.path());
  const ReportCurves& c = e.curves;

  ASSERT_EQ(c.acute.x.size(), 2880u);
  ASSERT_EQ(c.acute.names, (std::vector<std::string>{"NF_Air_Phase_Conc_mg_m3",
                                                     "FF_Air_Phase_Conc_mg_m3",
                                                     "Zone2_Air_Phase_Conc_mg_m3"}));
  const auto acute =
      rows_of(tmp.path() / "Time Series Concentrations_1stDay_Acute_Analysis_ID_1.txt");
  ASSERT_EQ(acute.size(), 2880u);
  ASSERT_EQ(c.acute_emission.size(), 2880u);
  for (std::size_t k = 0; k < 2880; ++k) {
    ASSERT_EQ(number_text(c.acute.x[k]), acute[k][0]);
    ASSERT_EQ(number_text(c.acute_emission[k]), acute[k][1]) << k;
    for (std::size_t i = 0; i < 3; ++i)
      ASSERT_EQ(number_text(nfff_substitute(c.acute.y[i][k])), acute[k][2 + i]) << k;
  }
  // In use at the 9th and the 20th hour of the day, for Duration_Acute 15 min.
  const std::vector<std::pair<double, double>> windows = {{480, 495}, {1140, 1155}};
  EXPECT_EQ(c.use_windows, windows);

  // The hourly means from the start of the run; from the second day on
  // they are the rows of the hourly file.
  ASSERT_EQ(c.chronic_hourly.x.size(), 1440u);
  EXPECT_EQ(c.chronic_hourly.x.front(), 1.0);
  EXPECT_EQ(c.chronic_hourly.x.back(), 1440.0);
  const auto hourly =
      rows_of(tmp.path() / "Time Series Concentrations_Hourly Averages_Chronic_Analysis_ID_1.txt");
  ASSERT_EQ(hourly.size(), 1416u);
  for (std::size_t h = 0; h < hourly.size(); ++h) {
    ASSERT_EQ(number_text(std::int64_t(c.chronic_hourly.x[24 + h] * 60)), hourly[h][0]);
    for (std::size_t i = 0; i < 3; ++i)
      ASSERT_EQ(number_text(nfff_substitute(c.chronic_hourly.y[i][24 + h])), hourly[h][2 + i])
          << h;
  }
  EXPECT_TRUE(c.article_daily.empty());
}

TEST(ReportCurves, ArticleCurvesAreTheDailyMeans) {
  test::TempDir tmp;
  Inputs in = read_inputs(test::example_inputs());
  const Evaluated e = run(in, 2, 2, &tmp.path());
  const CurveSet& d = e.curves.article_daily;
  ASSERT_EQ(d.x.size(), 365u);
  ASSERT_EQ(d.names.size(), 13u);
  EXPECT_EQ(d.names.front(), "MeanGasPhaseConc_ug_m3");
  const auto means = rows_of(tmp.path() / "Time Series Means_Analysis_ID_2.txt");
  ASSERT_EQ(means.size(), 365u);
  for (std::size_t day = 0; day < 365; ++day)
    for (std::size_t i = 0; i < 13; ++i)
      ASSERT_EQ(number_text(d.y[i][day]), means[day][i]) << day << " " << i;
  EXPECT_TRUE(e.curves.acute.empty());
  EXPECT_TRUE(e.curves.chronic_hourly.empty());
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// The data-series count of each chart of a page, by figure id.
std::map<std::string, std::string> charts_of(const std::string& page) {
  std::map<std::string, std::string> out;
  const std::string tag = "<figure class=\"chart\" id=\"";
  for (std::size_t p = page.find(tag); p != std::string::npos; p = page.find(tag, p + 1)) {
    const std::size_t a = p + tag.size(), b = page.find('"', a);
    const std::size_t s = page.find("data-series=\"", b) + 13;
    out[page.substr(a, b - a)] = page.substr(s, page.find('"', s) - s);
  }
  return out;
}

TEST(ReportPage, ChartsOfProductAndArticleAndEveryInputTextEscaped) {
  const std::string hostile = "<script>alert('x')</script> & \"q\" -->";
  const std::string hostile_product = "<img src=x onerror=alert(1)>";
  Inputs in = read_inputs(test::example_inputs());
  set_every_cell(in.tbl_Saved_Analyses, "Analysis_Name", hostile);
  set_every_cell(in.tbl_Default_Product_Models_SVOC, "Product_Name", hostile_product);
  const ReportContext ctx{"2026-01-02 03:04 UTC", "9.9", "token"};

  const struct {
    double a_id;
    std::map<std::string, std::string> charts;
  } cases[] = {
      {1.0,
       {{"acute-conc", "3"},
        {"acute-emission", "1"},
        {"chronic-hourly", "3"},
        {"dose-acute", "3"},
        {"dose-chronic", "3"}}},
      {1.1,
       {{"acute-conc", "2"},
        {"acute-emission", "1"},
        {"chronic-hourly", "2"},
        {"dose-acute", "3"},
        {"dose-chronic", "3"}}},
      {2.0,
       {{"article-gas", "1"},
        {"article-airborne", "3"},
        {"article-settled", "3"},
        {"dose-acute", "3"},
        {"dose-chronic", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a_id);
    const Evaluated e = run(in, static_cast<std::int64_t>(c.a_id), c.a_id, nullptr);
    const std::string page = analysis_page(e.an, e.ev.results, e.curves, ctx);
    EXPECT_LT(page.size(), 2u << 20);
    EXPECT_EQ(charts_of(page), c.charts);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_GE(count(page, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot; "
                          "--&gt;"),
              2u);  // the title and the heading
    EXPECT_EQ(count(page, "&lt;img src=x onerror=alert(1)&gt;"), 2u);
    EXPECT_EQ(count(page, "<script"), 1u);
    EXPECT_EQ(count(page, "-->"), 1u);
    // Nothing is loaded from anywhere: no address but the SVG namespace's.
    EXPECT_EQ(count(page, "://"), count(page, "xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_EQ(count(page, "src=\""), 0u);

    // The summary for the index: the names as typed, the largest totals.
    const std::optional<AnalysisSummary> s = page_summary(page, "token");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->name, hostile);
    EXPECT_EQ(s->product, hostile_product);
    EXPECT_TRUE(s->done);
    double largest = -1;
    std::string group;
    for (std::size_t g = 0; g < kAgeGroupCount; ++g)
      if (e.ev.results.cover.at("Total_Chronic_ADD", g) > largest) {
        largest = e.ev.results.cover.at("Total_Chronic_ADD", g);
        group = std::string(kAgeGroups[g]);
      }
    EXPECT_EQ(s->max_chronic, largest);
    EXPECT_EQ(s->max_chronic_group, group);
  }
}

// The analysis' inputs: only those its models read, labelled and with
// units from the schema, codes in words.
TEST(ReportPage, InputsAreThoseTheModelsReadWithUnits) {
  const Inputs in = read_inputs(test::example_inputs());
  const ReportContext ctx{"2026-01-02 03:04 UTC", "9.9", "token"};
  const struct {
    double a_id;
    std::vector<std::string> shown, not_shown;
  } cases[] = {
      // Near field, emission option 1.
      {1.0,
       {"<th>Near-field volume (Vnf)</th><td>1 m\u00B3</td>",
        "<th>Near-field/far-field air exchange rate (AER_nf_ff)</th><td>402 per h</td>",
        "<th>Weight fraction (WF)</th><td>0.05</td>",
        "<th>Acute mass of product used (M_Acute)</th><td>12.5 g</td>",
        "<th>Molecular weight (MW)</th><td>150.2 g/mol</td>",
        "a room of the residence, the rest of it zone 2 (code 3)",
        "<th>Activity pattern</th><td>stays at home (SAH)</td>"},
       {"(C0_art)", "(K_Solid)"}},
      // Two zones, the user's rate: no near field.
      {1.1,
       {"<th>User-defined emission rate (Em_R)</th><td>2.5 mg/min</td>",
        "<th>Zone-1 volume (Vol_Zone1)</th><td>30 m\u00B3</td>"},
       {"(Vnf)", "(AER_nf_ff)", "(C0_art)"}},
      {2.0,
       {"<th>Initial concentration in the article (C0_art)</th>",
        "<th>Article thickness (Source_Thick)</th>"},
       {"(Vnf)", "(M_Acute)", "(Em_R)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a_id);
    const Evaluated e = run(in, static_cast<std::int64_t>(c.a_id), c.a_id, nullptr);
    const std::string page = analysis_page(e.an, e.ev.results, e.curves, ctx);
    const std::size_t at = page.find("<section id=\"analysis\">");
    ASSERT_NE(at, std::string::npos);
    const std::string section = page.substr(at, page.find("</section>", at) - at);
    for (const std::string& s : c.shown) EXPECT_NE(section.find(s), std::string::npos) << s;
    for (const std::string& s : c.not_shown) EXPECT_EQ(section.find(s), std::string::npos) << s;
  }
}

// A fact that the analysis' cells do not give (no activity pattern chosen,
// a flag that is neither True nor False, no emission option) is a blank in
// its table, and the page is written all the same.
TEST(ReportPage, FactsTheCellsDoNotGiveAreBlanks) {
  const Inputs in = read_inputs(test::example_inputs());
  const ReportContext ctx{"2026-01-02 03:04 UTC", "9.9", "token"};
  const struct {
    bool product_table;
    std::string col, text, fact, shown;
  } cases[] = {
      {false, "chk_Full_Time", "True", "Activity pattern", "works full time (Full_Time)"},
      {false, "chk_SAH", "False", "Activity pattern", "\u2014"},  // none chosen
      {false, "chk_Part_Time", "maybe", "Activity pattern", "\u2014"},
      {false, "chk_SAH", "", "Activity pattern", "\u2014"},
      {true, "DUV02", "True", "Emission option",
       "2: applied at a constant rate, fast and slow first-order fractions"},
      {true, "DUV01", "False", "Emission option", "\u2014"},  // no option
      {true, "DUV01", "maybe", "Emission option", "\u2014"},
      {false, "opt_EM_R", "two", "Emission option", "\u2014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col + " " + c.text);
    Evaluated e = run(in, 1, 1, nullptr);
    set_every_cell(c.product_table ? e.an.product : e.an.saved, c.col, c.text);
    const std::string page = analysis_page(e.an, e.ev.results, e.curves, ctx);
    const std::string head = "<tr><th>" + c.fact + "</th><td>";
    const std::size_t at = page.find(head);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.substr(at + head.size(), page.find("</td>", at) - at - head.size()), c.shown);
  }
}

// Every cell of a column set to the number `v`.
void set_every_number(Table& t, std::string_view col, double v) {
  Column& c = t.column(col);
  c.data = std::vector<double>(c.size(), v);
}

// The numbers of an attribute of the first element after `from`.
std::vector<double> numbers_of(const std::string& text, std::size_t from, const std::string& attr) {
  const std::string key = attr + "=\"";
  const std::size_t a = text.find(key, from) + key.size();
  std::vector<double> out;
  std::istringstream in(text.substr(a, text.find('"', a) - a));
  for (std::string w; in >> w;) out.push_back(std::strtod(w.c_str(), nullptr));
  return out;
}

std::string without(std::string text, const std::string& part) {
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p))
    text.erase(p, part.size());
  return text;
}

// The page opens with the summary: totals with their unit and dominant
// route, and this analysis' ratios against the reference values of the
// assessments it belongs to, linking the assessment's page; the model
// outputs carry the units of the one table.
TEST(ReportPage, OpensWithTheSummaryAndShowsUnitsFromTheTable) {
  const Inputs in = read_inputs(test::example_inputs());
  ReportContext ctx{"2026-01-02 03:04 UTC", "9.9", "token"};
  AssessmentDefinition both;
  both.id = 7;
  both.name = "<both>";
  both.members = {1, 2};
  both.references = {
      {RefRoute::Total, RefDuration::Acute, std::nullopt, RefKind::RfD, 0.05, 1, "<src>", 2},
      {RefRoute::Total, RefDuration::Chronic, std::nullopt, RefKind::POD, 10, 100, "", 3},
      {RefRoute::Total, RefDuration::Lifetime, std::nullopt, RefKind::CSF, 1e-3, 1e-6, "", 4}};
  AssessmentDefinition faulty = both;
  faulty.id = 8;
  faulty.faults = {"tbl_Reference_Values line 5: bad"};
  ctx.assessments = {both, faulty};

  const Evaluated e = run(in, 1, 1, nullptr);
  const std::string page = analysis_page(e.an, e.ev.results, e.curves, ctx);
  const std::size_t first = page.find("<section id=\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(page.substr(first, 38), "<section id=\"summary\"><h2>Summary</h2>");
  EXPECT_LT(page.find("id=\"summary\""), page.find("id=\"analysis\""));
  EXPECT_NE(page.find("<th>Total acute dose rate (ADR), mg/kg/day</th>"), std::string::npos);

  // Ratios of this analysis alone: HQ = dose / RfD, of concern above 1.
  const ResultTable& cover = e.ev.results.cover;
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const double hq = cover.at("Total_Acute_ADR", g) / 0.05;
    const std::string cell = std::string(hq > 1 ? "class=\"concern\" title=\"of concern\">"
                                                : "class=\"clear\" title=\"not of concern\">") +
                             readable_beside(hq, 1.0, 4) + (hq > 1 ? " \u25B2" : "") + "</td>";
    EXPECT_NE(page.find(cell), std::string::npos) << kAgeGroups[g] << " " << cell;
  }
  EXPECT_NE(page.find("Assessment 7: &lt;both&gt; \u2014 this analysis alone"), std::string::npos);
  EXPECT_NE(page.find("href=\"DUV_Report_Assessment_ID_7.html\""), std::string::npos);
  EXPECT_NE(page.find("(&lt;src&gt;)"), std::string::npos);
  EXPECT_EQ(page.find("Assessment 8"), std::string::npos) << "an assessment with bad rows";
  // The lifetime risk on the assessment's basis: every age group's chronic
  // dose weighted by its years, whatever the user flags.
  std::array<double, kAgeGroupCount> chronic{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) chronic[g] = cover.at("Total_Chronic_ADD", g);
  EXPECT_NE(page.find("Lifetime (the seven age groups&#39; years-weighted CADD): " +
                      readable_beside(years_weighted_lifetime(chronic) * 1e-3, 1e-6, 4)),
            std::string::npos);

  const std::string flat = without(page, "<wbr>");
  EXPECT_EQ(flat.find("unless named"), std::string::npos);
  for (const auto& [output, unit] : std::map<std::string, std::string>{
           {"P_INH_2_Peak_Conc", "mg/m\u00B3"},
           {"P_INH_2_Peak_Dose", "mg/day"},
           {"P_INH_2_Chronic_ADC_Zone1", "mg/m\u00B3"},
           {"P_INH_2_Chronic_Dose", "mg/day"},
           {"P_INH_2_ADR", "mg/kg/day"}})
    EXPECT_NE(flat.find("<td class=\"text\">" + output + " <span class=\"unit\">(" + unit +
                        ")</span></td>"),
              std::string::npos)
        << output;

  // Analysis 1.1 is no member: no ratios.
  const Evaluated v = run(in, 1, 1.1, nullptr);
  EXPECT_EQ(analysis_page(v.an, v.ev.results, v.curves, ctx).find("this analysis alone"),
            std::string::npos);
}

// The acute charts shade the emission event, from the start of hour
// Start_Time (numbered from 1) for Duration_Acute minutes, apart from the
// user's in-use windows, which are strips of their own.
TEST(ReportPage, AcuteChartsShadeTheEmissionEvent) {
  const struct {
    double start, minutes;
    const char* clock;
  } cases[] = {{9, 15, "starts at 08:00"}, {14, 60, "starts at 13:00"}, {1, 30, "starts at 00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Inputs in = read_inputs(test::example_inputs());
    set_every_number(in.tbl_Saved_Analyses, "Start_Time", c.start);
    set_every_number(in.tbl_Saved_Analyses, "Duration_Acute", c.minutes);
    const Evaluated e = run(in, 1, 1, nullptr);
    const std::string page = analysis_page(e.an, e.ev.results, e.curves, {"d", "v", "t"});
    for (const char* chart : {"acute-conc", "acute-emission"}) {
      const std::size_t at = page.find("id=\"" + std::string(chart) + "\"");
      ASSERT_NE(at, std::string::npos) << chart;
      const std::size_t end = page.find("</figure>", at);
      const std::string fig = page.substr(at, end - at);
      EXPECT_EQ(count(fig, "class=\"band\""), 1u) << chart;
      const std::vector<double> plot = numbers_of(fig, 0, "data-plot");
      const std::vector<double> x = numbers_of(fig, 0, "data-x");
      ASSERT_EQ(plot.size(), 4u);
      ASSERT_GE(x.size(), 2u);
      auto px = [&](double h) { return plot[0] + (h - x[0]) / (x[1] - x[0]) * (plot[2] - plot[0]); };
      const std::size_t band = fig.find("class=\"band\"");
      EXPECT_NEAR(numbers_of(fig, band, "x")[0], px(c.start - 1), 0.05) << chart;
      EXPECT_NEAR(numbers_of(fig, band, "width")[0], px(c.start - 1 + c.minutes / 60) -
                                                         px(c.start - 1), 0.1) << chart;
      EXPECT_GE(count(fig, "class=\"strip\""), 1u) << chart;
      EXPECT_NE(fig.find(">emission event</text>"), std::string::npos) << chart;
    }
    EXPECT_NE(page.find("hours are numbered from 1, so hour " + readable_number(c.start, 6) +
                        " " + c.clock),
              std::string::npos);
  }
}

TEST(ReportPage, WithoutAirCurvesSaysTheModelDidNotRun) {
  Inputs in = read_inputs(test::example_inputs());
  const Evaluated e = run(in, 1, 1, nullptr);
  const std::string page = analysis_page(e.an, e.ev.results, ReportCurves{}, {"d", "v", "t"});
  EXPECT_NE(page.find("the zone model did not run"), std::string::npos);
  const std::map<std::string, std::string> charts = {{"dose-acute", "3"}, {"dose-chronic", "3"}};
  EXPECT_EQ(charts_of(page), charts);
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

// The folded explanation of a page: the receptor inputs of every age group
// with their units, the adult's steps down to the cover's doses, every text
// escaped.
TEST(ReportPage, HowThisDoseWasComputedFoldedWithTheReceptorInputs) {
  const Inputs in = read_inputs(test::example_inputs());
  const ReportContext ctx{"2026-01-02 03:04 UTC", "9.9", "token"};
  Analysis an = resolve_analysis(in, 1, 1.0);
  ReportCurves curves;
  testing::internal::CaptureStdout();
  const Evaluation ev = evaluate(an, nullptr, {}, &curves, true);
  testing::internal::GetCapturedStdout();
  PageExplanation x{explain(an, ev.traces, ev.results, std::size_t{0}),
                    explain(an, ev.traces, ev.results, std::nullopt)};
  x.steps.models.front().parts.front().steps.front().formula = "<script>x</script> & y";

  const std::string page = analysis_page(an, ev.results, curves, ctx, nullptr, &x);
  const std::size_t at = page.find("<section id=\"explain\"><details><summary>");
  ASSERT_NE(at, std::string::npos);
  const std::string section = page.substr(at, page.find("</section>", at) - at);
  EXPECT_NE(section.find("How this dose was computed"), std::string::npos);
  EXPECT_EQ(section.find("<script>"), std::string::npos);
  EXPECT_NE(section.find("&lt;script&gt;x&lt;/script&gt; &amp; y"), std::string::npos);
  // Every age group's body weight and breathing rate, each with its unit.
  std::string head;
  for (std::string_view g : kAgeGroups) head += "<th>" + std::string(g) + "</th>";
  EXPECT_NE(section.find(head), std::string::npos);
  for (const char* row : {"BW <span class=\"unit\">(kg)</span>",
                          "Inhal_After <span class=\"unit\">(m\u00B3/h)</span>",
                          "SABW_body <span class=\"unit\">(m\u00B2/kg)</span>"})
    EXPECT_NE(section.find(row), std::string::npos) << row;
  EXPECT_NE(section.find("<td>80.0</td><td>57.0</td>"), std::string::npos);
  // The adult's doses as the cover holds them, to every digit.
  for (const char* col : {"Inhalation_ADR", "Ingestion_CADD", "Total_Acute_ADR"})
    EXPECT_NE(section.find("= " + number_text(ev.results.cover.at(col, 0)) + " mg/kg/day"),
              std::string::npos)
        << col;
  EXPECT_EQ(section.find("Youth2\n"), std::string::npos);  // the steps are the adult's only
}

}  // namespace
}  // namespace duv

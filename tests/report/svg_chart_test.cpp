// The chart writer: tick choice over the ranges the report meets, thinning
// that keeps every bucket's extremes, and charts whose coordinates are all
// finite numbers inside the picture whatever the data.
#include "report/svg_chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "report/html.hpp"

namespace duv::svg {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TickCase {
  const char* what;
  std::vector<double> values;
  Scale scale;
  bool from_zero;
  bool log;                         // the axis chosen
  std::vector<std::string> labels;  // the expected tick labels (empty: not checked)
};

TEST(SvgAxis, TicksOverRanges) {
  const TickCase cases[] = {
      {"0 to 1", {0.0, 0.37, 1.0}, Scale::Auto, true, false,
       {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"1e-9 to 1e-3 on a log axis", {1e-9, 3e-6, 1e-3}, Scale::Log, false, true,
       {"10\u207B\u2079", "10\u207B\u2078", "10\u207B\u2077", "10\u207B\u2076", "10\u207B\u2075",
        "10\u207B\u2074", "0.001"}},
      {"six decades chosen as log", {2e-7, 0.5}, Scale::Auto, true, true,
       {"10\u207B\u2077", "10\u207B\u2076", "10\u207B\u2075", "10\u207B\u2074", "0.001", "0.01",
        "0.1", "1"}},
      {"within one decade, 2 and 5 too", {3e-5, 8e-5}, Scale::Log, false, true,
       {"10\u207B\u2075", "2\u00D710\u207B\u2075", "5\u00D710\u207B\u2075", "10\u207B\u2074"}},
      {"constant from zero", {5.0, 5.0, 5.0}, Scale::Auto, true, false,
       {"0", "1", "2", "3", "4", "5"}},
      {"constant, not from zero", {5.0, 5.0}, Scale::Linear, false, false, {}},
      {"constant zero", {0.0, 0.0}, Scale::Auto, true, false, {}},
      {"all not a number", {kNaN, kNaN, kInf}, Scale::Auto, true, false, {}},
      {"a single point", {7.0}, Scale::Auto, true, false, {"0", "2", "4", "6", "8"}},
      {"small doses", {0.0, 1.1e-3}, Scale::Linear, true, false,
       {"0", "0.00025", "0.00050", "0.00075", "0.00100", "0.00125"}},
      {"tiny steps in power form", {0.0, 1.1e-7}, Scale::Linear, true, false,
       {"0", "2.5\u00D710\u207B\u2078", "5.0\u00D710\u207B\u2078", "7.5\u00D710\u207B\u2078",
        "1.00\u00D710\u207B\u2077", "1.25\u00D710\u207B\u2077"}},
      {"negative and positive", {-0.3, 0.7}, Scale::Auto, false, false,
       {"-0.4", "-0.2", "0", "0.2", "0.4", "0.6", "0.8"}},
      {"zeros beside decades: log", {0.0, 1e-5, 1.0}, Scale::Auto, true, true, {}},
      {"negatives keep a log axis out", {-1e-9, 1e-9, 1.0}, Scale::Auto, true, false, {}},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.what);
    Extent e;
    e.add(c.values);
    const Axis a = axis_for(e, c.scale, c.from_zero);
    EXPECT_EQ(a.log, c.log);
    if (!c.labels.empty()) {
      EXPECT_EQ(a.labels, c.labels);
    }
    // Whatever the case: a proper domain holding every finite value, at
    // least two ticks inside it in increasing order, labels all different.
    ASSERT_TRUE(std::isfinite(a.lo) && std::isfinite(a.hi));
    EXPECT_LT(a.lo, a.hi);
    if (a.log) {
      EXPECT_GT(a.lo, 0);
    }
    ASSERT_GE(a.ticks.size(), 2u);
    ASSERT_EQ(a.ticks.size(), a.labels.size());
    EXPECT_TRUE(std::is_sorted(a.ticks.begin(), a.ticks.end()));
    EXPECT_GE(a.ticks.front(), a.lo);
    EXPECT_LE(a.ticks.back(), a.hi);
    EXPECT_EQ(std::set<std::string>(a.labels.begin(), a.labels.end()).size(), a.labels.size());
    for (double v : c.values) {
      if (!std::isfinite(v) || (a.log && v <= 0)) continue;
      EXPECT_GE(v, a.lo);
      EXPECT_LE(v, a.hi);
    }
  }
}

TEST(SvgAxis, LogAxisShowsAtMostSixDecadesBelowThePeak) {
  Extent e;
  e.add(std::vector<double>{1e-9, 1e-3, 2.0});
  const Axis a = axis_for(e, Scale::Auto, true);
  ASSERT_TRUE(a.log);
  EXPECT_EQ(a.lo, 1e-6);
  EXPECT_EQ(a.hi, 10.0);
  EXPECT_EQ(a.fraction(1e-9), 0.0);  // below the axis: at its lower end
  EXPECT_EQ(a.fraction(0.0), 0.0);
  EXPECT_DOUBLE_EQ(a.fraction(1e-3), 3.0 / 7.0);
  EXPECT_TRUE(std::isnan(a.fraction(kNaN)));
}

TEST(SvgAxis, FixedDomainKeepsItsEndsWithTicksInside) {
  const Axis a = linear_axis_step(0, 365, 30);
  EXPECT_EQ(a.lo, 0);
  EXPECT_EQ(a.hi, 365);
  EXPECT_EQ(a.ticks.size(), 13u);  // 0 .. 360
  EXPECT_EQ(a.labels.back(), "360");
}

// The indices of every bucket's smallest and largest finite value, as the
// thinning documents its buckets.
std::set<std::size_t> bucket_extremes(const std::vector<double>& y, std::size_t max_points) {
  const std::size_t n = y.size(), buckets = max_points / 2;
  std::set<std::size_t> keep;
  for (std::size_t b = 0; b < buckets; ++b) {
    std::size_t lo = n, hi = n;
    for (std::size_t i = b * n / buckets; i < (b + 1) * n / buckets; ++i) {
      if (!std::isfinite(y[i])) continue;
      if (lo == n || y[i] < y[lo]) lo = i;
      if (hi == n || y[i] > y[hi]) hi = i;
    }
    if (lo < n) keep.insert(lo);
    if (hi < n) keep.insert(hi);
  }
  return keep;
}

TEST(SvgThin, KeepsTheSmallestAndLargestOfEveryBucket) {
  // A chronic-length series: noise, lone one-step spikes up and down, and a
  // stretch of not-a-number.
  const std::size_t n = 172800, max_points = 3000;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 0.5 * static_cast<double>(i);
    y[i] = std::exp(-static_cast<double>(i) / 20000.0) + 0.01 * noise(rng);
  }
  for (std::size_t i : {7u, 40001u, 99999u, 172799u}) y[i] = 50.0;
  for (std::size_t i : {12345u, 150000u}) y[i] = -3.0;
  for (std::size_t i = 60000; i < 60500; ++i) y[i] = kNaN;

  const Points p = thin(x, y, max_points);
  EXPECT_LE(p.x.size(), max_points + 10);  // a gap marker may add a point per gap bucket
  EXPECT_TRUE(std::is_sorted(p.x.begin(), p.x.end()));
  std::set<double> kept_x;
  for (std::size_t k = 0; k < p.x.size(); ++k)
    if (std::isfinite(p.y[k])) kept_x.insert(p.x[k]);
  for (std::size_t i : bucket_extremes(y, max_points)) {
    ASSERT_TRUE(kept_x.count(x[i])) << "index " << i;
    const std::size_t k = static_cast<std::size_t>(
        std::find(p.x.begin(), p.x.end(), x[i]) - p.x.begin());
    EXPECT_EQ(p.y[k], y[i]);
  }
  EXPECT_EQ(std::count(p.y.begin(), p.y.end(), 50.0), 4);
  EXPECT_EQ(std::count(p.y.begin(), p.y.end(), -3.0), 2);
  // The not-a-number stretch stays a gap.
  std::size_t gaps = 0;
  for (std::size_t k = 0; k < p.y.size(); ++k)
    if (std::isnan(p.y[k])) {
      ++gaps;
      EXPECT_GE(p.x[k], 30000.0);
      EXPECT_LT(p.x[k], 30250.0);
    }
  EXPECT_GE(gaps, 1u);
}

TEST(SvgThin, ShortSeriesAreKeptWhole) {
  const std::vector<double> x = {1, 2, 3}, y = {kNaN, 2, 1};
  const Points p = thin(x, y, 3000);
  EXPECT_EQ(p.x, x);
  EXPECT_TRUE(std::isnan(p.y[0]));
  EXPECT_EQ(p.y[2], 1);
}

// The values of every attribute `name`="..." in a text.
std::vector<std::string> attribute_values(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  const std::string key = " " + name + "=\"";
  for (std::size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
    const std::size_t a = p + key.size();
    out.push_back(text.substr(a, text.find('"', a) - a));
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// Every number in the coordinates and path data of a chart.
std::vector<double> coordinates(const std::string& svg) {
  std::vector<double> out;
  for (const char* name : {"x", "y", "x1", "x2", "y1", "y2", "cx", "cy", "r", "width", "height"})
    for (const std::string& v : attribute_values(svg, name)) {
      char* end = nullptr;
      out.push_back(std::strtod(v.c_str(), &end));
      EXPECT_EQ(*end, '\0') << "not a number: " << name << "='" << v << "'";
    }
  for (const std::string& d : attribute_values(svg, "d")) {
    const char* p = d.c_str();
    while (*p) {
      if (*p == ' ') {
        ++p;
      } else if (std::isalpha(static_cast<unsigned char>(*p))) {
        EXPECT_TRUE(*p == 'M' || *p == 'H' || *p == 'V' || *p == 'h') << "path command " << *p;
        ++p;
      } else {
        char* end = nullptr;
        out.push_back(std::strtod(p, &end));
        if (end == p) {
          ADD_FAILURE() << "path data '" << d << "'";
          break;
        }
        p = end;
      }
    }
  }
  return out;
}

TEST(SvgChart, CoordinatesAreFiniteWhateverTheData) {
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* what;
    std::vector<double> x, y;
    Scale y_scale;
    bool steps;
  } cases[] = {
      {"all not a number", {0, 1, 2}, {kNaN, kNaN, kNaN}, Scale::Auto, false},
      {"a single point", {3}, {7}, Scale::Auto, false},
      {"constant", {0, 1, 2, 3}, {2, 2, 2, 2}, Scale::Auto, false},
      {"the largest doubles", {0, 1, 2, 3}, {-big, big, kInf, -kInf}, Scale::Auto, false},
      {"denormals on a log axis", {0, 1, 2}, {tiny, 1e-300, 1.0}, Scale::Log, false},
      {"zeros on a log axis", {0, 1, 2}, {0, 0, 0}, Scale::Log, true},
      {"x not a number", {kNaN, 1, kInf}, {1, 2, 3}, Scale::Linear, true},
      {"huge x", {-big, big}, {1, 2}, Scale::Linear, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineChart ch;
    // Moved in whole: GCC 12 warns falsely (-Wrestrict) of a literal copied in place.
    ch.id = std::string("c");
    ch.title = std::string("t");
    ch.x_label = std::string("x");
    ch.y_label = std::string("y");
    ch.y_scale = c.y_scale;
    ch.steps = c.steps;
    ch.series.push_back({"s", c.x, c.y});
    ch.series.push_back({"empty", {}, {}});
    ch.bands.push_back({0.5, 1.5});
    ch.marks.push_back({c.x[0], c.y[0], 0});
    const std::string svg = line_chart(ch);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    const std::vector<double> xs = coordinates(svg);
    EXPECT_GT(xs.size(), 20u);
    for (double v : xs) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(v, -1.0);
      EXPECT_LE(v, ch.width + 1.0);
    }
  }
}

TEST(SvgChart, MarkupNamesSeriesAxesAndLegend) {
  LineChart ch;
  ch.id = "acute";
  ch.title = "Concentrations <mg/m3> & \"more\"";
  ch.x_label = "Time (h)";
  ch.y_label = "Concentration (mg/m\u00B3)";
  const std::vector<double> x = {0, 1, 2, 3}, y = {0, 1, kNaN, 3};
  ch.series = {{"Near field", x, y}, {"Far <field>", x, y}, {"Zone 2", x, y}};
  const std::string svg = line_chart(ch);
  EXPECT_NE(svg.find("data-series=\"3\""), std::string::npos);
  std::size_t paths = 0;
  for (std::size_t p = svg.find("class=\"series\""); p != std::string::npos;
       p = svg.find("class=\"series\"", p + 1))
    ++paths;
  EXPECT_EQ(paths, 3u);
  EXPECT_NE(svg.find(">Time (h)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Far &lt;field&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find("Concentrations &lt;mg/m3&gt; &amp; &quot;more&quot;"), std::string::npos);
  EXPECT_EQ(svg.find("<mg/m3>"), std::string::npos);
  // The gap splits each line in two: a second move.
  EXPECT_NE(svg.find(" M"), std::string::npos);

  BarChart bars;
  bars.id = "doses";
  bars.categories = {"Adult", "Child"};
  bars.series_names = {"Inhalation", "Dermal", "Ingestion"};
  bars.values = {{1, 2}, {kNaN, 0.5}, {-1, 0}};
  const std::string b = stacked_bar_chart(bars);
  EXPECT_NE(b.find("data-series=\"3\""), std::string::npos);
  EXPECT_NE(b.find("Child, Dermal: 0.5"), std::string::npos);
  for (double v : coordinates(b)) EXPECT_TRUE(std::isfinite(v));
}

// Bands shade the plot's height, strips mark its top edge, each with a
// legend entry of its own; the note on logarithmic axes is added only
// where an axis came out logarithmic.
TEST(SvgChart, BandsStripsAndTheLogNote) {
  const struct {
    const char* what;
    std::vector<double> y;
    bool log;
  } cases[] = {{"linear values", {1, 2, 3, 4}, false}, {"five decades", {1e-4, 1e-2, 1, 10}, true}};
  for (const auto& c : cases) {
    LineChart ch;
    ch.id = "day";
    ch.x_lo = 0;
    ch.x_hi = 24;
    ch.series = {{"Air", {0, 8, 16, 24}, c.y}};
    ch.bands = {{8, 8.25}};
    ch.band_label = "emission event";
    ch.strips = {{8, 8.25}, {19, 19.25}};
    ch.strip_label = "user in the use zone";
    ch.note = "Shaded: the event.";
    ch.log_note = "A logarithmic axis.";
    const std::string svg = line_chart(ch);
    EXPECT_EQ(count_of(svg, "class=\"band\""), 1u) << c.what;
    EXPECT_EQ(count_of(svg, "class=\"strip\""), 2u) << c.what;
    EXPECT_NE(svg.find(">emission event</text>"), std::string::npos) << c.what;
    EXPECT_NE(svg.find(">user in the use zone</text>"), std::string::npos) << c.what;
    EXPECT_NE(svg.find("Shaded: the event."), std::string::npos) << c.what;
    EXPECT_EQ(svg.find("A logarithmic axis.") != std::string::npos, c.log) << c.what;
  }
}

// The area between two series is one outline: along the first series'
// points, back along the second's, gaps left out; with its legend entry.
// Indices beyond the series draw nothing.
TEST(SvgChart, AreaBetweenTwoSeries) {
  LineChart ch;
  ch.id = "band";
  ch.series = {{"median", {2, 3, 4}, {0, 0.5, 1}},
               {"low", {1, 2, 3}, {0, 0.5, 1}},
               {"high", {3, std::nan(""), 6}, {0, 0.5, 1}}};
  ch.fill_between = std::pair<std::size_t, std::size_t>{1, 2};
  ch.fill_label = "90 % band";
  std::string svg = line_chart(ch);
  ASSERT_EQ(count_of(svg, "<polygon class=\"fill\""), 1u);
  const std::size_t at = svg.find("points=\"", svg.find("<polygon")) + 8;
  const std::string points = svg.substr(at, svg.find('"', at) - at);
  EXPECT_EQ(count_of(points, ","), 5u) << points;  // three low points, two high ones
  EXPECT_NE(svg.find(">90 % band</text>"), std::string::npos);
  // The outline starts at low's first point and ends at high's first.
  const std::size_t first_x = std::stoul(points.substr(0, points.find('.')));
  const std::size_t last_x = std::stoul(points.substr(points.rfind(' ') + 1));
  EXPECT_LT(first_x, last_x);
  ch.fill_between = std::pair<std::size_t, std::size_t>{1, 3};
  svg = line_chart(ch);
  EXPECT_EQ(count_of(svg, "<polygon"), 0u);
  EXPECT_EQ(svg.find(">90 % band</text>"), std::string::npos);
}

// The tornado's noise band spans -noise to +noise on the axis, and marked
// bars are told apart, both with a legend entry.
TEST(SvgChart, SignedBarsMarkedAndNoiseBand) {
  SignedBarChart ch;
  ch.id = "t";
  ch.labels = {"M_Acute", "M_Chronic", "WF"};
  ch.values = {0.9, 0.7, -0.05};
  ch.marked = {false, true, false};
  ch.marked_label = "correlated";
  ch.noise = 0.25;
  ch.noise_label = "noise";
  const std::string svg = signed_bar_chart(ch);
  EXPECT_EQ(count_of(svg, "class=\"bar\""), 2u);
  EXPECT_EQ(count_of(svg, "class=\"bar marked\""), 1u);
  EXPECT_NE(svg.find("M_Chronic: 0.7 (correlated)"), std::string::npos);
  EXPECT_NE(svg.find(">correlated</text>"), std::string::npos);
  EXPECT_NE(svg.find(">noise</text>"), std::string::npos);
  // The band's ends: where -0.25 and +0.25 fall between the axis ends.
  const std::size_t at = svg.find("class=\"noise\"");
  ASSERT_NE(at, std::string::npos);
  auto number_after = [&](const std::string& key) {
    const std::size_t p = svg.find(key, at) + key.size();
    return std::stod(svg.substr(p, svg.find('"', p) - p));
  };
  const double x = number_after("x=\""), w = number_after("width=\"");
  const std::size_t zero = svg.find("class=\"zero\" x1=\"");
  const double x0 = std::stod(svg.substr(zero + 17));
  EXPECT_NEAR(x + w / 2, x0, 0.1);  // centred on 0
  ch.noise = 0;
  EXPECT_EQ(signed_bar_chart(ch).find("class=\"noise\""), std::string::npos);
}

// Ratios against a target: a bar per category coloured by its verdict, the
// target a line at its height; an infinite ratio (a margin of no dose) is
// drawn to the top, one that is not a number not at all.
TEST(SvgChart, TargetBarsAreColouredByVerdictBesideTheTarget) {
  TargetBarChart ch;
  ch.id = "hq";
  ch.title = "HQ";
  ch.y_label = "HQ";
  ch.categories = {"Adult", "Child", "Infant", "Lifetime"};
  ch.values = {0.5, 2, kInf, kNaN};
  ch.verdicts = {0, 1, 1, -1};
  ch.target = 1;
  ch.target_label = "target 1";
  const std::string svg = target_bar_chart(ch);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = svg.find(what); p != std::string::npos; p = svg.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("class=\"bar\""), 3u);
  EXPECT_EQ(count("data-verdict=\"concern\""), 2u);
  EXPECT_EQ(count("data-verdict=\"clear\""), 1u);
  EXPECT_NE(svg.find("Child: 2.000 (of concern)"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  for (double v : coordinates(svg)) EXPECT_TRUE(std::isfinite(v));
  // The line lies below the top of the bar of 2 and above that of 0.5.
  const auto y_of = [&](const std::string& after) {
    const std::size_t at = svg.find(after);
    const std::size_t y = svg.rfind(" y=\"", at);
    return std::strtod(svg.c_str() + y + 4, nullptr);
  };
  const std::size_t line = svg.find("class=\"target\"");
  ASSERT_NE(line, std::string::npos);
  const double target_y = std::strtod(svg.c_str() + svg.find("y1=\"", line) + 4, nullptr);
  EXPECT_LT(y_of("Child: 2"), target_y);
  EXPECT_GT(y_of("Adult: 0.5"), target_y);
}

// Paired bars: each label's two values side by side in two colours, each
// kind named in the legend and in the bars' titles.
TEST(SvgChart, PairedBarsShowBothValuesOfEachLabel) {
  SignedBarChart c;
  c.id = "p";
  c.title = "Sobol";
  c.labels = {"WF", "BW"};
  c.values = {0.8, 0.3};
  c.second = {0.7, kNaN};
  c.first_label = "ST";
  c.second_label = "S1";
  c.lo = 0;
  const std::string svg = signed_bar_chart(c);
  std::size_t bars = 0;
  for (std::size_t p = svg.find("class=\"bar\""); p != std::string::npos; p = svg.find("class=\"bar\"", p + 1)) ++bars;
  EXPECT_EQ(bars, 3u);  // a value that is not a number is not drawn
  for (const char* part : {"WF, ST: 0.8", "WF, S1: 0.7", "BW, ST: 0.3", ">ST</text>", ">S1</text>"})
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  for (double v : coordinates(svg)) EXPECT_TRUE(std::isfinite(v));
}

TEST(Html, EscapesEverythingFromOutside) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"Tom & \"Jerry\"", "Tom &amp; &quot;Jerry&quot;"},
      {"&amp;", "&amp;amp;"},
      {std::string("a\0b\x1b" "c\td", 7), "a\uFFFDb\uFFFDc\td"},
      {"\u00B5g/m\u00B3", "\u00B5g/m\u00B3"},
      // What is not UTF-8 text, and what no page may hold, as U+FFFD.
      {"caf\xE9 <b>", "caf\uFFFD &lt;b&gt;"},
      {"a\xEF\xBF\xBE" "b", "a\uFFFDb"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out);
  EXPECT_EQ(valid_page("<p>caf\xC3\xA9</p>"), "<p>caf\xC3\xA9</p>");
  EXPECT_EQ(valid_page("<p>caf\xE9</p>"), "<p>caf\uFFFD</p>");
}

// Beside a target, a ratio gets the digits that tell its side; an input
// shows as given.
TEST(Html, NumbersBesideATargetAndAsGiven) {
  const struct {
    double v, target;
    const char* text;
  } beside[] = {
      {1.0037e-4, 1e-4, "1.004e-04"},  {0.99996e-4, 1e-4, "9.9996e-05"},
      {1.00001e-4, 1e-4, "1.00001e-04"}, {1e-4, 1e-4, "1.000e-04"},
      {99.996, 100, "99.996"},          {0.10221374, 1, "0.1022"},
      {2.5, 1, "2.500"},                {kNaN, 1, "NaN"},
  };
  for (const auto& c : beside) EXPECT_EQ(readable_beside(c.v, c.target), c.text) << c.v;
  // Computed values show all their digits, trailing zeros too.
  const struct {
    double v;
    const char* text;
  } computed[] = {{0.19699621635895245, "0.1970"}, {7.7097e-4, "7.710e-04"}, {885.16, "885.2"},
                  {12, "12.00"},                   {9.99996, "10.00"},       {0, "0"},
                  {2.5e7, "2.500e+07"}};
  for (const auto& c : computed) EXPECT_EQ(significant_number(c.v), c.text) << c.v;
  const struct {
    double v;
    const char* text;
  } given[] = {{1e-6, "1e-06"}, {0.3, "0.3"}, {100, "100"}, {1.00001e-4, "1.00001e-04"},
               {0.058890935305238055, "0.058890935305238055"}, {0, "0"}};
  for (const auto& c : given) EXPECT_EQ(readable_exact(c.v), c.text) << c.v;
}

TEST(Html, ReadableNumbers) {
  const struct {
    double v;
    int digits;
    const char* text;
  } cases[] = {
      {0.0, 4, "0"},           {0.011923578870184265, 4, "0.01192"}, {1234.5678, 4, "1235"},
      {2500.0, 6, "2500"},     {1.5e-05, 4, "1.5e-05"},              {0.001, 4, "0.001"},
      {999999.0, 4, "1e+06"},  {-0.25, 4, "-0.25"},                  {kNaN, 4, "NaN"},
      {3.2e7, 4, "3.2e+07"},   {0.00099996, 4, "0.001"},
  };
  for (const auto& c : cases) EXPECT_EQ(readable_number(c.v, c.digits), c.text) << c.v;
}

}  // namespace
}  // namespace duv::svg

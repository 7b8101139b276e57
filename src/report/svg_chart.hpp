// Charts as inline SVG for pages people read on screen and on paper: axes
// with readable ticks and units (linear or logarithmic), legends, gaps
// where a value is not a number, shaded intervals, marked points; long
// series thinned to what a screen can show, keeping the smallest and the
// largest value of every bucket, so no peak is lost. No script is needed
// to see a chart; each line chart carries its scales as data attributes
// for an optional read-out under the pointer.
//
// Markup, for whoever checks a page: every chart is a
// <figure class="chart" id=.. data-kind="line|bars|hbars" data-series=N>
// holding a <figcaption> and one <svg>; each series is one
// <path class="series"> or a group of <rect class="bar">; tick labels are
// <text class="tick">, axis titles <text class="axis-label">, legend
// entries <text class="legend-label">.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duv::svg {

// Lines: Okabe and Ito's colours (told apart with any common colour vision
// deficiency), each with a dash pattern of its own so that grey print
// keeps them apart too. Index modulo kLineStyles.
struct LineStyle {
  std::string_view colour;
  std::string_view dash;  // stroke-dasharray, "" for a solid line
};
inline constexpr std::size_t kLineStyles = 7;
const LineStyle& line_style(std::size_t i);
// Bar fills of the same palette, in steps of lightness (dark blue, orange,
// light yellow, ..) so that they also differ in grey. Index modulo 3.
std::string_view bar_fill(std::size_t i);

// ---- Axes ----------------------------------------------------------------

struct Axis {
  double lo = 0.0, hi = 1.0;  // the domain, lo < hi (log: 0 < lo)
  bool log = false;
  std::vector<double> ticks;  // inside [lo, hi], increasing
  std::vector<std::string> labels;

  // Where `v` lies on the axis, 0 at lo and 1 at hi (log: by its
  // logarithm); values outside, and not positive ones on a log axis, are
  // clamped to the ends. Not-a-number stays not-a-number.
  double fraction(double v) const;
};

// Ticks at multiples of 1, 2, 2.5 or 5 times a power of ten, about
// `target` of them; the domain widens to the outer ticks. lo < hi.
Axis linear_axis(double lo, double hi, std::size_t target = 6);
// The domain lo to hi as given, with ticks at the multiples of `step`
// inside it.
Axis linear_axis_step(double lo, double hi, double step);
// Decades from the one at or below lo to the one at or above hi (every
// second or third decade when there are many); 2 and 5 times the power
// too within a single decade. 0 < lo <= hi.
Axis log_axis(double lo, double hi);

// The spread of the finite values of one or more series.
struct Extent {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  double min_positive = std::numeric_limits<double>::infinity();
  std::size_t finite = 0;
  void add(double v);
  void add(std::span<const double> v);
};

enum class Scale { Linear, Log, Auto };
// Auto: logarithmic where the values are not negative and the positive
// ones span at least kAutoLogRatio (three decades).
inline constexpr double kAutoLogRatio = 1e3;
// A logarithmic axis shows at most this many decades below the largest
// value; smaller values (and zeros) are drawn at its lower end.
inline constexpr int kLogDecades = 6;

// The axis for values of extent `e`. A linear axis with `from_zero`
// includes 0; a single value, or none at all, gets a domain around it
// (0 to 1 when there is none). A log axis without positive values falls
// back to linear.
Axis axis_for(const Extent& e, Scale scale, bool from_zero, std::size_t target = 6);

// Label of a linear tick at `v` on an axis of ticks `step` apart: plain
// decimals with the step's digits ("0.2", "0.00025", "1500"), or a
// power-of-ten form ("2.5×10⁻⁶") for finer steps and values from 1e6 on.
std::string tick_label(double v, double step);
// 10 to the power `e`: "0.001" .. "1000" in plain decimals, else "10⁻⁵".
std::string power_label(int e);

// ---- Thinning -------------------------------------------------------------

struct Points {
  std::vector<double> x, y;
};
// At most about `max_points` of the points (x, y), in order: when there
// are more, the index range is cut into max_points / 2 buckets of equal
// length (bucket b holds indices b*n/B to (b+1)*n/B - 1), and each bucket
// gives its smallest and its largest finite y at their own x, in index
// order; a bucket holding a value that is not a number (in x or y) also
// gives a gap (y not-a-number) at its place. x.size() == y.size().
Points thin(std::span<const double> x, std::span<const double> y, std::size_t max_points);

// ---- Charts --------------------------------------------------------------

struct Series {
  std::string name;
  std::vector<double> x, y;  // not-a-number (or infinite) y: a gap
};
struct Band {  // a shaded interval of x
  double from = 0.0, to = 0.0;
};
struct Mark {  // a point drawn as a dot in the colour of a series
  double x = 0.0, y = 0.0;
  std::size_t series = 0;
};

struct LineChart {
  std::string id;     // unique on the page
  std::string title;  // the caption
  std::string x_label, y_label;  // axis titles with units
  std::string x_unit, y_unit;    // units for the read-out
  Scale x_scale = Scale::Linear, y_scale = Scale::Auto;
  bool x_from_zero = false, y_from_zero = true;
  // A fixed x domain instead of the data's: linear, or with x_scale Log and
  // 0 < x_lo, logarithmic from the decade at or below x_lo.
  std::optional<double> x_lo, x_hi;
  std::optional<double> x_step;       // with a fixed domain: ticks this far apart
  std::optional<double> y_lo, y_hi;   // fixed y domain (linear)
  bool steps = false;                 // draw as a step function (y holds until the next x)
  std::vector<Series> series;
  std::vector<Band> bands;  // shaded over the plot's height
  std::string band_label;  // legend entry of the bands
  // The area between two of the series shaded (the series' indices; both
  // drawn over it), as a band of uncertainty around a curve: the points of
  // `fill_between->first` in order, then those of the second backwards.
  std::optional<std::pair<std::size_t, std::size_t>> fill_between;
  std::string fill_label;  // legend entry of the shaded area
  std::vector<Band> strips;  // marked as a strip along the plot's top edge
  std::string strip_label;   // legend entry of the strips
  std::vector<Mark> marks;
  std::string mark_label;  // legend entry of the marks
  std::string note;        // a line under the chart
  std::string log_note;    // added to the note when an axis came out logarithmic
  double width = 760, height = 300;
  double min_left = 56;           // the plot's left edge at least (line up panels)
  std::size_t max_points = 3000;  // per series, after thinning
};
std::string line_chart(const LineChart& c);

// Bars stacked per category, from 0 up (values below 0 or not a number
// count as 0 in the stack).
struct BarChart {
  std::string id, title, y_label, y_unit;
  std::vector<std::string> categories;
  std::vector<std::string> series_names;
  std::vector<std::vector<double>> values;  // [series][category]
  std::string note;
  double width = 460, height = 300;
};
std::string stacked_bar_chart(const BarChart& c);

// One horizontal bar per label from 0 to its value, in the order given
// (a tornado chart when sorted by magnitude); positive and negative bars
// in two colours. Not-a-number values get no bar. Marked bars are drawn
// pale and hatched; a noise band, when given, is shaded from -noise to
// +noise. Each has a legend entry when it has a label.
struct SignedBarChart {
  std::string id, title, x_label;
  std::vector<std::string> labels;
  std::vector<double> values;
  std::vector<bool> marked;   // empty, or one per label
  std::string marked_label;   // legend entry of the marked bars
  double noise = 0.0;         // half-width of the band around 0; <= 0: none
  std::string noise_label;    // legend entry of the band
  double lo = -1.0, hi = 1.0;  // the x domain
  // Paired bars: a second value per label drawn under the first, each kind
  // in a colour of its own with its legend entry. Empty: one bar a label.
  std::vector<double> second;
  std::string first_label, second_label;
  std::string note;
  double width = 760;
};
std::string signed_bar_chart(const SignedBarChart& c);

// One bar per category, from the axis' foot up to its value, beside a
// dashed line at a target, each bar coloured by its verdict (of concern,
// not of concern, unknown): the ratios of a reference value by age group.
// The axis is logarithmic where the values and the target span three
// decades or more.
struct TargetBarChart {
  std::string id, title, y_label;
  std::vector<std::string> categories;
  std::vector<double> values;
  std::vector<int> verdicts;  // per category: 1 of concern, 0 not, -1 unknown
  double target = 1.0;
  std::string target_label;   // legend entry of the line
  std::string note;
  double width = 460, height = 260;
};
std::string target_bar_chart(const TargetBarChart& c);

}  // namespace duv::svg

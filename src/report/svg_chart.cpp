/*
 * Renders charts as SVG inside HTML figure markup, returned as strings: line charts with optional
 * shaded bands, top-edge strips, a shaded area between two series and dot marks, plus stacked,
 * signed horizontal and target bar charts. Each chart first builds its axes from the data's Extent
 * through axis_for, which picks a linear axis with nice steps or a decade-snapped log axis, then
 * sizes the legend to place the plot's top edge, opens the figure, draws from back to front and
 * closes with an optional note. Frame maps single values to pixels through Axis::fraction, and
 * PixelMap maps the many points of a series with its constants worked out once. Long series are
 * thinned by bucket minimum and maximum before their path data is built, and legend_rows and
 * draw_legend must wrap entries the same way.
 */
#include "report/svg_chart.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report/html.hpp"

namespace duv::svg {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Keeps log-axis ends at powers of ten that pow10 can return as finite doubles, one decade inside
// the double range.
constexpr int kMaxExp10 = 307;  // decades a log axis may reach, either way
constexpr std::string_view kStripColour = "#7a4a9e";  // strips along a plot's top edge
constexpr double kStripHeight = 6;
constexpr double kCharWidth = 6.6;  // mean advance of a 12 px sans-serif character
// Vertical pitch of legend rows; each row also pushes the plot's top edge down by this much.
constexpr double kLegendRow = 16;

// Picked by line_style modulo kLineStyles, so series beyond the table reuse its styles; the dash
// patterns keep series apart where colour alone does not.
constexpr std::array<LineStyle, kLineStyles> kLines = {{
    {"#0072B2", ""},             // blue
    {"#D55E00", "7 3"},          // vermillion
    {"#009E73", "2 2"},          // bluish green
    {"#CC79A7", "9 3 2 3"},      // reddish purple
    {"#E69F00", "12 4"},         // orange
    {"#56B4E9", "4 2 1 2 1 2"},  // sky blue
    {"#000000", "1 3"},          // black
}};
// Cycled by bar_fill, so a fourth stacked series reuses the first fill.
constexpr std::array<std::string_view, 3> kBarFills = {"#0072B2", "#E69F00", "#F0E442"};

// 10^e as the double nearest the decimal (exact for the labels' values).
double pow10(int e) {
  char buf[16];
  // Parsing "1e<e>" gives the correctly rounded double for the decimal power, e.g. "1e-3" becomes
  // the double nearest 0.001, with no rounding error from repeated multiplication.
  std::snprintf(buf, sizeof buf, "1e%d", e);
  return std::strtod(buf, nullptr);
}

// Shortest coordinate text with one decimal at most, into `buf` (32
// bytes); returns its length.
std::size_t coord_text(char* buf, double v) {
  // Rounds to tenths in integer arithmetic: 12.34 gives n = 123 and "12.3"; 12.04 gives 120, whose
  // zero tenth is dropped, leaving "12"; -0.04 rounds to n = 0 and prints "0" with no minus sign.
  if (std::abs(v) < 1e6) {  // every pixel coordinate: integer arithmetic
    long long n = std::llround(v * 10);
    char* p = buf;
    if (n < 0) {
      *p++ = '-';
      n = -n;
    }
    const long long whole = n / 10, tenth = n % 10;
    const auto r = std::to_chars(p, buf + 24, whole);
    p = r.ptr;
    if (tenth != 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + tenth);
    }
    return static_cast<std::size_t>(p - buf);
  }
  // Larger magnitudes are printed fixed with one decimal, and a trailing ".0" is cut, so 2500000.0
  // becomes "2500000".
  const auto r = std::to_chars(buf, buf + 32, v, std::chars_format::fixed, 1);
  std::size_t len = static_cast<std::size_t>(r.ptr - buf);
  if (len >= 2 && buf[len - 2] == '.' && buf[len - 1] == '0') len -= 2;
  return len;
}
// Writes through a stack buffer, so the many coordinates of a path add no temporary strings.
void append_coord(std::string& out, double v) {
  char buf[32];
  out.append(buf, coord_text(buf, v));
}
std::string coord(double v) {
  std::string s;
  append_coord(s, v);
  return s;
}

// Expects a character from std::to_string of an int, so only '-' or a digit.
std::string_view superscript_digit(char c) {
  static constexpr std::array<std::string_view, 10> kDigits = {
      "\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
      "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  if (c == '-') return "\u207B";
  return kDigits[static_cast<std::size_t>(c - '0')];
}
// For example -6 becomes "⁻⁶".
std::string superscript(int e) {
  std::string out;
  for (char c : std::to_string(e)) out += superscript_digit(c);
  return out;
}

// Width of a label in pixels, estimated from its characters.
double text_width(std::string_view s) {
  std::size_t chars = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return static_cast<double>(chars) * kCharWidth;
}

// A step of 1, 2, 2.5 or 5 times a power of ten, at least `raw`.
struct NiceStep {
  double value;
  int exp10;
  double mant;
};
// Needs raw > 0. For example raw = 0.37 gives e = -1 and f = 3.7, which rounds up to 5 for a step
// of 0.5; raw = 9.5 reaches 10, which becomes 1 with e raised, for a step of 10.
NiceStep nice_step(long double raw) {
  int e = static_cast<int>(std::floor(std::log10(raw)));
  const long double f = raw / std::pow(10.0L, e);
  double m = 10;
  for (double c : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (f <= c * (1 + 1e-9)) {
      m = c;
      break;
    }
  if (m == 10) {
    m = 1;
    ++e;
  }
  // A negative exponent divides by the exact positive power rather than multiplying by an inexact
  // one, so there is a single rounding.
  const double v = e < 0 ? m / pow10(-e) : m * pow10(e);
  return {v, e, m};
}

// Digit position of a step's last significant digit (0.25 -> -2).
int last_digit(double step) {
  char buf[32];
  // Needs a positive step: the mantissa digits sit at buf[2]..buf[7]. For 0.25 the text is
  // "2.500000e-01", the last non-zero digit is at index 2 so extra = 1, and the result is -1 - 1 =
  // -2.
  std::snprintf(buf, sizeof buf, "%.6e", step);
  const int e = std::atoi(std::strchr(buf, 'e') + 1);
  // Significant digits of the mantissa beyond the first.
  int extra = 0;
  for (int i = 7; i >= 2; --i)
    if (buf[i] != '0') {
      extra = i - 1;
      break;
    }
  return e - extra;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s(buf);
  // Drops the sign from negative-zero text such as "-0.00" (e.g. -0.001 at two decimals), so a
  // tick never reads as negative zero.
  if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// "2.5×10⁻⁶", or "10⁻⁶" for a mantissa of 1.
std::string power_form(double v, int decimals) {
  char buf[64];
  // For example 2.5e-6 at one decimal prints "2.5e-06"; the mantissa "2.5" and the exponent -6 are
  // split at the 'e'.
  std::snprintf(buf, sizeof buf, "%.*e", decimals, v);
  const char* e = std::strchr(buf, 'e');
  const std::string mant(buf, static_cast<std::size_t>(e - buf));
  const int exp10 = std::atoi(e + 1);
  if (mant == "1") return "10" + superscript(exp10);
  if (mant == "-1") return "\u2212" "10" + superscript(exp10);
  return mant + "\u00D7" "10" + superscript(exp10);
}

// Ticks every step; with `widen` the domain grows to the outer ticks,
// otherwise it stays [lo, hi] with the ticks inside.
Axis make_linear(double lo, double hi, NiceStep step, bool widen) {
  Axis a;
  const long double s = step.value;
  // The 1e-9 slack keeps a bound that is a multiple of the step, such as 0.3 at step 0.1, on its
  // own index despite rounding in the division.
  const long double klo = widen ? std::floor(lo / s + 1e-9L) : std::ceil(lo / s - 1e-9L);
  const long double khi = widen ? std::ceil(hi / s - 1e-9L) : std::floor(hi / s + 1e-9L);
  auto tick = [&](long double k) {
    // Building each tick as k × mant scaled by an exact power, rather than k × step, gives 0.3
    // instead of 0.30000000000000004 at step 0.1.
    const long double km = k * step.mant;
    return static_cast<double>(step.exp10 < 0 ? km / std::pow(10.0L, -step.exp10)
                                              : km * std::pow(10.0L, step.exp10));
  };
  for (long double k = klo; k <= khi; k += 1) {
    const double v = tick(k);
    // Ticks that overflow near the ends of the double range are dropped.
    if (!std::isfinite(v)) continue;
    // Turns a computed -0 into +0 so the tick's coordinate and label carry no minus sign.
    a.ticks.push_back(v == 0 ? 0.0 : v);
    a.labels.push_back(tick_label(v, step.value));
  }
  // The domain never shrinks below [lo, hi]; widening only reaches it through the outer ticks.
  a.lo = a.ticks.empty() ? lo : std::min(lo, a.ticks.front());
  a.hi = a.ticks.empty() ? hi : std::max(hi, a.ticks.back());
  return a;
}

bool is_finite_point(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// ---- Markup helpers -------------------------------------------------------

void attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_html_escaped(out, value);
  out += '"';
}
void attr(std::string& out, std::string_view name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_coord(out, value);
  out += '"';
}

// The figure, its caption and the opening <svg>.
void open_figure(std::string& out, std::string_view id, std::string_view kind,
                 std::size_t series, std::string_view title, double w, double h) {
  out += "<figure class=\"chart\"";
  attr(out, "id", id);
  attr(out, "data-kind", kind);
  attr(out, "data-series", std::to_string(series));
  out += "><figcaption>";
  append_html_escaped(out, title);
  out += "</figcaption>\n<svg class=\"chart-svg\" xmlns=\"http://www.w3.org/2000/svg\"";
  out += " viewBox=\"0 0 " + coord(w) + ' ' + coord(h) + '"';
  attr(out, "width", w);
  attr(out, "height", h);
  out += " role=\"img\"";
  attr(out, "aria-label", title);
  out += " font-family=\"sans-serif\" font-size=\"12\"";
}

void close_figure(std::string& out, std::string_view note) {
  out += "</svg>\n";
  if (!note.empty()) {
    out += "<p class=\"note\">";
    append_html_escaped(out, note);
    out += "</p>";
  }
  out += "</figure>\n";
}

// extra is raw attribute text and is inserted unescaped, unlike content and the other attributes.
void text(std::string& out, std::string_view cls, double x, double y, std::string_view anchor,
          std::string_view content, std::string_view extra = {}) {
  out += "<text";
  attr(out, "class", cls);
  attr(out, "x", x);
  attr(out, "y", y);
  if (!anchor.empty()) attr(out, "text-anchor", anchor);
  if (!extra.empty()) {
    out += ' ';
    out += extra;
  }
  out += '>';
  append_html_escaped(out, content);
  out += "</text>";
}

// Legend entries laid out in rows from the left margin.
struct LegendItem {
  enum Kind { Line, Box, Band, Strip, Dot } kind;
  std::string label;
  std::string colour;
  std::string dash;
};

// Mirrors draw_legend's wrapping: each entry takes a 30 px swatch gap, its label and 18 px of
// spacing, and the first entry of a row never wraps, so an overlong label keeps a row of its own.
// With left = 56 and width = 590, two 200 px labels (248 px each) end at 552 and share a row; a
// third wraps.
std::size_t legend_rows(const std::vector<LegendItem>& items, double left, double width) {
  if (items.empty()) return 0;
  std::size_t rows = 1;
  double x = left;
  for (const LegendItem& it : items) {
    const double w = 30 + text_width(it.label) + 18;
    if (x + w > width && x > left) {
      ++rows;
      x = left;
    }
    x += w;
  }
  return rows;
}

// Baselines start at y = 14 and step by kLegendRow, matching the plot top of 12 + kLegendRow ×
// rows that the charts compute from legend_rows.
void draw_legend(std::string& out, const std::vector<LegendItem>& items, double left,
                 double width) {
  if (items.empty()) return;
  out += "<g class=\"legend\">";
  double x = left, y = 14;
  for (const LegendItem& it : items) {
    const double w = 30 + text_width(it.label) + 18;
    if (x + w > width && x > left) {
      x = left;
      y += kLegendRow;
    }
    switch (it.kind) {
      case LegendItem::Line:
        // The swatch line sits 4 px above the baseline, level with the middle of the 12 px label
        // text.
        out += "<line x1=\"" + coord(x) + "\" y1=\"" + coord(y - 4) + "\" x2=\"" + coord(x + 24) +
               "\" y2=\"" + coord(y - 4) + "\" stroke=\"" + it.colour + "\" stroke-width=\"2\"";
        if (!it.dash.empty()) out += " stroke-dasharray=\"" + it.dash + '"';
        out += "/>";
        break;
      case LegendItem::Box:
        // A dash pattern: a pale box with a dashed outline (marked bars).
        out += "<rect x=\"" + coord(x + 6) + "\" y=\"" + coord(y - 10) +
               "\" width=\"12\" height=\"12\" fill=\"" + it.colour + '"' +
               (it.dash.empty() ? std::string(" stroke=\"#222\" stroke-width=\"0.5\"")
                                : " fill-opacity=\"0.35\" stroke=\"#222\" stroke-width=\"1\" "
                                  "stroke-dasharray=\"" + it.dash + '"') +
               "/>";
        break;
      case LegendItem::Strip:
        out += "<rect x=\"" + coord(x) + "\" y=\"" + coord(y - 7) +
               "\" width=\"24\" height=\"6\" fill=\"" + std::string(kStripColour) + "\"/>";
        break;
      case LegendItem::Band:
        out += "<rect x=\"" + coord(x) + "\" y=\"" + coord(y - 10) +
               "\" width=\"24\" height=\"12\" fill=\"#000\" fill-opacity=\"0.1\"/>";
        break;
      case LegendItem::Dot:
        out += "<circle cx=\"" + coord(x + 12) + "\" cy=\"" + coord(y - 4) +
               "\" r=\"4\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.5\"/>";
        break;
    }
    text(out, "legend-label", x + 30, y, "", it.label);
    x += w;
  }
  out += "</g>\n";
}

// An axis' mapping to pixels, its constants worked out once: pixel =
// p0 + (p1 - p0) * clamp((t - a) * b), t the value (log: its logarithm;
// halved where the domain's span overflows a double).
class PixelMap {
 public:
  PixelMap(const Axis& axis, double p0, double p1) : log_(axis.log), p0_(p0), p1_(p1) {
    if (log_) {
      a_ = std::log10(axis.lo);
      b_ = 1.0 / (std::log10(axis.hi) - a_);
    } else {
      // When hi - lo overflows, as for lo = -1e308 and hi = 1e308, both ends and every value are
      // halved so the span stays finite and the fractions are unchanged.
      half_ = !std::isfinite(axis.hi - axis.lo);
      const double k = half_ ? 0.5 : 1.0;
      a_ = axis.lo * k;
      b_ = 1.0 / (axis.hi * k - a_);
    }
  }
  double operator()(double v) const {
    double t;
    if (log_) {
      if (!(v > 0)) return p0_;
      t = std::log10(v);
    } else {
      t = half_ ? v * 0.5 : v;
    }
    double f = (t - a_) * b_;
    // Also catches a NaN fraction, which fails every comparison.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    return p0_ + f * (p1_ - p0_);
  }

 private:
  bool log_, half_ = false;
  double a_ = 0, b_ = 1, p0_, p1_;
};

// Plot area and the axes around it.
struct Frame {
  double left, top, right, bottom;  // pixel edges of the plot area
  double px(const Axis& a, double v) const { return left + a.fraction(v) * (right - left); }
  double py(const Axis& a, double v) const { return bottom - a.fraction(v) * (bottom - top); }
};

double tick_label_width(const Axis& a) {
  double w = 0;
  for (const std::string& l : a.labels) w = std::max(w, text_width(l));
  return w;
}

void draw_y_axis(std::string& out, const Frame& f, const Axis& a, std::string_view label) {
  out += "<g class=\"axis y\"><g class=\"grid\" stroke=\"#ddd\">";
  for (double t : a.ticks) {
    // Grid lines are emitted first, then the labels, which sit right-aligned 6 px left of the plot
    // with a 4 px drop to centre 12 px text on the tick.
    const double y = f.py(a, t);
    out += "<line x1=\"" + coord(f.left) + "\" x2=\"" + coord(f.right) + "\" y1=\"" + coord(y) +
           "\" y2=\"" + coord(y) + "\"/>";
  }
  out += "</g>";
  for (std::size_t i = 0; i < a.ticks.size(); ++i)
    text(out, "tick", f.left - 6, f.py(a, a.ticks[i]) + 4, "end", a.labels[i]);
  const double cy = (f.top + f.bottom) / 2;
  // The axis title is rotated a quarter turn about a point 14 px from the figure's left edge,
  // centred on the plot's height.
  out += "<text class=\"axis-label y\" transform=\"translate(14 " + coord(cy) +
         ") rotate(-90)\" text-anchor=\"middle\">";
  append_html_escaped(out, label);
  out += "</text></g>\n";
}

void draw_x_axis(std::string& out, const Frame& f, const Axis& a, std::string_view label,
                 double height) {
  out += "<g class=\"axis x\"><g class=\"grid\" stroke=\"#ddd\">";
  for (double t : a.ticks) {
    const double x = f.px(a, t);
    out += "<line x1=\"" + coord(x) + "\" x2=\"" + coord(x) + "\" y1=\"" + coord(f.top) +
           "\" y2=\"" + coord(f.bottom) + "\"/>";
  }
  out += "</g>";
  for (std::size_t i = 0; i < a.ticks.size(); ++i)
    text(out, "tick", f.px(a, a.ticks[i]), f.bottom + 16, "middle", a.labels[i]);
  text(out, "axis-label x", (f.left + f.right) / 2, height - 8, "middle", label);
  out += "</g>\n";
}

void draw_frame(std::string& out, const Frame& f) {
  out += "<rect class=\"frame\" x=\"" + coord(f.left) + "\" y=\"" + coord(f.top) +
         "\" width=\"" + coord(f.right - f.left) + "\" height=\"" + coord(f.bottom - f.top) +
         "\" fill=\"none\" stroke=\"#666\"/>\n";
}

// %.17g prints each bound so it parses back to the same double, so the mapping can be rebuilt
// exactly from the attribute.
std::string scale_attr(const Axis& a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.17g %.17g %s", a.lo, a.hi, a.log ? "log" : "lin");
  return buf;
}

}  // namespace

const LineStyle& line_style(std::size_t i) { return kLines[i % kLineStyles]; }
std::string_view bar_fill(std::size_t i) { return kBarFills[i % kBarFills.size()]; }

// ---- Axes ----------------------------------------------------------------

double Axis::fraction(double v) const {
  if (std::isnan(v)) return kNaN;
  long double f;
  if (log) {
    if (!(v > 0)) return 0.0;
    const long double l0 = std::log10(static_cast<long double>(lo));
    const long double l1 = std::log10(static_cast<long double>(hi));
    f = (std::log10(static_cast<long double>(v)) - l0) / (l1 - l0);
  } else {
    f = (static_cast<long double>(v) - lo) / (static_cast<long double>(hi) - lo);
  }
  if (!(f >= 0)) return 0.0;
  if (f > 1) return 1.0;
  return static_cast<double>(f);
}

// Aims for about target ticks. For [0, 7.3] with target 6, the raw step is 1.46 and the nice step
// 2, so the ticks are 0, 2, 4, 6 and 8 and the domain widens to [0, 8]. An empty or reversed range
// becomes one unit wide.
Axis linear_axis(double lo, double hi, std::size_t target) {
  if (target < 2) target = 2;
  if (!(hi > lo)) hi = lo + 1;
  const long double raw =
      (static_cast<long double>(hi) - lo) / static_cast<long double>(target - 1);
  return make_linear(lo, hi, nice_step(raw), true);
}

// Keeps the given step and domain, with ticks only inside it; 0.25 splits into exponent -1 and
// mantissa 2.5. A step or range that is not positive falls back to the automatic axis.
Axis linear_axis_step(double lo, double hi, double step) {
  if (!(step > 0) || !(hi > lo)) return linear_axis(lo, hi);
  const int e = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  const double mant = step / pow10(e);
  return make_linear(lo, hi, {step, e, mant}, false);
}

// Snaps the ends out to whole decades and always spans at least one. The stride keeps the number
// of labelled decades to about nine: 20 decades give a stride of 3. A single decade also gets
// ticks at 2× and 5× its lower power, e.g. 1, 2, 5 and 10.
Axis log_axis(double lo, double hi) {
  Axis a;
  a.log = true;
  // A non-positive lower end becomes the smallest normal double, which the clamp below then raises
  // to a power of ten.
  if (!(lo > 0)) lo = std::numeric_limits<double>::min();
  if (!(hi >= lo)) hi = lo;
  int elo = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
  int ehi = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
  // The clamp keeps both powers finite and ehi at least a decade above elo.
  elo = std::clamp(elo, -kMaxExp10, kMaxExp10 - 1);
  ehi = std::clamp(ehi, elo + 1, kMaxExp10);
  a.lo = pow10(elo);
  a.hi = pow10(ehi);
  const int decades = ehi - elo;
  const int stride = (decades + 7) / 8;
  for (int e = elo; e <= ehi; e += stride) {
    a.ticks.push_back(pow10(e));
    a.labels.push_back(power_label(e));
    if (decades == 1 && e == elo)
      for (int m : {2, 5}) {
        a.ticks.push_back(m * pow10(e));
        // Within 10⁻³ to 10³ the 2× and 5× ticks are written as plain numbers; outside it they use
        // the "2×10⁻⁵" form.
        a.labels.push_back(e >= -3 && e <= 3 ? readable_number(m * pow10(e))
                                             : std::to_string(m) + "\u00D7" "10" + superscript(e));
      }
  }
  return a;
}

// Non-finite values are not counted; the smallest positive value is kept apart from lo because it
// sets a log axis' lower end.
void Extent::add(double v) {
  if (!std::isfinite(v)) return;
  ++finite;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
  if (v > 0) min_positive = std::min(min_positive, v);
}
void Extent::add(std::span<const double> v) {
  for (double x : v) add(x);
}

// With no finite value the axis is [0, 1]. A log axis is used when Log is asked for, or when Auto
// sees no negatives and a spread of at least kAutoLogRatio, and in either case only if some value
// is positive; its lower end is at most kLogDecades below the largest value, so smaller values
// clamp to the left edge.
Axis axis_for(const Extent& e, Scale scale, bool from_zero, std::size_t target) {
  if (e.finite == 0) return linear_axis(0.0, 1.0, target);
  const bool has_positive = e.min_positive < kInf;
  const bool log = has_positive && (scale == Scale::Log ||
                                    (scale == Scale::Auto && e.lo >= 0 &&
                                     e.hi / e.min_positive >= kAutoLogRatio));
  if (log) return log_axis(std::max(e.min_positive, e.hi * pow10(-kLogDecades)), e.hi);
  double lo = e.lo, hi = e.hi;
  if (from_zero) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
  }
  // A zero-width range widens by half its magnitude each way, so 4 becomes [2, 6]; all zeros
  // become [0, 1].
  if (lo == hi) {
    if (lo == 0) {
      hi = 1;
    } else {
      const double d = std::abs(lo) / 2;
      lo -= d;
      hi += d;
    }
  }
  return linear_axis(lo, hi, target);
}

// Decimals follow the step's last significant digit: step 0.25 gives v = 0.5 as "0.50". Steps
// finer than 10⁻⁵, or values of a million or more, switch to the power form with just enough
// mantissa digits: 3e-7 at step 1e-7 gives "3×10⁻⁷".
std::string tick_label(double v, double step) {
  if (!std::isfinite(v)) return readable_number(v);
  if (v == 0) return "0";
  const int lsd = std::isfinite(step) && step > 0 ? last_digit(step) : 0;
  if (lsd >= -5 && std::abs(v) < 1e6) return fixed(v, std::max(0, -lsd));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12e", v);
  const int e = std::atoi(std::strchr(buf, 'e') + 1);
  return power_form(v, std::max(0, e - lsd));
}

std::string power_label(int e) {
  // Powers from 10⁻³ to 10³ are written out, as "1000" or "0.001"; others become "10" with a
  // superscript exponent.
  if (e >= 0 && e <= 3) return "1" + std::string(static_cast<std::size_t>(e), '0');
  if (e < 0 && e >= -3) return "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + "1";
  return "10" + superscript(e);
}

// ---- Thinning -------------------------------------------------------------

Points thin(std::span<const double> x, std::span<const double> y, std::size_t max_points) {
  const std::size_t n = std::min(x.size(), y.size());
  if (max_points < 4) max_points = 4;
  Points out;
  if (n <= max_points) {
    out.x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    out.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }
  const std::size_t buckets = max_points / 2;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  out.x.reserve(max_points + max_points / 2);
  out.y.reserve(max_points + max_points / 2);
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t i0 = b * n / buckets, i1 = (b + 1) * n / buckets;
    std::size_t imin = kNone, imax = kNone, igap = kNone;
    for (std::size_t i = i0; i < i1; ++i) {
      if (!is_finite_point(x[i], y[i])) {
        if (igap == kNone) igap = i;
        continue;
      }
      if (imin == kNone || y[i] < y[imin]) imin = i;
      if (imax == kNone || y[i] > y[imax]) imax = i;
    }
    std::array<std::size_t, 3> idx = {imin, imax, igap};
    // Sorting keeps the kept points in their original order; kNone, the largest size_t, sorts last
    // and is skipped, and a point that is both minimum and maximum is emitted once.
    std::sort(idx.begin(), idx.end());
    std::size_t last = kNone;
    for (std::size_t i : idx) {
      if (i == kNone || i == last) continue;
      last = i;
      out.x.push_back(x[i]);
      // The gap keeps its x but gets a NaN y so append_path_data breaks the line there.
      out.y.push_back(i == igap ? kNaN : y[i]);
    }
  }
  return out;
}

// ---- Charts --------------------------------------------------------------

namespace {

// A line chart's axes: from the data (the series' and the marks' finite
// points), or the fixed domains. `any`: whether there is a point to show.
struct LineAxes {
  Axis x, y;
  bool any = false;
};
// A fixed x domain is used only when both ends are given with hi above lo, and it is log only if
// asked for and lo is positive; a fixed y domain is always linear. Otherwise each axis comes from
// the finite points of the series and the marks.
LineAxes line_axes(const LineChart& c) {
  Extent ex, ey;
  for (const Series& s : c.series) {
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i)
      if (is_finite_point(s.x[i], s.y[i])) {
        ex.add(s.x[i]);
        ey.add(s.y[i]);
      }
  }
  for (const Mark& m : c.marks)
    if (is_finite_point(m.x, m.y)) {
      ex.add(m.x);
      ey.add(m.y);
    }
  LineAxes out;
  out.any = ey.finite > 0;
  if (c.x_lo && c.x_hi && *c.x_hi > *c.x_lo && c.x_scale == Scale::Log && *c.x_lo > 0) {
    out.x = log_axis(*c.x_lo, *c.x_hi);
  } else if (c.x_lo && c.x_hi && *c.x_hi > *c.x_lo) {
    out.x = c.x_step ? linear_axis_step(*c.x_lo, *c.x_hi, *c.x_step)
                     : linear_axis(*c.x_lo, *c.x_hi, 8);
  } else {
    out.x = axis_for(ex, c.x_scale, c.x_from_zero, 8);
  }
  out.y = c.y_lo && c.y_hi && *c.y_hi > *c.y_lo ? linear_axis(*c.y_lo, *c.y_hi, 6)
                                                : axis_for(ey, c.y_scale, c.y_from_zero, 6);
  return out;
}

// Whether the chart shades the area between two of its series.
bool fills_between(const LineChart& c) {
  // The shaded area is drawn only if both indices name existing series.
  return c.fill_between && c.fill_between->first < c.series.size() &&
         c.fill_between->second < c.series.size();
}

// The legend: each series, then the bands, the shaded area, the strips and
// the marks that have a label.
std::vector<LegendItem> line_legend(const LineChart& c) {
  std::vector<LegendItem> legend;
  for (std::size_t i = 0; i < c.series.size(); ++i)
    legend.push_back({LegendItem::Line, c.series[i].name, std::string(line_style(i).colour),
                      std::string(line_style(i).dash)});
  if (!c.bands.empty() && !c.band_label.empty())
    legend.push_back({LegendItem::Band, c.band_label, "", ""});
  if (fills_between(c) && !c.fill_label.empty())
    legend.push_back({LegendItem::Band, c.fill_label, "", ""});
  if (!c.strips.empty() && !c.strip_label.empty())
    legend.push_back({LegendItem::Strip, c.strip_label, "", ""});
  if (!c.marks.empty() && !c.mark_label.empty())
    legend.push_back({LegendItem::Dot, c.mark_label, "", ""});
  return legend;
}

// The opening <svg> of a line chart, with the plot's edges and scales for
// the read-out, its title, and the clip path (`clip`) of its plot area.
void open_line_figure(std::string& out, const LineChart& c, const Frame& f, const LineAxes& axes,
                      double height, const std::string& clip) {
  open_figure(out, c.id, "line", c.series.size(), c.title, c.width, height);
  out += " data-plot=\"" + coord(f.left) + ' ' + coord(f.top) + ' ' + coord(f.right) + ' ' +
         coord(f.bottom) + '"';
  attr(out, "data-x", scale_attr(axes.x));
  attr(out, "data-y", scale_attr(axes.y));
  attr(out, "data-units", c.x_unit + "|" + c.y_unit);
  out += ">\n<title>";
  append_html_escaped(out, c.title);
  out += "</title>\n";
  out += "<defs><clipPath";
  attr(out, "id", clip);
  out += "><rect x=\"" + coord(f.left) + "\" y=\"" + coord(f.top - 1) + "\" width=\"" +
         coord(f.right - f.left) + "\" height=\"" + coord(f.bottom - f.top + 2) +
         "\"/></clipPath></defs>\n";
}

// Spans of x as rectangles from the plot's top edge, `height` high (at
// least a pixel wide), in a group opened by `group`.
void draw_spans(std::string& out, const Frame& f, const Axis& ax, const std::vector<Band>& spans,
                std::string_view group, std::string_view rect_class, double height) {
  out += group;
  for (const Band& b : spans) {
    if (!is_finite_point(b.from, b.to)) continue;
    const double x0 = f.px(ax, b.from), x1 = f.px(ax, b.to);
    out += "<rect class=\"" + std::string(rect_class) + "\" x=\"" + coord(x0) + "\" y=\"" +
           coord(f.top) + "\" width=\"" + coord(std::max(x1 - x0, 1.0)) + "\" height=\"" +
           coord(height) + "\"/>";
  }
  out += "</g>\n";
}

// The area between two series: one outline, along the first series and
// back along the second.
void draw_fill_between(std::string& out, const LineChart& c, const PixelMap& map_x,
                       const PixelMap& map_y, const std::string& clip) {
  std::string points;
  char x[32], y[32];
  auto add = [&](const Series& s, std::size_t k) {
    if (!is_finite_point(s.x[k], s.y[k])) return;
    if (!points.empty()) points += ' ';
    points.append(x, coord_text(x, map_x(s.x[k])));
    points += ',';
    points.append(y, coord_text(y, map_y(s.y[k])));
  };
  const Series& lo = c.series[c.fill_between->first];
  const Series& hi = c.series[c.fill_between->second];
  for (std::size_t k = 0; k < std::min(lo.x.size(), lo.y.size()); ++k) add(lo, k);
  for (std::size_t k = std::min(hi.x.size(), hi.y.size()); k-- > 0;) add(hi, k);
  out += "<polygon class=\"fill\" fill=\"#000\" fill-opacity=\"0.1\" stroke=\"none\"";
  attr(out, "clip-path", "url(#" + clip + ")");
  attr(out, "points", points);
  out += "/>\n";
}

// The path data of one series' points: a point that is not finite breaks
// the line; a point on the pixel of the one before adds nothing; `steps`:
// y holds until the next x. A point without a neighbour is a zero-length
// line, which its round caps make a dot.
void append_path_data(std::string& out, std::span<const double> xs, std::span<const double> ys,
                      const PixelMap& map_x, const PixelMap& map_y, bool steps) {
  bool pen = false, lone = false, first = true;
  char x[32], y[32], last_x[32], last_y[32];
  std::size_t nx = 0, ny = 0, nlx = 0, nly = 0;
  auto same = [](const char* a, std::size_t na, const char* b, std::size_t nb) {
    return na == nb && std::equal(a, a + na, b);
  };
  for (std::size_t k = 0; k < xs.size(); ++k) {
    if (!is_finite_point(xs[k], ys[k])) {
      if (lone) out += " h0";
      pen = lone = false;
      continue;
    }
    nx = coord_text(x, map_x(xs[k]));
    ny = coord_text(y, map_y(ys[k]));
    const bool same_x = same(x, nx, last_x, nlx), same_y = same(y, ny, last_y, nly);
    if (same_x && same_y && pen) continue;  // the same pixel
    // After a move, further coordinate pairs are implicit SVG line-tos, so a plain line needs no
    // command letters.
    if (!pen || !steps) {
      if (!pen) {
        out += first ? "M" : " M";
        first = false;
        pen = lone = true;
      } else {
        lone = false;
        out += ' ';
      }
      out.append(x, nx);
      out += ' ';
      out.append(y, ny);
    } else {
      lone = false;
      // In step mode the line goes horizontally to the new x at the old y, then vertically, and
      // only the coordinates that changed are written.
      if (!same_x) {
        out += " H";
        out.append(x, nx);
      }
      if (!same_y) {
        out += " V";
        out.append(y, ny);
      }
    }
    std::copy(x, x + nx, last_x);
    std::copy(y, y + ny, last_y);
    nlx = nx;
    nly = ny;
  }
  if (lone) out += " h0";
}

// Every series as a path in its style, thinned to at most max_points.
void draw_series(std::string& out, const LineChart& c, const PixelMap& map_x,
                 const PixelMap& map_y, const std::string& clip) {
  out += "<g class=\"plot\" fill=\"none\" stroke-width=\"1.6\" stroke-linejoin=\"round\" "
         "stroke-linecap=\"round\"";
  attr(out, "clip-path", "url(#" + clip + ")");
  out += ">\n";
  for (std::size_t i = 0; i < c.series.size(); ++i) {
    const Series& s = c.series[i];
    const std::size_t n = std::min(s.x.size(), s.y.size());
    Points thinned;
    std::span<const double> xs(s.x.data(), n), ys(s.y.data(), n);
    if (n > std::max<std::size_t>(c.max_points, 4)) {
      thinned = thin(xs, ys, c.max_points);
      xs = thinned.x;
      ys = thinned.y;
    }
    out += "<path class=\"series\"";
    attr(out, "data-name", s.name);
    attr(out, "stroke", line_style(i).colour);
    if (!line_style(i).dash.empty()) attr(out, "stroke-dasharray", line_style(i).dash);
    out += " d=\"";
    append_path_data(out, xs, ys, map_x, map_y, c.steps);
    out += "\"/>\n";
  }
  out += "</g>\n";
}

// Each mark takes the colour of the series it names; marks off the axes clamp to the plot's edge.
void draw_marks(std::string& out, const LineChart& c, const Frame& f, const LineAxes& axes) {
  out += "<g class=\"marks\" stroke=\"#000\" stroke-width=\"1\">";
  for (const Mark& m : c.marks) {
    if (!is_finite_point(m.x, m.y)) continue;
    out += "<circle class=\"mark\" cx=\"" + coord(f.px(axes.x, m.x)) + "\" cy=\"" +
           coord(f.py(axes.y, m.y)) + "\" r=\"4\" fill=\"" +
           std::string(line_style(m.series).colour) + "\"/>";
  }
  out += "</g>\n";
}

}  // namespace

// Layout runs in a fixed order: the y labels set the left margin, the legend rows set the top, and
// the bottom is 42 px above c.height but at least 40 px below the top. The output height is then
// worked out again: c.height = 100 with 3 legend rows gives top 60, bottom 100 and a figure 142 px
// high.
std::string line_chart(const LineChart& c) {
  const LineAxes axes = line_axes(c);
  const std::vector<LegendItem> legend = line_legend(c);
  const double left = std::max(c.min_left, 30 + tick_label_width(axes.y));
  const std::size_t rows = legend_rows(legend, left, c.width - 10);
  Frame f{left, 12 + kLegendRow * static_cast<double>(rows), c.width - 18, c.height - 42};
  if (f.bottom - f.top < 40) f.bottom = f.top + 40;
  const double height = f.bottom + 42;

  std::string out;
  const std::string clip = c.id + "-clip";
  open_line_figure(out, c, f, axes, height, clip);
  // Drawing order sets the stacking: bands, strips and the shaded area sit beneath the grid,
  // frame, series and marks.
  if (!c.bands.empty())
    draw_spans(out, f, axes.x, c.bands, "<g class=\"bands\" fill=\"#000\" fill-opacity=\"0.1\">",
               "band", f.bottom - f.top);
  if (!c.strips.empty())
    draw_spans(out, f, axes.x, c.strips,
               "<g class=\"strips\" fill=\"" + std::string(kStripColour) + "\">", "strip",
               kStripHeight);
  const PixelMap map_x(axes.x, f.left, f.right), map_y(axes.y, f.bottom, f.top);
  if (fills_between(c)) draw_fill_between(out, c, map_x, map_y, clip);
  draw_y_axis(out, f, axes.y, c.y_label);
  draw_x_axis(out, f, axes.x, c.x_label, height);
  draw_frame(out, f);
  draw_series(out, c, map_x, map_y, clip);
  if (!c.marks.empty()) draw_marks(out, c, f, axes);
  draw_legend(out, legend, f.left, c.width - 10);
  if (!axes.any)
    text(out, "no-data", (f.left + f.right) / 2, (f.top + f.bottom) / 2, "middle",
         "no values to show");
  // An empty read-out text sits in the plot's top-right corner for whatever later fills it.
  text(out, "readout", f.right - 4, f.top + 14, "end", "");
  std::string note = c.note;
  // The log note is added only when an axis actually came out logarithmic.
  if ((axes.x.log || axes.y.log) && !c.log_note.empty())
    note += (note.empty() ? "" : " ") + c.log_note;
  close_figure(out, note);
  return out;
}

// A chart of bars, a slot per category under its legend: the figure
// opened with its title, the y axis, the categories' ticks and the frame
// drawn. Gives the plot's frame and the width of a slot.
struct BarPlot {
  Frame f;
  double slot;
};
BarPlot open_bar_plot(std::string& out, std::string_view id, std::size_t series, std::string_view title,
                      const std::vector<std::string>& categories, double width, double chart_height,
                      const Axis& ay, std::string_view y_label, const std::vector<LegendItem>& legend) {
  const std::size_t ncat = categories.size();
  const double left = std::max(56.0, 30 + tick_label_width(ay));
  const std::size_t rows = legend_rows(legend, left, width - 10);
  const Frame f{left, 12 + kLegendRow * static_cast<double>(rows), width - 12, chart_height - 42};
  open_figure(out, id, "bars", series, title, width, f.bottom + 42);
  out += ">\n<title>";
  append_html_escaped(out, title);
  out += "</title>\n";
  draw_y_axis(out, f, ay, y_label);
  const double slot = ncat ? (f.right - f.left) / static_cast<double>(ncat) : 0;
  out += "<g class=\"axis x\">";
  for (std::size_t k = 0; k < ncat; ++k)
    text(out, "tick", f.left + slot * (static_cast<double>(k) + 0.5), f.bottom + 16, "middle",
         categories[k]);
  out += "</g>\n";
  draw_frame(out, f);
  return {f, slot};
}

// Values that are negative, non-finite or missing stack as zero, while each tooltip shows the raw
// value. The axis runs from 0 to the largest stack, and base[k] carries each category's running
// top so every series sits on those drawn before it.
std::string stacked_bar_chart(const BarChart& c) {
  const std::size_t ncat = c.categories.size();
  const std::size_t nser = std::min(c.series_names.size(), c.values.size());
  auto value = [&](std::size_t s, std::size_t k) {
    const double v = k < c.values[s].size() ? c.values[s][k] : 0.0;
    return std::isfinite(v) && v > 0 ? v : 0.0;
  };
  Extent ey;
  ey.add(0.0);
  for (std::size_t k = 0; k < ncat; ++k) {
    double total = 0;
    for (std::size_t s = 0; s < nser; ++s) total += value(s, k);
    ey.add(total);
  }
  const Axis ay = axis_for(ey, Scale::Linear, true, 6);

  std::vector<LegendItem> legend;
  for (std::size_t s = 0; s < nser; ++s)
    legend.push_back({LegendItem::Box, c.series_names[s], std::string(bar_fill(s)), ""});
  std::string out;
  const auto [f, slot] = open_bar_plot(out, c.id, nser, c.title, c.categories, c.width, c.height, ay,
                                       c.y_label, legend);

  std::vector<double> base(ncat, 0.0);
  const double bar_w = slot * 0.6;
  for (std::size_t s = 0; s < nser; ++s) {
    out += "<g class=\"bar-series\"";
    attr(out, "data-name", c.series_names[s]);
    attr(out, "fill", bar_fill(s));
    out += " stroke=\"#222\" stroke-width=\"0.5\">";
    for (std::size_t k = 0; k < ncat; ++k) {
      const double v = value(s, k);
      const double raw = k < c.values[s].size() ? c.values[s][k] : 0.0;
      const double y0 = f.py(ay, base[k]), y1 = f.py(ay, base[k] + v);
      base[k] += v;
      const double x = f.left + slot * static_cast<double>(k) + (slot - bar_w) / 2;
      out += "<rect class=\"bar\" x=\"" + coord(x) + "\" y=\"" + coord(y1) + "\" width=\"" +
             coord(bar_w) + "\" height=\"" + coord(y0 - y1) + "\"><title>";
      append_html_escaped(out, c.categories[k] + ", " + c.series_names[s] + ": " +
                                   readable_number(raw) + " " + c.y_unit);
      out += "</title></rect>";
    }
    out += "</g>\n";
  }
  draw_legend(out, legend, f.left, c.width - 10);
  close_figure(out, c.note);
  return out;
}

// The label margin fits the longest label but is capped at 45 % of the width, and each bar row is
// 22 px (30 paired), so with 15 rows the plot is 330 px high. The axis covers the given lo to hi,
// bars grow from the zero line, and the optional noise band is shaded from -noise to +noise.
std::string signed_bar_chart(const SignedBarChart& c) {
  const std::size_t n = std::min(c.labels.size(), c.values.size());
  auto is_marked = [&](std::size_t i) { return i < c.marked.size() && c.marked[i]; };
  double label_w = 0;
  for (std::size_t i = 0; i < n; ++i) label_w = std::max(label_w, text_width(c.labels[i]));
  const double left = std::min(12 + label_w, c.width * 0.45);
  std::vector<LegendItem> legend;
  bool any_marked = false;
  for (std::size_t i = 0; i < n; ++i) any_marked = any_marked || is_marked(i);
  if (any_marked && !c.marked_label.empty())
    legend.push_back({LegendItem::Box, c.marked_label, std::string(kLines[0].colour), "3 2"});
  const bool paired = !c.second.empty();
  if (paired) {
    legend.push_back({LegendItem::Box, c.first_label, std::string(kLines[0].colour), ""});
    legend.push_back({LegendItem::Box, c.second_label, std::string(kLines[2].colour), ""});
  }
  const bool band = c.noise > 0 && std::isfinite(c.noise);
  if (band && !c.noise_label.empty())
    legend.push_back({LegendItem::Band, c.noise_label, "", ""});
  const std::size_t rows = legend_rows(legend, 10, c.width - 10);
  const double kRow = paired ? 30 : 22, kBar = paired ? 12 : 16;
  const double top = (rows ? 12 : 10) + kLegendRow * static_cast<double>(rows);
  // Keeps at least one row of height even with no bars.
  Frame f{left, top, c.width - 40, top + kRow * static_cast<double>(std::max<std::size_t>(n, 1))};
  const double height = f.bottom + 42;
  const Axis ax = linear_axis(c.lo, c.hi, 5);

  std::string out;
  open_figure(out, c.id, "hbars", 1, c.title, c.width, height);
  out += ">\n<title>";
  append_html_escaped(out, c.title);
  out += "</title>\n";
  if (band) {
    const double b0 = f.px(ax, -c.noise), b1 = f.px(ax, c.noise);
    out += "<rect class=\"noise\" x=\"" + coord(b0) + "\" y=\"" + coord(f.top) +
           "\" width=\"" + coord(std::max(b1 - b0, 1.0)) + "\" height=\"" +
           coord(f.bottom - f.top) + "\" fill=\"#000\" fill-opacity=\"0.1\"/>\n";
  }
  draw_x_axis(out, f, ax, c.x_label, height);
  draw_frame(out, f);
  const double x0 = f.px(ax, 0.0);
  out += "<line class=\"zero\" x1=\"" + coord(x0) + "\" x2=\"" + coord(x0) + "\" y1=\"" +
         coord(f.top) + "\" y2=\"" + coord(f.bottom) + "\" stroke=\"#000\"/>\n";
  out += "<g class=\"bar-series\" stroke=\"#222\" stroke-width=\"0.5\">";
  // One bar centred at yc; `fill` empty: coloured by sign.
  auto bar = [&](std::size_t i, double v, double yc, std::string_view fill, std::string_view kind) {
    if (!std::isfinite(v)) return;
    const double x1 = f.px(ax, v);
    out += "<rect class=\"bar";
    if (is_marked(i)) out += " marked";
    out += "\" x=\"" + coord(std::min(x0, x1)) + "\" y=\"" + coord(yc - kBar / 2) +
           "\" width=\"" + coord(std::abs(x1 - x0)) + "\" height=\"" + coord(kBar) + "\" fill=\"" +
           std::string(!fill.empty() ? fill : v < 0 ? kLines[1].colour : kLines[0].colour) + '"';
    if (is_marked(i)) out += " fill-opacity=\"0.35\" stroke-width=\"1\" stroke-dasharray=\"3 2\"";
    out += "><title>";
    append_html_escaped(out, c.labels[i] + (kind.empty() ? "" : ", " + std::string(kind)) + ": " +
                                 readable_number(v, 4) +
                                 (is_marked(i) && !c.marked_label.empty()
                                      ? " (" + c.marked_label + ")"
                                      : std::string()));
    out += "</title></rect>";
    text(out, "value", v < 0 ? std::min(x0, x1) - 4 : std::max(x0, x1) + 4, yc + 4,
         v < 0 ? "end" : "start", readable_number(v, 2), "stroke=\"none\"");
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double yc = f.top + kRow * (static_cast<double>(i) + 0.5);
    text(out, "tick", f.left - 6, yc + 4, "end", c.labels[i], "stroke=\"none\"");
    if (!paired) {
      bar(i, c.values[i], yc, "", "");
    } else {
      // Paired bars sit side by side, the first just above the row's centre and the second just
      // below, with a 2 px gap between them.
      bar(i, c.values[i], yc - kBar / 2 - 1, kLines[0].colour, c.first_label);
      if (i < c.second.size()) bar(i, c.second[i], yc + kBar / 2 + 1, kLines[2].colour, c.second_label);
    }
  }
  out += "</g>\n";
  draw_legend(out, legend, 10, c.width - 10);
  close_figure(out, c.note);
  return out;
}

// Verdict 1 draws a bar as of concern, 0 as not, and anything else, a missing entry included, in
// grey. The target joins the extent so its dashed line stays in view, and the Auto scale may make
// the axis logarithmic. Bars rise from the plot's bottom edge, the axis' low end, and NaN values
// get no bar.
std::string target_bar_chart(const TargetBarChart& c) {
  static constexpr std::string_view kConcern = "#D55E00", kClear = "#009E73", kUnknown = "#999999";
  const std::size_t ncat = c.categories.size();
  Extent e;
  for (std::size_t k = 0; k < ncat && k < c.values.size(); ++k) e.add(c.values[k]);
  e.add(c.target);
  const Axis ay = axis_for(e, Scale::Auto, true, 6);
  std::vector<LegendItem> legend = {{LegendItem::Box, "of concern", std::string(kConcern), ""},
                                    {LegendItem::Box, "not of concern", std::string(kClear), ""},
                                    {LegendItem::Line, c.target_label, "#000", "6 3"}};
  std::string out;
  const auto [f, slot] = open_bar_plot(out, c.id, 1, c.title, c.categories, c.width, c.height, ay,
                                       c.y_label, legend);
  out += "<g class=\"bar-series\" stroke=\"#222\" stroke-width=\"0.5\">";
  const double bar_w = slot * 0.6;
  for (std::size_t k = 0; k < ncat && k < c.values.size(); ++k) {
    const double v = c.values[k];
    if (std::isnan(v)) continue;
    const int verdict = k < c.verdicts.size() ? c.verdicts[k] : -1;
    const std::string_view fill = verdict == 1 ? kConcern : verdict == 0 ? kClear : kUnknown;
    const double y0 = f.bottom, y1 = f.py(ay, v);
    const double x = f.left + slot * static_cast<double>(k) + (slot - bar_w) / 2;
    out += "<rect class=\"bar\" x=\"" + coord(x) + "\" y=\"" + coord(y1) + "\" width=\"" +
           coord(bar_w) + "\" height=\"" + coord(std::max(0.0, y0 - y1)) + "\" fill=\"" +
           std::string(fill) + "\"";
    attr(out, "data-verdict", verdict == 1 ? "concern" : verdict == 0 ? "clear" : "unknown");
    out += "><title>";
    append_html_escaped(out, c.categories[k] + ": " + readable_beside(v, c.target) +
                                 (verdict == 1   ? " (of concern)"
                                  : verdict == 0 ? " (not of concern)"
                                                 : ""));
    out += "</title></rect>";
  }
  out += "</g>\n";
  const double ty = f.py(ay, c.target);
  out += "<line class=\"target\" x1=\"" + coord(f.left) + "\" y1=\"" + coord(ty) + "\" x2=\"" +
         coord(f.right) + "\" y2=\"" + coord(ty) +
         "\" stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n";
  draw_legend(out, legend, f.left, c.width - 10);
  close_figure(out, c.note);
  return out;
}

}  // namespace duv::svg

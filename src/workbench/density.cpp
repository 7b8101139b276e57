/*
 * Turns the cells of one distribution row into a JSON summary that the editor can draw. The cells
 * are trimmed and the distribution name and Kind are checked. The four parameters and two bounds
 * are read as numbers, with empty or "nan" meaning no value, and a Distribution is built from
 * them. Its support and its 0.05, 0.5 and 0.95 quantiles go into the result as they are. The
 * density is the truncated distribution's probability per bin across its 0.5 % to 99.5 % range, or
 * a single point where that range is empty.
 */
#include "workbench/density.hpp"

#include <array>
#include <cctype>
#include <cmath>

#include "core/error.hpp"
#include "formats/csv.hpp"
#include "input/distributions.hpp"

namespace duv {
namespace {

using nlohmann::json;

std::string trimmed(std::string_view s) {
  // The cast to unsigned char keeps isspace defined for bytes above 127.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return std::string(s);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An absent column gives the empty string, so a missing cell is treated exactly like an empty one.
std::string cell(const std::map<std::string, std::string>& cells, const std::string& column) {
  const auto it = cells.find(column);
  return it == cells.end() ? std::string() : trimmed(it->second);
}

// A parameter cell as the table's reader takes it: empty is NaN (no value,
// no bound), anything else must be a number.
double number_cell(const std::map<std::string, std::string>& cells, const std::string& column) {
  const std::string text = cell(cells, column);
  // The comparison ignores case, so "NaN", "nan" and "NAN" all count as no value, the same as an
  // empty cell.
  if (text.empty() || lower(text) == "nan") return Distribution::kNone;
  double v = 0;
  if (!parse_number(text, v)) throw Error(column + " '" + text + "' is not a number");
  return v;
}

// JSON has no infinity or NaN, so these go out as null: an unbounded support gives "low": null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

json density_json(const std::map<std::string, std::string>& cells) {
  const std::string name = cell(cells, "Distribution");
  DistKind kind;
  if (!dist_kind_named(name, kind))
    throw Error("Distribution '" + name +
                "' is not one of uniform, loguniform, triangular, normal, lognormal, beta, point");
  const std::string kind_text = lower(cell(cells, "Kind"));
  // An empty or "nan" Kind means the default, variability. Any other text must be one of the two
  // words, ignoring case.
  if (!kind_text.empty() && kind_text != "nan" && kind_text != "variability" &&
      kind_text != "uncertainty")
    throw Error("Kind '" + cell(cells, "Kind") +
                "' is neither variability (between people and uses, the default) nor "
                "uncertainty (how well a fixed quantity is known)");
  const std::array<double, 4> p = {number_cell(cells, "P1"), number_cell(cells, "P2"),
                                   number_cell(cells, "P3"), number_cell(cells, "P4")};
  const Distribution d(kind, p, number_cell(cells, "Lower"), number_cell(cells, "Upper"));

  json out{{"distribution", dist_name(kind)},
           {"description", d.describe_params()},
           {"truncation", d.truncated() ? d.describe_truncation() : std::string()},
           {"kind", kind_text == "uncertainty" ? "uncertainty" : "variability"},
           {"low", finite_or_null(d.support_low())},
           {"high", finite_or_null(d.support_high())},
           {"point", nullptr},
           {"edges", json::array()},
           {"density", json::array()}};
  json q = json::object();
  // Each quantile is the draw for that uniform number. A non-finite one, say at an open end,
  // becomes null.
  for (const auto& [u, key] : {std::pair{0.05, "0.05"}, {0.5, "0.5"}, {0.95, "0.95"}})
    q[key] = finite_or_null(d.quantile(u));
  out["quantiles"] = q;

  // The draws are the quantiles of the truncated distribution: the mass of
  // a bin is the untruncated cdf's rise across it, over the mass kept.
  const double lo = d.quantile(0.005), hi = d.quantile(0.995);
  // Below, hi > lo is false both when the 0.5 % and 99.5 % points coincide and when either is NaN.
  // In both cases no bins are built and only the median is given as the point.
  if (kind == DistKind::Point || !(hi > lo)) {
    out["point"] = finite_or_null(d.quantile(0.5));
    return out;
  }
  // This is the untruncated mass between the bounds. For a standard normal cut below at 0, p_lower
  // is 0.5 and p_upper is 1, so kept is 0.5, and mass_below(1) is (0.841 - 0.5) / 0.5 = 0.683.
  const double kept = d.p_upper() - d.p_lower();
  const auto mass_below = [&](double x) {
    // Clamping the cdf into [p_lower, p_upper] keeps mass_below within 0 to 1 for x outside the
    // bounds.
    const double c = std::fmin(std::fmax(d.cdf(x), d.p_lower()), d.p_upper());
    return (c - d.p_lower()) / kept;
  };
  // For example, lo = 0 and hi = 6 over 60 bins give a width of 0.1 and 61 edges.
  const double width = (hi - lo) / static_cast<double>(kDensityBins);
  double below = mass_below(lo);
  for (std::size_t i = 0; i <= kDensityBins; ++i) out["edges"].push_back(lo + width * static_cast<double>(i));
  for (std::size_t i = 1; i <= kDensityBins; ++i) {
    // The last edge is hi itself, so rounding in lo + width * 60 cannot shorten the final bin.
    const double x = i == kDensityBins ? hi : lo + width * static_cast<double>(i);
    const double next = mass_below(x);
    // The mass in the bin divided by its width makes the bars' areas add up to the mass kept
    // between lo and hi.
    out["density"].push_back(finite_or_null((next - below) / width));
    below = next;
  }
  return out;
}

}  // namespace duv

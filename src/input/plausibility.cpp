#include "input/plausibility.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "input/schema.hpp"
#include "core/error.hpp"
#include "core/readable_number.hpp"
#include "core/records.hpp"

namespace duv {
namespace {

std::optional<double> number_of(const RowRef& row, std::string_view col) {
  const std::optional<double> v = row.maybe_num(col);
  if (!v || std::isnan(*v)) return std::nullopt;
  return v;
}

std::string with_unit(std::string_view text, std::string_view unit) {
  return unit.empty() ? std::string(text) : std::string(text) + " " + std::string(unit);
}

// The value of `col` against its typical range: a line when outside it,
// naming the slip whose mending lands in the range.
void judge_range(const RowRef& row, const InputColumn& col, const TypicalRange& r,
                 std::string_view whose, std::vector<std::string>& out) {
  const std::optional<double> v = number_of(row, col.column);
  if (!v || (*v >= r.low && *v <= r.high)) return;
  std::string w = row.where(col.column) + ": the " + std::string(col.label) + std::string(whose) +
                  " is " + with_unit(readable_exact(*v), col.unit) + ", outside its typical range " +
                  readable_number(r.low, 6) + " to " + with_unit(readable_number(r.high, 6), col.unit);
  const double mended = *v * r.fix;
  const bool slip = !r.slip.empty() && mended >= r.low && mended <= r.high;
  // A value outside the column's domain is a problem already, said where
  // the analysis is resolved; the warning only adds the slip, when one fits.
  if (!slip && col.domain && !within(*col.domain, *v)) return;
  if (slip)
    w += "; likely " + std::string(r.slip) + " (mended: " +
         with_unit(readable_number(mended, 4), col.unit) + ")";
  out.push_back(std::move(w));
}

std::string hours_text(const std::vector<std::size_t>& hours) {
  std::string out;
  for (std::size_t h : hours) out += (out.empty() ? "" : ", ") + std::to_string(h + 1);
  return out;
}

// The saturation concentration (mg/m3) that a vapour pressure (torr) of a
// chemical of molecular weight MW (g/mol) gives at 25 degrees C: the ideal
// gas law, p MW / (R T).
double saturation_of(double vp_torr, double mw) {
  return vp_torr * 133.322 * mw / (8.314 * 298.15) * 1000;
}

// The product's emission against the user's day of use, and the user
// against the place of use. Only where some age group uses the product: the
// others follow the day without use.
void judge_use_day(const RowRef& row, const Analysis& an, std::vector<std::string>& out) {
  const bool user = row.maybe_flag("chk_Use_Adult").value_or(false) ||
                    row.maybe_flag("chk_Use_Youth").value_or(false) ||
                    row.maybe_flag("chk_Use_Child").value_or(false);
  if (!user) return;
  std::string pattern;
  try {
    pattern = activity_pattern(row);
  } catch (const Error&) {
    return;  // a problem of its own
  }
  const Table& day = an.activity_in_use;
  if (day.rows() != 24 || !day.has("InUse") || !day.has(pattern)) return;
  std::vector<std::size_t> hours;
  for (std::size_t h = 0; h < 24; ++h) {
    const std::optional<bool> in_use = RowRef(day, h).maybe_flag("InUse");
    if (!in_use) return;  // a problem of its own
    if (*in_use) hours.push_back(h);
  }
  if (hours.empty()) {
    out.push_back(std::string(kActivityInUseTable) + " lines " +
                  std::to_string(day.line_of(0)) + " to " + std::to_string(day.line_of(23)) +
                  ", column InUse: no hour of the day of use is in use; the user has no use "
                  "window, so Inhal_During and the near field never apply and the acute "
                  "inhalation dose is that of a bystander");
    return;
  }
  const std::string when = "in-use hours " + hours_text(hours) + " of " +
                           std::string(kActivityInUseTable) + ", pattern " +
                           std::string(activity_pattern_words(pattern));

  const std::optional<double> start = number_of(row, "Start_Time");
  const std::optional<double> duration = number_of(row, "Duration_Acute");
  if (start && duration) {
    // The release runs from minute (Start_Time - 1) x 60 for the event's
    // duration, as the zone model places it; hour h covers minutes 60 h to
    // 60 (h + 1).
    const double from = (*start - 1) * 60, to = from + std::max(*duration, 0.0);
    bool meets = false;
    for (std::size_t h : hours) {
      const double a = 60.0 * static_cast<double>(h), b = a + 60;
      meets = meets || (from < b && (to > a || from >= a));
    }
    if (!meets)
      out.push_back(row.where("Start_Time") + ": the emission (hour " + readable_exact(*start) +
                    ", " + readable_exact(*duration) + " min) falls in none of the " + when +
                    "; the user is not there while the product is released, so the acute "
                    "inhalation dose comes only from what remains in the air afterwards");
  }

  const std::optional<double> place = number_of(row, "Environment_ID");
  if (!place) return;
  // In the room of use as the exposure series count it: any room of the
  // residence (below 9) when the place is the whole residence (1).
  bool there = false;
  std::vector<double> seen;
  for (std::size_t h : hours) {
    const std::optional<double> loc = number_of(RowRef(day, h), pattern);
    if (!loc) return;  // a problem of its own
    there = there || (*place == 1 ? *loc < 9 : *loc == *place);
    if (std::find(seen.begin(), seen.end(), *loc) == seen.end()) seen.push_back(*loc);
  }
  std::string locations;
  for (double l : seen) locations += (locations.empty() ? "" : ", ") + readable_exact(l);
  if (!there)
    out.push_back(row.where("Environment_ID") + ": the user is at location " + locations +
                  " in the " + when + ", never at the place of use, " +
                  environment_words(*place) +
                  "; the user breathes none of the air of the room of use while using the "
                  "product, so the acute inhalation dose counts only the rest of the building, "
                  "or nothing away from it");
}

void judge_volumes(const RowRef& row, std::uint32_t readers, std::vector<std::string>& out) {
  const std::optional<double> room = number_of(row, "Vol_Zone1");
  const std::optional<double> building = number_of(row, "Vol_Building");
  if (!room || !building || *room < *building) return;
  out.push_back(row.where("Vol_Zone1") + ": the room of use (" + readable_exact(*room) +
                " m\u00B3) is no smaller than the building (Vol_Building " +
                readable_exact(*building) + " m\u00B3); the volumes look swapped or in other units. " +
                ((readers & kZone2) ? "Zone 2 (the rest of the building) has no volume left, so "
                                      "the zone model cannot compute the doses"
                                    : "This place of use has no zone 2, so the doses do not "
                                      "change, but they rest on that room volume"));
}

void judge_vapour(const RowRef& row, std::vector<std::string>& out) {
  const std::optional<double> vp = number_of(row, "VP"), mw = number_of(row, "MW"),
                              csat = number_of(row, "CSATA");
  if (!vp || !mw || !csat || !(*vp > 0) || !(*mw > 0) || !(*csat > 0)) return;
  const double implied = saturation_of(*vp, *mw), ratio = implied / *csat;
  if (ratio <= 10 && ratio >= 0.1) return;
  std::string w = row.where("VP") + ": the vapour pressure " + readable_exact(*vp) +
                  " torr with MW " + readable_exact(*mw) + " g/mol saturates air at " +
                  readable_number(implied, 3) + " mg/m\u00B3, " + readable_number(ratio, 3) +
                  " times the saturation concentration CSATA (" + readable_exact(*csat) +
                  " mg/m\u00B3)";
  const double in_torr = ratio / 133.322;
  if (in_torr <= 10 && in_torr >= 0.1)
    w += "; likely Pa entered for torr (" + readable_number(*vp / 133.322, 4) + " torr agrees)";
  w += std::string("; the evaporation time 145 / (MW \u00D7 VP)^0.9546 h follows VP, so the "
                   "product evaporates ") +
       (ratio > 1 ? "faster" : "slower") + " and the air concentrations during use are " +
       (ratio > 1 ? "higher" : "lower") + " than CSATA implies";
  out.push_back(std::move(w));
}

}  // namespace

std::vector<std::string> plausibility_warnings(const Inputs& inputs, const Analysis& an) {
  std::vector<std::string> out;
  const std::vector<std::size_t> rows = analysis_rows(inputs, an.a_id);
  if (rows.empty()) return out;
  const RowRef row(inputs.tbl_Saved_Analyses, rows.front());
  const ReadContext ctx = read_context(an);
  const std::uint32_t readers = active_readers(ctx);

  for (const TypicalRange& r : typical_ranges()) {
    const InputColumn* col = input_column(r.table, r.column);
    if (!col || r.table != kSavedAnalysesTable || !column_read(*col, ctx)) continue;
    judge_range(row, *col, r, "", out);
  }
  std::vector<std::size_t> receptors;
  try {
    receptors = receptor_rows(inputs, an.root_a_id);
  } catch (const Error&) {
    // A missing age group is a problem of its own.
  }
  for (std::size_t g = 0; g < receptors.size(); ++g) {
    const RowRef rec(inputs.tbl_Analysis_Receptors, receptors[g]);
    for (const TypicalRange& r : typical_ranges()) {
      const InputColumn* col = input_column(r.table, r.column);
      if (!col || r.table != kReceptorsTable || !column_read(*col, ctx)) continue;
      judge_range(rec, *col, r, " of age group " + std::string(kAgeGroups[g]), out);
    }
  }

  if (ctx.product && (readers & kProductAir)) {
    judge_use_day(row, an, out);
    judge_volumes(row, readers, out);
    judge_vapour(row, out);
  }
  return out;
}

}  // namespace duv

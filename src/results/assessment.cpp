/*
 * Adds up the cover tables of several member analyses into one aggregate per age group and
 * lifetime row, measures those aggregate doses against an assessment's reference values, and
 * writes the outcome as workbook sheets. aggregate_cover finds each member's rows by label and
 * sums its cells, then set_lifetime_doses rebuilds the lifetime row's chronic columns from the age
 * groups. assess builds on that aggregate: per-member shares, one risk row per reference value and
 * row, then hazard indices from the RfD risk rows. assessment_sheets emits Aggregate,
 * Contributions, Risk and Run sheets in that order; the members passed to it must be the list
 * given to assess, since contributions index into it.
 */
#include "results/assessment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Indices below kAgeGroupCount are age groups; any other index gets the lifetime label, which
// set_lifetime_doses writes at index kAgeGroupCount.
std::string row_label(std::size_t row) {
  return row < kAgeGroupCount ? std::string(kAgeGroups[row]) : std::string(kLifetimeRow);
}

// The position of each cover row label in `t`, in the order the aggregate
// has them.
std::vector<std::size_t> cover_rows_of(const ResultTable& t, const std::string& who) {
  std::vector<std::size_t> at;
  for (std::size_t r = 0; r < kCoverRows; ++r) {
    // Matching by label lets a member's table hold its rows in any order or carry extra rows; a
    // missing row throws with the member's name.
    const auto it = std::find(t.row_labels.begin(), t.row_labels.end(), row_label(r));
    if (it == t.row_labels.end())
      throw Error(who + ": its cover table has no row " + row_label(r));
    at.push_back(static_cast<std::size_t>(it - t.row_labels.begin()));
  }
  return at;
}

double cover_value(const ResultTable& t, const std::vector<std::size_t>& rows,
                   std::string_view col, std::size_t row, const std::string& who) {
  // Checked here so that a missing column throws with the member's name rather than whatever
  // ResultTable::at does.
  if (std::find(t.col_names.begin(), t.col_names.end(), col) == t.col_names.end())
    throw Error(who + ": its cover table has no column " + std::string(col));
  return t.at(col, rows[row]);
}

std::string member_label(const MemberCover& m) { return "analysis " + id_text(m.a_id); }

// A member's cover table as the assessment counts it: the cover rows and
// columns in their order, its lifetime row's chronic doses on the
// assessment's basis (lifetime_doses).
ResultTable counted_cover(const MemberCover& m) {
  const std::string who = member_label(m);
  const std::vector<std::size_t> rows = cover_rows_of(m.cover, who);
  ResultTable out;
  for (std::size_t r = 0; r < kCoverRows; ++r) out.row_labels.push_back(row_label(r));
  for (std::string_view col : kCoverColumns) {
    std::vector<double> v(kCoverRows);
    for (std::size_t r = 0; r < kCoverRows; ++r) v[r] = cover_value(m.cover, rows, col, r, who);
    out.add(std::string(col), std::move(v));
  }
  // The member's own lifetime chronic values are replaced by the years-weighted ones of its age
  // groups, the same rebuild the aggregate gets.
  set_lifetime_doses(out);
  return out;
}

// A zero total gives not-a-number rather than an infinite or undefined share; e.g. part 2 of whole
// 8 gives 0.25.
double share(double part, double whole) { return whole != 0 ? part / whole : kNaN; }

// Our sheets' columns as wide as their content, texts counted in bytes.
constexpr SheetWidths kWidths{};

// Every dose an assessment adds up is per kg body weight per day.
constexpr std::string_view kDoseUnitAscii = "mg/kg/day";

// A text that is a number as we write numbers ("12", "0.25", not "012" or
// "1.50"), so that it can be a number cell that reads back as the same text.
bool number_text_of(const std::string& t, double& v) {
  // Longer texts are never taken as numbers, without parsing them.
  if (t.empty() || t.size() > 32) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  // strtod must consume the whole text, so "12 kg" stays text, and an overflow to infinity is
  // rejected too.
  if (!end || *end != '\0' || !std::isfinite(v)) return false;
  // Whole values below 2^53, where the cast to long long is exact, must read back as their integer
  // form: "12" passes, "012" and "12.0" fail and stay text.
  if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0)
    return std::to_string(static_cast<long long>(v)) == t;
  // Other values must round-trip through number_text exactly, so "1.50" stays text.
  return number_text(v) == t;
}

WorkbookSheet contributions_sheet(const std::vector<MemberCover>& members,
                                  const AssessmentResult& result) {
  std::vector<std::string> names, groups;
  std::vector<double> ids;
  std::vector<std::vector<double>> values(kCoverColumns.size());
  std::vector<double> acute_share, chronic_share;
  std::vector<ResultTable> counted;
  // Each member's counted table is built once and looked up by the contribution's member index.
  for (const MemberCover& m : members) counted.push_back(counted_cover(m));
  for (const Contribution& c : result.contributions) {
    const MemberCover& m = members[c.member];
    ids.push_back(m.a_id);
    names.push_back(m.name);
    groups.push_back(row_label(c.row));
    for (std::size_t k = 0; k < kCoverColumns.size(); ++k)
      values[k].push_back(counted[c.member].at(kCoverColumns[k], c.row));
    acute_share.push_back(c.acute_share);
    chronic_share.push_back(c.chronic_share);
  }
  // Ids as numbers, so that they match the analysis ids of a reader's own
  // tables and sort as numbers.
  SheetBuilder con("Contributions", "Analysis_ID", {}, kWidths);
  con.numeric_labels(std::move(ids));
  con.text("Analysis_Name", std::move(names));
  con.text("Age_Group", std::move(groups));
  for (std::size_t k = 0; k < kCoverColumns.size(); ++k)
    con.number(std::string(kCoverColumns[k]), std::move(values[k]));
  con.number("Share_Of_Total_Acute_ADR", std::move(acute_share));
  con.number("Share_Of_Total_Chronic_ADD", std::move(chronic_share));
  // The doses' unit; the shares are fractions of the total.
  con.text("Dose_Unit", std::vector<std::string>(result.contributions.size(), std::string(kDoseUnitAscii)));
  return std::move(con).finish();
}

WorkbookSheet risk_sheet(const AssessmentDefinition& def, const AssessmentResult& result) {
  std::vector<std::string> routes, duration, group, kind, basis, source, value_unit, dose_unit;
  std::vector<std::optional<bool>> concern;
  std::vector<double> value, target, dose, ratio, total_hq;
  // Risk rows come first, then hazard-index rows; every column vector gets exactly one entry per
  // row so that all columns stay the same length.
  for (const RiskRow& r : result.risk) {
    const ReferenceValue& v = def.references[r.reference];
    routes.emplace_back(route_name(v.route));
    duration.emplace_back(duration_name(v.duration));
    group.push_back(row_label(r.row));
    kind.emplace_back(kind_name(v.kind));
    value.push_back(v.value);
    // A slope factor is risk per unit dose, so its unit is the inverse of the dose unit.
    value_unit.push_back(v.kind == RefKind::CSF ? "per " + std::string(kDoseUnitAscii)
                                                : std::string(kDoseUnitAscii));
    dose_unit.emplace_back(kDoseUnitAscii);
    target.push_back(v.target);
    dose.push_back(r.dose);
    const std::string column(dose_column(v.route, v.duration));
    basis.push_back(r.row < kAgeGroupCount
                        ? "aggregate " + column + " of " + row_label(r.row)
                        : "aggregate " + column + ", lifetime: " + std::string(kLifetimeBasis));
    ratio.push_back(r.ratio);
    concern.push_back(r.of_concern);
    source.push_back(v.source);
    // Total_HQ belongs to hazard-index rows only; not-a-number keeps the column aligned here.
    total_hq.push_back(kNaN);
  }
  for (const HazardIndex& h : result.hazard) {
    std::string summed;
    for (RefRoute r : h.routes) {
      if (!summed.empty()) summed += '+';
      summed += route_name(r);
    }
    routes.push_back(summed);
    duration.emplace_back(duration_name(h.duration));
    // assess only creates hazard indices for age-group rows, so this index is always inside
    // kAgeGroups.
    group.emplace_back(kAgeGroups[h.age_group]);
    kind.emplace_back("HI");
    value.push_back(kNaN);
    value_unit.emplace_back();
    dose_unit.emplace_back();
    // A hazard index is judged against 1, the same target assess uses.
    target.push_back(1.0);
    dose.push_back(kNaN);
    basis.emplace_back();
    ratio.push_back(h.index);
    concern.push_back(h.of_concern);
    source.emplace_back("hazard index: the sum of the route HQs");
    total_hq.push_back(h.total_hq);
  }
  SheetBuilder risk("Risk", "Route", std::move(routes), kWidths);
  risk.text("Duration", std::move(duration));
  risk.text("Age_Group", std::move(group));
  risk.text("Kind", std::move(kind));
  risk.number("Value", std::move(value));
  risk.text("Value_Unit", std::move(value_unit));
  risk.number("Target", std::move(target));
  risk.number("Dose", std::move(dose));
  risk.text("Dose_Unit", std::move(dose_unit));
  risk.text("Dose_Basis", std::move(basis));
  risk.number("Ratio", std::move(ratio));
  // Logical cells, so that a reader filters on the verdict.
  risk.boolean("Of_Concern", concern);
  risk.text("Source", std::move(source));
  risk.number("Total_HQ", std::move(total_hq));
  return std::move(risk).finish();
}

}  // namespace

// Only chronic columns are rebuilt; the acute cells of the lifetime row keep whatever was summed
// or read. The table needs every cover column and a row at index kAgeGroupCount.
void set_lifetime_doses(ResultTable& cover) {
  for (std::size_t k = 0; k < kCoverColumns.size(); ++k) {
    if (!chronic_cover_column(k)) continue;
    std::array<double, kAgeGroupCount> v{};
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) v[g] = cover.at(kCoverColumns[k], g);
    cover.at(kCoverColumns[k], kAgeGroupCount) = years_weighted_lifetime(v);
  }
}

ResultTable aggregate_cover(const std::vector<MemberCover>& members) {
  ResultTable out;
  for (std::size_t r = 0; r < kCoverRows; ++r) out.row_labels.push_back(row_label(r));
  // Every cell starts at 0, so an empty member list yields a table of zeros (the lifetime chronic
  // cells then come from years_weighted_lifetime of zeros).
  for (std::string_view col : kCoverColumns) out.add(std::string(col), std::vector<double>(kCoverRows, 0.0));
  for (const MemberCover& m : members) {
    const std::string who = member_label(m);
    const std::vector<std::size_t> rows = cover_rows_of(m.cover, who);
    for (std::string_view col : kCoverColumns)
      for (std::size_t r = 0; r < kCoverRows; ++r)
        out.at(col, r) += cover_value(m.cover, rows, col, r, who);
  }
  // Runs after summing, so members' lifetime chronic inputs never reach the aggregate.
  set_lifetime_doses(out);
  return out;
}

std::string_view dose_column(RefRoute route, RefDuration duration) {
  const bool acute = duration == RefDuration::Acute;
  switch (route) {
    case RefRoute::Inhalation: return acute ? "Inhalation_ADR" : "Inhalation_CADD";
    case RefRoute::Ingestion: return acute ? "Ingestion_ADR" : "Ingestion_CADD";
    case RefRoute::Dermal: return acute ? "Dermal_ADR" : "Dermal_CADD";
    case RefRoute::Total: return acute ? "Total_Acute_ADR" : "Total_Chronic_ADD";
  }
  // Reached only for a route value outside the enum's cases.
  return "Total_Acute_ADR";
}

// RfD gives a hazard quotient, dose / value (0.02 / 0.01 = 2); POD a margin, value / dose (10 /
// 0.1 = 100); CSF a risk, dose × slope.
double risk_ratio(RefKind kind, double dose, double value) {
  switch (kind) {
    case RefKind::RfD: return dose / value;
    case RefKind::POD:
      // No dose: an unbounded margin.
      return dose == 0 ? std::numeric_limits<double>::infinity() : value / dose;
    case RefKind::CSF: return dose * value;
  }
  return kNaN;
}

// A margin is of concern below its target, a quotient or risk above it; e.g. RfD ratio 2 against
// target 1 is of concern, POD margin 100 against 30 is not. Equal to the target is never of
// concern.
std::optional<bool> of_concern(RefKind kind, double ratio, double target) {
  if (std::isnan(ratio)) return std::nullopt;
  return kind == RefKind::POD ? ratio < target : ratio > target;
}

AssessmentResult assess(const AssessmentDefinition& def, const std::vector<MemberCover>& members) {
  AssessmentResult out;
  out.aggregate = aggregate_cover(members);
  const ResultTable& agg = out.aggregate;

  // One contribution per member and cover row, member by member, lifetime row included.
  for (std::size_t m = 0; m < members.size(); ++m) {
    const ResultTable counted = counted_cover(members[m]);
    for (std::size_t r = 0; r < kCoverRows; ++r) {
      const double acute = counted.at("Total_Acute_ADR", r);
      const double chronic = counted.at("Total_Chronic_ADD", r);
      out.contributions.push_back({m, r, share(acute, agg.at("Total_Acute_ADR", r)),
                                   share(chronic, agg.at("Total_Chronic_ADD", r))});
    }
  }

  for (std::size_t k = 0; k < def.references.size(); ++k) {
    const ReferenceValue& v = def.references[k];
    const std::string_view col = dose_column(v.route, v.duration);
    std::vector<std::size_t> rows;
    // A lifetime reference is checked only on the lifetime row, one with an age group only on that
    // group, any other on every age group but never the lifetime row.
    if (v.duration == RefDuration::Lifetime) {
      rows.push_back(kAgeGroupCount);
    } else if (v.age_group) {
      rows.push_back(*v.age_group);
    } else {
      for (std::size_t g = 0; g < kAgeGroupCount; ++g) rows.push_back(g);
    }
    for (std::size_t r : rows) {
      const double dose = agg.at(col, r);
      const double ratio = risk_ratio(v.kind, dose, v.value);
      out.risk.push_back({k, r, dose, ratio, of_concern(v.kind, ratio, v.target)});
    }
  }

  // Hazard indices: the route HQs of a duration and age group added up.
  for (RefDuration d : {RefDuration::Acute, RefDuration::Chronic})
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      // Lifetime references are never gathered here, since only Acute and Chronic durations are
      // looped.
      HazardIndex hi{d, g, {}, 0.0, kNaN, std::nullopt};
      std::vector<std::pair<RefRoute, double>> hqs;
      for (const RiskRow& row : out.risk) {
        const ReferenceValue& v = def.references[row.reference];
        if (v.kind != RefKind::RfD || v.duration != d || row.row != g) continue;
        // A Total-route quotient is reported beside the index but not added into it.
        if (v.route == RefRoute::Total)
          hi.total_hq = row.ratio;
        else
          hqs.emplace_back(v.route, row.ratio);
      }
      // Without any single-route quotient no hazard row is made, even if a Total-route quotient
      // exists.
      if (hqs.empty()) continue;
      // Sorting by route, then by quotient, fixes the order of the listed routes and of the
      // summation.
      std::sort(hqs.begin(), hqs.end());
      for (const auto& [route, hq] : hqs) {
        hi.routes.push_back(route);
        // A not-a-number quotient makes the index not-a-number, and its verdict then comes out
        // empty.
        hi.index += hq;
      }
      hi.of_concern = of_concern(RefKind::RfD, hi.index, 1.0);
      out.hazard.push_back(std::move(hi));
    }
  return out;
}

std::vector<WorkbookSheet> assessment_sheets(
    const AssessmentDefinition& def, const std::vector<MemberCover>& members,
    const AssessmentResult& result,
    const std::vector<std::pair<std::string, std::string>>& run) {
  std::vector<WorkbookSheet> sheets;

  // The aggregate's columns go out in the table's own order, each row labelled by its age group.
  SheetBuilder agg("Aggregate", "Age_Group", result.aggregate.row_labels, kWidths);
  for (std::size_t c = 0; c < result.aggregate.col_names.size(); ++c)
    agg.number(result.aggregate.col_names[c], result.aggregate.cols[c]);
  agg.text("Unit", std::vector<std::string>(result.aggregate.row_labels.size(),
                                            std::string(kDoseUnitAscii)));
  sheets.push_back(std::move(agg).finish());

  sheets.push_back(contributions_sheet(members, result));
  sheets.push_back(risk_sheet(def, result));
  sheets.push_back(assessment_run_sheet(run));
  return sheets;
}

WorkbookSheet assessment_run_sheet(const std::vector<std::pair<std::string, std::string>>& run) {
  std::vector<std::string> labels, texts;
  std::vector<double> numbers;
  // A text that reads as a number becomes a number cell with empty text; any other keeps its text
  // with a not-a-number value, e.g. "12" gives 12 while "012" stays text.
  for (const auto& [label, text] : run) {
    labels.push_back(label);
    double v = kNaN;
    const bool number = number_text_of(text, v);
    texts.push_back(number ? std::string() : text);
    numbers.push_back(number ? v : kNaN);
  }
  SheetBuilder s("Run", "Item", std::move(labels), kWidths);
  s.text("Value", std::move(texts), std::move(numbers));
  return std::move(s).finish();
}

std::string assessment_workbook_name(std::int64_t id) {
  // E.g. id 42 gives "DUV_Assessment_ID_42.xlsx".
  return "DUV_Assessment_ID_" + std::to_string(id) + ".xlsx";
}

}  // namespace duv

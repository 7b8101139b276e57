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

std::string row_label(std::size_t row) {
  return row < kAgeGroupCount ? std::string(kAgeGroups[row]) : std::string(kLifetimeRow);
}

// The position of each cover row label in `t`, in the order the aggregate
// has them.
std::vector<std::size_t> cover_rows_of(const ResultTable& t, const std::string& who) {
  std::vector<std::size_t> at;
  for (std::size_t r = 0; r < kCoverRows; ++r) {
    const auto it = std::find(t.row_labels.begin(), t.row_labels.end(), row_label(r));
    if (it == t.row_labels.end())
      throw Error(who + ": its cover table has no row " + row_label(r));
    at.push_back(static_cast<std::size_t>(it - t.row_labels.begin()));
  }
  return at;
}

double cover_value(const ResultTable& t, const std::vector<std::size_t>& rows,
                   std::string_view col, std::size_t row, const std::string& who) {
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
  set_lifetime_doses(out);
  return out;
}

double share(double part, double whole) { return whole != 0 ? part / whole : kNaN; }

std::string verdict_text(const std::optional<bool>& v) {
  return !v ? std::string() : *v ? std::string("TRUE") : std::string("FALSE");
}

// Width of a text column: its longest text or its name.
double text_width(std::string_view name, const std::vector<std::string>& texts) {
  std::size_t w = name.size();
  for (const std::string& t : texts) w = std::max(w, t.size());
  return static_cast<double>(w + 2);
}

// Widths that fit the content: the labels' column, then every column.
void fit_widths(WorkbookSheet& s) {
  s.label_width = text_width(s.corner, s.row_labels);
  s.col_widths.clear();
  for (std::size_t c = 0; c < s.col_names.size(); ++c) {
    if (s.is_text(c)) {
      std::vector<std::string> shown = s.texts[c];
      for (std::size_t r = 0; r < shown.size(); ++r)
        if (const double* v = s.number_at(c, r); v && !std::isnan(*v)) shown[r] = number_text(*v);
      s.col_widths.push_back(text_width(s.col_names[c], shown));
    } else {
      std::vector<double> shown;
      for (double v : s.cols[c]) shown.push_back(std::isnan(v) ? 0.0 : v);
      s.col_widths.push_back(static_cast<double>(column_width(s.col_names[c], shown) + 2));
    }
  }
}

// A sheet of our own: header over the labels, frozen header, empty cells
// for values that are not numbers.
WorkbookSheet own_sheet(std::string name, std::string corner) {
  WorkbookSheet s{std::move(name), {}, {}, {}, {}};
  s.corner = std::move(corner);
  s.blank_nan = true;
  s.freeze_header = true;
  return s;
}

// Adds a column of numbers or of texts to a sheet under construction.
void add_numbers(WorkbookSheet& s, std::string name, std::vector<double> values) {
  s.col_names.push_back(std::move(name));
  s.cols.push_back(std::move(values));
  s.texts.emplace_back();
}
// `numbers`, when given, holds the number of each row whose text is empty.
void add_texts(WorkbookSheet& s, std::string name, std::vector<std::string> values,
               std::vector<double> numbers = {}) {
  s.col_names.push_back(std::move(name));
  if (numbers.size() != values.size()) numbers.assign(values.size(), kNaN);
  s.cols.push_back(std::move(numbers));
  // A text column is told by a non-empty entry; a column of empty texts is
  // a column of numbers (not-a-number: an empty cell).
  if (std::all_of(values.begin(), values.end(), [](const std::string& t) { return t.empty(); }))
    s.texts.emplace_back();
  else
    s.texts.push_back(std::move(values));
}

// A text that is a number as we write numbers ("12", "0.25", not "012" or
// "1.50"), so that it can be a number cell that reads back as the same text.
bool number_text_of(const std::string& t, double& v) {
  if (t.empty() || t.size() > 32) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(v)) return false;
  if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0)
    return std::to_string(static_cast<long long>(v)) == t;
  return number_text(v) == t;
}

}  // namespace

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
  for (std::string_view col : kCoverColumns) out.add(std::string(col), std::vector<double>(kCoverRows, 0.0));
  for (const MemberCover& m : members) {
    const std::string who = member_label(m);
    const std::vector<std::size_t> rows = cover_rows_of(m.cover, who);
    for (std::string_view col : kCoverColumns)
      for (std::size_t r = 0; r < kCoverRows; ++r)
        out.at(col, r) += cover_value(m.cover, rows, col, r, who);
  }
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
  return "Total_Acute_ADR";
}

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

std::optional<bool> of_concern(RefKind kind, double ratio, double target) {
  if (std::isnan(ratio)) return std::nullopt;
  return kind == RefKind::POD ? ratio < target : ratio > target;
}

AssessmentResult assess(const AssessmentDefinition& def, const std::vector<MemberCover>& members) {
  AssessmentResult out;
  out.aggregate = aggregate_cover(members);
  const ResultTable& agg = out.aggregate;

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
      HazardIndex hi{d, g, {}, 0.0, kNaN, std::nullopt};
      std::vector<std::pair<RefRoute, double>> hqs;
      for (const RiskRow& row : out.risk) {
        const ReferenceValue& v = def.references[row.reference];
        if (v.kind != RefKind::RfD || v.duration != d || row.row != g) continue;
        if (v.route == RefRoute::Total)
          hi.total_hq = row.ratio;
        else
          hqs.emplace_back(v.route, row.ratio);
      }
      if (hqs.empty()) continue;
      std::sort(hqs.begin(), hqs.end());
      for (const auto& [route, hq] : hqs) {
        hi.routes.push_back(route);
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

  WorkbookSheet agg = own_sheet("Aggregate", "Age_Group");
  agg.row_labels = result.aggregate.row_labels;
  for (std::size_t c = 0; c < result.aggregate.col_names.size(); ++c)
    add_numbers(agg, result.aggregate.col_names[c], result.aggregate.cols[c]);
  fit_widths(agg);
  sheets.push_back(std::move(agg));

  WorkbookSheet con = own_sheet("Contributions", "Analysis_ID");
  std::vector<std::string> names, groups;
  std::vector<std::vector<double>> values(kCoverColumns.size());
  std::vector<double> acute_share, chronic_share;
  std::vector<ResultTable> counted;
  for (const MemberCover& m : members) counted.push_back(counted_cover(m));
  for (const Contribution& c : result.contributions) {
    const MemberCover& m = members[c.member];
    con.row_labels.push_back(id_text(m.a_id));
    names.push_back(m.name);
    groups.push_back(row_label(c.row));
    for (std::size_t k = 0; k < kCoverColumns.size(); ++k)
      values[k].push_back(counted[c.member].at(kCoverColumns[k], c.row));
    acute_share.push_back(c.acute_share);
    chronic_share.push_back(c.chronic_share);
  }
  add_texts(con, "Analysis_Name", std::move(names));
  add_texts(con, "Age_Group", std::move(groups));
  for (std::size_t k = 0; k < kCoverColumns.size(); ++k)
    add_numbers(con, std::string(kCoverColumns[k]), std::move(values[k]));
  add_numbers(con, "Share_Of_Total_Acute_ADR", std::move(acute_share));
  add_numbers(con, "Share_Of_Total_Chronic_ADD", std::move(chronic_share));
  fit_widths(con);
  sheets.push_back(std::move(con));

  WorkbookSheet risk = own_sheet("Risk", "Route");
  std::vector<std::string> duration, group, kind, basis, concern, source;
  std::vector<double> value, target, dose, ratio, total_hq;
  for (const RiskRow& r : result.risk) {
    const ReferenceValue& v = def.references[r.reference];
    risk.row_labels.emplace_back(route_name(v.route));
    duration.emplace_back(duration_name(v.duration));
    group.push_back(row_label(r.row));
    kind.emplace_back(kind_name(v.kind));
    value.push_back(v.value);
    target.push_back(v.target);
    dose.push_back(r.dose);
    const std::string column(dose_column(v.route, v.duration));
    basis.push_back(r.row < kAgeGroupCount
                        ? "aggregate " + column + " of " + row_label(r.row)
                        : "aggregate " + column + ", lifetime: " + std::string(kLifetimeBasis));
    ratio.push_back(r.ratio);
    concern.push_back(verdict_text(r.of_concern));
    source.push_back(v.source);
    total_hq.push_back(kNaN);
  }
  for (const HazardIndex& h : result.hazard) {
    std::string routes;
    for (RefRoute r : h.routes) {
      if (!routes.empty()) routes += '+';
      routes += route_name(r);
    }
    risk.row_labels.push_back(routes);
    duration.emplace_back(duration_name(h.duration));
    group.emplace_back(kAgeGroups[h.age_group]);
    kind.emplace_back("HI");
    value.push_back(kNaN);
    target.push_back(1.0);
    dose.push_back(kNaN);
    basis.emplace_back();
    ratio.push_back(h.index);
    concern.push_back(verdict_text(h.of_concern));
    source.emplace_back("hazard index: the sum of the route HQs");
    total_hq.push_back(h.total_hq);
  }
  add_texts(risk, "Duration", std::move(duration));
  add_texts(risk, "Age_Group", std::move(group));
  add_texts(risk, "Kind", std::move(kind));
  add_numbers(risk, "Value", std::move(value));
  add_numbers(risk, "Target", std::move(target));
  add_numbers(risk, "Dose", std::move(dose));
  add_texts(risk, "Dose_Basis", std::move(basis));
  add_numbers(risk, "Ratio", std::move(ratio));
  add_texts(risk, "Of_Concern", std::move(concern));
  add_texts(risk, "Source", std::move(source));
  add_numbers(risk, "Total_HQ", std::move(total_hq));
  fit_widths(risk);
  sheets.push_back(std::move(risk));

  sheets.push_back(assessment_run_sheet(run));
  return sheets;
}

WorkbookSheet assessment_run_sheet(const std::vector<std::pair<std::string, std::string>>& run) {
  WorkbookSheet s = own_sheet("Run", "Item");
  std::vector<std::string> texts;
  std::vector<double> numbers;
  for (const auto& [label, text] : run) {
    s.row_labels.push_back(label);
    double v = kNaN;
    const bool number = number_text_of(text, v);
    texts.push_back(number ? std::string() : text);
    numbers.push_back(number ? v : kNaN);
  }
  add_texts(s, "Value", std::move(texts), std::move(numbers));
  fit_widths(s);
  return s;
}

std::string assessment_workbook_name(std::int64_t id) {
  return "DUV_Assessment_ID_" + std::to_string(id) + ".xlsx";
}

}  // namespace duv

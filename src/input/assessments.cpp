#include "input/assessments.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "input/read_inputs.hpp"
#include "input/schema.hpp"
#include "formats/csv.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/records.hpp"

namespace duv {
namespace {

constexpr RefRoute kRoutes[] = {RefRoute::Inhalation, RefRoute::Ingestion, RefRoute::Dermal,
                                RefRoute::Total};
constexpr RefDuration kDurations[] = {RefDuration::Acute, RefDuration::Chronic,
                                      RefDuration::Lifetime};
constexpr RefKind kKinds[] = {RefKind::RfD, RefKind::POD, RefKind::CSF};

// The cell as the user wrote it; an empty numeric cell is "".
std::string cell(const Table& t, std::size_t row, std::string_view col) {
  const Column& c = t.column(col);
  if (c.kind() == Kind::Double) {
    const double v = t.dbl(col)[row];
    return std::isnan(v) ? std::string() : id_text(v);  // 7 as the user wrote it, not 7.0
  }
  return trimmed(RowRef(t, row).text(col));
}

std::string where(const Table& t, std::size_t row, std::string_view col) {
  return RowRef(t, row).where(col);
}

template <class E, std::size_t N>
std::optional<E> parse_word(const std::string& text, const E (&all)[N],
                            std::string_view (*name)(E)) {
  for (E e : all)
    if (text == name(e)) return e;
  return std::nullopt;
}

template <class E, std::size_t N>
std::string choices(const E (&all)[N], std::string_view (*name)(E)) {
  std::string out;
  for (std::size_t k = 0; k < N; ++k) {
    if (k) out += k + 1 == N ? " or " : ", ";
    out += name(all[k]);
  }
  return out;
}

// A whole number within the range of ids, or nullopt.
std::optional<std::int64_t> whole_number(const std::string& text) {
  double v = 0;
  if (!parse_number(text, v) || v != std::trunc(v) || std::fabs(v) > kMaxAnalysisId)
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::string quoted(const std::string& text) {
  if (text.empty()) return "empty cell";
  std::string out = "'";
  out += visible_text(text);
  out += '\'';
  return out;
}

// The columns a table must have (as the schema marks them), or the line
// saying which is missing.
std::optional<std::string> missing_column(const Table& t) {
  if (const auto c = missing_required_column(t))
    return t.name() + ": no column " + std::string(*c) + "; no assessment is formed";
  return std::nullopt;
}

// The assessments of tbl_Assessments with their members, in the order of
// their first rows; a row that names no assessment is a problem, one whose
// member is not an analysis (or is one already) a fault of its assessment.
// Returns each assessment id's position in out.assessments.
std::map<std::int64_t, std::size_t> read_members(const Table& at,
                                                 const std::vector<double>& analysis_ids,
                                                 AssessmentsRead& out) {
  const std::set<double> known(analysis_ids.begin(), analysis_ids.end());
  std::map<std::int64_t, std::size_t> index;  // assessment id -> position in out
  std::map<std::pair<std::int64_t, double>, std::size_t> member_line;
  for (std::size_t r = 0; r < at.rows(); ++r) {
    const std::string id_cell = cell(at, r, "Assessment_ID");
    const std::optional<std::int64_t> id = whole_number(id_cell);
    if (!id) {
      out.problems.push_back(where(at, r, "Assessment_ID") + ": " + quoted(id_cell) +
                             " is not an assessment id (a whole number); the row is skipped");
      continue;
    }
    auto [it, fresh] = index.emplace(*id, out.assessments.size());
    if (fresh) out.assessments.push_back({*id, "", {}, {}, {}});
    AssessmentDefinition& a = out.assessments[it->second];
    if (a.name.empty()) a.name = cell(at, r, "Assessment_Name");

    const std::string member = cell(at, r, "Analysis_ID");
    double a_id = 0;
    if (!parse_number(member, a_id) || !known.count(a_id)) {
      a.faults.push_back(where(at, r, "Analysis_ID") + ": " + quoted(member) +
                         " is not an analysis of tbl_Saved_Analyses");
      continue;
    }
    const auto [seen, first] = member_line.emplace(std::pair{*id, a_id}, at.line_of(r));
    if (!first) {
      a.faults.push_back(where(at, r, "Analysis_ID") + ": analysis " + id_text(a_id) +
                         " is a member already (line " + std::to_string(seen->second) +
                         "); its doses would count twice");
      continue;
    }
    a.members.push_back(a_id);
  }
  return index;
}

// Row r of the reference values read and checked: the value, one per
// target where the row gives several, or nothing once the fault that stops
// it is added to `faults`.
std::vector<ReferenceValue> reference_value(const Table& rt, std::size_t r,
                                              std::vector<std::string>& faults) {
  auto fault = [&](std::string_view col, const std::string& what) {
    faults.push_back(where(rt, r, col) + ": " + what);
  };
  ReferenceValue v;
  v.line = rt.line_of(r);
  const std::string route = cell(rt, r, "Route"), duration = cell(rt, r, "Duration"),
                    kind = cell(rt, r, "Kind"), receptor = cell(rt, r, "Receptor_ID"),
                    value = cell(rt, r, "Value"), target = cell(rt, r, "Target");
  const auto ro = parse_word(route, kRoutes, route_name);
  if (!ro) {
    fault("Route", quoted(route) + " is not a route (" + choices(kRoutes, route_name) + ")");
    return {};
  }
  const auto du = parse_word(duration, kDurations, duration_name);
  if (!du) {
    fault("Duration",
          quoted(duration) + " is not a duration (" + choices(kDurations, duration_name) + ")");
    return {};
  }
  const auto ki = parse_word(kind, kKinds, kind_name);
  if (!ki) {
    fault("Kind", quoted(kind) + " is not a kind (" + choices(kKinds, kind_name) + ")");
    return {};
  }
  v.route = *ro;
  v.duration = *du;
  v.kind = *ki;
  if (v.duration == RefDuration::Lifetime && v.kind != RefKind::CSF) {
    fault("Kind", "a Lifetime dose is compared with a CSF only, not " + kind);
    return {};
  }
  if (v.duration == RefDuration::Acute && v.kind == RefKind::CSF) {
    fault("Duration", "a CSF gives a risk over a lifetime or years, not from one day's dose");
    return {};
  }
  if (!receptor.empty()) {
    const std::optional<std::int64_t> rid = whole_number(receptor);
    if (!rid || *rid < 8 || *rid > 14) {
      fault("Receptor_ID", quoted(receptor) +
                               " is not an age group (8 Adult to 14 Infant1, or empty for all)");
      return {};
    }
    if (v.duration == RefDuration::Lifetime) {
      fault("Receptor_ID", "a Lifetime dose is of no age group; leave the cell empty");
      return {};
    }
    v.age_group = static_cast<std::size_t>(*rid - 8);
  }
  if (!parse_number(value, v.value) || !(v.value > 0) || !std::isfinite(v.value)) {
    fault("Value", quoted(value) + " is not a positive number");
    return {};
  }
  v.source = cell(rt, r, "Source");
  if (target.empty()) {
    const std::optional<double> d = default_target(v.kind);
    if (!d) {
      fault("Target", "a POD needs a target margin of exposure (such as 100)");
      return {};
    }
    v.target = *d;
    return {v};
  }
  // Several targets, separated by semicolons, are bands of one value (a
  // risk of 1e-6 and one of 1e-4): each is reported as a reference value
  // of its own, from the same line.
  std::vector<ReferenceValue> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t to = target.find(';', from);
    const std::string part = trimmed(target.substr(from, to == std::string::npos ? to : to - from));
    if (!parse_number(part, v.target) || !(v.target > 0) || !std::isfinite(v.target)) {
      fault("Target", quoted(part) + " is not a positive number" +
                          (part == target ? "" : " (in " + quoted(target) + ")"));
      return {};
    }
    for (const ReferenceValue& u : out)
      if (u.target == v.target) {
        fault("Target", "the target " + part + " is given twice in " + quoted(target));
        return {};
      }
    out.push_back(v);
    if (to == std::string::npos) break;
    from = to + 1;
  }
  if (out.size() > 1 && v.kind == RefKind::RfD) {
    // The hazard index adds the route quotients of one RfD each.
    fault("Target", "an RfD takes one target (its hazard quotients add up to the hazard index), "
                    "not " + quoted(target));
    return {};
  }
  return out;
}

// The reference values of the assessments in `index`, each to its
// assessment; a row of another assessment is a problem, a value given twice
// for one dose a fault.
void read_reference_values(const Table& rt, const std::map<std::int64_t, std::size_t>& index,
                           AssessmentsRead& out) {
  // (assessment, route, duration, kind, age group) -> line, to find a
  // reference value given twice for one dose.
  std::map<std::tuple<std::int64_t, int, int, int, std::size_t>, std::size_t> given;
  for (std::size_t r = 0; r < rt.rows(); ++r) {
    const std::string id_cell = cell(rt, r, "Assessment_ID");
    const std::optional<std::int64_t> id = whole_number(id_cell);
    const auto it = id ? index.find(*id) : index.end();
    if (it == index.end()) {
      out.problems.push_back(where(rt, r, "Assessment_ID") + ": " + quoted(id_cell) +
                             " is not an assessment of " + std::string(kAssessmentsTable) +
                             "; the row is skipped");
      continue;
    }
    AssessmentDefinition& a = out.assessments[it->second];
    std::vector<ReferenceValue> values = reference_value(rt, r, a.faults);
    if (values.empty()) continue;
    const ReferenceValue* v = &values.front();
    // One value per dose and kind: an age group's value beside the value
    // for all seven would leave it unclear which one holds.
    bool repeated = false;
    for (std::size_t g = 0; g < kAgeGroupCount && !repeated; ++g) {
      if (v->age_group && *v->age_group != g) continue;
      const auto key = std::tuple{a.id, static_cast<int>(v->route), static_cast<int>(v->duration),
                                  static_cast<int>(v->kind), g};
      const auto [prev, first] = given.emplace(key, v->line);
      if (!first) {
        // The names are the cells as written: parse_word takes no other text.
        a.faults.push_back(where(rt, r, "Kind") + ": a " + std::string(kind_name(v->kind)) +
                           " for the " + std::string(route_name(v->route)) + " " +
                           std::string(duration_name(v->duration)) + " dose of " +
                           std::string(kAgeGroups[g]) + " is given on line " +
                           std::to_string(prev->second) + " already");
        repeated = true;
      }
    }
    if (!repeated)
      for (ReferenceValue& u : values) a.references.push_back(std::move(u));
  }
}

}  // namespace

std::string_view route_name(RefRoute r) {
  switch (r) {
    case RefRoute::Inhalation: return "Inhalation";
    case RefRoute::Ingestion: return "Ingestion";
    case RefRoute::Dermal: return "Dermal";
    case RefRoute::Total: return "Total";
  }
  return "Total";
}

std::string_view duration_name(RefDuration d) {
  switch (d) {
    case RefDuration::Acute: return "Acute";
    case RefDuration::Chronic: return "Chronic";
    case RefDuration::Lifetime: return "Lifetime";
  }
  return "Acute";
}

std::string_view ratio_name(RefKind k) {
  switch (k) {
    case RefKind::RfD: return "HQ";
    case RefKind::POD: return "MOE";
    case RefKind::CSF: return "Risk";
  }
  return "";
}

std::string_view kind_name(RefKind k) {
  switch (k) {
    case RefKind::RfD: return "RfD";
    case RefKind::POD: return "POD";
    case RefKind::CSF: return "CSF";
  }
  return "RfD";
}

std::optional<double> default_target(RefKind k) {
  switch (k) {
    case RefKind::RfD: return 1.0;
    case RefKind::POD: return std::nullopt;
    case RefKind::CSF: return 1e-6;
  }
  return std::nullopt;
}

AssessmentsRead assessments_of(const AssessmentTables& tables,
                               const std::vector<double>& analysis_ids) {
  AssessmentsRead out;
  if (!tables.assessments) {
    if (tables.reference_values)
      out.problems.push_back(std::string(kReferenceValuesTable) + ": there is no " +
                             std::string(kAssessmentsTable) +
                             ".csv naming the assessments' members; the reference values are "
                             "not used");
    return out;
  }
  const Table& at = *tables.assessments;
  if (auto m = missing_column(at)) {
    out.problems.push_back(*m);
    return out;
  }
  if (tables.reference_values)
    if (auto m = missing_column(*tables.reference_values)) {
      out.problems.push_back(*m);
      return out;
    }

  const std::map<std::int64_t, std::size_t> index = read_members(at, analysis_ids, out);
  if (tables.reference_values) read_reference_values(*tables.reference_values, index, out);
  return out;
}

}  // namespace duv

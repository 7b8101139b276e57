/*
 * Answers the assessments page. assessment_tables returns the assessments and reference-value
 * tables as they stand, with a list of analyses. evaluate_assessments reads the assessment
 * definitions from an edited snapshot and gives each one's verdicts or the reason it has none.
 * Members keeps each analysis's cover table by id for the length of one request, so an analysis in
 * several assessments is resolved, checked and evaluated once. assessment_json stops at the first
 * fault or the first member that cannot be evaluated and keeps it as the assessment's gap;
 * otherwise it passes all member covers to assess and writes one verdict per risk row.
 */
#include "workbench/assessment_view.hpp"

#include <cmath>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "input/assessments.hpp"
#include "input/schema.hpp"
#include "results/assessment.hpp"
#include "run/evaluate.hpp"

namespace duv {
namespace {

using nlohmann::json;

// Answers are dumped with invalid UTF-8 replaced (U+FFFD), not thrown on: a
// cell or a program's message in another encoding must not lose the answer.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json table_json(const TableSnapshot& snap, std::string_view name) {
  const auto it = snap.tables.find(std::string(name));
  // A table missing from the snapshot is answered as not present, with no header or rows.
  if (it == snap.tables.end()) return {{"name", name}, {"present", false}};
  const EditableCsv& t = *it->second;
  json rows = json::array();
  for (std::size_t r = 0; r < t.row_count(); ++r) {
    json row = json::array();
    // Cells are read in header order, so each row array lines up with "header".
    for (const std::string& c : t.header()) row.push_back(t.cell(r, c));
    rows.push_back(std::move(row));
  }
  return {{"name", name}, {"present", true}, {"header", t.header()}, {"rows", rows}};
}

// Each member's cover table, evaluated once however many assessments it
// belongs to; nullopt with the reason when it cannot be evaluated.
class Members {
 public:
  explicit Members(const Inputs& in) : in_(in) {}
  // The first call for an id resolves it under its root, the whole part (12.1 resolves with root
  // 12 and id 12.1), checks it and evaluates it. A duv::Error leaves nullopt with its message.
  // Either outcome is kept, so a failing id is not tried again. The returned reference points into
  // a std::map, whose elements stay put when later ids are added.
  const std::optional<ResultTable>& cover(double id, std::string& why) {
    auto it = covers_.find(id);
    if (it == covers_.end()) {
      std::optional<ResultTable> c;
      std::string w;
      try {
        const Analysis an = resolve_analysis(in_, static_cast<std::int64_t>(std::trunc(id)), id);
        check_model_inputs(an);
        c = evaluate(an, nullptr).results.cover;
      } catch (const Error& e) {
        w = e.what();
      }
      it = covers_.emplace(id, std::pair{std::move(c), w}).first;
    }
    why = it->second.second;
    return it->second.first;
  }
  std::string name(double id) const {
    const std::vector<std::size_t> rows = analysis_rows(in_, id);
    // No rows for the id, or no Analysis_Name column, gives ""; a missing cell gives "" too.
    if (rows.empty() || !in_.tbl_Saved_Analyses.has("Analysis_Name")) return {};
    return RowRef(in_.tbl_Saved_Analyses, rows.front()).maybe_text("Analysis_Name").value_or("");
  }

 private:
  const Inputs& in_;
  std::map<double, std::pair<std::optional<ResultTable>, std::string>> covers_;
};

json assessment_json(const AssessmentDefinition& def, Members& members, const Inputs& in) {
  json member_list = json::array();
  for (double m : def.members)
    member_list.push_back({{"id", console_id(in, m)}, {"name", members.name(m)}});
  json out{{"id", def.id}, {"name", def.name}, {"members", member_list},
           {"references", def.references.size()}, {"verdicts", json::array()},
           {"gap", nullptr}};
  // Only the first fault is shown as the gap; verdicts stay empty.
  if (!def.faults.empty()) {
    out["gap"] = def.faults.front();
    return out;
  }
  std::vector<MemberCover> covers;
  for (double m : def.members) {
    std::string why;
    const std::optional<ResultTable>& c = members.cover(m, why);
    // One member that cannot be evaluated makes the whole assessment a gap, naming that member and
    // the reason.
    if (!c) {
      out["gap"] = "member " + console_id(in, m) + " cannot be evaluated: " + why;
      return out;
    }
    covers.push_back({m, members.name(m), *c});
  }
  const AssessmentResult result = assess(def, covers);
  for (const RiskRow& r : result.risk) {
    // r.reference indexes the definition's reference values and r.row the aggregate's row labels.
    const ReferenceValue& ref = def.references[r.reference];
    out["verdicts"].push_back(
        {{"kind", kind_name(ref.kind)}, {"route", route_name(ref.route)},
         {"duration", duration_name(ref.duration)}, {"row", result.aggregate.row_labels[r.row]},
         {"ratio_name", ratio_name(ref.kind)}, {"dose", number_text(r.dose)},
         {"value", number_text(ref.value)}, {"target", number_text(ref.target)},
         {"ratio", number_text(r.ratio)},
         {"of_concern", r.of_concern ? json(*r.of_concern) : json(nullptr)}});
  }
  return out;
}

}  // namespace

ApiReply assessment_tables(WorkbenchApi& api) {
  return api.with_current_tables([](const TableVersions& versions, const TableSnapshot& snap) {
    json analyses = json::array();
    const EditableCsv& saved = *snap.tables.at(std::string(kSavedAnalysesTable));
    const auto& h = saved.header();
    // The name column is looked up once; without it every analysis gets "" as its name.
    const bool named = std::find(h.begin(), h.end(), "Analysis_Name") != h.end();
    for (std::size_t r = 0; r < saved.row_count(); ++r)
      analyses.push_back({{"id", saved.cell(r, "Analysis_ID")},
                          {"name", named ? saved.cell(r, "Analysis_Name") : ""}});
    return dumped(json{{"versions", versions},
                {"tables", {table_json(snap, kAssessmentsTable),
                            table_json(snap, kReferenceValuesTable)}},
                {"analyses", analyses}});
  });
}

ApiReply evaluate_assessments(WorkbenchApi& api, std::string_view body) {
  // The snapshot is not used; a new Members per request means covers are never shared between
  // requests.
  return api.with_edited_tables(body, [](const TableSnapshot&, ParsedTables& parsed) {
    const Inputs& in = parsed.inputs;
    const AssessmentsRead read = assessments_of(parsed.assessments, in.analysis_ids);
    Members members(in);
    json list = json::array();
    for (const AssessmentDefinition& def : read.assessments)
      list.push_back(assessment_json(def, members, in));
    return dumped(json{{"problems", read.problems}, {"assessments", list}});
  });
}

}  // namespace duv

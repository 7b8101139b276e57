/*
 * Evaluates one analysis for the editor as it is being edited and reports what the checks find.
 * live_results picks the analysis' pairs from the root's, runs the same checks as a run, and turns
 * each message into a Finding with its table, line and column where the message names them. Only
 * when there are no problems is the analysis evaluated through EvaluationCache, and then the
 * verdicts of each assessment listing it are added. The cache keys evaluations by a SHA-256 digest
 * of the analysis' tables, so an unchanged analysis, whether the edited one or another member, is
 * not evaluated again. A mutex guards the cache, and it is emptied once it holds kEvaluationsKept
 * entries.
 */
#include "workbench/live.hpp"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <variant>
#include <cmath>

#include "input/check.hpp"
#include "input/process_aids.hpp"
#include "input/read_models.hpp"
#include "input/schema.hpp"
#include "results/assessment.hpp"
#include "run/evaluate.hpp"
#include "formats/sha256.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// The analysis `id` resolved and evaluated, its cover table; nullopt with
// `why` set when it cannot be.
std::optional<ResultTable> member_cover(const Inputs& in, double id, EvaluationCache& cache,
                                        std::string& why) {
  // Resolution, checking and evaluation are run in this order. Any duv::Error message from them
  // becomes `why`.
  try {
    const Analysis an = resolve_analysis(in, static_cast<std::int64_t>(std::trunc(id)), id);
    check_model_inputs(an);
    return cache.get(an)->cover;
  } catch (const Error& e) {
    why = e.what();
    return std::nullopt;
  }
}

std::string analysis_name(const Inputs& in, double id) {
  const std::vector<std::size_t> rows = analysis_rows(in, id);
  // The name is empty when the id has no row or the table has no Analysis_Name column.
  if (rows.empty() || !in.tbl_Saved_Analyses.has("Analysis_Name")) return {};
  return RowRef(in.tbl_Saved_Analyses, rows.front()).maybe_text("Analysis_Name").value_or("");
}

// Assessments that do not list a_id are skipped. A definition with faults reports its first fault
// as a gap. Members are evaluated in order, stopping at the first one that cannot be, and the
// edited analysis reuses its own cover instead of being evaluated again.
void add_verdicts(const Inputs& in, const AssessmentTables& tables, double a_id,
                  const ResultTable& own, EvaluationCache& cache, LiveResults& out) {
  const AssessmentsRead read = assessments_of(tables, in.analysis_ids);
  for (const AssessmentDefinition& def : read.assessments) {
    if (std::find(def.members.begin(), def.members.end(), a_id) == def.members.end()) continue;
    if (!def.faults.empty()) {
      out.gaps.push_back({def.id, def.faults.front()});
      continue;
    }
    std::vector<MemberCover> members;
    std::string why;
    for (double m : def.members) {
      std::optional<ResultTable> cover = m == a_id ? own : member_cover(in, m, cache, why);
      if (!cover) break;
      members.push_back({m, analysis_name(in, m), std::move(*cover)});
    }
    // members holds exactly the members before the failure, so its size indexes the failing one.
    // For members {1, 2, 3} where 2 fails, the size is 1 and def.members[1] is 2.
    if (members.size() != def.members.size()) {
      out.gaps.push_back({def.id, "member " + console_id(in, def.members[members.size()]) +
                                      " cannot be evaluated: " + why});
      continue;
    }
    const AssessmentResult result = assess(def, members);
    // Each risk row becomes one verdict, with its reference's kind, route and duration given as
    // names.
    for (const RiskRow& r : result.risk) {
      const ReferenceValue& ref = def.references[r.reference];
      out.verdicts.push_back({def.id, def.name, std::string(kind_name(ref.kind)),
                              std::string(route_name(ref.route)),
                              std::string(duration_name(ref.duration)),
                              result.aggregate.row_labels[r.row],
                              std::string(ratio_name(ref.kind)), r.dose, ref.value, ref.target,
                              r.ratio, r.of_concern});
    }
  }
}

// The emission options of the product zone model, as the product table's
// flags describe them.
std::string emission_option_words(int option) {
  // Options not listed, such as 3, fall back to the bare number.
  switch (option) {
    case 1: return "1, constant application with one first-order evaporation rate";
    case 2: return "2, constant application, fast and slow fractions";
    case 4: return "4, a constant rate for the evaporation time";
    case 5: return "5, a constant part during use, first-order evaporation of the rest";
    case 6: return "6, the user-defined emission rate Em_R";
  }
  return std::to_string(option);
}

}  // namespace

// Each entry is added only when its code can be read. Environment words need a numeric
// Environment_ID. An Error while reading the pattern drops only the two activity entries, and the
// emission option needs a product row.
std::vector<std::pair<std::string, std::string>> code_words(const Analysis& an) {
  std::vector<std::pair<std::string, std::string>> out;
  const RowRef row(an.saved, 0);
  if (const std::optional<double> e = row.maybe_num("Environment_ID"))
    out.emplace_back("Environment_ID", environment_words(*e));
  try {
    const std::string pattern = activity_pattern(row);
    out.emplace_back("activity_pattern", std::string(activity_pattern_words(pattern)));
    // The activity tables' column the models read: the grid marks its rows.
    out.emplace_back("activity_column", pattern);
  } catch (const Error&) {
  }
  if (an.product.rows() > 0) {
    try {
      out.emplace_back("emission_option", emission_option_words(emission_option(row, an.product_row())));
    } catch (const Error&) {
    }
  }
  return out;
}

Finding finding_of(std::string_view line) {
  Finding f;
  f.text = line;
  const std::size_t sp = line.find(" line ");
  const std::size_t col = line.find(", column ");
  if (!line.starts_with("tbl_") || sp == std::string_view::npos || col == std::string_view::npos ||
      col < sp)
    return f;
  // The offsets 6 and 9 are the lengths of " line " and ", column ".
  const std::string_view num = line.substr(sp + 6, col - sp - 6);
  std::size_t n = 0;
  const auto r = std::from_chars(num.data(), num.data() + num.size(), n);
  // The number must fill the whole span, so text such as "4a" keeps the message unparsed.
  if (r.ec != std::errc() || r.ptr != num.data() + num.size()) return f;
  const std::size_t colon = line.find(':', col);
  if (colon == std::string_view::npos) return f;
  f.table = line.substr(0, sp);
  f.line = n;
  f.column = line.substr(col + 9, colon - col - 9);
  return f;
}

namespace {

// The digest takes in the shape, then each column's name length, name and kind byte, then its
// cells. Each text cell is prefixed by its length, so ("ab", "c") and ("a", "bc") digest
// differently. Numeric columns are fed as raw bytes.
void digest_table(Sha256& h, const Table& t) {
  const auto raw = [&](const void* p, std::size_t n) {
    h.update(std::string_view(static_cast<const char*>(p), n));
  };
  const std::size_t shape[] = {t.rows(), t.cols()};
  raw(shape, sizeof shape);
  for (const Column& c : t.columns()) {
    const std::size_t name = c.name.size();
    raw(&name, sizeof name);
    h.update(c.name);
    const auto kind = static_cast<std::uint8_t>(c.kind());
    raw(&kind, 1);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, TextVec>) {
            for (std::string_view cell : v) {
              const std::size_t n = cell.size();
              raw(&n, sizeof n);
              h.update(cell);
            }
          } else {
            raw(v.data(), v.size() * sizeof v[0]);
          }
        },
        c.data);
  }
}

}  // namespace

std::string analysis_digest(const Analysis& an) {
  Sha256 h;
  // The id and the row count go in first, so two analyses with identical tables still get
  // different keys.
  const double head[] = {an.a_id, static_cast<double>(an.saved_rows)};
  h.update(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  for (const Table* t : {&an.saved, &an.product, &an.activity, &an.activity_in_use, &an.receptors})
    digest_table(h, *t);
  return h.hex();
}

// The lookup happens under the lock, but evaluation does not, so other requests are not blocked.
// Two threads missing the same key both evaluate it, and the later store replaces the earlier one.
std::shared_ptr<const Evaluated> EvaluationCache::get(const Analysis& an) {
  const std::string key = analysis_digest(an);
  {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(key);
    if (it != kept_.end()) return it->second;
  }
  auto made = std::make_shared<Evaluated>();
  made->cover = evaluate(an, nullptr, {}, &made->curves).results.cover;
  std::lock_guard lock(mutex_);
  // When the cache is full, it is emptied entirely rather than trimmed. computed_ counts the
  // evaluations actually run.
  if (kept_.size() >= kEvaluationsKept) kept_.clear();
  kept_[key] = made;
  ++computed_;
  return made;
}

LiveResults live_results(ParsedTables& tables, double a_id, EvaluationCache& cache) {
  LiveResults out;
  Inputs& in = tables.inputs;
  const std::int64_t root = static_cast<std::int64_t>(std::trunc(a_id));
  // Pairs are made for the whole root and then kept only where the id matches a_id exactly.
  const std::vector<AnalysisPair> all = process_aids(in, {root});
  std::vector<AnalysisPair> pairs;
  for (const AnalysisPair& p : all)
    if (p.a_id == a_id) pairs.push_back(p);
  out.found = !pairs.empty();
  if (!out.found) return out;
  out.console_id = console_id(in, a_id);
  const CheckFindings f =
      check_analyses(in, pairs, tables.uncertainty, tables.assessments,
                     [](const Analysis& an) { check_model_inputs(an); });
  for (const CheckedAnalysis& a : f.analyses) {
    for (const std::string& p : a.problems) out.problems.push_back(finding_of(p));
    for (const std::string& w : a.warnings) out.warnings.push_back(finding_of(w));
  }
  for (const std::string& w : f.warnings) out.warnings.push_back(finding_of(w));
  for (const std::string& p : f.problems) out.table_problems.push_back(finding_of(p));
  std::vector<std::string> unused;
  // Code words are filled in even when problems stop evaluation below, as long as the analysis
  // resolves.
  if (const std::optional<Analysis> read = resolve_analysis(in, root, a_id, unused))
    out.words = code_words(*read);
  // With problems present there is no cover, no curves and no verdicts; an evaluation error ends
  // up in `failure` instead.
  if (!out.problems.empty()) return out;
  try {
    const Analysis an = resolve_analysis(in, root, a_id);
    const std::shared_ptr<const Evaluated> ev = cache.get(an);
    out.cover = ev->cover;
    out.curves = ev->curves;
  } catch (const Error& e) {
    out.failure = e.what();
    return out;
  }
  add_verdicts(in, tables.assessments, a_id, *out.cover, cache, out);
  return out;
}

}  // namespace duv

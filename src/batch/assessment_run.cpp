/*
 * Forms each assessment named in the assessment tables from the results its member analyses
 * already left in the outputs folder. run_assessments reads the tables into definitions and hands
 * each to one AssessmentStep. The step checks that each member's record is complete, current and
 * trusted, and reads its cover table, plus its iterations file when it ran with iterations. It
 * then checks that the sampled members' settings pair, and writes the assessment's workbook (and,
 * with --report, its page), writes a failed workbook, or lists it as pending. cover_text writes
 * and parse_cover_text reads one tab-separated cover format headed by kCoverHead.
 */
#include "batch/assessment_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "input/assessments.hpp"
#include "results/assessment.hpp"
#include "results/assessment_iterations.hpp"
#include "results/probabilistic.hpp"
#include "report/assessment_page.hpp"
#include "batch/outputs_basis.hpp"
#include "system/console.hpp"
#include "formats/csv.hpp"
#include "core/error.hpp"
#include "system/files.hpp"
#include "report/html.hpp"
#include "core/number_text.hpp"
#include "numerics/statistics.hpp"
#include "formats/workbook.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

// First line of every cover record. parse_cover_text rejects any text whose first line differs, so
// changing this makes records already written unreadable: read_member then reports the member as
// without cover values.
constexpr char kCoverHead[] = "# duv_runner_multi: the cover table of the analysis' results workbook";
// 65536 bytes; a larger cover record is not read at all, and its member counts as having no cover
// values.
constexpr std::uintmax_t kMaxCoverBytes = 1 << 16;

using RunLines = std::vector<std::pair<std::string, std::string>>;

// Splits on every tab and keeps empty cells: "a\t\tb" gives "a", "" and "b". A line with no tab,
// including an empty line, gives one cell.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

// Gives none when the path is not itself a regular file (symlink_status does not follow a link, so
// a link is refused), when its size cannot be read or exceeds limit, or when the read fails badly.
std::optional<std::string> read_small(const fs::path& file, std::uintmax_t limit) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) || ec;  // a path that cannot be checked is read, and says why
}

// A member's cover table from Outputs, or why there is none to trust.
struct MemberRead {
  // Set only when a record exists and every check passes.
  std::optional<ResultTable> cover;
  // Filled only on success, together with cover.
  RecordBasis basis;
  std::string why;  // when there is no cover
  // Set as soon as the record is found, even when a later check leaves no cover.
  bool probabilistic = false;  // ran with iterations: its iterations file is there too
};

// How a member's iterations were drawn, as a record gives it.
std::string sampling_text(const RecordBasis& b) {
  // An empty iterations value or kNoIterations means deterministic. With an outer value of 10 and
  // 1000 iterations, this gives "with 10 uncertainty draws of 1000 iterations, --sampler …, --seed
  // …".
  const std::string n = basis_value(b, kIterationsKey);
  if (n.empty() || n == kNoIterations) return "deterministically (no iterations)";
  const std::string u = basis_value(b, kOuterKey);
  return "with " + (u.empty() ? std::string() : u + " uncertainty draws of ") + n +
         " iterations, --sampler " + basis_value(b, kSamplerKey) + ", --seed " +
         basis_value(b, kSeedKey);
}

// A sampling setting of a record as the command line gives it.
std::string setting_text(std::string_view key, const std::string& value) {
  // Iterations and outer draws get their own wording, and an empty outer value means a single
  // loop. Every other key becomes "--" followed by the key and its value.
  if (key == kIterationsKey) return value + " iterations";
  if (key == kOuterKey)
    return value.empty() ? std::string("one loop of iterations (no --uncertainty-iterations, or "
                                       "no distribution rows of Kind uncertainty)")
                         : "--uncertainty-iterations " + value;
  return "--" + std::string(key) + " " + value;
}

// The keys sampling_mismatch compares; their order is the order the differing settings are named
// in its message.
constexpr std::string_view kSamplingKeys[] = {kIterationsKey, kOuterKey, kSeedKey, kSamplerKey};

// Whether the members' iterations can be paired: all deterministic, or
// all with the same iterations, seed and sampler. The fault names the
// first member that differs from the first and how.
std::string sampling_mismatch(std::vector<double> ids, std::vector<RecordBasis> bases) {
  // Each member after the first is compared with member 0, key by key. If either side is
  // deterministic, or a key other than the outer one is missing on one side, both members' whole
  // sampling is described and the comparison stops. Otherwise each differing setting of member k
  // is listed. An empty outer value is a real setting (one loop), so it is listed, not treated as
  // missing.
  for (std::size_t k = 1; k < bases.size(); ++k) {
    std::string how;
    for (std::string_view key : kSamplingKeys) {
      const std::string a = basis_value(bases[0], key), b = basis_value(bases[k], key);
      if (a == b) continue;
      if (a == kNoIterations || b == kNoIterations ||
          (key != kOuterKey && (a.empty() || b.empty()))) {
        how = "analysis " + id_text(ids[k]) + " ran " + sampling_text(bases[k]) + ", analysis " +
              id_text(ids[0]) + " " + sampling_text(bases[0]);
        break;
      }
      how += (how.empty() ? "analysis " + id_text(ids[k]) + " ran with " : std::string(", ")) +
             setting_text(key, b);
    }
    if (how.empty()) continue;
    // Only settings were listed so far, so member 0's values for the same differing keys are
    // added. With 500 against 1000 iterations this gives "analysis 3 ran with 500 iterations,
    // analysis 1 with 1000 iterations".
    if (how.find(", analysis ") == std::string::npos) {
      std::string first;
      for (std::string_view key : kSamplingKeys) {
        const std::string a = basis_value(bases[0], key), b = basis_value(bases[k], key);
        if (a == b) continue;
        first += (first.empty() ? "" : ", ") + setting_text(key, a);
      }
      how += ", analysis " + id_text(ids[0]) + " with " + first;
    }
    return "the members' iterations cannot be paired: " + how +
           "; run every member with the same --iterations, --uncertainty-iterations, --seed and "
           "--sampler (and each with distribution rows), or all without --iterations";
  }
  // Empty means the iterations pair; this is also the result with fewer than two members.
  return "";
}

// Splits CSV-style. A quote opens or closes quoting, a doubled quote inside quotes is one literal
// quote, commas split only outside quotes, and carriage returns outside quotes are dropped. For
// example, a,"b,""c""" gives a and b,"c". An empty line gives one empty cell.
std::vector<std::string> split_commas(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(std::move(cell));
      cell.clear();
    } else if (c != '\r') {
      cell += c;
    }
  }
  out.push_back(std::move(cell));
  return out;
}

// Rows below kAgeGroupCount are age groups; every later index is labelled as the lifetime row.
std::string cover_row_label(std::size_t row) {
  return row < kAgeGroupCount ? std::string(kAgeGroups[row]) : std::string(kLifetimeRow);
}

}  // namespace

// The header must start with "Iteration". A column named col[row] feeds a cover cell when col is a
// cover column and row a cover row label. Failing that, it is a receptor parameter when row is an
// age group; any other column is ignored. Each non-blank line must then be as wide as the header,
// and every mapped cell must hold a whole number text.
MemberIterations parse_iterations(std::istream& in, const std::string& file) {
  MemberIterations out;
  std::string line;
  if (!std::getline(in, line)) throw Error(file + " is empty");
  const std::vector<std::string> head = split_commas(line);
  if (head.empty() || head[0] != "Iteration") throw Error(file + " is not an iterations file");
  // What each column is: a cover cell, a receptor parameter, or neither.
  std::vector<std::vector<double>*> target(head.size(), nullptr);
  for (std::size_t c = 1; c < head.size(); ++c) {
    const std::string& name = head[c];
    const std::size_t open = name.rfind('[');
    // The rfind check comes first, so back() is never called on an empty name.
    if (open == std::string::npos || name.back() != ']') continue;
    // A header "X[Y]" gives col "X" and row "Y".
    const std::string col = name.substr(0, open), row = name.substr(open + 1, name.size() - open - 2);
    bool cell = false;
    for (std::size_t k = 0; k < kCoverColumns.size() && !cell; ++k)
      for (std::size_t r = 0; r < kCoverRows && !cell; ++r)
        if (col == kCoverColumns[k] && row == cover_row_label(r)) {
          // cover_cell(k, r) picks the vector in out.cells for column k, row r.
          target[c] = &out.cells[cover_cell(k, r)];
          cell = true;
        }
    if (cell) continue;
    for (std::string_view g : kAgeGroups)
      if (row == g) {
        // Receptor names are only collected here, in column order. Their vectors' addresses are
        // taken after this loop, because a later emplace_back may move them.
        out.receptors.emplace_back(name, std::vector<double>());
        break;
      }
  }
  // The receptors' vectors no longer move: point at them.
  for (std::size_t c = 1, j = 0; c < head.size() && j < out.receptors.size(); ++c)
    if (head[c] == out.receptors[j].first) target[c] = &out.receptors[j++].second;
  while (std::getline(in, line)) {
    // Blank lines are skipped and not counted as iterations.
    if (line.empty()) continue;
    const std::vector<std::string> cells = split_commas(line);
    // Counted before the width check, so error messages give the 1-based iteration.
    ++out.iterations;
    if (cells.size() != head.size())
      throw Error(file + ": iteration " + std::to_string(out.iterations) + " has " +
                  std::to_string(cells.size()) + " cells for " + std::to_string(head.size()) +
                  " columns");
    for (std::size_t c = 1; c < cells.size(); ++c) {
      if (!target[c]) continue;
      char* end = nullptr;
      // strtod skips leading spaces but nothing after the number: " 5" and "1e3" are accepted,
      // while "5 " and "" are refused.
      const double v = std::strtod(cells[c].c_str(), &end);
      if (cells[c].empty() || *end != '\0')
        throw Error(file + ": iteration " + std::to_string(out.iterations) + ", " + head[c] +
                    ": '" + cells[c] + "' is not a number");
      target[c]->push_back(v);
    }
  }
  // End of file is normal; only a failed read throws.
  if (in.bad()) throw Error("cannot read " + file);
  // Each mapped vector holds one value per counted iteration.
  return out;
}

namespace {

// The cover table a record's text holds; none when it holds none.
std::optional<ResultTable> cover_of(const std::string& text) {
  // Only duv::Error is turned into "no cover"; other exceptions still propagate.
  try {
    return parse_cover_text(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Checks run in this order: a recorded basis must exist; every line of the current basis must
// appear in it (plus the probabilistic lines when the member ran with iterations); the record must
// vouch for the cover record and, when probabilistic, the iterations file; and the cover must read
// and parse. The first check that fails sets why and returns without a cover.
MemberRead read_member(const AssessmentRunOptions& opt, double a_id) {
  MemberRead out;
  const std::string file_id = id_text(a_id);
  const std::optional<RecordBasis> recorded = recorded_basis(opt.outputs, file_id);
  if (!recorded) {
    out.why = "has no complete results in the outputs folder (not run, failed or stopped)";
    return out;
  }
  const std::string n = basis_value(*recorded, kIterationsKey);
  out.probabilistic = !n.empty() && n != kNoIterations;
  // A copy, so appending the probabilistic lines leaves the options unchanged.
  RecordBasis needed = opt.current;
  if (out.probabilistic)
    needed.insert(needed.end(), opt.current_probabilistic.begin(), opt.current_probabilistic.end());
  // Lines match as whole key-value pairs. Their order in the record does not matter, and extra
  // recorded lines are allowed.
  for (const auto& line : needed)
    if (std::find(recorded->begin(), recorded->end(), line) == recorded->end()) {
      out.why = "has results in the outputs folder made from other input tables or by another "
                "version of the program; run it again";
      return out;
    }
  // Not the results workbook: a campaign may write its results to the
  // database only, and the cover values hold what an assessment reads.
  std::vector<std::string> expected = {cover_record_name(file_id)};
  if (out.probabilistic) expected.push_back(iterations_file_name(file_id));
  if (!record_trusted(opt.outputs, file_id, *recorded, expected)) {
    out.why = "has results in the outputs folder that are missing, incomplete or changed since "
              "they were written; run it again";
    return out;
  }
  const std::optional<std::string> text =
      read_small(opt.outputs / cover_record_name(file_id), kMaxCoverBytes);
  if (text) out.cover = cover_of(*text);
  if (!out.cover) {
    out.why = "has results in the outputs folder without their cover values (" +
              cover_record_name(file_id) + "); run it again";
    return out;
  }
  out.basis = *recorded;
  return out;
}

// Any std::exception gives an empty name instead of failing the assessment.
std::string analysis_name(const Inputs& inputs, double a_id) {
  try {
    return analysis_row(inputs, a_id).text("Analysis_Name");
  } catch (const std::exception&) {
    return "";
  }
}

// The first four lines of the Run sheet, shared by done and failed workbooks.
RunLines head_lines(const AssessmentDefinition& a, const std::string& status) {
  return {{"Status", status},
          {"Assessment_ID", std::to_string(a.id)},
          {"Assessment_Name", a.name},
          {"Program version", DUV_VERSION}};
}

// A failed workbook has only the Run sheet: the head lines with status "failed", the reason, and
// the member ids separated by commas. The sheets callback, when set, receives the same sheets.
void write_failed(const AssessmentRunOptions& opt, const AssessmentDefinition& a,
                  const std::string& reason) {
  RunLines run = head_lines(a, "failed");
  run.emplace_back("Reason", reason);
  std::string members;
  for (double m : a.members) {
    if (!members.empty()) members += ", ";
    members += id_text(m);
  }
  run.emplace_back("Members", members);
  const std::vector<WorkbookSheet> sheets = {assessment_run_sheet(run)};
  write_workbook(opt.outputs / assessment_workbook_name(a.id), sheets, WorkbookLayout::filed);
  if (opt.sheets) opt.sheets(static_cast<double>(a.id), sheets);
}

}  // namespace

// A file_id of "7" gives kRecordsFolder followed by "/Cover_Analysis_ID_7.txt".
std::string cover_record_name(const std::string& file_id) {
  return std::string(kRecordsFolder) + "/Cover_Analysis_ID_" + file_id + ".txt";
}

// Writes the head line, then "Age_Group" and the column names, then each row label with one value
// per column, all separated by tabs. Every column must hold a value for each row label.
// parse_cover_text reads this format back.
std::string cover_text(const ResultTable& cover) {
  std::string out = kCoverHead;
  out += "\nAge_Group";
  for (const std::string& c : cover.col_names) out += '\t' + c;
  out += '\n';
  for (std::size_t r = 0; r < cover.row_labels.size(); ++r) {
    out += cover.row_labels[r];
    for (const auto& col : cover.cols) {
      out += '\t';
      append_number(out, col[r]);
    }
    out += '\n';
  }
  return out;
}

// Throws on a wrong head line, a missing column line or one with a single cell, a row of another
// width, or a cell that is not wholly a number. A blank line in the middle splits into one cell
// and so fails the width check. A table with no rows is accepted. For example, "Age_Group\tA\tB"
// followed by "Adult\t1\t2" gives columns A and B, row Adult, and values {1} and {2}.
ResultTable parse_cover_text(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kCoverHead) throw Error("not a cover table");
  if (!std::getline(lines, line)) throw Error("a cover table without columns");
  std::vector<std::string> head = split_tabs(line);
  if (head.size() < 2 || head[0] != "Age_Group") throw Error("a cover table without columns");
  ResultTable t;
  t.col_names.assign(head.begin() + 1, head.end());
  t.cols.resize(t.col_names.size());
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = split_tabs(line);
    if (cells.size() != head.size()) throw Error("a cover table row of another width");
    t.row_labels.push_back(cells[0]);
    for (std::size_t c = 1; c < cells.size(); ++c) {
      char* end = nullptr;
      const double v = std::strtod(cells[c].c_str(), &end);
      if (cells[c].empty() || *end != '\0') throw Error("a cover table cell that is no number");
      t.cols[c - 1].push_back(v);
    }
  }
  return t;
}

// An absent file leaves its table unset; read_csv errors propagate to the caller.
AssessmentTables read_assessment_tables(const fs::path& inputs) {
  AssessmentTables tables;
  const std::string members(kAssessmentsTable), refs(kReferenceValuesTable);
  if (present(inputs / (members + ".csv")))
    tables.assessments = read_csv(inputs / (members + ".csv"), members);
  if (present(inputs / (refs + ".csv")))
    tables.reference_values = read_csv(inputs / (refs + ".csv"), refs);
  return tables;
}

namespace {

// The tables, or none when one of them cannot be read.
std::optional<AssessmentTables> readable_assessment_tables(const fs::path& inputs) {
  try {
    return read_assessment_tables(inputs);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> assessment_text_flaws(const fs::path& inputs) {
  // A table that cannot be read is reported where the assessments are formed.
  const std::optional<AssessmentTables> tables = readable_assessment_tables(inputs);
  // Empty when either table cannot be read, or when both are absent.
  std::vector<std::string> out;
  if (!tables) return out;
  for (const std::optional<Table>* t : {&tables->assessments, &tables->reference_values})
    if (*t)
      for (std::string& line : text_flaw_lines(**t)) out.push_back(std::move(line));
  return out;
}

namespace {

// An assessment's members as the outputs folder holds them now.
struct Members {
  // covers, bases, probabilistic and fixed are parallel: index k is the same member in each.
  std::vector<MemberCover> covers;  // those with complete and current results
  std::vector<RecordBasis> bases;   // their records' bases
  std::vector<bool> probabilistic;  // ran with iterations
  // Without distribution rows a member never varies: with iterations its
  // base case counts in every one of them, so only the sampled members'
  // iterations need to pair.
  std::vector<bool> fixed;
  // True when any member with a cover ran with iterations.
  bool any_iterations = false;
  std::string failure;    // a member failed (with --finish: is not complete)
  std::string waits_for;  // a member whose results are not complete yet
};

// The assessment step of a run: writes each assessment, and counts the
// problems.
class AssessmentStep {
 public:
  // Keeps references only, so inputs and opt must outlive the step.
  AssessmentStep(const Inputs& inputs, const AssessmentRunOptions& opt)
      : inputs_(inputs), opt_(opt) {}
  // One assessment: written, failed, or waiting; its line on the console.
  void run(const AssessmentDefinition& a);
  // Starts at the count of problems found reading the tables, and grows by one for each assessment
  // that fails.
  std::size_t problems = 0;

 private:
  void form(const AssessmentDefinition& a, const std::string& who);  // throws duv::Error
  Members members_of(const AssessmentDefinition& a) const;
  std::optional<AssessmentIterations> iterations_of(const AssessmentDefinition& a,
                                                    const std::string& who, const Members& m,
                                                    const AssessmentResult& result,
                                                    RunLines& run) const;
  void write_done(const AssessmentDefinition& a, const Members& m, const AssessmentResult& result,
                  const std::optional<AssessmentIterations>& its, const RunLines& run) const;
  void list(const AssessmentDefinition& a, AssessmentIndexRow::Status status,
            std::string message) const;
  std::string earlier_removed(const AssessmentDefinition& a) const;
  void fail(const AssessmentDefinition& a, const std::string& reason);

  const Inputs& inputs_;
  const AssessmentRunOptions& opt_;
};

void AssessmentStep::list(const AssessmentDefinition& a, AssessmentIndexRow::Status status,
                          std::string message) const {
  // Does nothing when no list is kept.
  if (!opt_.listed) return;
  // A page that waits is another run's (an earlier one, another shard):
  // linked, as the row says.
  std::error_code ec;
  // The page is reported only for an assessment that has not failed, under --report, when the page
  // file exists; an error while checking counts as no page.
  const bool page = status != AssessmentIndexRow::Status::Failed && opt_.report &&
                    fs::exists(opt_.outputs / assessment_page_name(a.id), ec);
  if (page && status == AssessmentIndexRow::Status::Pending)
    message += "; the page there is of an earlier run or another shard";
  opt_.listed->push_back({a.id, a.name, status, std::move(message), page});
}

// An assessment not formed now: a workbook or page of an earlier run was
// formed from results that are no longer all current (a member of this
// run has new ones); they go, so that nothing stale looks current. What
// the console adds to its line.
std::string AssessmentStep::earlier_removed(const AssessmentDefinition& a) const {
  // The bitwise | makes both removals run; the result is true if either file was removed. A
  // removal that errs counts as not removed.
  std::error_code ec;
  const bool earlier = fs::remove(opt_.outputs / assessment_workbook_name(a.id), ec) |
                       fs::remove(opt_.outputs / assessment_page_name(a.id), ec);
  if (!earlier) return "";
  return "; the earlier " + assessment_workbook_name(a.id) +
         " was removed (formed from results no longer all current)";
}

// A failed assessment leaves no page of an earlier run behind.
void AssessmentStep::fail(const AssessmentDefinition& a, const std::string& reason) {
  // The failed workbook comes first. If writing it throws, the page stays, nothing is listed, and
  // run counts the problem.
  write_failed(opt_, a, reason);
  std::error_code ec;
  fs::remove(opt_.outputs / assessment_page_name(a.id), ec);
  list(a, AssessmentIndexRow::Status::Failed, reason);
  ++problems;
}

// Stops at the first member that failed in this run, or, with --finish, at the first without a
// cover. Without --finish, members without a cover are skipped and only the first is named in
// waits_for, so covers can be partial.
Members AssessmentStep::members_of(const AssessmentDefinition& a) const {
  Members m;
  for (double id : a.members) {
    const auto failed = opt_.failed.find(id);
    if (failed != opt_.failed.end()) {
      m.failure = "analysis " + id_text(id) + " failed: " + failed->second;
      break;
    }
    MemberRead r = read_member(opt_, id);
    if (!r.cover) {
      if (opt_.finish) {
        m.failure = "analysis " + id_text(id) + " " + r.why;
        break;
      }
      if (m.waits_for.empty()) m.waits_for = "analysis " + id_text(id) + " " + r.why;
      continue;
    }
    m.covers.push_back({id, analysis_name(inputs_, id), std::move(*r.cover)});
    m.bases.push_back(std::move(r.basis));
    m.probabilistic.push_back(r.probabilistic);
  }
  m.any_iterations = std::find(m.probabilistic.begin(), m.probabilistic.end(), true) !=
                     m.probabilistic.end();
  // A member is fixed only when some member ran with iterations, this one did not, and the sampled
  // test exists and says it is not sampled. Without that test, no member is fixed.
  for (std::size_t k = 0; k < m.covers.size(); ++k)
    m.fixed.push_back(m.any_iterations && !m.probabilistic[k] && opt_.sampled &&
                      !opt_.sampled(m.covers[k].a_id));
  return m;
}

// An error while forming becomes a failed workbook. If that write throws too, its message is
// printed only when it differs from the first, and the problem is counted once either way.
void AssessmentStep::run(const AssessmentDefinition& a) {
  const std::string who = "Assessment " + std::to_string(a.id);
  try {
    form(a, who);
  } catch (const Error& e) {
    error_line(who + ": " + e.what());
    try {
      fail(a, e.what());
    } catch (const Error& again) {
      // Said once when the failed workbook fails the same way.
      if (std::string_view(again.what()) != e.what()) error_line(who + ": " + again.what());
      ++problems;
    }
  }
}

void AssessmentStep::form(const AssessmentDefinition& a, const std::string& who) {
  // Bad definition rows fail the assessment before any member is read.
  if (!a.faults.empty()) {
    for (const std::string& f : a.faults) error_line(who + ": " + f);
    // Three faults give the first fault followed by " (and 2 more bad rows)".
    fail(a, a.faults.size() == 1 ? a.faults[0]
                                 : a.faults[0] + " (and " + std::to_string(a.faults.size() - 1) +
                                       " more bad rows)");
    return;
  }
  // Without --finish, an assessment none of whose members is in this batch is left as it is:
  // listed as pending, and nothing is removed.
  if (!opt_.finish && std::none_of(a.members.begin(), a.members.end(),
                                   [&](double m) { return opt_.batch.count(m) > 0; })) {
    list(a, AssessmentIndexRow::Status::Pending, "no member in this run");
    return;
  }
  Members m = members_of(a);
  // A member that ran for its Sobol indices succeeded; its evaluations are
  // the points of a design, not people to add up iteration by iteration:
  // nothing to assess, and nothing wrong.
  std::string design;
  // Only members with a cover are checked, and the first Sobol member found is named.
  for (std::size_t k = 0; k < m.covers.size() && design.empty(); ++k)
    if (basis_value(m.bases[k], kSamplerKey) == kSobolSampler) design = id_text(m.covers[k].a_id);
  // A member's failure takes precedence over the design case.
  if (m.failure.empty() && !design.empty()) {
    const std::string why = "analysis " + design +
                            " ran with --sensitivity sobol, whose evaluations are the points of "
                            "a design, not a sample of people";
    print_line(who + ": not formed: " + why + " (run its members without --sensitivity to "
               "assess them)" + earlier_removed(a));
    list(a, AssessmentIndexRow::Status::Pending, why);
    return;
  }
  // Pairing is checked only once every member has a cover.
  if (m.failure.empty() && m.waits_for.empty()) {
    std::vector<double> ids;
    std::vector<RecordBasis> paired;
    // Fixed members stay out of the pairing: their base case counts in every iteration.
    for (std::size_t k = 0; k < m.covers.size(); ++k)
      if (!m.fixed[k]) {
        ids.push_back(m.covers[k].a_id);
        paired.push_back(m.bases[k]);
      }
    m.failure = sampling_mismatch(std::move(ids), std::move(paired));
  }
  if (!m.failure.empty()) {
    error_line(who + ": " + m.failure);
    fail(a, m.failure);
    return;
  }
  if (!m.waits_for.empty()) {
    print_line(who + ": not written yet: " + m.waits_for +
               " (--finish writes it once every shard has run)" + earlier_removed(a));
    list(a, AssessmentIndexRow::Status::Pending, "waits for " + m.waits_for);
    return;
  }
  // The deterministic result, formed from the members' cover tables.
  const AssessmentResult result = assess(a, m.covers);
  RunLines run = head_lines(a, "done");
  run.emplace_back("Doses",
                   "each member's cover table as its results workbook holds it (the "
                   "deterministic base case); acute doses are summed as if every use fell "
                   "on one day, a conservative screen");
  // Can throw while reading an iterations file; run then fails the assessment. Its Run lines come
  // before the member lines.
  const std::optional<AssessmentIterations> its = iterations_of(a, who, m, result, run);
  for (std::size_t k = 0; k < m.covers.size(); ++k) {
    const std::string id = "Analysis " + id_text(m.covers[k].a_id);
    run.emplace_back(id, m.covers[k].name);
    // Each member adds its name, then every line of its record basis, each prefixed with "Analysis
    // <id> ".
    for (const auto& [key, value] : m.bases[k]) run.emplace_back(id + " " + key, value);
  }
  write_done(a, m, result, its, run);
  list(a, AssessmentIndexRow::Status::Done, assessment_verdict(a, result));
  print_line("Assessment Complete for assessment:  " + std::to_string(a.id));
}

// With iterations: the members' iterations files, paired iteration by
// iteration, and what the Run sheet says of them.
std::optional<AssessmentIterations> AssessmentStep::iterations_of(
    const AssessmentDefinition& a, const std::string& who, const Members& m,
    const AssessmentResult& result, RunLines& run) const {
  if (!m.any_iterations) return std::nullopt;
  // Fixed members keep empty entries; the count n comes from the last sampled member read.
  std::vector<MemberIterations> member_its(m.covers.size());
  std::size_t n = 0;
  for (std::size_t k = 0; k < m.covers.size(); ++k) {
    if (m.fixed[k]) continue;
    const fs::path file = opt_.outputs / iterations_file_name(id_text(m.covers[k].a_id));
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read " + file.string());
    member_its[k] = parse_iterations(in, file.string());
    n = member_its[k].iterations;
  }
  // A fixed member follows no cell: its cover value counts each time.
  for (std::size_t k = 0; k < m.covers.size(); ++k)
    if (m.fixed[k]) member_its[k].iterations = n;
  for (const std::string& w : unpaired_receptors(m.covers, member_its)) {
    error_line(who + ": warning: " + w);
    run.emplace_back("Warning", w);
  }
  // The first member that ran with iterations supplies the sampler, seed and outer count. Since
  // any_iterations holds, one is always found.
  const RecordBasis* sampled = &m.bases[0];
  for (std::size_t k = 0; k < m.covers.size(); ++k)
    if (m.probabilistic[k]) {
      sampled = &m.bases[k];
      break;
    }
  // Members of a two-dimensional run: their iterations are the outer
  // draws' inner draws in turn.
  const std::string outer_text = basis_value(*sampled, kOuterKey);
  // 0 means one loop of iterations, with no outer draws.
  const std::size_t outer = outer_text.empty() ? 0 : std::stoull(outer_text);
  AssessmentIterations its =
      summarise_iterations(a, result, aggregate_iterations(m.covers, member_its), outer);
  std::string constant;
  for (std::size_t k = 0; k < m.covers.size(); ++k)
    if (m.fixed[k]) constant += (constant.empty() ? "" : ", ") + id_text(m.covers[k].a_id);
  run.emplace_back("Iterations",
                   std::to_string(its.iterations) + " (" + basis_value(*sampled, kSamplerKey) +
                       ", seed " + basis_value(*sampled, kSeedKey) +
                       "): the aggregate is formed iteration by iteration; iteration i of "
                       "every member is the same person, its receptor parameters sampled "
                       "with the same distribution taking the same values");
  if (outer > 0) {
    const CoverageRange r = coverage_range(outer, kUncertaintyRangePercent);
    run.emplace_back("Uncertainty_Iterations",
                     outer_text + " outer draws of the uncertain parameters, " +
                         std::to_string(its.iterations / outer) +
                         " people each: Probability_Of_Concern pools them all; "
                         "Probability_Of_Concern_Median is the median of the outer draws' "
                         "shares of concern, _Range90_Low and _High their " +
                         ordinal_text(r.low) + " and " + ordinal_text(r.high) +
                         " smallest, a range that holds on average " +
                         readable_number(100 * r.expected, 3) +
                         " % of the uncertainty about the share (not a confidence "
                         "interval)");
    if (const std::string w = uncertainty_range_warning(outer); !w.empty()) {
      error_line(who + ": warning: " + w);
      run.emplace_back("Warning", w);
    }
  }
  // Names the fixed members, separated by commas.
  if (!constant.empty())
    run.emplace_back("Fixed members",
                     constant + ": no distribution rows, so the base case's doses count in "
                                "every iteration");
  return its;
}

// The assessment's workbook and, with --report, its page.
void AssessmentStep::write_done(const AssessmentDefinition& a, const Members& m,
                                const AssessmentResult& result,
                                const std::optional<AssessmentIterations>& its,
                                const RunLines& run) const {
  // The workbook and callback come first, then the page only with --report. pages records, for
  // each member, whether its own report page exists.
  std::vector<WorkbookSheet> sheets = assessment_sheets(a, m.covers, result, run);
  if (its) add_iteration_sheets(sheets, result, *its);
  write_workbook(opt_.outputs / assessment_workbook_name(a.id), sheets, WorkbookLayout::filed);
  if (opt_.sheets) opt_.sheets(static_cast<double>(a.id), sheets);
  if (!opt_.report) return;
  std::vector<bool> pages;
  for (const MemberCover& c : m.covers) {
    std::error_code ec;
    pages.push_back(fs::exists(opt_.outputs / report_page_name(id_text(c.a_id)), ec));
  }
  write_file_atomic(opt_.outputs / assessment_page_name(a.id),
                    valid_page(assessment_page(a, m.covers, result, its ? &*its : nullptr, pages,
                                               opt_.report_context)));
}

}  // namespace

// Tables that cannot be read count as one problem, and no assessment is formed. Otherwise the
// count is the read problems plus one per failed assessment; pending assessments add nothing.
std::size_t run_assessments(const Inputs& inputs, const AssessmentRunOptions& opt) {
  AssessmentTables tables;
  try {
    tables = read_assessment_tables(opt.inputs);
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: no assessment is formed: ") + e.what());
    return 1;
  }
  const AssessmentsRead read = assessments_of(tables, inputs.analysis_ids);
  for (const std::string& p : read.problems) error_line("duv_runner_multi: " + p);
  AssessmentStep step(inputs, opt);
  step.problems = read.problems.size();
  for (const AssessmentDefinition& a : read.assessments) step.run(a);
  return step.problems;
}

}  // namespace duv

/*
 * Builds the multi-analysis assessments from analyses that have already run. run_assessments reads
 * the assessment and reference-value tables when present, then, for each assessment, takes every
 * member's cover table from the record kept in the outputs folder. A member's cover is used only
 * when its recorded basis holds every current input line, its record is trusted and its cover text
 * parses. Each assessment ends in one of four ways: a "failed" workbook, a wait for members not
 * yet run, a "done" workbook, or a skip. cover_text and parse_cover_text write and read the
 * tab-separated cover record this depends on.
 */
#include "run/assessment_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "input/assessments.hpp"
#include "results/assessment.hpp"
#include "support/console.hpp"
#include "support/csv.hpp"
#include "support/error.hpp"
#include "support/number_text.hpp"
#include "support/workbook.hpp"

#ifndef DUV_VERSION
// Fallback used when the build gives no version; it is what the "Program version" line of every
// Run sheet shows.
#define DUV_VERSION "unknown"
#endif

namespace duv {
namespace fs = std::filesystem;
namespace {

// First line of every cover record; parse_cover_text rejects any text whose first line differs
// from it exactly.
constexpr char kCoverHead[] = "# duv_runner_multi: the cover table of the analysis' results workbook";
// 65536 bytes; read_small returns no text for a larger file, so read_member reports the cover as
// missing.
constexpr std::uintmax_t kMaxCoverBytes = 1 << 16;

using RunLines = std::vector<std::pair<std::string, std::string>>;

// Every tab separates fields, so "a\t\tb" gives three fields with an empty middle one, and a line
// without a tab gives one field.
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

// symlink_status does not follow a link, so a symbolic link is refused like a folder. A size that
// cannot be read, or one above `limit`, also gives no text.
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

// A table that is not present is skipped, leaving its AssessmentTables member as
// default-constructed.
bool present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) || ec;  // a path that cannot be checked is read, and says why
}

// A member's cover table from Outputs, or why there is none to trust.
struct MemberRead {
  std::optional<ResultTable> cover;
  RecordBasis basis;
  std::string why;  // when there is no cover
};

// Checks run in this order and the first failure returns: a complete recorded basis, current
// inputs, a trusted record including the results workbook, then a readable cover. basis is filled
// only when all four pass.
MemberRead read_member(const AssessmentRunOptions& opt, double a_id) {
  MemberRead out;
  const std::string file_id = id_text(a_id);
  const std::optional<RecordBasis> recorded = recorded_basis(opt.outputs, file_id);
  if (!recorded) {
    out.why = "has no complete results in the outputs folder (not run, failed or stopped)";
    return out;
  }
  // The recorded basis may hold extra lines, but it must contain each current line.
  for (const auto& line : opt.current)
    if (std::find(recorded->begin(), recorded->end(), line) == recorded->end()) {
      out.why = "has results in the outputs folder made from other input tables or by another "
                "version of the program; run it again";
      return out;
    }
  if (!record_trusted(opt.outputs, file_id, *recorded, {results_workbook_name(file_id)})) {
    out.why = "has results in the outputs folder that are missing or incomplete; run it again";
    return out;
  }
  const std::optional<std::string> text =
      read_small(opt.outputs / cover_record_name(file_id), kMaxCoverBytes);
  // A file that cannot be read is thrown as an Error, so it shares one message with a cover that
  // does not parse.
  try {
    if (!text) throw Error("no file");
    out.cover = parse_cover_text(*text);
  } catch (const Error&) {
    out.why = "has results in the outputs folder without their cover values (" +
              cover_record_name(file_id) + "); run it again";
    return out;
  }
  out.basis = *recorded;
  return out;
}

// An analysis whose row cannot be found, or whose name cannot be read, gets an empty name instead
// of stopping the assessment.
std::string analysis_name(const Inputs& inputs, double a_id) {
  try {
    return analysis_row(inputs, a_id).text("Analysis_Name");
  } catch (const std::exception&) {
    return "";
  }
}

// The first four lines of an assessment's Run sheet, shared by the failed and the done workbook.
RunLines head_lines(const AssessmentDefinition& a, const std::string& status) {
  return {{"Status", status},
          {"Assessment_ID", std::to_string(a.id)},
          {"Assessment_Name", a.name},
          {"Program version", DUV_VERSION}};
}

// The failed workbook holds only the Run sheet, with the member ids comma-separated, so it
// replaces any earlier result workbook of this assessment.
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
  write_workbook(opt.outputs / assessment_workbook_name(a.id), {assessment_run_sheet(run)});
}

}  // namespace

// The path is relative to the outputs folder.
std::string cover_record_name(const std::string& file_id) {
  return std::string(kRecordsFolder) + "/Cover_Analysis_ID_" + file_id + ".txt";
}

// Row r takes element r of every column, so each column must hold at least as many values as there
// are row labels.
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

// Example: a head "Age_Group\tA\tB" gives columns A and B, and a row "Adult\t1\t2" appends 1 to A
// and 2 to B. A missing head, a row of another width or a non-numeric cell throws Error.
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
      // The explicit empty check is needed because strtod on "" stops at the terminator, so the
      // end test alone would accept it.
      if (cells[c].empty() || *end != '\0') throw Error("a cover table cell that is no number");
      t.cols[c - 1].push_back(v);
    }
  }
  return t;
}

// Returns the number of problems reported; returns 1 when either table cannot be read, since then
// no assessment can be formed.
std::size_t run_assessments(const Inputs& inputs, const AssessmentRunOptions& opt) {
  AssessmentTables tables;
  std::size_t problems = 0;
  try {
    const std::string members(kAssessmentsTable), refs(kReferenceValuesTable);
    if (present(opt.inputs / (members + ".csv")))
      tables.assessments = read_csv(opt.inputs / (members + ".csv"), members);
    if (present(opt.inputs / (refs + ".csv")))
      tables.reference_values = read_csv(opt.inputs / (refs + ".csv"), refs);
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: no assessment is formed: ") + e.what());
    return 1;
  }
  const AssessmentsRead read = assessments_of(tables, inputs.analysis_ids);
  for (const std::string& p : read.problems) error_line("duv_runner_multi: " + p);
  problems += read.problems.size();

  for (const AssessmentDefinition& a : read.assessments) {
    const std::string who = "Assessment " + std::to_string(a.id);
    try {
      // With three faults, for instance, the reason reads "<first fault> (and 2 more bad rows)".
      if (!a.faults.empty()) {
        for (const std::string& f : a.faults) error_line(who + ": " + f);
        write_failed(opt, a, a.faults.size() == 1 ? a.faults[0]
                                                  : a.faults[0] + " (and " +
                                                        std::to_string(a.faults.size() - 1) +
                                                        " more bad rows)");
        ++problems;
        continue;
      }
      // Without --finish, only assessments with a member in this batch are considered; the rest
      // are skipped without a message.
      if (!opt.finish && std::none_of(a.members.begin(), a.members.end(),
                                      [&](double m) { return opt.batch.count(m) > 0; }))
        continue;
      std::vector<MemberCover> members;
      std::vector<RecordBasis> bases;
      std::string waits_for, failure;
      // A missing cover does not end the loop when waiting, so a later member in opt.failed still
      // turns the assessment into a failure. Only the first missing member is named.
      for (double m : a.members) {
        const auto failed = opt.failed.find(m);
        if (failed != opt.failed.end()) {
          failure = "analysis " + id_text(m) + " failed: " + failed->second;
          break;
        }
        MemberRead r = read_member(opt, m);
        if (!r.cover) {
          if (opt.finish) {
            failure = "analysis " + id_text(m) + " " + r.why;
            break;
          }
          if (waits_for.empty()) waits_for = "analysis " + id_text(m) + " " + r.why;
          continue;
        }
        members.push_back({m, analysis_name(inputs, m), std::move(*r.cover)});
        bases.push_back(std::move(r.basis));
      }
      // A failure takes precedence over waiting, so a failed member is reported even while others
      // have not run.
      if (!failure.empty()) {
        error_line(who + ": " + failure);
        write_failed(opt, a, failure);
        ++problems;
        continue;
      }
      if (!waits_for.empty()) {
        print_line(who + ": not written yet: " + waits_for +
                   " (--finish writes it once every shard has run)");
        continue;
      }
      const AssessmentResult result = assess(a, members);
      RunLines run = head_lines(a, "done");
      run.emplace_back("Doses",
                       "each member's cover table as its results workbook holds it (the "
                       "deterministic base case); acute doses are summed as if every use fell "
                       "on one day, a conservative screen");
      // members and bases were appended together, so index k refers to the same analysis in both.
      for (std::size_t k = 0; k < members.size(); ++k) {
        const std::string id = "Analysis " + id_text(members[k].a_id);
        run.emplace_back(id, members[k].name);
        for (const auto& [key, value] : bases[k]) run.emplace_back(id + " " + key, value);
      }
      write_workbook(opt.outputs / assessment_workbook_name(a.id),
                     assessment_sheets(a, members, result, run));
      print_line("Assessment Complete for assessment:  " + std::to_string(a.id));
    } catch (const Error& e) {
      error_line(who + ": " + e.what());
      ++problems;
    }
  }
  return problems;
}

}  // namespace duv

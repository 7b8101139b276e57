/*
 * Writes a run's report: a ReportRun makes its context (local date, program version, a token of
 * its own) once, when it is built. It may read the sound assessments before any worker starts,
 * then stores how each worker ended, by task number, as the run learns of it. Last, it writes the
 * index from the summaries at the start of the analysis pages, or, where a page gives none, from
 * how the worker ended. Workers call write_failure_page and never get an exception from it;
 * write_index throws when the index cannot be written.
 */
#include "batch/report_run.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>

#include "batch/failures.hpp"
#include "system/console.hpp"
#include "formats/csv.hpp"
#include "system/files.hpp"
#include "report/html.hpp"

namespace duv {
namespace {

// Local time as year-month-day, hours:minutes and zone; an empty text when localtime_r fails,
// since buf starts empty and strftime is then never called.
std::string local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char buf[64] = "";
  if (::localtime_r(&now, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M %Z", &tm);
  return buf;
}

// Process id, system clock ticks and two random_device draws, in hex and joined by dots, so that
// processes or moments that differ give different tokens; the index reads a run-now page with this
// token.
std::string new_token() {
  std::random_device rd;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lx.%llx.%x%x", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(now), rd(), rd());
  return buf;
}

}  // namespace

// Reads in 16 KiB blocks until `limit` is reached, the file ends (gcount 0) or two line breaks are
// in. The limit is checked before each read, so the text can pass it by up to one block less a
// byte.
std::string read_page_start(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text;
  char buf[16384];
  while (text.size() < limit && in.read(buf, sizeof buf).gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    // The summary is the second line: done once a line break follows it.
    const std::size_t first = text.find('\n');
    if (first != std::string::npos && text.find('\n', first + 1) != std::string::npos) break;
  }
  return text;
}

// exits_ and ended_ hold one slot per analysis, indexed by a worker's task number; an unended slot
// stays false.
ReportRun::ReportRun(std::filesystem::path outputs, std::size_t analyses)
    : outputs_(std::move(outputs)), exits_(analyses), ended_(analyses, false) {
  ctx_.run_date = local_date();
  ctx_.version = DUV_VERSION;
  ctx_.run_token = new_token();
}

void ReportRun::read_assessments(const std::filesystem::path& inputs,
                                 const std::vector<double>& analysis_ids) noexcept {
  // Cleared first so that a failed read leaves no assessments rather than an earlier list.
  ctx_.assessments.clear();
  try {
    AssessmentTables tables;
    for (auto [name, table] : {std::pair{kAssessmentsTable, &tables.assessments},
                               std::pair{kReferenceValuesTable, &tables.reference_values}}) {
      const std::filesystem::path file = inputs / (std::string(name) + ".csv");
      std::error_code ec;
      // A table whose .csv is absent leaves its slot empty; read errors go to the catch below.
      if (std::filesystem::exists(file, ec)) *table = read_csv(file, std::string(name));
    }
    // Without the assessments table there is nothing to compare, even with reference values.
    if (!tables.assessments) return;
    // Only assessments without faults and with at least one reference value are kept.
    for (AssessmentDefinition& a : assessments_of(tables, analysis_ids).assessments)
      if (a.faults.empty() && !a.references.empty()) ctx_.assessments.push_back(std::move(a));
  } catch (const std::exception&) {
    // Any failure drops every assessment, including those already pushed in this call.
    ctx_.assessments.clear();
  }
}

void ReportRun::write_failure_page(const Inputs& inputs, const AnalysisPair& p,
                                   std::string_view message) const noexcept {
  try {
    // The summary comes from the input tables, not from a page, so a failure page can be written
    // before the analysis left anything.
    AnalysisSummary s = summary_from_inputs(inputs, p.a_id);
    s.message = std::string(message);
    ensure_dir(outputs_);
    write_file_atomic(outputs_ / report_page_name(s.file_id), valid_page(failure_page(s, ctx_)));
  } catch (const std::exception& e) {
    error_line("Analysis " + console_id(inputs, p.a_id) + ": report page not written: " +
               e.what());
  }
}

void ReportRun::worker_ended(const WorkerExit& e) {
  // An index past the slots is ignored; a second exit for one task replaces the first.
  if (e.index >= exits_.size()) return;
  exits_[e.index] = e;
  ended_[e.index] = true;
}

void ReportRun::write_index(const Inputs& inputs, const std::vector<ReportIndexEntry>& entries,
                            bool interrupted,
                            std::optional<std::filesystem::file_time_type> inputs_time,
                            const std::vector<AssessmentIndexRow>& assessments) const {
  using Source = ReportIndexEntry::Source;
  std::vector<IndexRow> rows;
  for (const ReportIndexEntry& entry : entries) {
    IndexRow row;
    row.summary = summary_from_inputs(inputs, entry.pair.a_id);
    const std::filesystem::path page = outputs_ / report_page_name(row.summary.file_id);
    std::optional<AnalysisSummary> from_page;
    // A kept analysis is done; when its page reads to a summary, that summary replaces this one
    // below. No token is asked for, since the page is of an earlier run.
    if (entry.source == Source::Kept) {
      from_page = page_summary(read_page_start(page), "");
      row.summary.done = true;
    } else if (entry.source == Source::Elsewhere) {
      std::error_code ec;
      const auto t = std::filesystem::last_write_time(page, ec);
      // Without inputs_time, or with a page not newer than the tables, the page is not read and
      // the row is pending.
      if (!ec && inputs_time && t > *inputs_time && std::filesystem::is_regular_file(page, ec))
        from_page = page_summary(read_page_start(page), "");
      row.pending = !from_page;
      row.summary.message = "not run by this process: another shard's, without a current page";
    }
    if (entry.source != Source::Run) {
      if (from_page) {
        row.summary = *from_page;
        row.has_page = true;
      }
      rows.push_back(std::move(row));
      continue;
    }
    const WorkerExit* e =
        entry.task < exits_.size() && ended_[entry.task] ? &exits_[entry.task] : nullptr;
    // A worker that ended on its own has left its page (or said why not).
    if (e && e->started() && e->signal == 0)
      from_page = page_summary(read_page_start(page), ctx_.run_token);
    if (from_page) {
      row.summary = *from_page;
      row.has_page = true;
      // e is set here, since from_page is only read when e is; a worker that exited non-zero
      // cannot be reported done by its page.
      if (e->exit_code != 0 && row.summary.done) {
        row.summary.done = false;
        row.summary.message = worker_end_text(*e, {.worker = "the analysis"});
      }
    } else if (!e) {
      row.summary.message = interrupted ? "not run: the run was interrupted" : "not run";
    } else if (!e->started() || e->signal != 0) {
      row.summary.message = worker_end_text(*e);
    } else if (e->exit_code == 0) {
      row.summary.done = true;
      row.summary.message = "its report page could not be read";
    } else {
      row.summary.message = "the analysis failed (see the console)";
    }
    rows.push_back(std::move(row));
  }
  // The folder is made before the atomic write; both may throw, and the exception leaves
  // write_index.
  ensure_dir(outputs_);
  write_file_atomic(outputs_ / kReportIndexName, valid_page(index_page(rows, ctx_, assessments)));
}

}  // namespace duv

// Assessments in a run: after the analyses (or with --finish, from what
// the Outputs folder holds), each assessment of tbl_Assessments whose
// members' results are complete and current is computed from their cover
// tables and written as DUV_Assessment_ID_<id>.xlsx (with --report, its
// page too).
//
// Members that ran with iterations (all with the same count, seed and
// sampler, else the assessment fails saying which differs) are added up
// iteration by iteration from their iterations files, which their records
// vouch for; the file holds every cover cell of every iteration in
// shortest exact text, so nothing else needs keeping.
//
// A member's cover table is read from DUV_Records/Cover_Analysis_ID_<id>.txt,
// which the analysis writes, in shortest exact number text, just before its
// record: the values are exactly those of its results workbook. A member
// counts as complete when its record is there, was made by this program's
// version from the input tables as they are now (the output options do not
// matter: the doses do not depend on them), lists its cover values and
// every file it lists is whole (the results workbook among them, unless the
// run was asked for none).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "input/read_inputs.hpp"
#include "results/assessment_iterations.hpp"
#include "results/post_processing.hpp"
#include "report/pages.hpp"
#include "batch/record.hpp"

namespace duv {

// "DUV_Records/Cover_Analysis_ID_<id>.txt"
std::string cover_record_name(const std::string& file_id);
// The cover table as text: a header line, the column names, then a line per
// row (label, values), tab-separated, numbers in shortest exact text.
std::string cover_text(const ResultTable& cover);
// The table back from cover_text's text. Throws duv::Error when it is not.
ResultTable parse_cover_text(const std::string& text);

// What an assessment reads of a member's iterations file
// (DUV_Iterations_Analysis_ID_<id>.csv): each cover cell's column and the
// receptor parameters' (a label with an age group in brackets). Throws
// duv::Error naming `file` when a line is not whole or a cell no number.
MemberIterations parse_iterations(std::istream& in, const std::string& file);

struct AssessmentRunOptions {
  std::filesystem::path inputs;   // the folder of the tables
  std::filesystem::path outputs;  // the folder of the results
  // The lines of the record basis a member's record must hold (the
  // program's version, the input tables' digests).
  RecordBasis current;
  // The lines a member that ran with iterations must hold too: the
  // distributions and correlations tables' digests as they are now.
  RecordBasis current_probabilistic;
  // Whether an analysis has distribution rows now. A member without any
  // never varies: with iterations, its base case counts in every one of
  // them. Not set: every member counts as sampled.
  std::function<bool(double)> sampled;
  // Analyses that failed in this run, with the reason the console gave.
  std::map<double, std::string> failed;
  // The analyses of the run's batch (every shard's): a run writes the
  // assessments with a member among them and leaves the others alone.
  std::set<double> batch;
  // --finish: every assessment is written (whatever the batch), one with a
  // member that is not complete as failed. Otherwise such an assessment waits (a note), unless
  // the member failed in this run.
  bool finish = false;
  // --report: a page per assessment written, with this context.
  bool report = false;
  ReportContext report_context;
  // When given: told of each assessment's workbook sheets as written (a
  // failed one's too), for the results database.
  std::function<void(double id, const std::vector<WorkbookSheet>& sheets)> sheets;
  // When given: every assessment as the report's index lists it.
  std::vector<AssessmentIndexRow>* listed = nullptr;
};

// tbl_Assessments and tbl_Reference_Values from the folder of the tables,
// each where its file is there. Throws duv::Error for a file that is there
// but cannot be read.
AssessmentTables read_assessment_tables(const std::filesystem::path& inputs);

// The text cells of those tables that the files would not hold as they
// are (input/read_inputs.hpp, text_flaw_lines): for the run to say so
// before its first worker, as --check does. Nothing for a table that
// cannot be read (run_assessments says why).
std::vector<std::string> assessment_text_flaws(const std::filesystem::path& inputs);

// Reads the optional tables and writes the assessments; prints a line for
// each (stdout when written, stderr when failed or a table's row is bad).
// Returns the number of problems (failed assessments, bad rows of no
// assessment): the run's exit status is 1 when it is not 0.
std::size_t run_assessments(const Inputs& inputs, const AssessmentRunOptions& opt);

}  // namespace duv

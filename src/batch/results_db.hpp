// The results database of a run (--results-db FILE): one SQLite file in
// which a campaign's results are queried together. Only the process that
// runs the workers writes it: each worker leaves its analysis' tables as
// sheets' rows files (formats/sheet_rows.hpp) in DUV_Records, vouched for
// by its record like every other output, and this process, told that the
// analysis ended, reads them and inserts its rows in one transaction. The
// workers never open the database, so how many analyses a worker runs does
// not matter to it.
//
// The file is in WAL mode and each analysis goes in whole or not at all:
// a run stopped at any moment leaves a database that opens, with each
// analysis `pending`, `done` or `failed`. A resumed run trusts what the
// records trust: an analysis it keeps is put in again from its rows files
// where the database lacks it, or holds other rows than the record vouches
// for.
//
// Tables (docs in README.md, "The results database"): analyses, one row
// per analysis; columns, the unit of each column; and per results table of
// the workbooks (results/database_tables.hpp) one table keyed by the
// analysis' or assessment's id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "formats/workbook.hpp"

struct sqlite3;

namespace duv {

// An analysis as the analyses table lists it.
struct DbAnalysis {
  double a_id = 0;
  std::string id_text;     // as file names carry it (12, 12.1)
  std::int64_t root = 0;   // its root analysis
  std::string name;        // Analysis_Name
  std::string kind;        // product, article, or "" when neither
};

// An analysis of the tables as the analyses table lists it (its name and
// kind where its rows can be read; an analysis that fails on them has none).
DbAnalysis db_analysis(const Inputs& inputs, const AnalysisPair& pair);

class ResultsDb {
 public:
  // Opens the database at `file`, making it and its tables where they are
  // not there. Throws duv::Error naming the file.
  explicit ResultsDb(const std::filesystem::path& file);
  ~ResultsDb();
  ResultsDb(const ResultsDb&) = delete;
  ResultsDb& operator=(const ResultsDb&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Before the workers start: the analyses about to run are pending, with
  // no rows left of an earlier run (their outputs no longer count either).
  void starting(const std::vector<DbAnalysis>& analyses);

  // An analysis that ended well: its rows from its sheets' rows files in
  // `outputs`' DUV_Records, its status done. `seconds`: its worker's time,
  // none for one kept from an earlier run. False (said on stderr, counted
  // as a problem) when its rows cannot be read or written.
  bool done(const DbAnalysis& a, const std::filesystem::path& outputs,
            std::optional<double> seconds);
  // An analysis that failed, with the console's message.
  void failed(const DbAnalysis& a, const std::string& message, double seconds);

  // An analysis kept by --resume (or finished by --finish): put in from its
  // rows files unless the database already holds it done with the very rows
  // they vouch for. False as for done().
  bool keep(const DbAnalysis& a, const std::filesystem::path& outputs);

  // An assessment's workbook sheets (those the database keeps), in place
  // of any earlier rows of it; a failed assessment (`sheets` without them)
  // leaves none.
  void assessment(double id, const std::vector<WorkbookSheet>& sheets);

  // --finish: every row of the database `other` (a shard's), each
  // analysis in place of what this one holds of it unless this one holds
  // it done and `other` does not. False (said on stderr) when it cannot be
  // read.
  bool merge(const std::filesystem::path& other);

  // Writes that failed (said on stderr as they did).
  std::size_t problems() const { return problems_; }

 private:
  class Impl;
  std::filesystem::path file_;
  std::unique_ptr<Impl> impl_;
  std::size_t problems_ = 0;
};

// The name of a shard's database from the --results-db pattern: %i the
// shard index, %n the count (as --manifest names take them).
std::filesystem::path shard_db_path(const std::string& pattern, std::size_t index,
                                    std::size_t count);
// The database --finish merges the shards' databases into: the pattern
// with %i as "all" (results_%i.db: results_all.db), or the pattern itself
// when it has no %i.
std::filesystem::path merged_db_path(const std::string& pattern, std::size_t count);

// The run's database (shard_db_path of opt.results_db), opened; none (said
// on stderr) when it cannot be.
std::unique_ptr<ResultsDb> open_results_db(const std::filesystem::path& file);

// --finish: the shards' databases of the pattern merged into one, with the
// analyses whose records vouch for rows that the shards' databases lack
// (those --finish merged from blocks, those of a shard stopped between an
// analysis' end and its rows), for the assessments to add theirs. None when
// the merged database cannot be opened (said on stderr); problems() counts
// a shard's database that is missing or cannot be read.
std::unique_ptr<ResultsDb> merge_shard_dbs(const std::string& pattern,
                                           const std::filesystem::path& outputs,
                                           Inputs& inputs);

}  // namespace duv

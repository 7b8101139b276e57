// The input tables as the workbench holds them. Every version of a table
// that a page was shown is kept, by the SHA-256 of its bytes: a page's edits
// name rows by their place, which means something only in the version the
// page was shown, and a save must tell that the file changed since. Edits
// are applied to a copy of that version (formats/csv_edit.hpp), so what is
// evaluated is the text a save would write, parsed as a run parses it.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/assessments.hpp"
#include "input/read_inputs.hpp"
#include "input/uncertainty.hpp"
#include "formats/csv_edit.hpp"
#include "core/error.hpp"
#include "core/table.hpp"

namespace duv {

// One change a page made to a table. Edits apply in the order given, each
// to the table as the ones before it left it.
struct TableEdit {
  enum class Kind { Set, Append, Remove };
  Kind kind = Kind::Set;
  std::string table;
  std::size_t row = 0;  // Set, Remove: the row's place (0: the first row under the header)
  std::string column;   // Set
  std::string value;    // Set
  std::vector<std::pair<std::string, std::string>> values;  // Append: cells by column
};

// The versions a page works from: table name -> SHA-256 of its bytes. The
// optional tables whose file is absent are not listed.
using TableVersions = std::map<std::string, std::string>;

// A set of tables, some of them edited copies.
struct TableSnapshot {
  std::map<std::string, std::shared_ptr<const EditableCsv>> tables;
  std::vector<std::string> edited;  // names of the tables the edits changed
};

// The tables as a run reads them.
struct ParsedTables {
  Inputs inputs;
  UncertaintyTables uncertainty;
  AssessmentTables assessments;
  std::vector<std::string> notes;  // rows of the optional tables that belong to no analysis
};

// A save refused because a table changed on disk since its version was
// loaded (another page or program saved it): the page keeps its edits.
struct TableChanged : Error {
  using Error::Error;
};
// A version of a table the server no longer holds (it was restarted): the
// page must be loaded again.
struct VersionGone : Error {
  using Error::Error;
};

// Whether `name` is one of the nine input tables.
bool known_table(std::string_view name);

// Versions kept per table: each save makes one, and a version of a large
// table is held twice (its fields and its parse).
inline constexpr std::size_t kVersionsKept = 16;

class TableStore {
 public:
  explicit TableStore(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }

  // Every table's file as it is now: each version read is kept. Throws
  // duv::Error for a required table that cannot be read.
  TableVersions load_current();

  // The tables of `versions` (every one of them; an unknown table or a
  // version not held throws duv::Error asking to reload) with `edits`
  // applied to copies (duv::Error naming the table for an edit that does
  // not fit: no such row or column).
  TableSnapshot snapshot(const TableVersions& versions, const std::vector<TableEdit>& edits) const;

  // The tables of a snapshot read as a run reads their files. Tables not
  // edited are parsed once per version. Throws duv::Error for a table a run
  // could not use (malformed, a key column missing).
  ParsedTables parse(const TableSnapshot& snapshot) const;

  // Writes the edited tables of the snapshot whose text changed (each
  // atomically, the previous file kept as .bak). Before writing any, every
  // one is checked against its file: one changed on disk since its version
  // was loaded refuses the whole save with TableChanged naming it. Returns
  // the versions after the save (of every table of the snapshot).
  TableVersions save(const TableSnapshot& snapshot);

 private:
  std::shared_ptr<const EditableCsv> held(const std::string& name,
                                          const std::string& digest) const;
  std::shared_ptr<const Table> parsed(const EditableCsv& csv, bool cache) const;
  // Holds a version (the mutex held), forgetting the oldest of its table
  // beyond kVersionsKept.
  void keep(const std::string& name, std::shared_ptr<const EditableCsv> csv);

  std::filesystem::path folder_;
  mutable std::mutex mutex_;  // the maps below
  std::mutex save_mutex_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const EditableCsv>> versions_;
  std::map<std::string, std::deque<std::string>> order_;  // per table, its digests, oldest first
  mutable std::map<std::pair<std::string, std::string>, std::shared_ptr<const Table>> parsed_;
};

}  // namespace duv

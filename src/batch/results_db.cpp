/*
 * Keeps analysis results in an SQLite file: an `analyses` row per analysis with its status and the
 * SHA-256 of the rows files it was loaded from, sheet rows in tables keyed by their owner's id,
 * units and meanings in `columns`, versions in `facts`. ResultsDb goes through Impl, which owns
 * the connection, prepared statements cached by SQL text and the columns known per table; each
 * write is one IMMEDIATE transaction. A run calls starting, then done or failed for each analysis,
 * and keep for one kept from before; merge_shard_dbs folds the shards' files into one. ResultsDb's
 * own methods count failures and print a console line instead of throwing.
 */
#include "batch/results_db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string_view>

#include "input/schema.hpp"
#include "results/database_tables.hpp"
#include "results/post_processing.hpp"
#include "results/probabilistic.hpp"
#include "run/outputs.hpp"
#include "batch/batch_plan.hpp"
#include "batch/manifest.hpp"
#include "batch/record.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "formats/sha256.hpp"
#include "formats/sheet_rows.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

// Raised to tell the database's readers (and a later run) what layout the
// file has.
constexpr int kSchemaVersion = 1;

// Doubles each inner quote: a"b becomes "a""b", so any sheet or column name can be used as an SQL
// name.
std::string sql_name(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// Only ASCII A-Z is lowered, which matches how SQLite compares names.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A prepared statement, finalized with its scope.
class Stmt {
 public:
  // The refused SQL is put in the error so that a bad generated statement can be seen.
  Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s_, nullptr) !=
        SQLITE_OK)
      throw Error(std::string("SQL refused (") + sqlite3_errmsg(db) + "): " + std::string(sql));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& null(int i) { return check(sqlite3_bind_null(s_, i)); }
  Stmt& real(int i, double v) {
    // SQLite has no NaN: a result that is not a number is NULL.
    return std::isnan(v) ? null(i) : check(sqlite3_bind_double(s_, i, v));
  }
  Stmt& integer(int i, std::int64_t v) { return check(sqlite3_bind_int64(s_, i, v)); }
  Stmt& text(int i, std::string_view t) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the bind.
    return check(sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT));
  }
  Stmt& cell(int i, const ShownCell& c) {
    switch (c.kind) {
      case ShownCell::Kind::Blank: return null(i);
      case ShownCell::Kind::Number: return real(i, c.number);
      // A boolean is stored as 0 or 1.
      case ShownCell::Kind::Boolean: return integer(i, c.number != 0 ? 1 : 0);
      case ShownCell::Kind::Text: return text(i, c.text);
    }
    // Reached only for a kind outside the four cases above.
    return null(i);
  }
  // Runs it to its end; true when it gave a row (then step again for more).
  bool step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw Error(std::string("SQLite: ") + sqlite3_errmsg(db_));
    return false;
  }
  // Any rows are discarded; reset then clears the bindings so the statement can be bound again.
  void run() {
    while (step()) {
    }
    reset();
  }
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  std::string column_text(int i) const {
    const unsigned char* t = sqlite3_column_text(s_, i);
    // A NULL column reads as "", which holds relies on to match an empty digest.
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  bool column_null(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

 private:
  Stmt& check(int rc) {
    if (rc != SQLITE_OK) throw Error(std::string("SQLite: ") + sqlite3_errmsg(db_));
    return *this;
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// The whole of a file the run wrote. Throws duv::Error.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw Error(file.string() + " cannot be read");
  if (!in.is_open()) throw Error(file.string() + " cannot be opened");
  return bytes;
}

// The sheets' rows files of an analysis, as its record keeps them.
std::vector<std::string> rows_files_of(const std::string& file_id) {
  return {kept_name(sheet_rows_name(results_workbook_name(file_id))),
          kept_name(sheet_rows_name(probabilistic_workbook_name(file_id)))};
}

}  // namespace

class ResultsDb::Impl {
 public:
  explicit Impl(const fs::path& file) {
    // SQLITE_OPEN_NOFOLLOW refuses a path that is a symbolic link. When the open fails, db_ may
    // still be a handle, closed here; sqlite3_open_v2 leaves it null only when it cannot allocate
    // one.
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error(why);
    }
    try {
      make_schema();
    } catch (...) {
      // Statements are finalized before the connection is closed, as in the destructor.
      stmts_.clear();
      sqlite3_close(db_);  // an open transaction goes with it
      throw;
    }
  }

  void make_schema() {
    // Waits up to 10 s for a lock another connection holds before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    // A transaction survives the program's end at any moment; one cut by a
    // power loss may be lost, never half kept.
    exec("PRAGMA synchronous=NORMAL");
    // The schema, the facts and the input columns are made in one transaction, so an open that
    // fails keeps none of them.
    exec("BEGIN IMMEDIATE");
    exec("CREATE TABLE IF NOT EXISTS analyses ("
         "analysis_id REAL PRIMARY KEY, id_text TEXT NOT NULL, root_id INTEGER, name TEXT, "
         "kind TEXT, status TEXT NOT NULL CHECK (status IN ('pending','done','failed')), "
         "message TEXT, seconds REAL, results_sha256 TEXT, probabilistic_sha256 TEXT, "
         "written TEXT)");
    exec("CREATE INDEX IF NOT EXISTS analyses_status ON analyses(status)");
    exec("CREATE TABLE IF NOT EXISTS columns (table_name TEXT NOT NULL, column_name TEXT NOT "
         "NULL, unit TEXT, meaning TEXT, PRIMARY KEY (table_name, column_name))");
    exec("CREATE TABLE IF NOT EXISTS facts (key TEXT PRIMARY KEY, value TEXT)");
    // Overwritten at each open with this program's schema and program versions.
    exec("INSERT OR REPLACE INTO facts VALUES ('schema_version', '" +
         std::to_string(kSchemaVersion) + "'), ('program_version', '" DUV_VERSION "')");
    // Each table starts with its key columns only; the sheets' own columns are added by
    // ensure_column as rows arrive.
    for (const DatabaseTable& t : database_tables()) make_table(t);
    {
      // INSERT OR IGNORE keeps a column's unit and meaning already stored.
      Stmt put(db_, "INSERT OR IGNORE INTO columns VALUES (?,?,?,?)");
      for (const InputColumn& c : input_columns()) {
        put.text(1, c.table).text(2, c.column).text(3, c.unit).text(4, c.label);
        put.run();
      }
    }
    exec("COMMIT");
  }
  ~Impl() {
    stmts_.clear();
    sqlite3_close(db_);
  }

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string why = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw Error("SQLite: " + why);
    }
  }

  // One transaction, rolled back when `work` throws.
  template <class F>
  void transaction(F&& work) {
    exec("BEGIN IMMEDIATE");
    try {
      work();
      exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      // ALTER TABLEs in a rolled-back transaction are undone, so the cache of known columns would
      // be wrong; it is read again when next needed.
      columns_.clear();  // columns added in the transaction are gone
      throw;
    }
  }

  // Cached by exact SQL text and reset before each use, so a caller gets a statement without old
  // bindings and must bind every parameter.
  Stmt& stmt(const std::string& sql) {
    auto it = stmts_.find(sql);
    if (it == stmts_.end()) it = stmts_.emplace(sql, std::make_unique<Stmt>(db_, sql)).first;
    it->second->reset();
    return *it->second;
  }

  // The table's key columns: the owner's id, its part where two sheets
  // share it, the row's place in its sheet.
  void make_table(const DatabaseTable& t) {
    // Owner ids are REAL, as analysis ids are doubles; the part column exists only for a table
    // that two sheets share, and an index on the owner id serves the deletes by owner.
    const std::string id(owner_column(t.owner));
    std::string sql = "CREATE TABLE IF NOT EXISTS " + sql_name(t.table) + " (" + id +
                      " REAL NOT NULL, " + (t.part.empty() ? "" : std::string(kPartColumn) + " TEXT, ") +
                      "row_number INTEGER NOT NULL)";
    exec(sql);
    exec("CREATE INDEX IF NOT EXISTS " + sql_name(std::string(t.table) + "_" + id) + " ON " +
         sql_name(t.table) + "(" + id + ")");
  }

  // The columns of a table, lower-cased (SQLite's names are not case
  // sensitive).
  std::set<std::string>& columns_of(std::string_view table) {
    auto it = columns_.find(std::string(table));
    if (it != columns_.end()) return it->second;
    std::set<std::string>& cols = columns_[std::string(table)];
    Stmt info(db_, "SELECT name FROM pragma_table_info(?)");
    info.text(1, table);
    while (info.step()) cols.insert(lower(info.column_text(0)));
    return cols;
  }

  // Adds the column where the table lacks it, typed by the cells it gets
  // first, with its unit in the columns table.
  void ensure_column(std::string_view table, const std::string& column, std::string_view type) {
    std::set<std::string>& cols = columns_of(table);
    if (cols.count(lower(column))) return;
    // An empty type adds a column with no declared type, e.g. for a column whose cells are all
    // blank.
    exec("ALTER TABLE " + sql_name(table) + " ADD COLUMN " + sql_name(column) +
         (type.empty() ? "" : " " + std::string(type)));
    cols.insert(lower(column));
    Stmt put(db_, "INSERT OR IGNORE INTO columns VALUES (?,?,?,NULL)");
    put.text(1, table).text(2, column).text(3, column_unit(table, column));
    put.run();
  }

  // A sheet's rows into its table, for the owner's id (its earlier rows
  // deleted by the caller).
  void insert_sheet(const DatabaseTable& t, double owner, const ShownSheet& s) {
    // The label column is named by the sheet's corner cell, or by the table's label when the
    // corner is empty.
    const std::string label = s.corner.empty() ? std::string(t.label) : s.corner;
    std::vector<std::string> names = {std::string(owner_column(t.owner))};
    if (!t.part.empty()) names.emplace_back(kPartColumn);
    names.emplace_back("row_number");
    names.push_back(label);
    for (const std::string& c : s.col_names) names.push_back(c);
    std::set<std::string> seen;
    // Compared lower-cased, because SQLite would take "Dose" and "dose" as one column and the
    // insert would fail less clearly.
    for (const std::string& n : names)
      if (!seen.insert(lower(n)).second)
        throw Error("sheet " + s.name + " has the column " + n + " twice");
    // Labels are texts but for the analyses' ids of an assessment's rows.
    bool numbers = !s.labels.empty();
    for (const ShownCell& l : s.labels) numbers = numbers && l.kind != ShownCell::Kind::Text;
    ensure_column(t.table, label, numbers ? "REAL" : "TEXT");
    for (std::size_t c = 0; c < s.col_names.size(); ++c) {
      std::string_view type;
      // The first non-blank cell of the column gives its type; later cells of other kinds are
      // still stored, as SQLite allows.
      for (const auto& row : s.rows) {
        const ShownCell::Kind k = row[c].kind;
        if (k == ShownCell::Kind::Blank) continue;
        type = k == ShownCell::Kind::Text ? "TEXT" : k == ShownCell::Kind::Boolean ? "INTEGER" : "REAL";
        break;
      }
      ensure_column(t.table, s.col_names[c], type);
    }
    std::string sql = "INSERT INTO " + sql_name(t.table) + " (";
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k) sql += ',';
      sql += sql_name(names[k]);
    }
    sql += ") VALUES (";
    // One placeholder per name, e.g. owner, row_number, label and two columns give "?,?,?,?,?".
    for (std::size_t k = 0; k < names.size(); ++k) sql += k ? ",?" : "?";
    sql += ")";
    Stmt& put = stmt(sql);
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      int i = 1;
      put.real(i++, owner);
      if (!t.part.empty()) put.text(i++, t.part);
      // Rows are numbered from 1 in their sheet's order.
      put.integer(i++, static_cast<std::int64_t>(r + 1));
      // s.labels is indexed by row, so it must hold one label per row.
      put.cell(i++, s.labels[r]);
      for (const ShownCell& c : s.rows[r]) put.cell(i++, c);
      put.run();
    }
  }

  void delete_rows(TableOwner owner, double id) {
    std::set<std::string_view> tables;
    for (const DatabaseTable& t : database_tables()) {
      // A table shared by two sheets appears twice in database_tables and is deleted from once.
      if (t.owner != owner || !tables.insert(t.table).second) continue;
      Stmt& del = stmt("DELETE FROM " + sql_name(t.table) + " WHERE " +
                       std::string(owner_column(owner)) + " = ?");
      del.real(1, id);
      del.run();
    }
  }

  void put_analysis(const DbAnalysis& a, std::string_view status, const std::string* message,
                    std::optional<double> seconds, const std::string* results_sha,
                    const std::string* prob_sha) {
    // INSERT OR REPLACE replaces the row with the same analysis_id; `written` is SQLite's UTC time
    // with fractional seconds.
    Stmt& put = stmt(
        "INSERT OR REPLACE INTO analyses VALUES (?,?,?,?,?,?,?,?,?,?,"
        "strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
    put.real(1, a.a_id).text(2, a.id_text).integer(3, a.root).text(4, a.name).text(5, a.kind);
    put.text(6, status);
    // A null pointer or an empty optional is stored as NULL.
    message ? put.text(7, *message) : put.null(7);
    seconds ? put.real(8, *seconds) : put.null(8);
    results_sha ? put.text(9, *results_sha) : put.null(9);
    prob_sha ? put.text(10, *prob_sha) : put.null(10);
    put.run();
  }

  // The analysis' rows from its rows files, and the files' SHA-256 (empty
  // for a file that is not there: a deterministic analysis has no
  // probabilistic workbook).
  struct Read {
    std::vector<ShownSheet> sheets;
    std::string digests[2];
  };
  // Static and outside any transaction, so the files are read and hashed before the database is
  // locked. A missing results rows file is an error; a missing probabilistic one leaves its digest
  // "".
  static Read read_rows(const fs::path& outputs, const std::string& file_id) {
    Read out;
    const std::vector<std::string> files = rows_files_of(file_id);
    for (std::size_t k = 0; k < files.size(); ++k) {
      std::error_code ec;
      if (!fs::exists(outputs / files[k], ec)) {
        if (k == 0) throw Error("its results' rows (" + files[k] + ") are not in the outputs folder");
        continue;
      }
      const std::string bytes = read_whole(outputs / files[k]);
      out.digests[k] = sha256_hex(bytes);
      try {
        for (ShownSheet& s : decode_sheets(bytes)) out.sheets.push_back(std::move(s));
      } catch (const Error& e) {
        // Decode errors name the file they came from.
        throw Error(files[k] + ": " + e.what());
      }
    }
    return out;
  }

  void put_done(const DbAnalysis& a, const Read& rows, std::optional<double> seconds) {
    // Earlier rows are deleted first, so loading an analysis again does not double them; sheets
    // with no analysis table are skipped.
    delete_rows(TableOwner::Analysis, a.a_id);
    for (const ShownSheet& s : rows.sheets)
      if (const DatabaseTable* t = database_table_of(s.name, TableOwner::Analysis))
        insert_sheet(*t, a.a_id, s);
    // No probabilistic file gives NULL, which holds reads back as "" and so matches an empty
    // digest.
    const std::string* prob = rows.digests[1].empty() ? nullptr : &rows.digests[1];
    put_analysis(a, "done", nullptr, seconds, &rows.digests[0], prob);
  }

  // Whether the database holds the analysis done from rows of these digests.
  bool holds(const DbAnalysis& a, const Read& rows) {
    Stmt& q = stmt("SELECT status, results_sha256, probabilistic_sha256 FROM analyses WHERE "
                   "analysis_id = ?");
    q.real(1, a.a_id);
    // No row for the analysis: not held.
    if (!q.step()) return false;
    const bool same = q.column_text(0) == "done" && q.column_text(1) == rows.digests[0] &&
                      q.column_text(2) == rows.digests[1];
    q.reset();
    return same;
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Stmt>> stmts_;
  std::map<std::string, std::set<std::string>> columns_;
};

ResultsDb::ResultsDb(const fs::path& file) : file_(file) {
  try {
    if (file.has_parent_path()) ensure_dir(file.parent_path());
    std::error_code ec;
    // A symbolic link, or an existing path that is not a regular file, is refused before SQLite
    // opens it.
    if (fs::is_symlink(file, ec) || (fs::exists(file, ec) && !fs::is_regular_file(file, ec)))
      throw Error("it is not a regular file");
    impl_ = std::make_unique<Impl>(file);
  } catch (const Error& e) {
    // Every error is given with the database's path.
    throw Error("the results database " + file.string() + ": " + e.what());
  }
}

ResultsDb::~ResultsDb() = default;

void ResultsDb::starting(const std::vector<DbAnalysis>& analyses) {
  try {
    // All analyses become pending in one transaction with their old rows gone; on failure none
    // change.
    impl_->transaction([&] {
      for (const DbAnalysis& a : analyses) {
        impl_->delete_rows(TableOwner::Analysis, a.a_id);
        impl_->put_analysis(a, "pending", nullptr, std::nullopt, nullptr, nullptr);
      }
    });
  } catch (const Error& e) {
    ++problems_;
    error_line("duv_runner_multi: the results database " + file_.string() + ": " + e.what());
  }
}

bool ResultsDb::done(const DbAnalysis& a, const fs::path& outputs,
                     std::optional<double> seconds) {
  try {
    // The rows files are read before the transaction; any exception, from reading or from SQLite,
    // gives false.
    const Impl::Read rows = Impl::read_rows(outputs, a.id_text);
    impl_->transaction([&] { impl_->put_done(a, rows, seconds); });
    return true;
  } catch (const std::exception& e) {
    ++problems_;
    error_line("duv_runner_multi: the results database " + file_.string() + ": analysis " +
               a.id_text + ": " + e.what());
    return false;
  }
}

void ResultsDb::failed(const DbAnalysis& a, const std::string& message, double seconds) {
  try {
    impl_->transaction([&] {
      // A failed analysis keeps no rows, only its message and seconds.
      impl_->delete_rows(TableOwner::Analysis, a.a_id);
      impl_->put_analysis(a, "failed", &message, seconds, nullptr, nullptr);
    });
  } catch (const Error& e) {
    ++problems_;
    error_line("duv_runner_multi: the results database " + file_.string() + ": analysis " +
               a.id_text + ": " + e.what());
  }
}

bool ResultsDb::keep(const DbAnalysis& a, const fs::path& outputs) {
  try {
    const Impl::Read rows = Impl::read_rows(outputs, a.id_text);
    // Nothing is written when the database already holds this analysis done from files with these
    // same digests.
    if (impl_->holds(a, rows)) return true;
    // A kept analysis is loaded without seconds, stored as NULL.
    impl_->transaction([&] { impl_->put_done(a, rows, std::nullopt); });
    return true;
  } catch (const std::exception& e) {
    ++problems_;
    error_line("duv_runner_multi: the results database " + file_.string() + ": analysis " +
               a.id_text + ": " + e.what());
    return false;
  }
}

void ResultsDb::assessment(double id, const std::vector<WorkbookSheet>& sheets) {
  try {
    impl_->transaction([&] {
      impl_->delete_rows(TableOwner::Assessment, id);
      for (const WorkbookSheet& ws : sheets)
        if (const DatabaseTable* t = database_table_of(ws.name, TableOwner::Assessment))
          impl_->insert_sheet(*t, id, shown_sheet(ws));
    });
  } catch (const Error& e) {
    ++problems_;
    error_line("duv_runner_multi: the results database " + file_.string() + ": assessment " +
               std::to_string(static_cast<long long>(id)) + ": " + e.what());
  }
}

bool ResultsDb::merge(const fs::path& other) {
  Impl& m = *impl_;
  try {
    std::error_code ec;
    if (!fs::is_regular_file(other, ec)) throw Error("it is not there (or not a file)");
    // The shard is attached before the transaction begins and detached after it ends, whether it
    // committed or not.
    Stmt attach(m.db_, "ATTACH DATABASE ? AS shard");
    attach.text(1, other.string());
    attach.run();
  } catch (const Error& e) {
    ++problems_;
    error_line("duv_runner_multi: the results database " + other.string() + ": " + e.what());
    return false;
  }
  bool ok = true;
  try {
    m.transaction([&] {
      // The shard's analyses that replace what is here: all but those
      // here done and there not.
      m.exec("CREATE TEMP TABLE IF NOT EXISTS taken (analysis_id REAL PRIMARY KEY)");
      m.exec("DELETE FROM temp.taken");
      // E.g. here done and in the shard pending: kept here; here failed and in the shard failed:
      // the shard's replaces it; not here at all: taken.
      m.exec("INSERT INTO temp.taken SELECT s.analysis_id FROM shard.analyses s LEFT JOIN "
             "main.analyses h ON h.analysis_id = s.analysis_id WHERE h.analysis_id IS NULL OR "
             "s.status = 'done' OR h.status <> 'done'");
      std::set<std::string> shard_tables;
      {
        // Tables the shard lacks are skipped below.
        Stmt names(m.db_, "SELECT name FROM shard.sqlite_schema WHERE type = 'table'");
        while (names.step()) shard_tables.insert(names.column_text(0));
      }
      std::set<std::string> tables_done;
      for (const DatabaseTable& t : database_tables()) {
        if (!tables_done.insert(std::string(t.table)).second) continue;
        if (!shard_tables.count(std::string(t.table))) continue;
        const std::string id(owner_column(t.owner));
        std::vector<std::pair<std::string, std::string>> cols;  // name, declared type
        {
          // The shard's columns with their declared types; ensure_column adds those main lacks, so
          // the column list below exists on both sides.
          Stmt info(m.db_, "SELECT name, type FROM pragma_table_info(?, 'shard')");
          info.text(1, t.table);
          while (info.step()) cols.emplace_back(info.column_text(0), info.column_text(1));
        }
        std::string list;
        for (const auto& [name, type] : cols) {
          m.ensure_column(t.table, name, type);
          if (!list.empty()) list += ',';
          list += sql_name(name);
        }
        if (t.owner == TableOwner::Analysis) {
          // Only taken analyses lose their rows here and get the shard's.
          m.exec("DELETE FROM main." + sql_name(t.table) + " WHERE " + id +
                 " IN (SELECT analysis_id FROM temp.taken)");
          m.exec("INSERT INTO main." + sql_name(t.table) + " (" + list + ") SELECT " + list +
                 " FROM shard." + sql_name(t.table) + " WHERE " + id +
                 " IN (SELECT analysis_id FROM temp.taken)");
        } else {
          // Assessments are --finish's own: a shard's are replaced.
          m.exec("DELETE FROM main." + sql_name(t.table) + " WHERE " + id + " IN (SELECT " + id +
                 " FROM shard." + sql_name(t.table) + ")");
          m.exec("INSERT INTO main." + sql_name(t.table) + " (" + list + ") SELECT " + list +
                 " FROM shard." + sql_name(t.table));
        }
      }
      m.exec("INSERT OR REPLACE INTO main.analyses SELECT * FROM shard.analyses WHERE "
             "analysis_id IN (SELECT analysis_id FROM temp.taken)");
      // INSERT OR IGNORE keeps main's own units and meanings.
      m.exec("INSERT OR IGNORE INTO main.columns SELECT * FROM shard.columns");
    });
  } catch (const Error& e) {
    ++problems_;
    ok = false;
    error_line("duv_runner_multi: the results database " + other.string() + ": " + e.what());
  }
  // Every cached statement is finalized, including those prepared while the shard was attached,
  // before it is detached.
  m.stmts_.clear();
  sqlite3_exec(m.db_, "DETACH DATABASE shard", nullptr, nullptr, nullptr);
  return ok;
}

DbAnalysis db_analysis(const Inputs& inputs, const AnalysisPair& pair) {
  DbAnalysis a;
  a.a_id = pair.a_id;
  a.id_text = id_text(pair.a_id);
  a.root = pair.root_a_id;
  try {
    // On a missing or unreadable row, name and kind stay empty while the id fields are filled.
    a.name = analysis_row(inputs, pair.a_id).text("Analysis_Name");
    const OutputsOf of = outputs_of(inputs, pair.a_id);
    const std::string prod_art = analysis_row(inputs, pair.a_id).text("Prod_Art");
    // "product" when the outputs are a product's, "article" when Prod_Art says so, else "".
    a.kind = of.product ? "product" : prod_art == "Article" ? "article" : "";
  } catch (const std::exception&) {
    // No row, or one that cannot be read: the analysis fails saying why.
  }
  return a;
}

std::unique_ptr<ResultsDb> open_results_db(const fs::path& file) {
  try {
    return std::make_unique<ResultsDb>(file);
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return nullptr;
  }
}

namespace {

// The numbers of shards of the batches that ran into the outputs folder
// (their fingerprints in DUV_Records); none for an unsharded run.
std::vector<std::size_t> shard_counts(const fs::path& outputs) {
  // Counts from files named batch_of_<n>.txt in DUV_Records, sorted ascending.
  std::vector<std::size_t> counts;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(outputs / kRecordsFolder, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("batch_of_") || !name.ends_with(".txt")) continue;
    // 9 is the length of "batch_of_" and 13 adds ".txt": "batch_of_4.txt" gives "4".
    const std::string n = name.substr(9, name.size() - 13);
    // At most 9 digits, so stoul cannot overflow.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9)
      continue;
    counts.push_back(static_cast<std::size_t>(std::stoul(n)));
  }
  std::sort(counts.begin(), counts.end());
  return counts;
}

}  // namespace

std::unique_ptr<ResultsDb> merge_shard_dbs(const std::string& pattern, const fs::path& outputs,
                                           Inputs& inputs) {
  std::vector<std::size_t> counts = shard_counts(outputs);
  // Without fingerprints the run counts as one shard.
  if (counts.empty()) counts.push_back(1);
  // The merged file is named for the largest count.
  std::unique_ptr<ResultsDb> db = open_results_db(merged_db_path(pattern, counts.back()));
  if (!db) return nullptr;
  std::error_code ec;
  for (std::size_t count : counts)
    for (std::size_t i = 0; i < count; ++i) {
      const fs::path shard = shard_db_path(pattern, i, count);
      // The merged file itself is never merged into itself.
      if (fs::equivalent(shard, db->file(), ec)) continue;
      // Of an earlier batch of another count: merged only where it is there.
      if (count != counts.back() && !fs::exists(shard, ec)) continue;
      db->merge(shard);
    }
  // Then every analysis whose record is trusted against its own recorded basis, its results rows
  // file among the files, is loaded; keep skips those already held.
  for (const AnalysisPair& p : process_aids(inputs, all_root_ids(inputs))) {
    const std::string file_id = id_text(p.a_id);
    const std::optional<RecordBasis> basis = recorded_basis(outputs, file_id);
    if (!basis) continue;
    const std::string rows = kept_name(sheet_rows_name(results_workbook_name(file_id)));
    if (record_trusted(outputs, file_id, *basis, {rows})) db->keep(db_analysis(inputs, p), outputs);
  }
  return db;
}

fs::path shard_db_path(const std::string& pattern, std::size_t index, std::size_t count) {
  // A shard's database has its manifest's path.
  return manifest_path(pattern, index, count);
}

fs::path merged_db_path(const std::string& pattern, std::size_t count) {
  std::string out;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    // "%i" gives "all", "%n" the count, "%%" one percent sign: "run_%i_of_%n.db" with count 4
    // gives "run_all_of_4.db". Any other "%" is copied as it is.
    if (pattern[k] == '%' && k + 1 < pattern.size()) {
      const char c = pattern[k + 1];
      if (c == 'i') {
        out += "all";
        ++k;
        continue;
      }
      if (c == 'n') {
        out += std::to_string(count);
        ++k;
        continue;
      }
      if (c == '%') {
        out += '%';
        ++k;
        continue;
      }
    }
    out += pattern[k];
  }
  return out;
}

}  // namespace duv

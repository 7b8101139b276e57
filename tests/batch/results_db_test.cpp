/*
 * Tests the results database a batch fills as its analyses run. When an analysis is done, the
 * worker's kept sheet rows go into one table per sheet. A failed or restarted analysis loses its
 * rows, and shard databases merge into one. leave_rows writes a rows file the way a worker leaves
 * it. query reads the database back through its own read-only SQLite connection, so the checks see
 * what is in the file. Within a test the calls follow the batch's order: starting, then done,
 * failed or keep for each analysis, then assessment or merge.
 */
#include "batch/results_db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "batch/record.hpp"
#include "formats/sheet_rows.hpp"
#include "results/post_processing.hpp"
#include "run/outputs.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Non-finite cells check how doubles are stored. The first test expects infinity back as a number
// and NaN back as NULL.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value as SQLite gives it back: NULL, a number or a text.
using Value = std::variant<std::monostate, double, std::string>;

// Runs one statement and returns every result row. INTEGER and FLOAT both come back as double, so
// counts compare with Value(2.0) and ids with 1.0. A failed open or prepare is only recorded as a
// test failure. The statement pointer then stays null, the loop is skipped and an empty result is
// returned.
std::vector<std::vector<Value>> query(const fs::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::vector<Value>> rows;
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::vector<Value> row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL: row.emplace_back(); break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s, i)); break;
        // TEXT and BLOB are the types left for this branch; both are read as text.
        default: row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// An analysis' cover sheet with one dose per age group, and an All_Models
// sheet, written as its worker leaves them.
void leave_rows(const fs::path& outputs, const std::string& file_id, double dose) {
  WorkbookSheet cover;
  cover.name = "CoverPage";
  cover.row_labels = {"Adult", "Child"};
  cover.col_names = {"Inhalation_ADR", "Dermal_ADR"};
  // Cells are stored column by column, and each column lists Adult then Child. So dose and
  // infinity are the Adult and Child Inhalation_ADR, and NaN and 0.1 + 0.2 are the Adult and Child
  // Dermal_ADR. 0.1 + 0.2 is not exactly 0.3 in binary, so it catches any conversion that loses
  // digits.
  cover.cols = {{dose, kInf}, {kNaN, 0.1 + 0.2}};
  // Copies the cover's labels and cells and renames only the sheet and its columns, so all_models
  // also gets two rows per analysis.
  WorkbookSheet models = cover;
  models.name = "All_Models";
  models.col_names = {"P_ING1_ADR", "P_DER3_Skin_Contact_ADR"};
  // Copied from the cover so it is well formed; only its name sets it apart from the kept sheets.
  WorkbookSheet other = cover;
  other.name = "Run";  // not kept
  // create_directories also makes outputs itself, which the merge test needs: its a and b folders
  // exist nowhere else.
  fs::create_directories(outputs / kRecordsFolder);
  // The name comes from file_id through the same chain of name functions the damaged-rows test
  // uses to find and truncate this file.
  test::write_file(outputs / kept_name(sheet_rows_name(results_workbook_name(file_id))),
                   encode_sheets({cover, models, other}));
}

// The text field follows the id, so analysis(n) pairs with the rows leave_rows wrote under file id
// "n" for n from 1 to 3.
DbAnalysis analysis(double id) {
  return {id, id == 1 ? "1" : id == 2 ? "2" : "3", static_cast<std::int64_t>(id), "Name",
          "product"};
}

// An id with no row gives an empty string. std::to_string(double) prints six decimals, so id 1
// reaches SQL as 1.000000, which SQLite compares equal to a stored 1.
std::string status_of(const fs::path& db, double id) {
  const auto rows = query(db, "SELECT status FROM analyses WHERE analysis_id = " + std::to_string(id));
  return rows.empty() ? "" : std::get<std::string>(rows[0][0]);
}

TEST(ResultsDb, DoneAnalysisRowsHoldTheSheetsCells) {
  TempDir t;
  const fs::path file = t.path() / "r.db";
  leave_rows(t.path(), "1", 1e-300);
  {
    // Scoped so the ResultsDb is gone before the reads below.
    ResultsDb db(file);
    // starting records the analysis as pending before any rows are read; done then moves its
    // status to done.
    db.starting({analysis(1)});
    EXPECT_EQ(status_of(file, 1), "pending");
    EXPECT_TRUE(db.done(analysis(1), t.path(), 0.25));
    // problems counts done calls that took no rows; the damaged-rows test gets 2 after two such
    // calls.
    EXPECT_EQ(db.problems(), 0u);
  }
  // Row numbers start at 1 with the first sheet row. The labels land in Age_Group although this
  // cover sets no corner.
  const auto rows = query(file, "SELECT row_number, Age_Group, Inhalation_ADR, Dermal_ADR FROM "
                                "cover WHERE analysis_id = 1 ORDER BY row_number");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::get<std::string>(rows[0][1]), "Adult");
  // Compared as bit patterns rather than with ==, so a change in the last bits on the way through
  // storage fails.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(rows[0][2])),
            std::bit_cast<std::uint64_t>(1e-300));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0][3]));  // NaN: NULL
  EXPECT_EQ(std::get<double>(rows[1][2]), kInf);                       // infinity kept
  EXPECT_EQ(std::get<double>(rows[1][3]), 0.1 + 0.2);
  // No analysis_id filter here, so this is the count over the whole table.
  EXPECT_EQ(query(file, "SELECT count(*) FROM all_models")[0][0], Value(2.0));
  EXPECT_EQ(status_of(file, 1), "done");
  // Units come with the columns.
  EXPECT_EQ(query(file, "SELECT unit FROM columns WHERE table_name = 'cover' AND column_name = "
                        "'Inhalation_ADR'")[0][0],
            Value(std::string("mg/kg/day")));
}

// Both analyses first get their rows. failed must then drop analysis 1's rows and record its
// message. starting again must reset analysis 2 to pending and drop its rows as well.
TEST(ResultsDb, FailedAndRestartedAnalysesKeepNoRows) {
  TempDir t;
  const fs::path file = t.path() / "r.db";
  leave_rows(t.path(), "1", 1);
  leave_rows(t.path(), "2", 2);
  ResultsDb db(file);
  ASSERT_TRUE(db.done(analysis(1), t.path(), 1));
  ASSERT_TRUE(db.done(analysis(2), t.path(), 1));
  // The message is stored exactly as given, the table name and line included.
  db.failed(analysis(1), "tbl_Saved_Analyses line 2: bad", 0.5);
  db.starting({analysis(2)});
  EXPECT_EQ(query(file, "SELECT status, message FROM analyses WHERE analysis_id = 1")[0],
            (std::vector<Value>{std::string("failed"), std::string("tbl_Saved_Analyses line 2: bad")}));
  EXPECT_EQ(status_of(file, 2), "pending");
  // A count of zero over the whole table shows that the rows of both analyses are gone, not just
  // one's.
  EXPECT_EQ(query(file, "SELECT count(*) FROM cover")[0][0], Value(0.0));
  EXPECT_EQ(query(file, "SELECT count(*) FROM all_models")[0][0], Value(0.0));
}

TEST(ResultsDb, DamagedOrMissingRowsLeaveTheAnalysisPending) {
  TempDir t;
  const fs::path file = t.path() / "r.db";
  leave_rows(t.path(), "1", 1);
  const fs::path rows = t.path() / kept_name(sheet_rows_name(results_workbook_name("1")));
  std::string bytes = test::read_file(rows);
  // Dropping the last three bytes leaves a rows file that cannot be decoded in full.
  test::write_file(rows, bytes.substr(0, bytes.size() - 3));
  ResultsDb db(file);
  // Both start pending, so the status check below shows that a refused done leaves that status
  // unchanged.
  db.starting({analysis(1), analysis(2)});
  EXPECT_FALSE(db.done(analysis(1), t.path(), 1));
  EXPECT_FALSE(db.done(analysis(2), t.path(), 1));  // no rows file at all
  EXPECT_EQ(db.problems(), 2u);
  EXPECT_EQ(status_of(file, 1), "pending");
  // The partly readable file adds no cover rows either.
  EXPECT_EQ(query(file, "SELECT count(*) FROM cover")[0][0], Value(0.0));  // nothing half in
}

TEST(ResultsDb, KeptAnalysesComeFromTheirRowsWhereTheDatabaseLacksThem) {
  TempDir t;
  const fs::path file = t.path() / "r.db";
  leave_rows(t.path(), "1", 1);
  ResultsDb db(file);
  ASSERT_TRUE(db.keep(analysis(1), t.path()));  // not there yet: put in
  EXPECT_EQ(status_of(file, 1), "done");
  // Captured so the second keep, of identical rows, can be shown not to rewrite the analysis' row.
  const Value written = query(file, "SELECT written FROM analyses")[0][0];
  ASSERT_TRUE(db.keep(analysis(1), t.path()));  // the same rows: left alone
  EXPECT_EQ(query(file, "SELECT written FROM analyses")[0][0], written);
  leave_rows(t.path(), "1", 7);  // other rows vouched for: they replace the old
  ASSERT_TRUE(db.keep(analysis(1), t.path()));
  // Only 7.0 comes back, so the rows with dose 1 were replaced, not kept beside the new ones.
  EXPECT_EQ(query(file, "SELECT Inhalation_ADR FROM cover WHERE row_number = 1"),
            (std::vector<std::vector<Value>>{{7.0}}));
}

TEST(ResultsDb, MergeTakesEachAnalysisDoneWhereverItIsDone) {
  TempDir t;
  // Each shard database reads rows only from its own outputs folder.
  const fs::path a_out = t.path() / "a", b_out = t.path() / "b";
  leave_rows(a_out, "1", 1);
  leave_rows(b_out, "2", 2);
  leave_rows(b_out, "3", 3);
  {
    // a holds 1 done and 3 pending, while b holds 1 pending and 2 and 3 done. For 1 and 3 the
    // merge must take the done copy from whichever shard has it.
    ResultsDb a(t.path() / "a.db");
    a.starting({analysis(1), analysis(3)});
    ASSERT_TRUE(a.done(analysis(1), a_out, 1));  // 3 stays pending here
    // a also records assessment 5 with no sheets, which the merges below still accept.
    a.assessment(5, {});
    ResultsDb b(t.path() / "b.db");
    b.starting({analysis(1), analysis(2), analysis(3)});  // 1 pending there
    ASSERT_TRUE(b.done(analysis(2), b_out, 1));
    ASSERT_TRUE(b.done(analysis(3), b_out, 1));
  }
  // Either order gives the same database.
  for (const bool a_first : {true, false}) {
    const fs::path merged = t.path() / (a_first ? "m1.db" : "m2.db");
    ResultsDb m(merged);
    for (const char* shard : a_first ? std::vector<const char*>{"a.db", "b.db"}
                                     : std::vector<const char*>{"b.db", "a.db"})
      ASSERT_TRUE(m.merge(t.path() / shard));
    // A file that does not exist gives false instead of throwing, and the merged contents checked
    // next stay as they were.
    EXPECT_FALSE(m.merge(t.path() / "missing.db"));
    EXPECT_EQ(query(merged, "SELECT analysis_id, status FROM analyses ORDER BY analysis_id"),
              (std::vector<std::vector<Value>>{{1.0, std::string("done")},
                                               {2.0, std::string("done")},
                                               {3.0, std::string("done")}}))
        << a_first;
    // Row 1 of each analysis holds its own dose, so each cover row came from the shard where that
    // analysis was done.
    EXPECT_EQ(query(merged, "SELECT analysis_id, Inhalation_ADR FROM cover WHERE row_number = 1 "
                            "ORDER BY analysis_id"),
              (std::vector<std::vector<Value>>{{1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}}))
        << a_first;
  }
}

TEST(ResultsDb, AssessmentSheetsReplaceTheirEarlierRows) {
  TempDir t;
  const fs::path file = t.path() / "r.db";
  WorkbookSheet aggregate;
  aggregate.name = "Aggregate";
  // corner names the column that holds the row labels: Age_Group here, Route in the risk sheet.
  aggregate.corner = "Age_Group";
  aggregate.row_labels = {"Adult"};
  aggregate.col_names = {"Total_Acute_ADR"};
  aggregate.cols = {{4}};
  WorkbookSheet risk;
  risk.name = "Risk";
  risk.corner = "Route";
  risk.row_labels = {"Inhalation"};
  risk.col_names = {"Ratio", "Of_Concern"};
  risk.cols = {{0.5}, {1}};
  // booleans marks Of_Concern as a flag column. Its 1 comes back as the number 1.0.
  risk.booleans = {false, true};
  ResultsDb db(file);
  // Giving the same assessment twice leaves one row per table, not two.
  db.assessment(3, {aggregate, risk});
  db.assessment(3, {aggregate, risk});
  // The Aggregate sheet's rows land in a table named assessments, and the Risk sheet's in risk.
  EXPECT_EQ(query(file, "SELECT assessment_id, Age_Group, Total_Acute_ADR FROM assessments"),
            (std::vector<std::vector<Value>>{{3.0, std::string("Adult"), 4.0}}));
  EXPECT_EQ(query(file, "SELECT Route, Ratio, Of_Concern FROM risk"),
            (std::vector<std::vector<Value>>{{std::string("Inhalation"), 0.5, 1.0}}));
  db.assessment(3, {});  // failed now: no rows of it
  EXPECT_EQ(query(file, "SELECT count(*) FROM risk")[0][0], Value(0.0));
}

// What cannot be a results database is refused before any analysis runs,
// naming the file, and left as it was.
TEST(ResultsDb, RefusesWhatIsNotADatabase) {
  TempDir t;
  const fs::path table = t.path() / "tbl_Saved_Analyses.csv";
  test::write_file(table, "Analysis_ID,Analysis_Name\n1,a\n");
  // A directory, and a symlink whose target does not exist, are the other two paths that must be
  // refused.
  fs::create_directory(t.path() / "folder.db");
  fs::create_symlink(t.path() / "elsewhere.db", t.path() / "link.db");
  for (const fs::path& file : {table, t.path() / "folder.db", t.path() / "link.db"}) {
    try {
      ResultsDb db(file);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << file << " opened";
    } catch (const Error& e) {
      // The message must contain the path as it was given.
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  // The CSV keeps its bytes and the dangling link's target is not created, so a refusal writes
  // nothing.
  EXPECT_EQ(test::read_file(table), "Analysis_ID,Analysis_Name\n1,a\n");
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere.db"));
}

TEST(ResultsDb, ShardAndMergedNames) {
  struct Case {
    const char* pattern;
    std::size_t index, count;
    const char* shard;
    const char* merged;
  };
  // %i becomes the index in a shard's name and "all" in the merged name. %n becomes the count in
  // both, and %% is a literal percent sign. A pattern without %i names the same file for shard and
  // merged.
  const Case cases[] = {
      {"results_%i.db", 2, 3, "results_2.db", "results_all.db"},
      {"r_%i_of_%n.db", 0, 4, "r_0_of_4.db", "r_all_of_4.db"},
      {"plain.db", 0, 1, "plain.db", "plain.db"},
      {"100%%_%i.db", 1, 2, "100%_1.db", "100%_all.db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shard_db_path(c.pattern, c.index, c.count), fs::path(c.shard)) << c.pattern;
    EXPECT_EQ(merged_db_path(c.pattern, c.count), fs::path(c.merged)) << c.pattern;
  }
}

}  // namespace
}  // namespace duv

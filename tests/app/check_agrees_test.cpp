// --check agrees with the run: for every column of every table removed,
// every kind of bad cell put in every analysis' rows, and rows repeated or
// missing, --check reports a problem for an analysis exactly when the run
// fails it, and the run fails it before it computes anything.
//
// The faults an assessor met run end to end (the program's --check and a
// run of the same analyses). The whole property (some 2,400 tables) runs
// in this process, on the functions the program runs: the tables parsed
// from the edited text, --check's findings (check_analyses with the models'
// own checks), the run's steps before computing (resolution, then the
// models' checks of their inputs) and its computing (as far as the doses:
// the time-weighted averages look up nothing more, which the example
// shows). An analysis that passes the steps before computing is computed
// whenever the edit is where its computing could meet it: rows added or
// removed, a removed column or a cell of its own rows that its computing
// looked up on the example tables. Elsewhere its computing reads what it
// read on the example, where it ran to the end (a cell of another row can
// change only how its column is stored, numbers or text, which reads the
// same).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "input/check.hpp"
#include "input/process_aids.hpp"
#include "run/evaluate.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
using test::CsvText;
using test::Fixture;

// The console ids of the analyses that lines of `text` say failed
// ("Analysis 1.1: ..."), warnings left out.
std::set<std::string> failed_in(const std::string& text) {
  std::set<std::string> out;
  for (const std::string& line : test::lines_of(text)) {
    if (!line.starts_with("Analysis ")) continue;
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || line.compare(colon + 2, 8, "warning:") == 0) continue;
    out.insert(line.substr(9, colon - 9));
  }
  return out;
}

// ---- end to end: the faults an assessor met ----

void set_cell(Fixture& f, const char* table, const char* id, const char* col, const char* value) {
  f.edit(table, [=](CsvText& t) { t.set(id, col, value); });
}
void drop_column(Fixture& f, const char* table, const char* col) {
  f.edit(table, [=](CsvText& t) { t.drop_col(col); });
}

struct EndToEnd {
  const char* name;
  std::function<void(Fixture&)> fault;
  std::set<std::string> failed;  // what both must say fails
  friend void PrintTo(const EndToEnd& c, std::ostream* os) { *os << c.name; }
};

const EndToEnd kEndToEnd[] = {
    {"Example", [](Fixture&) {}, {}},
    {"WithoutWF", [](Fixture& f) { drop_column(f, "tbl_Saved_Analyses", "WF"); }, {"1.0", "1.1"}},
    {"WithoutA_S", [](Fixture& f) { drop_column(f, "tbl_Saved_Analyses", "A_S"); }, {"2.0"}},
    {"WithoutFQac", [](Fixture& f) { drop_column(f, "tbl_Saved_Analyses", "FQac"); }, {"1.0", "1.1"}},
    // 1.1 sets its own emission rate: the product's emission flags are not read.
    {"WithoutAnEmissionFlag",
     [](Fixture& f) { drop_column(f, "tbl_Default_Product_Models_SVOC", "DUV01"); }, {"1.0"}},
    {"WithoutInUse",
     [](Fixture& f) { drop_column(f, "tbl_Analysis_Activity_InUse", "InUse"); }, {"1.0", "1.1"}},
    {"TwoRowsOfOneAnalysis",
     [](Fixture& f) { f.edit("tbl_Saved_Analyses", [](CsvText& t) { t.dup_row("1"); }); }, {"1.0"}},
    {"OnePointTenBesideOnePointOne",
     [](Fixture& f) {
       f.edit("tbl_Saved_Analyses", [](CsvText& t) {
         t.dup_row("1.1");
         for (auto& r : t.rows)
           if (r[0] == "1.1") {
             r[0] = "1.10";
             break;
           }
       });
     },
     {"1.1"}},
    {"FlagYes", [](Fixture& f) { set_cell(f, "tbl_Saved_Analyses", "1", "chk_Use_Adult", "yes"); },
     {"1.0"}},
    {"FlagMaybe", [](Fixture& f) { set_cell(f, "tbl_Saved_Analyses", "1", "opt_User_Conc", "maybe"); },
     {"1.0"}},
    {"BeyondTheRangeOfNumbers",
     [](Fixture& f) { set_cell(f, "tbl_Saved_Analyses", "1", "M_Acute", "1e400"); }, {"1.0"}},
    {"EmptyWhereAModelNeedsIt", [](Fixture& f) { set_cell(f, "tbl_Saved_Analyses", "1", "WF", ""); },
     {"1.0"}},
    {"AVolumeOfNothing",
     [](Fixture& f) { set_cell(f, "tbl_Saved_Analyses", "1.1", "Vol_Zone1", "0"); }, {"1.1"}},
};

class CheckAgreesEndToEnd : public ::testing::TestWithParam<EndToEnd> {};

TEST_P(CheckAgreesEndToEnd, CheckReportsWhatTheRunRefuses) {
  const EndToEnd& c = GetParam();
  Fixture fx;
  c.fault(fx);
  const test::RunResult check = fx.run("1,2", {"--check"});
  const test::RunResult run = fx.run("1,2", {"--series", "none"});
  EXPECT_EQ(check.exit_code, c.failed.empty() ? 0 : 1) << check.out << check.err;
  EXPECT_EQ(run.exit_code, c.failed.empty() ? 0 : 1) << run.err;
  EXPECT_EQ(failed_in(check.out), c.failed) << check.out;
  EXPECT_EQ(failed_in(run.err), c.failed) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckAgreesEndToEnd, ::testing::ValuesIn(kEndToEnd),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the whole property, in this process ----

constexpr const char* kTables[] = {"tbl_Analysis_Activity", "tbl_Analysis_Receptors",
                                   "tbl_Default_Product_Models_SVOC", "tbl_Saved_Analyses",
                                   "tbl_Analysis_Activity_InUse"};

// The five tables as text, as a test edits them.
using TableTexts = std::map<std::string, CsvText>;

// The kinds of bad cell: empty, a word (in a number, code or flag column:
// "maybe"), a number beyond a double, a negative number, zero, and a whole
// number that is no switch, zone model, age group or hour of the day.
constexpr const char* kBadCells[] = {"", "maybe", "1e400", "-1", "0", "3"};

// One table edited: what changed, and whose computing it may concern.
struct Edit {
  std::string what;
  TableTexts tables;
  std::string table;       // the table edited ("" when several: rows added or removed)
  std::string column;      // the column removed or changed ("": rows)
  std::optional<std::string> row_id;  // a cell: the first cell of its row (analysis, product, root)
};

// The tables parsed as read_inputs parses the files; nullopt when they
// cannot be used at all (a key column removed: the check and the run both
// stop with status 2).
std::optional<Inputs> inputs_of(const TableTexts& texts) {
  Inputs in;
  Table* tables[] = {&in.tbl_Analysis_Activity, &in.tbl_Analysis_Receptors,
                     &in.tbl_Default_Product_Models_SVOC, &in.tbl_Saved_Analyses,
                     &in.tbl_Analysis_Activity_InUse};
  for (std::size_t k = 0; k < std::size(kTables); ++k)
    *tables[k] = parse_csv(texts.at(kTables[k]).str(), kTables[k]);
  try {
    require_key_columns(in);
  } catch (const Error&) {
    return std::nullopt;
  }
  index_analysis_ids(in);
  return in;
}

// The analyses of roots 1 and 2, each once, as the run takes them.
std::vector<AnalysisPair> analyses_of(Inputs& in) {
  std::vector<AnalysisPair> out;
  std::set<double> seen;
  for (const AnalysisPair& p : process_aids(in, {1, 2}))
    if (seen.insert(p.a_id).second) out.push_back(p);
  return out;
}

// What the example's computing of an analysis looked up, table by table.
using Lookups = std::map<std::string, std::set<std::string>>;

Lookups lookups_of(const Analysis& an) {
  Lookups out;
  for (const Table* t :
       {&an.saved, &an.product, &an.receptors, &an.activity, &an.activity_in_use})
    for (const std::string& c : t->column_names())
      if (t->looked_up(c)) out[t->name()].insert(c);
  return out;
}

// Whether an analysis' computing could meet the edit: rows added or
// removed, a removed column it looked up, a cell of its own rows in a
// column it looked up.
bool may_concern(const Edit& e, const Analysis& an, const Lookups& looked_up) {
  if (e.column.empty()) return true;
  const auto it = looked_up.find(e.table);
  if (it == looked_up.end() || !it->second.count(e.column)) return false;
  if (!e.row_id) return true;
  const double id = std::stod(*e.row_id);  // the row's key: "1.1", "101"
  if (e.table == "tbl_Saved_Analyses") return id == an.a_id;
  if (e.table == "tbl_Default_Product_Models_SVOC")
    return id == RowRef(an.product, 0).num("Product_ID");
  return id == static_cast<double>(an.root_a_id);
}

// The example tables, and what the computing of each of its analyses looks
// up there (each runs to the end).
struct Example {
  TableTexts tables;
  std::map<double, Lookups> looked_up;
};

const Example& example() {
  static const Example ex = [] {
    Example e;
    for (const char* t : kTables)
      e.tables.emplace(t, CsvText(test::example_inputs() / (std::string(t) + ".csv")));
    std::optional<Inputs> in = inputs_of(e.tables);
    if (!in) throw std::logic_error("the example tables cannot be used");
    for (const AnalysisPair& p : analyses_of(*in)) {
      const Analysis an = resolve_analysis(*in, p.root_a_id, p.a_id);
      check_model_inputs(an);
      evaluate(an, nullptr);
      e.looked_up[p.a_id] = lookups_of(an);
      // The edited tables are computed as far as the doses: the
      // time-weighted averages beyond them look up nothing more.
      const Analysis doses = resolve_analysis(*in, p.root_a_id, p.a_id);
      evaluate_doses(doses);
      if (lookups_of(doses) != e.looked_up[p.a_id])
        throw std::logic_error("the time-weighted averages read inputs of their own");
    }
    return e;
  }();
  return ex;
}

Edit edited(std::string what, const char* table, std::string column = "",
             std::optional<std::string> row_id = std::nullopt) {
  return {std::move(what), example().tables, table, std::move(column), std::move(row_id)};
}

// Every column of every table removed; rows repeated or missing: an
// analysis' row twice, 1.10 beside 1.1, an hour or an age group of a root
// missing, a product's row missing.
std::vector<Edit> columns_and_rows() {
  std::vector<Edit> out;
  for (const char* t : kTables)
    for (const std::string& col : example().tables.at(t).header) {
      Edit e = edited(std::string(t) + " without " + col, t, col);
      e.tables.at(t).drop_col(col);
      out.push_back(std::move(e));
    }
  auto rows = [&](std::string what, const char* table, const std::function<void(CsvText&)>& f) {
    Edit e = edited(std::move(what), table);
    e.table.clear();  // rows: whoever's they are
    f(e.tables.at(table));
    out.push_back(std::move(e));
  };
  for (const char* id : {"1", "1.1", "2"})
    rows(std::string("two rows of ") + id, "tbl_Saved_Analyses",
         [=](CsvText& t) { t.dup_row(id); });
  rows("1.10 beside 1.1", "tbl_Saved_Analyses", [](CsvText& t) {
    t.dup_row("1.1");
    for (auto& r : t.rows)
      if (r[0] == "1.1") {
        r[0] = "1.10";
        break;
      }
  });
  for (const char* table : {"tbl_Analysis_Activity", "tbl_Analysis_Activity_InUse"})
    for (const char* root : {"1", "2"})
      rows(std::string(table) + " without hour 24 of " + root, table, [=](CsvText& t) {
        t.drop_rows([&](const auto& r) { return r[0] == root && r[t.col("Hour")] == "24"; });
      });
  for (const char* root : {"1", "2"})
    rows(std::string("no Child2 row of ") + root, "tbl_Analysis_Receptors", [=](CsvText& t) {
      t.drop_rows([&](const auto& r) { return r[0] == root && r[t.col("Receptor_ID")] == "11"; });
    });
  rows("no row of product 201", "tbl_Default_Product_Models_SVOC",
       [](CsvText& t) { t.drop_rows([](const auto& r) { return r[0] == "201"; }); });
  return out;
}

// Every kind of bad cell in every column of the rows of `table` whose
// first cell is one of `ids` (an analysis, a product, a root), of one age
// group's rows (Child2) and of one hour's (10). Not in Analysis_ID: a
// row's id says whose it is.
std::vector<Edit> bad_cells(const char* table, std::set<std::string> ids) {
  std::vector<Edit> out;
  const CsvText& text = example().tables.at(table);
  const std::size_t receptor = text.col("Receptor_ID"), hour = text.col("Hour");
  for (std::size_t r = 0; r < text.rows.size(); ++r) {
    const std::vector<std::string>& row = text.rows[r];
    if (!ids.count(row[0]) || (receptor < row.size() && row[receptor] != "11") ||
        (hour < row.size() && row[hour] != "10"))
      continue;
    for (std::size_t c = 0; c < text.header.size(); ++c) {
      if (text.header[c] == "Analysis_ID") continue;
      for (const char* bad : kBadCells) {
        Edit e = edited(std::string(table) + " line " + std::to_string(r + 2) + ", column " +
                            text.header[c] + ": '" + bad + "'",
                        table, text.header[c], row[0]);
        e.tables.at(table).rows[r][c] = bad;
        out.push_back(std::move(e));
      }
    }
  }
  return out;
}

struct Part {
  const char* name;
  std::function<std::vector<Edit>()> edits;
  friend void PrintTo(const Part& p, std::ostream* os) { *os << p.name; }
};

const Part kParts[] = {
    {"ColumnsAndRows", columns_and_rows},
    {"CellsOfAnalysis1", [] { return bad_cells("tbl_Saved_Analyses", {"1"}); }},
    {"CellsOfAnalysis1_1", [] { return bad_cells("tbl_Saved_Analyses", {"1.1"}); }},
    {"CellsOfAnalysis2", [] { return bad_cells("tbl_Saved_Analyses", {"2"}); }},
    {"CellsOfProductsReceptorsAndHours",
     [] {
       std::vector<Edit> out = bad_cells("tbl_Default_Product_Models_SVOC", {"101", "201"});
       for (const char* t :
            {"tbl_Analysis_Receptors", "tbl_Analysis_Activity", "tbl_Analysis_Activity_InUse"})
         for (Edit& e : bad_cells(t, {"1", "2"})) out.push_back(std::move(e));
       return out;
     }},
};

class CheckAgrees : public ::testing::TestWithParam<Part> {};

TEST_P(CheckAgrees, ReportsAProblemExactlyWhenTheRunStopsBeforeComputing) {
  const std::vector<Edit> edits = GetParam().edits();
  std::size_t refused = 0, computed = 0;
  for (const Edit& e : edits) {
    std::optional<Inputs> in = inputs_of(e.tables);
    if (!in) continue;  // a key column removed: both stop with status 2
    const std::vector<AnalysisPair> pairs = analyses_of(*in);
    const CheckFindings found = check_analyses(*in, pairs, {}, {}, [](const Analysis& an) {
      check_model_inputs(an);
    });
    ASSERT_EQ(found.analyses.size(), pairs.size()) << e.what;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const AnalysisPair& p = pairs[i];
      const CheckedAnalysis& checked = found.analyses[i];
      // The run: resolution and the models' checks, then the computing.
      std::optional<Analysis> an;
      std::string before;
      try {
        an = resolve_analysis(*in, p.root_a_id, p.a_id);
        check_model_inputs(*an);
      } catch (const Error& err) {
        before = err.what();
      }
      EXPECT_EQ(checked.problems.empty(), before.empty())
          << e.what << ": analysis " << checked.console_id << ": the run "
          << (before.empty() ? "passes" : "stops: " + before) << "; --check "
          << (checked.problems.empty() ? "finds nothing" : "finds: " + checked.problems.front());
      if (!before.empty()) {
        ++refused;
        continue;
      }
      if (!may_concern(e, *an, example().looked_up.at(p.a_id))) continue;
      ++computed;
      try {
        evaluate_doses(*an);
      } catch (const Error& err) {
        ADD_FAILURE() << e.what << ": analysis " << checked.console_id
                      << " passed --check and the run's checks, then failed computing: "
                      << err.what();
      }
    }
  }
  // The property was put to the test: edits that stop an analysis, and
  // edits that let it compute.
  EXPECT_GT(refused, 10u);
  EXPECT_GT(computed, 10u);
  std::cout << edits.size() << " tables: " << refused << " analyses stopped before computing, "
            << computed << " computed\n";
}

INSTANTIATE_TEST_SUITE_P(Tables, CheckAgrees, ::testing::ValuesIn(kParts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duv

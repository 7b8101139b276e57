// The schema's readers of each parameter agree with what the models read:
// the columns a run looks up are those the schema says the analysis'
// models read, whatever its kind, models, zone layout and place of use.
// (--check's warning about unread sampled parameters rests on it.) The
// key, Analysis_ID, is left out: every lookup of the analysis reads it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "input/analysis.hpp"
#include "input/schema.hpp"
#include "run/evaluate.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

// Keeps only the read columns that the schema lists for the saved-analyses table as optional
// numbers. input_column is looked up once for each name, and repeated reads collapse in the set.
std::set<std::string> numbers(const std::vector<std::string>& cols) {
  std::set<std::string> out;
  for (const std::string& c : cols)
    if (const InputColumn* col = input_column(kSavedAnalysesTable, c);
        col->kind == ValueKind::Number && !col->required)
      out.insert(c);
  return out;
}

// Builds the schema's side: every optional numeric saved-analyses column for which column_read is
// true under the analysis' read context. The context is taken from the analysis as changed by the
// case.
std::set<std::string> predicted(const Analysis& an) {
  std::set<std::string> out;
  const ReadContext ctx = read_context(an);
  for (const InputColumn& c : input_columns())
    if (c.table == kSavedAnalysesTable && c.kind == ValueKind::Number && !c.required &&
        column_read(c, ctx))
      out.insert(std::string(c.column));
  return out;
}

// Joins the names, each followed by a space, for the failure message; an empty set gives an empty
// string.
std::string listed(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& c : s) out += c + " ";
  return out;
}

// Each case resolves an analysis, may change a parameter or narrow its model flags, then runs
// evaluate_doses, which fills inputs_read. Comparing in both directions catches columns read
// without the schema naming them and columns the schema names that no model read.
TEST(SchemaReads, TheModelsReadWhatTheSchemaSays) {
  const Inputs in = read_inputs(test::example_inputs());
  struct Case {
    const char* what;
    std::int64_t root;
    double a_id;
    std::function<void(Analysis&)> change;
  };
  const Case cases[] = {
      {"product, near field, option 1", 1, 1, [](Analysis&) {}},
      {"product, two zones, user-defined rate", 1, 1.1, [](Analysis&) {}},
      {"article, every model", 2, 2, [](Analysis&) {}},
      {"product, the whole residence (no zone 2)", 1, 1,
       [](Analysis& an) { an.set_param("Environment_ID", 1); }},
      {"product, product on the skin by permeability", 1, 1,
       [](Analysis& an) { an.set_param("opt_DUV13", 2); }},
      {"product, direct ingestion alone (no air)", 1, 1,
       [](Analysis& an) {
         // Clearing the whole flag set first leaves only the models set below switched on.
         an.models = {};
         an.models.P_ING1 = true;
       }},
      {"product, soil models alone", 1, 1,
       [](Analysis& an) {
         an.models = {};
         an.models.P_ING2 = true;
         an.models.P_DER3 = true;
       }},
      {"product, vapour to skin alone", 1, 1.1,
       [](Analysis& an) {
         an.models = {};
         an.models.P_DER1 = true;
       }},
      {"article, mouthing and skin contact alone (no air)", 2, 2,
       [](Analysis& an) {
         an.models = {};
         an.models.A_ING2 = true;
         an.models.A_DER2 = true;
       }},
      {"article, inhalation alone", 2, 2,
       [](Analysis& an) {
         an.models = {};
         an.models.A_INH1 = true;
       }},
  };
  for (const Case& c : cases) {
    Analysis an = resolve_analysis(in, c.root, c.a_id);
    // The change comes before evaluate_doses and before predicted, so both sides see the same
    // changed analysis.
    c.change(an);
    evaluate_doses(an);
    const std::set<std::string> read = numbers(an.inputs_read), said = predicted(an);
    std::set<std::string> unsaid, unread;
    for (const std::string& r : read)
      if (!said.count(r)) unsaid.insert(r);
    for (const std::string& s : said)
      if (!read.count(s)) unread.insert(s);
    EXPECT_TRUE(unsaid.empty() && unread.empty())
        << c.what << ": read but not in the schema: " << listed(unsaid)
        << "; in the schema but not read: " << listed(unread);
  }
}

}  // namespace
}  // namespace duv

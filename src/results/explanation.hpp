// How each dose of an analysis' cover table came about, from the dose
// models' own traces (core/trace.hpp) and the results tables: the inputs
// the models read, with units; every step of each model with its formula,
// the numbers put in and the value; and how the cover table adds the
// models' columns. Every number is written in its shortest text that reads
// back as the same double, so each step can be recomputed from its printed
// numbers to the last bit. Values in, values out: the command and the
// report page print it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/trace.hpp"
#include "input/analysis.hpp"
#include "results/post_processing.hpp"

namespace duv {

// A value a step reads: a cell of the tables, or a result handed on from
// elsewhere (the air model, the exposure summaries, another model).
struct ExplainedValue {
  std::string name;
  std::string unit;
  std::string value;  // shortest round-trip text
  std::string note;
};

struct ExplainedStep {
  std::string name;
  std::string unit;
  std::string formula;  // in names
  std::string numbers;  // with the numbers put in, grouped as computed
  std::string value;    // shortest round-trip text
  std::string note;
};

// One model's steps for every age group at once, or for one age group.
struct ExplanationPart {
  std::string heading;                // "every age group" or the age group's name
  std::vector<ExplainedValue> inputs;  // handed on from elsewhere (table cells are listed apart)
  std::vector<ExplainedStep> steps;
};

struct ModelExplanation {
  std::string name;  // as the workbook's all-models columns name it (P_INH_2, A_DER1, ...)
  std::string what;  // a few words
  std::vector<ExplanationPart> parts;
};

// A receptor column the doses read, with its value for each age group shown.
struct ExplainedReceptor {
  std::string column;
  std::string unit;
  std::vector<std::string> values;  // by age group shown; "-" where no model read it
};

struct Explanation {
  std::string analysis;             // "1 (Spray cleaner, kitchen; Product 101)"
  std::vector<std::string> groups;  // the age groups shown, in the workbook's order
  std::vector<ExplainedValue> row_inputs;     // cells of tbl_Saved_Analyses the models read
  std::vector<ExplainedReceptor> receptors;   // cells of tbl_Analysis_Receptors they read
  std::vector<ModelExplanation> models;       // in the order they ran
  ModelExplanation cover;                     // the cover table's doses from the models' columns
};

// The age group of `name` as the workbook writes it (Adult, Youth2, ...),
// or none.
std::optional<std::size_t> age_group_named(std::string_view name);
// "Adult, Youth2, Youth1, Child2, Child1, Infant2 or Infant1".
std::string age_group_names();

// The explanation of an analysis evaluated with traces: `traces` of its
// dose models, `results` its results tables (the cover's numbers are
// recomputed from the models' columns and must agree to the bit: duv::Error
// when not). `group`: one age group, or every one (then also the lifetime
// row).
Explanation explain(const Analysis& an, const std::vector<ModelTrace>& traces,
                    const Results& results, std::optional<std::size_t> group);

// The explanation as text for a terminal: sections per model, names and
// values aligned; each step as three lines, "name = formula",
// "= numbers", "= value unit".
std::string explanation_text(const Explanation& e);
// One model's part of it (or the cover's), as explanation_text writes it.
std::string model_explanation_text(const ModelExplanation& m);

}  // namespace duv

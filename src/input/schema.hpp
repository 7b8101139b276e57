// Every column of every input table, declared once: its table, kind, unit,
// meaning, allowed values, whether a cell may be empty (and what an empty
// cell counts as), and which models read it. The tables' readers take the
// columns they require from here, resolution and the distributions' checks
// take each parameter's domain from here (input/domains.hpp), the report
// labels inputs with it, and docs/inputs.md is generated from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/domains.hpp"
#include "input/read_models.hpp"
#include "core/table.hpp"

namespace duv {

// The input tables: the five every run reads, then the optional ones.
inline constexpr std::string_view kActivityTable = "tbl_Analysis_Activity";
inline constexpr std::string_view kReceptorsTable = "tbl_Analysis_Receptors";
inline constexpr std::string_view kProductsTable = "tbl_Default_Product_Models_SVOC";
inline constexpr std::string_view kSavedAnalysesTable = "tbl_Saved_Analyses";
inline constexpr std::string_view kActivityInUseTable = "tbl_Analysis_Activity_InUse";

struct InputTableInfo {
  std::string_view name;
  bool required;             // read by every run; the optional ones only when present
  std::string_view rows;     // what one row is
  std::string_view purpose;  // in a few words
};

// The nine tables, the five required ones first, in reading order.
std::span<const InputTableInfo> input_tables();

enum class ValueKind {
  Number,  // any number (whole numbers allowed)
  Code,    // a whole number compared with fixed values
  Flag,    // True or False
  Text,
};

// What an empty cell means.
enum class EmptyCell {
  Refused,     // the row (or analysis) cannot be used: a model or reader stops
  NotANumber,  // read as not-a-number: the results that depend on it are not numbers
  Default,     // counts as the column's default
  Allowed,     // text (or an optional setting) that may be left empty
};

// Who reads a column of an analysis (a bit each). The pipeline reads its
// columns for every analysis; the air models only when a model of the
// analysis needs the air; the dose models when the product row switches
// them on.
enum Reader : std::uint32_t {
  kPipeline = 1u << 0,     // every analysis (ids, switches, the activity pattern)
  kProductAir = 1u << 1,   // product zone model and exposure series, both layouts
  kNearField = 1u << 2,    // product zone model, near-field layout only (opt_DUV04 = 2)
  kZone2 = 1u << 3,        // product zone model, with a zone 2 (Environment_ID not 1 or 11)
  kArticleAir = 1u << 4,   // article SVOC model
  kP_INH = 1u << 5,        // product inhalation (P_INH_1_2)
  kP_DER1 = 1u << 6,
  kP_DER2a = 1u << 7,
  kP_DER2b = 1u << 8,
  kP_DER3 = 1u << 9,
  kP_ING1 = 1u << 10,
  kP_ING2 = 1u << 11,
  kA_INH1 = 1u << 12,
  kA_ING1 = 1u << 13,
  kA_ING2 = 1u << 14,
  kA_ING3 = 1u << 15,
  kA_DER1 = 1u << 16,
  kA_DER2 = 1u << 17,
  kA_DER3 = 1u << 18,
  kResults = 1u << 19,     // the results tables (routes and users shown)
  kProbabilistic = 1u << 20,
  kAssessments = 1u << 21,
};

struct InputColumn {
  std::string_view table;
  std::string_view column;
  ValueKind kind;
  std::string_view unit;     // "" where the value has none
  std::string_view label;    // a few words, as messages and the report name it
  std::string_view note;     // more of the meaning, or ""
  std::optional<Domain> domain;  // the physical domain of a number, when it has one
  std::string_view allowed;  // the values allowed where no domain says it ("1 or 2"), or ""
  EmptyCell empty;
  std::string_view default_value;  // what an empty cell counts as (EmptyCell::Default)
  std::uint32_t readers;           // Reader bits
  bool required;                   // a table without the column cannot be used at all
};

// Every column, table by table in the order of input_tables().
std::span<const InputColumn> input_columns();

// The range a column's values usually fall in, where a slip of unit or
// scale would take a value well outside it and a range can be defended
// (physics, exposure factors, the example's values). A value outside it is
// only a warning: real products do fall outside. The slip, when one fits:
// what the value becomes once mended (times `fix`), if that lands in the
// range, is named with it.
struct TypicalRange {
  std::string_view table;
  std::string_view column;
  double low;
  double high;
  std::string_view why;   // where the range comes from, for docs/inputs.md
  std::string_view slip;  // "Pa entered for torr", or ""
  double fix;             // the mended value is value * fix
};

std::span<const TypicalRange> typical_ranges();
// The typical range of a column; nullptr when it has none.
const TypicalRange* typical_range(std::string_view table, std::string_view column);

// The column of a table; nullptr when the schema has none.
const InputColumn* input_column(std::string_view table, std::string_view column);

// The columns of `table` that must be there; the first missing one, or
// nullopt when all are.
std::optional<std::string_view> missing_required_column(const Table& t);
// Throws duv::Error "<table>: missing column '<c>'" for the first missing one.
void require_columns(const Table& t);

// The readers' names ("product zone model (near-field layout)", "P_DER2a"),
// in bit order.
std::vector<std::string_view> reader_names(std::uint32_t readers);

// What decides whether a column of the analysis row is read: the kind of
// analysis, its models and the switches of its air model.
struct ReadContext {
  bool product = true;
  Models models;
  double zone_layout = 2;  // opt_DUV04
  double environment = 0;  // Environment_ID
};

// The readers this analysis runs (Reader bits).
std::uint32_t active_readers(const ReadContext& c);

// Whether some model of the analysis reads the column of tbl_Saved_Analyses
// (or tbl_Analysis_Receptors: the exposure factors are read whatever runs).
bool column_read(const InputColumn& col, const ReadContext& c);

// The reference of every input column, as docs/inputs.md holds it.
std::string schema_markdown();

// Decoded codes, for people: the place of use and the activity pattern.
std::string environment_words(double environment_id);
std::string_view activity_pattern_words(std::string_view pattern);  // "SAH" -> "stays at home"

}  // namespace duv

// Uncertain inputs of analyses: the optional distributions and correlations
// tables, and one analysis' sampled parameters read and checked from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/analysis.hpp"
#include "input/distributions.hpp"
#include "core/table.hpp"

namespace duv {

inline constexpr std::string_view kDistributionsTable = "tbl_Analysis_Distributions";
inline constexpr std::string_view kCorrelationsTable = "tbl_Analysis_Correlations";

// Both tables as read from the inputs folder; a table whose file is absent
// is nullopt.
struct UncertaintyTables {
  std::optional<Table> distributions;
  std::optional<Table> correlations;
};

// Checks the tables as read (a table whose file is absent stays nullopt):
// the columns each must have (Analysis_ID, Table, Parameter, Distribution
// and P1; Analysis_ID, Parameter_A, Parameter_B and Spearman), else
// duv::Error. A row whose Analysis_ID is empty or not a number belongs to
// no analysis: a note for it is appended to `notes`.
void check_uncertainty_tables(const UncertaintyTables& tables, std::vector<std::string>& notes);

// A warning for each row of the tables whose Analysis_ID is a number that
// is none of `analysis_ids` (tbl_Saved_Analyses' ids): its analysis does
// not exist, so the row is ignored, most likely by mistake.
std::vector<std::string> rows_of_no_analysis(const UncertaintyTables& tables,
                                             const std::vector<double>& analysis_ids);

// One sampled parameter of an analysis.
struct UncertainParam {
  ParamTable table = ParamTable::SavedAnalyses;
  std::string column;          // the column of tbl_Saved_Analyses or tbl_Analysis_Receptors
  std::size_t age_group = 0;   // Receptors: index into kAgeGroups
  std::string label;           // M_Acute, or BW[Adult] for an age group's receptor value
  Distribution dist;
  std::size_t line = 0;        // line of tbl_Analysis_Distributions
  // Kind uncertainty: how well a fixed quantity is known (an emission rate
  // measured once), drawn in the outer loop of a two-dimensional run; else
  // variability between people and uses (the default), the inner loop.
  bool uncertain = false;
  // The parameter's word of the random-number counter: a hash of its table,
  // column and age group, so its draws do not depend on the row order or on
  // which other parameters are sampled.
  std::uint64_t stream = 0;
};

struct ParamCorrelation {
  std::size_t a = 0, b = 0;  // indices into the analysis' parameters
  double spearman = 0.0;
  std::size_t line = 0;      // line of tbl_Analysis_Correlations
};

struct UncertaintySpec {
  std::vector<UncertainParam> params;  // in the table's row order
  std::vector<ParamCorrelation> correlations;
  // Cholesky factor of the normal-scale correlation matrix (2 sin(pi rho_s
  // / 6) off the diagonal), taken with the parameters in their canonical
  // order (by stream word), so that the order of the rows changes nothing;
  // stored row-major, params x params, in the parameters' order: entry
  // (j, k) mixes k's normal score into j's, and is 0 unless k comes no later
  // than j in the canonical order. Empty when no correlation is given.
  std::vector<double> cholesky;
};

// Whether the distributions table has rows for the analysis a_id.
bool has_uncertainty(const UncertaintyTables& tables, double a_id);
// Whether some row of the analysis a_id has Kind uncertainty (a row whose
// Kind is neither word counts as none: uncertainty_of refuses it).
bool has_uncertain_rows(const UncertaintyTables& tables, double a_id);

// The analysis' sampled parameters and correlations. Every bad row throws
// duv::Error naming the table, line and what is wrong: an unknown table,
// column (or one that is not a numeric parameter) or distribution, a text
// cell, a receptor that is no age group, a repeated parameter, a
// distribution's bad parameters or bounds, a Kind other than variability
// or uncertainty, a correlation naming no sampled parameter, outside
// [-1, 1] or joining a parameter of each kind, a repeated pair, and a
// correlation matrix that is not positive definite.
UncertaintySpec uncertainty_of(const UncertaintyTables& tables, const Analysis& an);

// The parameters' indices in their canonical order: by stream word (ties,
// which a 64-bit hash all but rules out, by label). The copula mixes scores
// in this order, whatever the order of the rows.
std::vector<std::size_t> canonical_order(const std::vector<UncertainParam>& params);

// The label of a parameter: the column, with the age group in brackets for
// a receptor value.
std::string param_label(ParamTable table, std::string_view column, std::size_t age_group);

}  // namespace duv

// Results: the all-models table, the cover table, the time-weighted
// averages and the results workbook.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exposure/integrate_conc_nfff.hpp"
#include "input/analysis.hpp"
#include "formats/workbook.hpp"
#include "core/records.hpp"
#include "core/trace.hpp"

namespace duv {

// A results table: labelled rows, named double columns.
struct ResultTable {
  std::vector<std::string> row_labels;
  std::vector<std::string> col_names;
  std::vector<std::vector<double>> cols;  // cols[c][r]

  double& at(std::string_view col, std::size_t row);
  double at(std::string_view col, std::size_t row) const;
  // Appends a column (one value per row label).
  void add(std::string name, std::vector<double> values);
};

// The years of a 78-year lifetime spent in each age group, in kAgeGroups
// order (Adult, Youth2, Youth1, Child2, Child1, Infant2, Infant1).
inline constexpr std::array<int, kAgeGroupCount> kAgeGroupYears = {57, 5, 5, 5, 3, 2, 1};
inline constexpr int kLifetimeYears = 78;

// The lifetime average daily dose of the seven age groups' chronic doses
// (in kAgeGroups order): each weighted by its years, over 78 years.
// Youngest first: the sum the results workbook's Lifetime_LADD row has
// always been, to the last bit. Over any number type (core/trace.hpp).
template <class N>
N years_weighted_lifetime_of(const std::array<N, kAgeGroupCount>& v) {
  N sum = 0.0;
  for (std::size_t g = kAgeGroupCount; g-- > 0;) sum += v[g] * N(kAgeGroupYears[g]);
  return sum / N(kLifetimeYears);
}
double years_weighted_lifetime(const std::array<double, kAgeGroupCount>& chronic);

// The cover table's Lifetime_LADD of a chronic column: 0 where adults do
// not use the product; adults' dose over their 57 of the 78 years where
// only they do; else years_weighted_lifetime_of. `user`: the use groups'
// chk_Use_ flags.
template <class N>
N cover_lifetime(const std::array<N, kAgeGroupCount>& v, const std::array<bool, 3>& user) {
  if (!user[0]) return N(0.0);
  if (!user[1] && !user[2]) return v[0] * N(57) / N(78);
  return years_weighted_lifetime_of(v);
}

// The all-models columns (as named before relabelling) that a dose column
// of the cover table ("Inhalation_ADR", "Dermal_CADD", ...) adds up, in
// the order added, for a product or an article; empty for another column.
std::vector<std::string_view> cover_sources(bool product, std::string_view cover_column);

struct PostProcessResult {
  ResultTable cover;
  ResultTable all_models;  // relabelled
};

// The 47 model-output columns of the all-models table, in order, with the
// record they come from and the route flag that admits them.
struct OutputColumn {
  std::string_view name;
  std::string_view key;    // res_dict key
  std::string_view path;   // path inside the record
  std::string_view route;  // chk_Dermal, chk_Ingest or chk_Inhal
};
extern const std::vector<OutputColumn> kOutputColumns;

// Steps of post_process, exposed for tests.
// All-models table before relabelling (49 columns) and the cover table.
PostProcessResult results_tables(const Analysis& an, const ResDict& res_dict);
// "P_INH_1_2" -> "P_INH_1" (opt_DUV04 = 1) or "P_INH_2" (any other value).
void relabel_inhalation(ResultTable& all_models, bool near_field);
// DUV_Results_Analysis_ID_<id>.xlsx, of an analysis or of its file id.
std::string results_workbook_name(const Analysis& an);
std::string results_workbook_name(std::string_view file_id);
// The workbook's sheets: CoverPage, All_Models, then TWA_Acute and
// TWA_Chronic when given.
std::vector<WorkbookSheet> results_sheets(const ResultTable& cover, const ResultTable& all_models,
                                          const ResultTable* twa_acute,
                                          const ResultTable* twa_chronic);

struct TwaTables {
  ResultTable acute;    // rows 1_hour_.., 3_hour_.., 8_hour_.., 24_hour_..; columns Adult, Youth, Child
  ResultTable chronic;
};

// Everything the results workbook shows.
struct Results {
  ResultTable cover;
  ResultTable all_models;  // relabelled
  std::optional<TwaTables> twa;  // when res_dict holds P_INH_1_2 or A_INH1
};

// Builds the tables and, when res_dict holds P_INH_1_2 (with `exposure`)
// or A_INH1, the time-weighted averages (not without `with_twa`).
Results post_process(const Analysis& an, const ResDict& res_dict,
                     const ProductExposure* exposure, bool with_twa = true);
std::vector<WorkbookSheet> results_sheets(const Results& r);

// One line naming the results that are not finite numbers when they reach
// the workbook (age group and column, or sheet, column and row), with the
// empty cells the analysis read, or "" when every result is a number. Not-
// a-number background values of an empty Bkgd_Air ("no background") do not
// count.
std::string non_finite_warning(const Analysis& an, const ResDict& res_dict,
                               const Results& results);

}  // namespace duv

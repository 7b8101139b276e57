/*
 * Turns a run's per-model results into the all-models and cover tables, the workbook sheets made
 * from them, and a warning about non-finite results. kOutputColumns fixes each all-models column's
 * name, source record and path, and the route flag that gates it. all_models_layout derives once,
 * from those names, which columns are product-only or dermal; results_tables, cover_sources and
 * model_column rely on that order. post_process builds the tables, adds the TWA tables when an
 * inhalation record exists, and relabels P_INH_1_2 last.
 */
#include "results/post_processing.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <map>

#include "results/twa.hpp"
#include "core/number_text.hpp"
#include "formats/workbook.hpp"

namespace duv {

// The order here is the all-models table's column order, and AllModelsLayout indexes its flags by
// this position. The last field is the route flag: a column whose route is off stays 0.
const std::vector<OutputColumn> kOutputColumns = {
    {"P_DER1_Vapor_to_Skin_ADR", "P_DER1", "acute_dose", "chk_Dermal"},
    {"P_DER1_Vapor_to_Skin_Chronic_ADD", "P_DER1", "chronic_dose", "chk_Dermal"},
    {"P_DER2a_Applied_to_Skin_ADR", "P_DER2a", "acute_dose", "chk_Dermal"},
    {"P_DER2a_Applied_to_Skin_Chronic_ADD", "P_DER2a", "chronic_dose", "chk_Dermal"},
    {"P_DER2b_Applied_to_Skin_ADR", "P_DER2b", "acute_dose", "chk_Dermal"},
    {"P_DER2b_Applied_to_Skin_Chronic_ADD", "P_DER2b", "chronic_dose", "chk_Dermal"},
    {"P_DER3_Skin_Contact_ADR", "P_DER3", "acute_dose", "chk_Dermal"},
    {"P_DER3_Skin_Contact_Chronic_ADD", "P_DER3", "chronic_dose", "chk_Dermal"},
    {"A_DER1_Vapor_to_Skin_ADR", "A_DER1", "acute_dose", "chk_Dermal"},
    {"A_DER1_Vapor_to_Skin_Chronic_ADD", "A_DER1", "chronic_dose", "chk_Dermal"},
    {"A_DER2_Skin_Contact_ADR", "A_DER2", "acute_dose", "chk_Dermal"},
    {"A_DER2_Skin_Contact_Chronic_ADD", "A_DER2", "chronic_dose", "chk_Dermal"},
    {"A_DER3_Skin_Contact_w_Dust_ADR", "A_DER3", "acute_dose", "chk_Dermal"},
    {"A_DER3_Skin_Contact_Chronic_w_Dust_ADD", "A_DER3", "chronic_dose", "chk_Dermal"},
    {"P_ING1_ADR", "P_ING1", "acute_dose", "chk_Ingest"},
    {"P_ING1_Chronic_ADD", "P_ING1", "chronic_dose", "chk_Ingest"},
    {"P_ING2_ADR", "P_ING2", "acute_dose", "chk_Ingest"},
    {"P_ING2_Chronic_ADD", "P_ING2", "chronic_dose", "chk_Ingest"},
    {"A_ING1_Ingestion_After_Inhalation_ADR", "A_ING1", "acute_dose", "chk_Ingest"},
    {"A_ING1_Ingestion_After_Inhalation_Chronic_ADD", "A_ING1", "chronic_dose", "chk_Ingest"},
    {"A_ING2_Ingestion_Article_Mouthed_ADR", "A_ING2", "acute_dose", "chk_Ingest"},
    {"A_ING2_Ingestion_Article_Mouthed_Chronic_ADD", "A_ING2", "chronic_dose", "chk_Ingest"},
    {"A_ING3_Incidental_Dust_Ingestion_ADR", "A_ING3", "acute_dose", "chk_Ingest"},
    {"A_ING3_Background_Dust_Ingestion_ADR", "A_ING3", "acute_bkgd", "chk_Ingest"},
    {"A_ING3_Max_Dust_Ingestion_ADR", "A_ING3", "acute_max", "chk_Ingest"},
    {"A_ING3_Incidental_Dust_Ingestion_Chronic_ADD", "A_ING3", "chronic_dose", "chk_Ingest"},
    {"A_ING3_Background_Dust_Ingestion_ADD", "A_ING3", "chronic_bkgd", "chk_Ingest"},
    {"A_ING3_Max_Dust_Ingestion_ADD", "A_ING3", "chronic_max", "chk_Ingest"},
    {"A_INH1_Background_Air_ADR", "A_INH1", "acute_dose/Bkgd_Gas_Phase_ADR", "chk_Inhal"},
    {"A_INH1_Gas_Phase_ADR", "A_INH1", "acute_dose/Gas_Phase_ADR", "chk_Inhal"},
    {"A_INH1_Particulate_Phase_ADR", "A_INH1", "acute_dose/Part_Phase_ADR", "chk_Inhal"},
    {"A_INH1_Inhalation_Total_ADR", "A_INH1", "acute_dose/Total_ADR", "chk_Inhal"},
    {"A_INH1_Background_Air_Chronic_ADD", "A_INH1", "chronic_dose/Bkgd_Gas_Phase_LADD",
     "chk_Inhal"},
    {"A_INH1_Gas_Phase_Chronic_ADD", "A_INH1", "chronic_dose/Gas_Phase_LADD", "chk_Inhal"},
    {"A_INH1_Particulate_Phase_Chronic_ADD", "A_INH1", "chronic_dose/Part_Phase_LADD",
     "chk_Inhal"},
    {"A_INH1_Inhalation_Total_Chronic_ADD", "A_INH1", "chronic_dose/Total_LADD", "chk_Inhal"},
    {"A_INH1_Steady_State_Air_SVOC_Conc_ug_m3", "A_INH1", "chronic_conc/GasPhaseConc_ug_m3",
     "chk_Inhal"},
    {"A_INH1_Steady_State_RP_SVOC_Conc_ug_mg", "A_INH1", "chronic_conc/AirTSPConc_ug_mg",
     "chk_Inhal"},
    {"P_INH_1_2_Background_ADR", "P_INH_1_2", "acute_dose/Background", "chk_Inhal"},
    {"P_INH_1_2_Peak_Dose", "P_INH_1_2", "acute_dose/mg_day", "chk_Inhal"},
    {"P_INH_1_2_ADR", "P_INH_1_2", "acute_dose/mg_kg_day", "chk_Inhal"},
    {"P_INH_1_2_Peak_Conc", "P_INH_1_2", "acute_conc", "chk_Inhal"},
    {"P_INH_1_2_Background_Chronic_Dose", "P_INH_1_2", "chronic_dose/Background", "chk_Inhal"},
    {"P_INH_1_2_Chronic_Dose", "P_INH_1_2", "chronic_dose/mg_day", "chk_Inhal"},
    {"P_INH_1_2_Chronic_ADD", "P_INH_1_2", "chronic_dose/mg_kg_day", "chk_Inhal"},
    {"P_INH_1_2_Chronic_ADC_Zone1", "P_INH_1_2", "chronic_conc/Zone1", "chk_Inhal"},
    {"P_INH_1_2_Chronic_ADC_Zone2", "P_INH_1_2", "chronic_conc/Zone2", "chk_Inhal"},
};

namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Linear search by exact name; a missing column throws duv::Error naming it.
std::size_t col_index(const ResultTable& t, std::string_view col) {
  for (std::size_t c = 0; c < t.col_names.size(); ++c)
    if (t.col_names[c] == col) return c;
  throw Error("results table: missing column '" + std::string(col) + "'");
}

std::vector<std::string> age_group_labels() {
  return {kAgeGroups.begin(), kAgeGroups.end()};
}

// Sums the named columns row by row into `rows` entries, starting from 0.0 and adding in the order
// listed; each column must have at least `rows` entries.
std::vector<double> column_sum(const ResultTable& t, std::initializer_list<std::string_view> cols,
                               std::size_t rows) {
  std::vector<double> out(rows, 0.0);
  for (std::string_view c : cols) {
    const std::vector<double>& v = t.cols[col_index(t, c)];
    for (std::size_t r = 0; r < rows; ++r) out[r] += v[r];
  }
  return out;
}

// What the all-models table's columns are, worked out once from their
// names: which are product dermal or ingestion doses (zero for non-users),
// which add to the dermal totals, and where each name is (the two totals
// after the model outputs). Every analysis' table has these columns in
// this order.
struct AllModelsLayout {
  // Set by substring: P_DER or P_ING marks product-only, DER with ADR marks acute dermal, and DER
  // with ADD but no ADR marks chronic dermal. For example, P_DER1_Vapor_to_Skin_Chronic_ADD is
  // product-only and chronic dermal.
  std::vector<bool> product_only, acute_dermal, chronic_dermal;  // by model output
  // Each column's position: the output columns first, then the two dermal totals. std::less<> lets
  // string_view keys be found without building strings.
  std::map<std::string_view, std::size_t, std::less<>> index;
};

const AllModelsLayout& all_models_layout() {
  // Built by the lambda on the first call; later calls return the same object, which matters
  // because results_tables runs for each iteration.
  static const AllModelsLayout layout = [] {
    AllModelsLayout l;
    for (const OutputColumn& oc : kOutputColumns) {
      const std::string_view n = oc.name;
      l.product_only.push_back(contains(n, "P_DER") || contains(n, "P_ING"));
      const bool dermal = contains(n, "DER");
      l.acute_dermal.push_back(dermal && contains(n, "ADR"));
      l.chronic_dermal.push_back(dermal && !contains(n, "ADR") && contains(n, "ADD"));
      l.index.emplace(n, l.index.size());
    }
    l.index.emplace("Total_Acute_Dermal_ADR", l.index.size());
    l.index.emplace("Total_Chronic_Dermal_ADD", l.index.size());
    return l;
  }();
  return layout;
}

// The column of the all-models table named `col`.
const std::vector<double>& model_column(const ResultTable& m, std::string_view col) {
  const AllModelsLayout& l = all_models_layout();
  const auto it = l.index.find(col);
  // Uses the layout's position only when the table has that many columns and the name there
  // matches. Otherwise it falls back to col_index's search, which throws if the column is absent;
  // a name the layout does not list, such as a relabelled P_INH_2 column, is found this way.
  const std::size_t c = it != l.index.end() && it->second < m.cols.size() &&
                                m.col_names[it->second] == col
                            ? it->second
                            : col_index(m, col);
  return m.cols[c];
}

std::vector<double> model_sum(const ResultTable& m, const std::vector<std::string_view>& cols,
                              std::size_t rows) {
  std::vector<double> out(rows, 0.0);
  for (std::string_view c : cols) {
    const std::vector<double>& v = model_column(m, c);
    for (std::size_t r = 0; r < rows; ++r) out[r] += v[r];
  }
  return out;
}

// Copies the table's labels, names and columns into a sheet and sets each column's width from
// column_width of its name and values.
WorkbookSheet sheet_of(std::string name, const ResultTable& t) {
  WorkbookSheet s{std::move(name), t.row_labels, t.col_names, t.cols, {}};
  for (std::size_t c = 0; c < t.cols.size(); ++c)
    s.col_widths.push_back(static_cast<double>(column_width(t.col_names[c], t.cols[c])));
  return s;
}

}  // namespace

// Both at overloads find the column by name and use vector::at for the row, so a bad row throws
// std::out_of_range and a bad name throws duv::Error.
double& ResultTable::at(std::string_view col, std::size_t row) {
  return cols[col_index(*this, col)].at(row);
}
double ResultTable::at(std::string_view col, std::size_t row) const {
  return cols[col_index(*this, col)].at(row);
}
void ResultTable::add(std::string name, std::vector<double> values) {
  // Every column needs exactly one value per row label, so row labels must be set before columns
  // are added.
  if (values.size() != row_labels.size())
    throw std::logic_error("results table: column '" + name + "' has the wrong length");
  col_names.push_back(std::move(name));
  cols.push_back(std::move(values));
}

PostProcessResult results_tables(const Analysis& an, const ResDict& res_dict) {
  const ParamRow a = an.row();
  const std::array<bool, 3> user = {a.flag("chk_Use_Adult"), a.flag("chk_Use_Youth"),
                                    a.flag("chk_Use_Child")};
  const std::string prod_art = a.text("Prod_Art");
  // Anything but exactly "Product" or "Article" stops here, since the product-only zeroing and the
  // cover sources depend on which of the two it is.
  if (prod_art != "Product" && prod_art != "Article")
    throw Error(a.where("Prod_Art") + ": '" + prod_art +
                "' is neither Product nor Article, no results can be formed");
  auto route_on = [&](std::string_view route) { return a.flag(route); };
  const bool dermal = route_on("chk_Dermal"), ingest = route_on("chk_Ingest"),
             inhal = route_on("chk_Inhal");

  // All-models table: one column per model output, 0 where nothing ran.
  // (Rebuilt for every iteration of the probabilistic mode: the columns'
  // kinds come from all_models_layout, not from their names each time.)
  const AllModelsLayout& layout = all_models_layout();
  PostProcessResult out;
  ResultTable& m = out.all_models;
  m.row_labels = age_group_labels();
  const std::size_t rows = m.row_labels.size();
  m.col_names.reserve(layout.index.size());
  m.cols.reserve(layout.index.size());
  for (const OutputColumn& oc : kOutputColumns) {
    // A route that is off leaves its columns at 0 without reading res_dict. A route that is on but
    // has no record also gives 0, while a record lacking the column's path throws.
    const bool on = oc.route == "chk_Dermal" ? dermal : oc.route == "chk_Ingest" ? ingest : inhal;
    std::vector<double> v(rows, 0.0);
    const Record* rec = on ? res_dict.find(oc.key) : nullptr;
    if (rec) {
      const AgeGroupValues* vals = rec->find(oc.path);
      if (!vals)
        throw Error("results: the " + std::string(oc.key) + " record has no entry '" +
                    std::string(oc.path) + "' for column " + std::string(oc.name));
      // NaN becomes 0 in the table, but infinities pass through; non_finite_warning reports both,
      // reading res_dict directly.
      for (std::size_t r = 0; r < rows; ++r) v[r] = std::isnan((*vals)[r]) ? 0.0 : (*vals)[r];
    }
    m.add(std::string(oc.name), std::move(v));
  }

  // Non-users: no product dermal or ingestion dose.
  for (std::size_t r = 0; r < rows; ++r) {
    if (user[kUseGroupOfAge[r]]) continue;
    for (std::size_t c = 0; c < m.cols.size(); ++c)
      if (layout.product_only[c]) m.cols[c][r] = 0.0;
  }

  // Dermal totals.
  std::vector<double> acute_dermal(rows, 0.0), chronic_dermal(rows, 0.0);
  // Each column adds to at most one total; the flags line up with m.cols, which holds exactly the
  // kOutputColumns entries at this point.
  for (std::size_t c = 0; c < m.cols.size(); ++c) {
    std::vector<double>* total = layout.acute_dermal[c]     ? &acute_dermal
                                 : layout.chronic_dermal[c] ? &chronic_dermal
                                                            : nullptr;
    if (!total) continue;
    for (std::size_t r = 0; r < rows; ++r) (*total)[r] += m.cols[c][r];
  }
  m.add("Total_Acute_Dermal_ADR", std::move(acute_dermal));
  m.add("Total_Chronic_Dermal_ADD", std::move(chronic_dermal));

  // Cover table: one column per route, seven age-group rows.
  ResultTable& cv = out.cover;
  cv.row_labels = age_group_labels();
  // Returns a copy of the column, since auto return type deduction drops the reference.
  auto col = [&](std::string_view n) { return model_column(m, n); };
  const bool product = prod_art == "Product";
  for (std::string_view c :
       {"Inhalation_ADR", "Inhalation_CADD", "Ingestion_ADR", "Ingestion_CADD"}) {
    const std::vector<std::string_view> sources = cover_sources(product, c);
    cv.add(std::string(c), sources.size() == 1 ? col(sources[0]) : model_sum(m, sources, rows));
  }
  // The dermal cover columns reuse the totals computed above rather than summing cover_sources
  // again.
  cv.add("Dermal_ADR", col("Total_Acute_Dermal_ADR"));
  cv.add("Dermal_CADD", col("Total_Chronic_Dermal_ADD"));

  // Lifetime row: chronic doses weighted by the years spent in each group.
  cv.row_labels.push_back("Lifetime_LADD");
  for (std::size_t c = 0; c < cv.cols.size(); ++c) {
    std::vector<double>& v = cv.cols[c];
    double life = 0.0;
    // The CADD test picks the chronic columns by name; cover_lifetime gets the seven age-group
    // values in the commented order, with the use flags.
    if (contains(cv.col_names[c], "CADD"))
      // v: Adult, Youth2, Youth1, Child2, Child1, Infant2, Infant1
      life = cover_lifetime<double>({v[0], v[1], v[2], v[3], v[4], v[5], v[6]}, user);
    v.push_back(life);
  }
  // The totals are added after the lifetime row, over all eight rows, so the lifetime
  // Total_Chronic_ADD is the sum of the three lifetime chronic doses.
  const std::size_t cover_rows = cv.row_labels.size();
  cv.add("Total_Acute_ADR",
         column_sum(cv, {"Inhalation_ADR", "Ingestion_ADR", "Dermal_ADR"}, cover_rows));
  cv.add("Total_Chronic_ADD",
         column_sum(cv, {"Inhalation_CADD", "Ingestion_CADD", "Dermal_CADD"}, cover_rows));
  return out;
}

double years_weighted_lifetime(const std::array<double, kAgeGroupCount>& v) {
  return years_weighted_lifetime_of(v);
}

// Lists the all-models columns that a cover column adds, for both results_tables and explain; an
// unknown cover column gives an empty list.
std::vector<std::string_view> cover_sources(bool product, std::string_view cover_column) {
  if (cover_column == "Inhalation_ADR")
    return {product ? "P_INH_1_2_ADR" : "A_INH1_Inhalation_Total_ADR"};
  if (cover_column == "Inhalation_CADD")
    return {product ? "P_INH_1_2_Chronic_ADD" : "A_INH1_Inhalation_Total_Chronic_ADD"};
  if (cover_column == "Ingestion_ADR")
    return product ? std::vector<std::string_view>{"P_ING1_ADR", "P_ING2_ADR"}
                   : std::vector<std::string_view>{"A_ING1_Ingestion_After_Inhalation_ADR",
                                                   "A_ING2_Ingestion_Article_Mouthed_ADR",
                                                   "A_ING3_Incidental_Dust_Ingestion_ADR"};
  if (cover_column == "Ingestion_CADD")
    return product ? std::vector<std::string_view>{"P_ING1_Chronic_ADD", "P_ING2_Chronic_ADD"}
                   : std::vector<std::string_view>{
                         "A_ING1_Ingestion_After_Inhalation_Chronic_ADD",
                         "A_ING2_Ingestion_Article_Mouthed_Chronic_ADD",
                         "A_ING3_Incidental_Dust_Ingestion_Chronic_ADD"};
  // The dermal totals add every dermal column of the all-models table.
  const bool acute = cover_column == "Dermal_ADR";
  if (!acute && cover_column != "Dermal_CADD") return {};
  const AllModelsLayout& l = all_models_layout();
  std::vector<std::string_view> out;
  // The dermal lists do not depend on `product`: every dermal output column, product or article,
  // is listed.
  for (std::size_t c = 0; c < kOutputColumns.size(); ++c)
    if (acute ? l.acute_dermal[c] : l.chronic_dermal[c]) out.push_back(kOutputColumns[c].name);
  return out;
}

void relabel_inhalation(ResultTable& all_models, bool near_field) {
  const std::string_view from = "P_INH_1_2";
  const std::string to = near_field ? "P_INH_2" : "P_INH_1";
  // The search resumes after each replacement, so every occurrence is replaced; for example,
  // P_INH_1_2_ADR becomes P_INH_2_ADR when near_field holds.
  for (std::string& n : all_models.col_names)
    for (std::size_t p = n.find(from); p != std::string::npos; p = n.find(from, p + to.size()))
      n.replace(p, from.size(), to);
}

std::string results_workbook_name(const Analysis& an) { return results_workbook_name(an.file_id); }

// For example, file_id 12 gives DUV_Results_Analysis_ID_12.xlsx.
std::string results_workbook_name(std::string_view file_id) {
  return "DUV_Results_Analysis_ID_" + std::string(file_id) + ".xlsx";
}

std::vector<WorkbookSheet> results_sheets(const ResultTable& cover, const ResultTable& all_models,
                                          const ResultTable* twa_acute,
                                          const ResultTable* twa_chronic) {
  std::vector<WorkbookSheet> sheets;
  sheets.push_back(sheet_of("CoverPage", cover));
  sheets.push_back(sheet_of("All_Models", all_models));
  // The TWA sheets are added as a pair or not at all.
  if (twa_acute && twa_chronic) {
    sheets.push_back(sheet_of("TWA_Acute", *twa_acute));
    sheets.push_back(sheet_of("TWA_Chronic", *twa_chronic));
  }
  return sheets;
}

Results post_process(const Analysis& an, const ResDict& res_dict,
                     const ProductExposure* exposure, bool with_twa) {
  Results out;
  PostProcessResult tables = results_tables(an, res_dict);
  out.cover = std::move(tables.cover);
  out.all_models = std::move(tables.all_models);
  const bool near_field = an.row().num("opt_DUV04") != 1;
  // TWA tables are formed only on request and when an inhalation record exists. Relabelling is the
  // last step, after the tables were built under the P_INH_1_2 names.
  if (with_twa && (res_dict.has("P_INH_1_2") || res_dict.has("A_INH1")))
    out.twa = twa(an, res_dict, exposure);
  relabel_inhalation(out.all_models, near_field);
  return out;
}

std::vector<WorkbookSheet> results_sheets(const Results& r) {
  return results_sheets(r.cover, r.all_models, r.twa ? &r.twa->acute : nullptr,
                        r.twa ? &r.twa->chronic : nullptr);
}

// Reads res_dict rather than the tables, whose NaNs are already 0. It skips routes that are off,
// missing records, non-users' product doses, and background columns when Bkgd_Air was read empty.
std::string non_finite_warning(const Analysis& an, const ResDict& res_dict,
                               const Results& results) {
  const ParamRow a = an.row();
  const bool near_field = a.num("opt_DUV04") != 1;
  const std::array<bool, 3> user = {a.flag("chk_Use_Adult"), a.flag("chk_Use_Youth"),
                                    a.flag("chk_Use_Child")};
  // An empty Bkgd_Air is "no background": its not-a-number background
  // values are expected, and the cell is no cause.
  const std::string bkgd_air = a.has("Bkgd_Air") ? a.where("Bkgd_Air") : std::string();
  bool no_background = false;
  // no_background is set when the location of Bkgd_Air is among the empty cells read.
  for (const std::string& w : an.empty_reads) no_background = no_background || w == bkgd_air;
  auto is_background = [](std::string_view n) {
    return contains(n, "Background") || contains(n, "Bkgd");
  };

  std::vector<std::string> found;
  for (const OutputColumn& oc : kOutputColumns) {
    if (!a.flag(oc.route)) continue;
    const Record* rec = res_dict.find(oc.key);
    const AgeGroupValues* vals = rec ? rec->find(oc.path) : nullptr;
    if (!vals) continue;
    std::string name(oc.name);
    if (no_background && is_background(name)) continue;
    // A one-column table is relabelled so the reported name matches the workbook's.
    ResultTable one;
    one.col_names = {name};
    relabel_inhalation(one, near_field);
    const bool product_only = contains(name, "P_DER") || contains(name, "P_ING");
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      if (product_only && !user[kUseGroupOfAge[g]]) continue;
      if (!std::isfinite((*vals)[g]))
        found.push_back(std::string(kAgeGroups[g]) + " " + one.col_names[0]);
    }
  }
  // Every cell of the built TWA tables is checked, with sheet, column and row named.
  if (results.twa)
    for (const auto& [sheet, t] : {std::pair{"TWA_Acute", &results.twa->acute},
                                   std::pair{"TWA_Chronic", &results.twa->chronic}})
      for (std::size_t c = 0; c < t->cols.size(); ++c)
        for (std::size_t r = 0; r < t->cols[c].size(); ++r)
          if (!std::isfinite(t->cols[c][r]))
            found.push_back(std::string(sheet) + " " + t->col_names[c] + " " + t->row_labels[r]);
  // An empty string means there is nothing to report.
  if (found.empty()) return {};

  // At most six entries are listed, then a count of the rest: 9 found gives six names and " and 3
  // more". Empty cells read are listed the same way, with Bkgd_Air excluded as a cause.
  constexpr std::size_t kShown = 6;
  std::string line = std::to_string(found.size()) +
                     (found.size() == 1 ? " result is" : " results are") +
                     " not a finite number (shown as 0 in the workbook's dose tables): ";
  for (std::size_t i = 0; i < found.size() && i < kShown; ++i) line += (i ? ", " : "") + found[i];
  if (found.size() > kShown) line += " and " + std::to_string(found.size() - kShown) + " more";
  std::vector<std::string> causes;
  for (const std::string& w : an.empty_reads)
    if (w != bkgd_air) causes.push_back(w);
  if (!causes.empty()) {
    line += "; empty cells read: ";
    for (std::size_t i = 0; i < causes.size() && i < kShown; ++i)
      line += (i ? "; " : "") + causes[i];
    if (causes.size() > kShown) line += " and " + std::to_string(causes.size() - kShown) + " more";
  }
  return line;
}

}  // namespace duv

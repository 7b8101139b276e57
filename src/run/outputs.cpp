/*
 * Works out which files an analysis leaves in the Outputs folder and writes its results workbook.
 * outputs_of reads only the analysis row's Prod_Art and the model switches, and marks air when a
 * switched-on model of that kind needs the air models. expected_outputs turns that into file
 * names: the time-series files first, then the workbook and its rows file. The name checks
 * recognise the run's own files by prefix, and newest_input_time gives the input tables' latest
 * modification time.
 */
#include "run/outputs.hpp"

#include "input/read_models.hpp"
#include "results/database_tables.hpp"
#include "results/post_processing.hpp"
#include "run/evaluate.hpp"
#include "formats/sheet_rows.hpp"
#include "system/files.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

OutputsOf outputs_from(std::string file_id, const std::string& prod_art, const Models& models) {
  OutputsOf of;
  of.file_id = std::move(file_id);
  of.product = prod_art == "Product";
  // Any Prod_Art other than Product or Article leaves both product and air false.
  if (!of.product && prod_art != "Article") return of;  // fails before any file
  for (const ModelStep& s : of.product ? product_models() : article_models())
    of.air = of.air || (s.needs_air && s.on(models));
  return of;
}

}  // namespace

OutputsOf outputs_of(const Inputs& inputs, double a_id) {
  const RowRef row = analysis_row(inputs, a_id);
  return outputs_from(id_text(a_id), row.text("Prod_Art"),
                      read_models(row, product_row(inputs, a_id)));
}

OutputsOf outputs_of(const Analysis& an) {
  return outputs_from(an.file_id, an.row().text("Prod_Art"), an.models);
}

std::vector<std::string> expected_outputs(const OutputsOf& of, const SeriesOptions& series) {
  std::vector<std::string> names;
  if (of.air) names = series_files_of(of.product, of.file_id, series);
  const std::string workbook = results_workbook_name(of.file_id);
  if (series.workbooks) names.push_back(workbook);
  if (series.sheet_rows) names.push_back(sheet_rows_name(workbook));
  return names;
}

std::string sheet_rows_name(std::string_view workbook_name) {
  std::string_view stem = workbook_name;
  // Only a .xlsx suffix is replaced; any other name gets .rows appended to the whole name, so
  // "a.csv" gives "a.csv.rows".
  if (stem.ends_with(".xlsx")) stem.remove_suffix(5);
  return std::string(stem) + std::string(kSheetRowsExtension);
}

bool is_sheet_rows_name(std::string_view name) {
  // A name ending in .rows counts only when it also starts with one of the run's output prefixes.
  return name.ends_with(kSheetRowsExtension) && is_output_name(name);
}

void write_analysis_workbook(const fs::path& outputs, const std::string& name,
                             const std::vector<WorkbookSheet>& sheets, WorkbookLayout layout,
                             const SeriesOptions& series) {
  // The two files are decided independently; with both options off, nothing is written.
  if (series.workbooks) write_workbook(outputs / name, sheets, layout);
  if (!series.sheet_rows) return;
  // Only the sheets the database keeps: the others (a run's facts and
  // times) would make the file, and its digest, differ from run to run.
  std::vector<WorkbookSheet> kept;
  // The database check uses the sheet name alone, so a sheet is kept or dropped the same way in
  // every run.
  for (const WorkbookSheet& s : sheets)
    if (database_table_of(s.name, TableOwner::Analysis)) kept.push_back(s);
  write_file_atomic(outputs / sheet_rows_name(name), encode_sheets(kept));
}

bool is_output_name(std::string_view name) {
  // Matching is by prefix only, so any file or folder whose name begins with one of these counts,
  // whatever follows.
  for (std::string_view head :
       {"DUV_Results_Analysis_ID_", "DUV_Probabilistic_Analysis_ID_", "DUV_Iterations_Analysis_ID_",
        "DUV_Report", "DUV_Records", "DUV_Blocks", "Time Series Concentrations_",
        "Time Series Means_"})
    if (name.starts_with(head)) return true;
  return false;
}

std::optional<fs::file_time_type> newest_input_time(const fs::path& dir) {
  std::optional<fs::file_time_type> newest;
  for (std::string_view table : kInputTables) {
    const std::optional<fs::file_time_type> t =
        regular_file_time(dir / (std::string(table) + ".csv"));
    // One missing or unreadable table empties the whole answer, instead of giving the newest time
    // of the other tables.
    if (!t) return std::nullopt;
    if (!newest || *t > *newest) newest = t;
  }
  return newest;
}

}  // namespace duv

// What an analysis' results cost to hand over, one way or the other: its
// results workbook written (the file --workbooks none leaves out), and its
// sheets' rows file for the results database (encoded and written), from
// the sheets of an evaluated example analysis.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "input/analysis.hpp"
#include "results/post_processing.hpp"
#include "run/evaluate.hpp"
#include "run/outputs.hpp"
#include "formats/sheet_rows.hpp"
#include "formats/workbook.hpp"
#include "example_inputs.hpp"

namespace {
namespace fs = std::filesystem;

// Argument: analysis id x 10 (10: product 1, 20: article 2).
std::vector<duv::WorkbookSheet> sheets_of(const benchmark::State& state) {
  const double a_id = static_cast<double>(state.range(0)) / 10.0;
  const duv::Analysis an =
      duv::resolve_analysis(duv::bench::example_tables(), static_cast<std::int64_t>(a_id), a_id);
  return duv::results_sheets(duv::evaluate(an, nullptr).results);
}

fs::path scratch() {
  const fs::path dir = fs::temp_directory_path() / "duv_workbook_bench";
  fs::create_directories(dir);
  return dir;
}

void BM_ResultsWorkbook(benchmark::State& state) {
  const std::vector<duv::WorkbookSheet> sheets = sheets_of(state);
  const fs::path file = scratch() / "DUV_Results_Analysis_ID_1.xlsx";
  for (auto _ : state) duv::write_workbook(file, sheets);
}
BENCHMARK(BM_ResultsWorkbook)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_SheetRowsFile(benchmark::State& state) {
  const std::vector<duv::WorkbookSheet> sheets = sheets_of(state);
  duv::SeriesOptions rows_only;
  rows_only.workbooks = false;
  rows_only.sheet_rows = true;
  for (auto _ : state)
    duv::write_analysis_workbook(scratch(), "DUV_Results_Analysis_ID_1.xlsx", sheets,
                                 duv::WorkbookLayout::plain, rows_only);
}
BENCHMARK(BM_SheetRowsFile)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

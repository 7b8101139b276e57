#include "run/duv_main.hpp"

#include "input/analysis.hpp"
#include "run/evaluate.hpp"
#include "run/outputs.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "report/html.hpp"
#include "formats/workbook.hpp"

namespace duv {

ResDict duv_main(const Inputs& inputs, const std::filesystem::path& outputs,
                 std::int64_t root_a_id, double a_id,
                 const SeriesOptions& series, const ReportContext* report,
                 ResultTable* cover) {
  const Analysis an = resolve_analysis(inputs, root_a_id, a_id);
  check_model_inputs(an, true);  // every problem of the tables found before computing
  ReportCurves curves;
  Evaluation ev = deterministic_outputs(an, outputs, series, report ? &curves : nullptr);
  if (report) write_report_page(outputs, an, ev, curves, *report);
  print_line("Analysis Complete for analysis:  " + an.console_id);
  if (cover) *cover = ev.results.cover;
  return std::move(ev.res_dict);
}

Evaluation deterministic_outputs(const Analysis& an, const std::filesystem::path& outputs,
                                 const SeriesOptions& series, ReportCurves* curves) {
  Evaluation ev = evaluate(an, &outputs, series, curves);
  ensure_dir(outputs);
  write_analysis_workbook(outputs, results_workbook_name(an), results_sheets(ev.results),
                          WorkbookLayout::plain, series);
  const std::string warning = non_finite_warning(an, ev.res_dict, ev.results);
  if (!warning.empty()) error_line("Analysis " + an.console_id + ": warning: " + warning);
  return ev;
}

void write_report_page(const std::filesystem::path& outputs, const Analysis& an,
                       const Evaluation& ev, const ReportCurves& curves,
                       const ReportContext& report, const ProbabilisticReport* prob) {
  write_file_atomic(outputs / report_page_name(an.file_id),
                    valid_page(analysis_page(an, ev.results, curves, report, prob)));
}

}  // namespace duv

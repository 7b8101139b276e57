#include "run/duv_main.hpp"

#include "input/analysis.hpp"
#include "run/evaluate.hpp"
#include "run/outputs.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "report/html.hpp"
#include "results/explanation.hpp"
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
  // The report's page explains the doses from the models' own traces.
  Evaluation ev = evaluate(an, &outputs, series, curves, curves != nullptr);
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
  // How the doses came about: every step for the adult, the cells read for
  // every age group.
  std::optional<PageExplanation> explained;
  if (!ev.traces.empty()) {
    try {
      explained = PageExplanation{explain(an, ev.traces, ev.results, std::size_t{0}),
                                  explain(an, ev.traces, ev.results, std::nullopt)};
    } catch (const Error& e) {
      // The page and the results stand without it; the cause is said.
      error_line("Analysis " + an.console_id + ": warning: the report page has no explanation: " +
                 e.what());
    }
  }
  write_file_atomic(outputs / report_page_name(an.file_id),
                    valid_page(analysis_page(an, ev.results, curves, report, prob,
                                             explained ? &*explained : nullptr)));
}

}  // namespace duv

// The curves the report keeps of the air models' runs: small enough to
// outlive the runs (the acute day at half-minute steps, the chronic run as
// hourly means, the article's daily means).
#pragma once

#include "air/DUV_NFFF_v30.hpp"
#include "air/SVOC14_v4.hpp"
#include "input/analysis.hpp"
#include "report/pages.hpp"

namespace duv {

// The acute run's first day (concentrations after the floor and the cap,
// not-a-number kept as a gap; the emission rate when the run has it), the
// use windows of the use day, and the chronic run's hourly means from its
// start. Throws duv::Error for activity rows the exposure step refuses.
void keep_product_curves(const Analysis& an, const NfffRun& acute, const NfffRun& chronic,
                         ReportCurves& out);
// The daily means of the article model.
void keep_article_curves(const SvocResult& air, ReportCurves& out);

}  // namespace duv

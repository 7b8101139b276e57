// The report's style sheets and script. They are files of their own
// (src/report/assets/, each named as its function: page.css is page_css),
// compiled in by the build (scripts/embed_assets.cmake), for the pages
// carry them inline: a page is one file that opens anywhere, and its
// Content-Security-Policy allows no other source. Each is its file's text
// less a final line break.
#pragma once

#include <string_view>

namespace duv {

// The style of every page: screen and print.
std::string_view page_css();
// An assessment's page, after the page's style: the verdict's colours and
// its tables.
std::string_view assessment_css();
// Read-outs under the pointer, from the scales each line chart carries (its
// data-plot, data-x, data-y and data-units); the charts need none of it.
std::string_view readout_js();

}  // namespace duv

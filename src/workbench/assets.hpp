// The workbench's style sheet and script: files of their own
// (src/workbench/assets/, each named as its function: workbench.css is
// workbench_css), compiled in by the build (scripts/embed_assets.cmake), as
// the report's are. Pages carry them inline: the Content-Security-Policy
// allows no other source.
#pragma once

#include <string_view>

namespace duv {

std::string_view workbench_css();
// The style of the editor's activity grid and densities.
std::string_view editor_parts_css();
// Every page's script: reads the page's kind from <main data-page>, asks
// the API and builds the page with DOM calls (text set as text, never as
// markup).
std::string_view workbench_js();
// The compare, run and assessments pages, on the helpers workbench.js
// leaves in window.duvWorkbench.
std::string_view tools_js();
// The editor's parts in scripts of their own, run before workbench_js (each
// defines one global it uses): the activity patterns' grid, painted by
// dragging, and the distributions' densities.
std::string_view activity_grid_js();
std::string_view densities_js();

}  // namespace duv

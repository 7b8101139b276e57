// The workbench's pages as the server sends them: a shell with the token,
// the Content-Security-Policy, the style and the script; the script fills
// the page in from the API. Each page has its own URL.
#pragma once

#include <string>
#include <string_view>

namespace duv {

// "/": the analyses of the tables.
std::string analyses_page(std::string_view token);
// "/analysis/<id>": the editor of one analysis, with its live results.
std::string analysis_page(std::string_view token, std::string_view id);
// "/compare", "/run", "/assessments": pages whose script (tools.js) comes
// after the common one and builds on its helpers; `page` names it.
std::string tool_page(std::string_view token, std::string_view title, std::string_view page,
                      std::string_view id = {});
// A page that only says something (a page not found).
std::string message_page(std::string_view title, std::string_view text);

}  // namespace duv

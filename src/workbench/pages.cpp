/*
 * Builds the workbench's HTML pages around one shell: a head with the Content-Security-Policy, the
 * token in a meta element and the styles, a header with the navigation, and an empty main element
 * whose data-page and data-id attributes tell the scripts what to fill in. The page functions
 * differ only in title, page name, id and which scripts follow. Every text put into the markup is
 * HTML-escaped first.
 */
#include "workbench/pages.hpp"

#include "report/html.hpp"
#include "workbench/assets.hpp"
#include "workbench/security.hpp"

namespace duv {
namespace {

std::string shell(std::string_view token, std::string_view title, std::string_view page,
                  std::string_view id, bool script, bool tools = false) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += content_security_policy();
  out += "\">\n<meta name=\"";
  out += kTokenMeta;
  out += "\" content=\"";
  append_html_escaped(out, token);
  out += "\">\n<title>";
  append_html_escaped(out, title);
  out += "</title>\n<style>\n";
  out += workbench_css();
  out += "\n";
  out += editor_parts_css();
  out += "\n</style>\n</head>\n<body>\n<header><a href=\"/\">Workbench</a> "
         "<nav><a href=\"/\">Analyses</a> <a href=\"/assessments\">Assessments</a> "
         "<a href=\"/run\" data-action=\"open-run\">Run</a></nav> <span>";
  append_html_escaped(out, title);
  out += "</span></header>\n<main id=\"app\" data-page=\"";
  append_html_escaped(out, page);
  out += "\" data-id=\"";
  append_html_escaped(out, id);
  out += "\"></main>\n";
  if (script) {
    // The common scripts go in this order, each in its own element; tools.js, when asked for,
    // comes after all three so it can use their helpers.
    for (std::string_view js : {activity_grid_js(), densities_js(), workbench_js()}) {
      out += "<script>\n";
      out += js;
      out += "\n</script>\n";
    }
  }
  if (tools) {
    out += "<script>\n";
    out += tools_js();
    out += "\n</script>\n";
  }
  out += "</body>\n</html>\n";
  return valid_page(std::move(out));
}

}  // namespace

std::string analyses_page(std::string_view token) {
  return shell(token, "Analyses", "analyses", "", true);
}

std::string analysis_page(std::string_view token, std::string_view id) {
  return shell(token, "Analysis " + std::string(id), "analysis", id, true);
}

std::string tool_page(std::string_view token, std::string_view title, std::string_view page,
                      std::string_view id) {
  return shell(token, title, page, id, true, true);
}

std::string message_page(std::string_view title, std::string_view text) {
  // With no token and no script, the paragraph is put just before the shell's closing main tag,
  // the one content the page then shows.
  std::string out = shell("", title, "message", "", false);
  std::string para = "<p>";
  append_html_escaped(para, text);
  para += "</p>\n";
  out.insert(out.find("</main>"), para);
  return out;
}

}  // namespace duv

/*
 * Builds the report's HTML pages as strings: a page per analysis, a page for an analysis that
 * failed, the run's index, and the opening and closing of the report's other pages. An analysis
 * page runs through its summary, the analysis' facts, the air charts, the doses, and the optional
 * explanation and probabilistic parts. open_page starts each page with its inline style and a
 * Content-Security-Policy, and close_page ends it with the footer and, for pages with charts, the
 * read-out script. Analysis and failure pages also carry a comment line right after the doctype,
 * holding the run's token and the summary fields percent-encoded in the order of kSummaryFields.
 * page_summary reads that line back from the first bytes of a page. Text from the inputs goes
 * through esc before it reaches a page.
 */
#include "report/pages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/error.hpp"
#include "exposure/compute_frac_time.hpp"
#include "input/read_models.hpp"
#include "results/assessment.hpp"
#include "results/output_units.hpp"
#include "report/assessment_page.hpp"
#include "report/assets.hpp"
#include "report/probabilistic_page.hpp"
#include "report/html.hpp"
#include "core/number_text.hpp"
#include "report/svg_chart.hpp"

namespace duv {
namespace {

// Marks a number that is missing. An absent column, a row past a column's end, an absent or
// unreadable cell and a summary field that does not parse all read as this value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// page_summary accepts this tag only within a page's first 64 bytes, so it must come directly
// after the doctype. The "1" is part of the tag, so a page whose tag differs is not read back.
constexpr std::string_view kSummaryTag = "<!-- duv-report-summary 1 ";

// ---- Page frame -----------------------------------------------------------

std::string esc(std::string_view s) { return html_escape(s); }
// Computed numbers (doses) to four significant digits, trailing zeros shown.
std::string num(double v) { return significant_number(v, 4); }

// Percent-encoding of a summary field: every byte but letters, digits and
// . _ + as %XX, so a field holds no blank and no "--".
std::string encode_field(std::string_view s) {
  // Each encoded byte becomes '%' and two upper-case hex digits. A blank becomes %20, and the
  // UTF-8 lead byte 0xC3 becomes %C3. Because '%', blank and '-' are always encoded, a field can
  // neither split on a blank nor close the comment early.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '.' ||
        c == '_' || c == '+') {
      out += c;
    } else {
      out += '%';
      // The high nibble comes first, then the low one: 0x2D ('-') gives "2D".
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Reverses encode_field. It takes any other byte as itself and reads either case of hex digit. A
// '%' without two hex digits after it makes the whole field fail, and page_summary then rejects
// the page.
std::optional<std::string> decode_field(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' must have two characters after it: with "%4" at the end of a field, i + 2 reaches the
    // size and the field fails.
    if (i + 2 >= s.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int h = hex(s[i + 1]), l = hex(s[i + 2]);
    if (h < 0 || l < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash.
    out += static_cast<char>(h * 16 + l);
    // Skips the two hex digits just read, so the loop's increment moves on to the byte after them.
    i += 2;
  }
  return out;
}

// At most kSummaryText bytes of a text (cut at a character boundary, with
// an ellipsis): the index shows the start of a very long name or message,
// and the summary stays well within what the index reads of a page.
constexpr std::size_t kSummaryText = 2000;
// Text of up to 2000 bytes is returned whole. Longer text keeps at most its first 2000 bytes,
// followed by the three bytes of the ellipsis.
std::string clipped(std::string_view s) {
  if (s.size() <= kSummaryText) return std::string(s);
  std::size_t n = kSummaryText;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n)) + "\u2026";
}

// A number field read back: not a number unless the whole text is one.
double summary_number(const std::string& t) {
  // strtod must take the whole text: "1.5e-3" gives 0.0015, while "12abc" and "" give NaN. strtod
  // also reads the forms "nan" and "inf".
  char* e = nullptr;
  const double v = std::strtod(t.c_str(), &e);
  return e && *e == '\0' && !t.empty() ? v : kNaN;
}

// The summary's fields, in their order in the comment after the run's
// token: how each is written from a summary and read back into one.
struct SummaryField {
  std::string_view name;
  std::string (*write)(const AnalysisSummary& s);
  void (*read)(AnalysisSummary& s, std::string&& text);
};
// Names, kinds, products and messages are clipped on writing. Numbers go out through number_text
// and come back through summary_number. done is written as "1" or "0", and any other text reads
// back as not done.
constexpr SummaryField kSummaryFields[] = {
    {"file_id", [](const AnalysisSummary& s) { return s.file_id; },
     [](AnalysisSummary& s, std::string&& t) { s.file_id = std::move(t); }},
    {"console_id", [](const AnalysisSummary& s) { return s.console_id; },
     [](AnalysisSummary& s, std::string&& t) { s.console_id = std::move(t); }},
    {"name", [](const AnalysisSummary& s) { return clipped(s.name); },
     [](AnalysisSummary& s, std::string&& t) { s.name = std::move(t); }},
    {"kind", [](const AnalysisSummary& s) { return clipped(s.kind); },
     [](AnalysisSummary& s, std::string&& t) { s.kind = std::move(t); }},
    {"product", [](const AnalysisSummary& s) { return clipped(s.product); },
     [](AnalysisSummary& s, std::string&& t) { s.product = std::move(t); }},
    {"done", [](const AnalysisSummary& s) { return std::string(s.done ? "1" : "0"); },
     [](AnalysisSummary& s, std::string&& t) { s.done = t == "1"; }},
    {"message", [](const AnalysisSummary& s) { return clipped(s.message); },
     [](AnalysisSummary& s, std::string&& t) { s.message = std::move(t); }},
    {"max_acute", [](const AnalysisSummary& s) { return number_text(s.max_acute); },
     [](AnalysisSummary& s, std::string&& t) { s.max_acute = summary_number(t); }},
    {"max_acute_group", [](const AnalysisSummary& s) { return s.max_acute_group; },
     [](AnalysisSummary& s, std::string&& t) { s.max_acute_group = std::move(t); }},
    {"max_chronic", [](const AnalysisSummary& s) { return number_text(s.max_chronic); },
     [](AnalysisSummary& s, std::string&& t) { s.max_chronic = summary_number(t); }},
    {"max_chronic_group", [](const AnalysisSummary& s) { return s.max_chronic_group; },
     [](AnalysisSummary& s, std::string&& t) { s.max_chronic_group = std::move(t); }},
};

// "<!-- duv-report-summary 1 <token> <field> ... -->": each field
// percent-encoded and followed by a blank.
std::string summary_line(const AnalysisSummary& s, std::string_view token) {
  // The token is encoded like the fields, so a token holding blanks or "--" cannot break the line.
  std::string line(kSummaryTag);
  line += encode_field(token);
  line += ' ';
  for (const SummaryField& f : kSummaryFields) {
    line += encode_field(f.write(s));
    line += ' ';
  }
  // The last field's blank comes before "-->". page_summary needs it, because every field it reads
  // must end with a blank.
  line += "-->\n";
  return line;
}

// The link back to the index (not printed).
void nav(std::string& out) {
  // Links to the index by its file name, relative to the page, so the pages must sit beside the
  // index.
  out += "<nav><a href=\"";
  out += kReportIndexName;
  out += "\">All analyses of the run</a></nav>\n";
}

// A null summary writes no summary line, so a page opened that way is not read back by
// page_summary. The policy admits only inline style and script and data: images, which is why the
// style sheet and script are written into the page.
void open_page(std::string& out, std::string_view title, const AnalysisSummary* summary,
               std::string_view token) {
  out += "<!DOCTYPE html>\n";
  if (summary) out += summary_line(*summary, token);
  out += "<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:; "
         "base-uri 'none'; form-action 'none'\">\n<title>";
  // The title is escaped here, so callers pass it as raw text.
  out += esc(title);
  out += "</title>\n<style>\n";
  out += page_css();
  out += "\n</style>\n</head>\n<body>\n";
}

// The footer is written on every page. The read-out script is added only when `script` is set:
// analysis pages and report_page_close pass true, while the index and failure pages pass false.
void close_page(std::string& out, const ReportContext& ctx, bool script) {
  out += "<footer>Written by duv_runner_multi " + esc(ctx.version) + " for the run of " +
         esc(ctx.run_date) +
         ". Computed numbers are shown to 4 significant digits, and a ratio beside its target "
         "to as many more as it takes to show on which side it lies; inputs as given, chart "
         "labels shorter. The workbooks hold every number in full."
         "</footer>\n";
  if (script) {
    out += "<script>\n";
    out += readout_js();
    out += "\n</script>\n";
  }
  out += "</body>\n</html>\n";
}

// ---- Facts of the analysis ------------------------------------------------

// What a reader of the inputs gives, or nothing where the inputs do not
// hold it: a row or a column that is missing, a cell that is not a value
// of its kind, a choice that none of the row's flags makes (the readers
// say so with a duv::Error) leaves the page a blank. Any other failure is
// a fault of ours, not of the inputs, and goes on.
template <class Read>
auto from_inputs(Read read) -> std::optional<decltype(read())> {
  // Only duv::Error turns into nullopt. Any other exception leaves through the caller.
  try {
    return read();
  } catch (const Error&) {
    return std::nullopt;
  }
}

// A cell of the analysis row as text; "" when absent or empty.
std::string cell_text(const RowRef& row, std::string_view col) {
  // Catches every exception, unlike from_inputs, so an unreadable cell reads as "" rather than
  // stopping the page. A cell whose text is "nan" also counts as empty, and fact_row shows it as a
  // dash.
  try {
    if (!row.has(col)) return {};
    const std::string t = row.text(col);
    return t == "nan" ? std::string() : t;
  } catch (const std::exception&) {
    return {};
  }
}

// An absent cell, or one that throws on reading as a number, gives NaN.
double cell_num(const RowRef& row, std::string_view col) {
  try {
    return row.has(col) ? row.num(col) : kNaN;
  } catch (const std::exception&) {
    return kNaN;
  }
}

// An absent cell, or one that throws on reading, counts as unset.
bool cell_flag(const RowRef& row, std::string_view col) {
  try {
    return row.has(col) && row.flag(col);
  } catch (const std::exception&) {
    return false;
  }
}

// The value is escaped here, so callers pass raw text. An empty value is shown as an em dash.
void fact_row(std::string& out, std::string_view label, std::string_view value) {
  out += "<tr><th>";
  out += esc(label);
  out += "</th><td>";
  out += value.empty() ? std::string("\u2014") : esc(value);
  out += "</td></tr>\n";
}

// The numbers of the analysis row that its models read, each with its
// meaning and unit from the schema of the inputs, in the schema's order.
void input_rows(std::string& out, const Analysis& an) {
  // Lists only the optional number columns of the saved analyses table. Required columns, columns
  // of other kinds and columns the schema does not know are skipped.
  const RowRef row(an.saved, 0);
  for (const std::string& col : an.inputs_read) {
    const InputColumn* c = input_column(kSavedAnalysesTable, col);
    if (!c || c->kind != ValueKind::Number || c->required) continue;
    const double v = cell_num(row, col);
    // A NaN cell gives an empty value, which fact_row shows as a dash, and no unit is added to it.
    std::string value = std::isnan(v) ? std::string() : readable_number(v, 6);
    if (!value.empty() && !c->unit.empty()) value += " " + std::string(c->unit);
    std::string label(c->label);
    // Only an ASCII lower-case first letter is raised, so a label "volume" becomes "Volume (col)".
    // A label that starts with another byte is kept as it is.
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = label[0] - 'a' + 'A';
    label += " (" + col + ")";
    fact_row(out, label, value);
  }
}

// Options that are not listed here give "", which fact_row shows as a dash.
std::string_view emission_text(int option) {
  switch (option) {
    case 1: return "1: applied at a constant rate, each amount evaporating at one first-order rate";
    case 2: return "2: applied at a constant rate, fast and slow first-order fractions";
    case 4: return "4: constant rate for the evaporation time";
    case 5: return "5: a constant part during use plus first-order evaporation of the rest";
    case 6: return "6: the user-defined rate during use";
  }
  return "";
}

// Without a product row the name is empty.
std::string product_name(const Analysis& an) {
  if (an.product.rows() == 0) return {};
  return cell_text(RowRef(an.product, 0), "Product_Name");
}

// `product` chooses between the rows for the zone model and the emission option, and the article's
// fixed line for its air model.
void analysis_section(std::string& out, const Analysis& an, bool product) {
  const RowRef row(an.saved, 0);
  out += "<section id=\"analysis\"><h2>The analysis</h2><div class=\"cols\">\n"
         "<table class=\"facts\"><tbody>\n";
  fact_row(out, "Analysis ID", an.file_id);
  fact_row(out, "Name", cell_text(row, "Analysis_Name"));
  fact_row(out, product ? "Product" : "Article",
           product_name(an) + " (Product_ID " + cell_text(row, "Product_ID") + ")");
  fact_row(out, "Environment (place of use)", environment_words(cell_num(row, "Environment_ID")));
  // A pattern that the inputs cannot give, because the reader throws duv::Error, leaves the row
  // blank. Any other exception goes on.
  const std::optional<std::string> pattern = from_inputs([&] { return activity_pattern(row); });
  fact_row(out, "Activity pattern", pattern ? activity_pattern_words(*pattern) : "");
  std::string users;
  // The users are listed in the fixed order adults, youth, children, joined by commas. If no flag
  // is set, the row says "nobody".
  for (auto [col, name] : {std::pair{"chk_Use_Adult", "adults"},
                           std::pair{"chk_Use_Youth", "youth"},
                           std::pair{"chk_Use_Child", "children"}})
    if (cell_flag(row, col)) users += (users.empty() ? "" : ", ") + std::string(name);
  fact_row(out, "Used by", users.empty() ? "nobody" : users);
  std::string routes;
  for (auto [col, name] : {std::pair{"chk_Inhal", "inhalation"}, std::pair{"chk_Dermal", "dermal"},
                           std::pair{"chk_Ingest", "ingestion"}})
    if (cell_flag(row, col)) routes += (routes.empty() ? "" : ", ") + std::string(name);
  fact_row(out, "Routes shown", routes.empty() ? "none" : routes);
  if (product) {
    const double opt = cell_num(row, "opt_DUV04");
    // Values 1 and 2 are described in words. Any other value is shown as the cell's text, and an
    // empty cell is shown as a dash.
    fact_row(out, "Zone model (opt_DUV04)",
             opt == 1   ? "1: two zones"
             : opt == 2 ? "2: near field, far field and zone 2"
                        : cell_text(row, "opt_DUV04"));
    // The emission option is read only when a product row exists, because the reader takes the
    // analysis row and the product row together.
    std::optional<int> em;
    if (an.product.rows() > 0)
      em = from_inputs([&] { return emission_option(row, RowRef(an.product, 0)); });
    fact_row(out, "Emission option", em ? emission_text(*em) : "");
  } else {
    fact_row(out, "Air model", "article SVOC model, one year at hourly steps");
  }
  out += "</tbody></table>\n<table class=\"facts\"><tbody>\n";
  input_rows(out, an);
  out += "</tbody></table></div></section>\n";
}

// ---- Air curves -----------------------------------------------------------

std::string series_label(std::string_view col) {
  // Zone columns are named by their prefix. Any other column keeps its own name as its label.
  if (col.starts_with("NF_")) return "Near field";
  if (col.starts_with("FF_")) return "Far field";
  if (col.starts_with("Zone1_")) return "Zone 1";
  if (col.starts_with("Zone2_")) return "Zone 2";
  return std::string(col);
}

// Left margin of the acute day's two panels, so that their time axes line up.
constexpr double kPanelLeft = 72;

// The acute day's emission event in hours of the day: from the start of
// hour Start_Time (hours numbered from 1) for Duration_Acute minutes;
// nullopt when either cell is not a number.
std::optional<svg::Band> emission_event(const RowRef& row) {
  // Start_Time 9 with Duration_Acute 30 gives the band from 8 to 8.5 hours. A NaN or infinite cell
  // gives no band.
  const double start = cell_num(row, "Start_Time"), minutes = cell_num(row, "Duration_Acute");
  if (!std::isfinite(start) || !std::isfinite(minutes)) return std::nullopt;
  const double from = start - 1;
  return svg::Band{from, from + minutes / 60};
}

// "08:00" for 8 hours after midnight (minutes rounded).
std::string clock_text(double hours) {
  // 8.5 gives 510 minutes, shown as "08:30". For a negative time the minutes lose their sign, so
  // -1.5 is shown as "-1:30". Times from 24 hours on are shown past 24, as in "25:00".
  const long m = std::lround(hours * 60);
  const long h = m / 60, mm = m % 60;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld", h, mm < 0 ? -mm : mm);
  return buf;
}

// What the shading of the acute day shows, for the charts' notes.
std::string use_window_note(const RowRef& row, const std::optional<svg::Band>& event,
                            bool strips) {
  std::string note;
  if (event) {
    note = "Shaded: the emission event, from the start of hour " +
           readable_number(event->from + 1, 6) + " (Start_Time; hours are numbered from 1, so "
           "hour " + readable_number(event->from + 1, 6) + " starts at " +
           clock_text(event->from) + ") for " + readable_number(cell_num(row, "Duration_Acute"), 6) +
           " min (Duration_Acute).";
  } else {
    note = "The emission event is not shaded: Start_Time or Duration_Acute is not a number.";
  }
  if (strips)
    note += " Strip along the top: the user's in-use windows, when the user counts as in the "
            "use zone using the product (Duration_Acute from the start of each run of InUse "
            "hours of the use day); they are set apart from the emission event and need not "
            "meet it.";
  return note;
}

void product_air_section(std::string& out, const ReportCurves& c, const Analysis& an) {
  out += "<section id=\"air\"><div class=\"keep\"><h2>Air concentrations</h2>\n";
  // Both curves are empty only when no zone model run was kept. In that case the heading gets a
  // sentence instead of charts.
  if (c.acute.empty() && c.chronic_hourly.empty()) {
    out += "<p>No model of this analysis needs the air concentrations; the zone model did not "
           "run.</p></div></section>\n";
    return;
  }
  // The heading stays on the sheet of the first chart.
  bool keeping = true;
  auto chart = [&](const svg::LineChart& ch) {
    out += svg::line_chart(ch);
    if (keeping) out += "</div>\n";
    keeping = false;
  };
  constexpr std::string_view kLogHint =
      "A logarithmic axis is used as the values span three decades or more; values below "
      "its lower end (zeros among them) are drawn on it.";
  const RowRef row(an.saved, 0);
  const std::optional<svg::Band> event = emission_event(row);
  if (!c.acute.empty()) {
    // Both panels of the acute day: hours of the day, use windows shaded.
    std::vector<double> hours;
    hours.reserve(c.acute.x.size());
    // Minutes become hours of the day, so 1439.5 minutes becomes about 23.99 hours.
    for (double t : c.acute.x) hours.push_back(t / 60);
    // Settings shared by both panels of the acute day: the same 0 to 24 hour axis in 3-hour steps,
    // the same left margin, the same band and the same strips. The panels' time axes therefore
    // line up.
    auto acute_day = [&](std::string id, std::string title, std::string y_label,
                         std::string y_unit) {
      svg::LineChart ch;
      ch.id = std::move(id);
      ch.title = std::move(title);
      ch.x_label = "Time of day (h)";
      ch.x_unit = "h";
      ch.y_label = std::move(y_label);
      ch.y_unit = std::move(y_unit);
      ch.x_lo = 0;
      ch.x_hi = 24;
      ch.x_step = 3;
      ch.min_left = kPanelLeft;
      if (event) ch.bands.push_back(*event);
      ch.band_label = "emission event";
      // Use windows are kept in minutes and drawn in hours: the window from 60 to 120 minutes
      // becomes the strip from 1 to 2 hours.
      for (const auto& [from, to] : c.use_windows) ch.strips.push_back({from / 60, to / 60});
      ch.strip_label = "user in the use zone (in-use window)";
      ch.note = use_window_note(row, event, !c.use_windows.empty());
      ch.log_note = std::string(kLogHint);
      return ch;
    };
    svg::LineChart ch =
        acute_day("acute-conc", "Acute day: air concentrations at half-minute steps",
                  "Concentration (mg/m\u00B3)", "mg/m\u00B3");
    for (std::size_t i = 0; i < c.acute.names.size(); ++i)
      ch.series.push_back({series_label(c.acute.names[i]), hours, c.acute.y[i]});
    chart(ch);
    // The emission panel is drawn only when the run kept a rate. It reuses the acute panel's
    // settings with a linear scale and a lower height.
    if (!c.acute_emission.empty()) {
      svg::LineChart em = acute_day("acute-emission", "Acute day: emission rate",
                                    "Emission (mg/min)", "mg/min");
      em.y_scale = svg::Scale::Linear;
      em.height = 190;
      em.series.push_back({"Emission rate", hours, c.acute_emission});
      em.note = "Shading and strip as above.";
      chart(em);
    }
  }
  if (!c.chronic_hourly.empty()) {
    svg::LineChart ch;
    ch.id = "chronic-hourly";
    ch.title = "Chronic run: hourly means";
    ch.x_label = "Time from the start of the run (days)";
    ch.x_unit = "d";
    ch.y_label = "Concentration (mg/m\u00B3)";
    ch.y_unit = "mg/m\u00B3";
    // x holds hour ends, so the span in days is the last hour divided by 24. A run of 8760 hours
    // spans 365 days.
    const double span = c.chronic_hourly.x.back() / 24;
    ch.x_lo = 0;
    ch.x_hi = span;
    // A 365-day span gets ticks every 10 days, a 14-day span every 5 days, and a 7-day span every
    // day.
    ch.x_step = span > 30 ? 10 : span > 10 ? 5 : 1;
    for (std::size_t i = 0; i < c.chronic_hourly.names.size(); ++i) {
      svg::Series s{series_label(c.chronic_hourly.names[i]), {}, c.chronic_hourly.y[i]};
      // Hour ends become days, so hour 36 is drawn at day 1.5.
      for (double h : c.chronic_hourly.x) s.x.push_back(h / 24);
      ch.series.push_back(std::move(s));
    }
    ch.note = "Each point is the mean of one hour, at the hour's end.";
    ch.log_note = std::string(kLogHint);
    chart(ch);
  }
  out += "</section>\n";
}

void article_air_section(std::string& out, const ReportCurves& c) {
  out += "<section id=\"air\"><div class=\"keep\"><h2>Air, particles and dust over the "
         "year</h2>\n";
  if (c.article_daily.empty()) {
    out += "<p>No model of this analysis needs the air concentrations; the article model did "
           "not run.</p></div></section>\n";
    return;
  }
  bool keeping = true;
  // Each group becomes one chart. A column that the kept curves do not hold adds no series, so a
  // chart may have fewer lines than the columns listed.
  struct Group {
    std::string_view id, title, y_label, unit;
    std::vector<std::pair<std::string_view, std::string_view>> cols;  // column, label
  };
  const Group groups[] = {
      {"article-gas", "Gas phase: daily means", "Concentration (\u00B5g/m\u00B3)",
       "\u00B5g/m\u00B3",
       {{"MeanGasPhaseConc_ug_m3", "Gas phase"}}},
      {"article-airborne", "Airborne particles and dust: SVOC on the particles, daily means",
       "SVOC on particles (\u00B5g/mg)", "\u00B5g/mg",
       {{"MeanAirSuspendedTSP_SVOC_Conc_ug_mg", "Suspended TSP"},
        {"MeanAirSuspendedDust_SVOC_Conc_ug_mg", "Suspended dust"},
        {"MeanAirSuspendedAbradedParticle_Conc_ug_mg", "Suspended abraded particles"}}},
      {"article-settled", "Settled dust: SVOC on the particles, daily means",
       "SVOC on particles (\u00B5g/mg)", "\u00B5g/mg",
       {{"MeanFloorSettled_TSP_SVOC_Conc_ug_mg", "Settled TSP"},
        {"MeanFloorSettledDust_SVOC_Conc_ug_mg", "Settled dust"},
        {"MeanFloorSettledAbradedParticle_SVOC_Conc_ug_mg", "Settled abraded particles"}}},
  };
  const CurveSet& d = c.article_daily;
  for (const Group& g : groups) {
    svg::LineChart ch;
    ch.id = std::string(g.id);
    ch.title = std::string(g.title);
    ch.x_label = "Day of the year";
    ch.x_unit = "d";
    ch.y_label = std::string(g.y_label);
    ch.y_unit = std::string(g.unit);
    ch.x_lo = 0;
    // The axis ends at the last kept day, so a table of 365 rows gives an axis from 0 to 365.
    ch.x_hi = d.x.back();
    ch.x_step = 30;
    // Series follow the group's own column order, not the table's. A name found twice in the kept
    // curves adds a series for each copy.
    for (const auto& [col, label] : g.cols)
      for (std::size_t i = 0; i < d.names.size(); ++i)
        if (d.names[i] == col) ch.series.push_back({std::string(label), d.x, d.y[i]});
    ch.note = "Gaps: days without particles of that kind (no concentration on them).";
    ch.log_note = "A logarithmic axis is used as the values span three decades or more.";
    out += svg::line_chart(ch);
    if (keeping) out += "</div>\n";
    keeping = false;
  }
  out += "</section>\n";
}

// ---- Doses ----------------------------------------------------------------

const std::vector<double>* column(const ResultTable& t, std::string_view name) {
  for (std::size_t c = 0; c < t.col_names.size(); ++c)
    if (t.col_names[c] == name) return &t.cols[c];
  return nullptr;
}

// An absent column, or a row past the column's end, gives NaN rather than throwing.
double at(const ResultTable& t, std::string_view name, std::size_t row) {
  const std::vector<double>* c = column(t, name);
  return c && row < c->size() ? (*c)[row] : kNaN;
}

// Draws a stacked bar chart of the three routes for each age group, with a table of the same
// numbers beside it.
void dose_block(std::string& out, const ResultTable& cover, bool acute) {
  const std::string_view suffix = acute ? "ADR" : "CADD";
  const std::array<std::pair<std::string_view, std::string>, 3> routes = {{
      {"Inhalation", "Inhalation_" + std::string(suffix)},
      {"Dermal", "Dermal_" + std::string(suffix)},
      {"Ingestion", "Ingestion_" + std::string(suffix)},
  }};
  // The chronic total is named with ADD, while the chronic routes are named with CADD, so the
  // total's name cannot be built from `suffix`.
  const std::string total = acute ? "Total_Acute_ADR" : "Total_Chronic_ADD";
  svg::BarChart bars;
  bars.id = acute ? "dose-acute" : "dose-chronic";
  bars.title = acute ? "Acute dose rate (ADR) by route"
                     : "Chronic average daily dose (CADD) by route";
  // The unit shown on the axis and in the caption is the unit of the total column.
  const std::string unit(output_unit(total).unit);
  bars.y_label = "Dose (" + unit + ")";
  bars.y_unit = unit;
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) bars.categories.emplace_back(kAgeGroups[g]);
  for (const auto& [label, col] : routes) {
    bars.series_names.emplace_back(label);
    std::vector<double> v;
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) v.push_back(at(cover, col, g));
    bars.values.push_back(std::move(v));
  }
  out += "<div class=\"side\">\n";
  out += svg::stacked_bar_chart(bars);
  out += "<table class=\"doses\"><caption>";
  out += acute ? "Acute dose rate, " + unit : "Chronic average daily dose, " + unit;
  out += "</caption><thead><tr><th class=\"text\">Age group</th>";
  for (const auto& [label, col] : routes) out += "<th>" + std::string(label) + "</th>";
  out += "<th>Total</th></tr></thead><tbody>\n";
  // The acute table always has kAgeGroupCount rows. The chronic table adds the lifetime row only
  // when the cover table has more rows than age groups, and has fewer rows when the cover table
  // has fewer.
  const std::size_t rows =
      acute ? kAgeGroupCount : std::min(cover.row_labels.size(), kAgeGroupCount + 1);
  for (std::size_t r = 0; r < rows; ++r) {
    // The row after the age groups is the lifetime row.
    const std::string label = r < kAgeGroupCount ? std::string(kAgeGroups[r]) : "Lifetime (LADD)";
    out += "<tr><td class=\"text\">" + esc(label) + "</td>";
    for (const auto& [name, col] : routes) out += "<td>" + num(at(cover, col, r)) + "</td>";
    out += "<td>" + num(at(cover, total, r)) + "</td></tr>\n";
  }
  out += "</tbody></table>\n</div>\n";
}

// A single row label ending in "ug_m3" switches the caption of the whole table to µg/m³. Otherwise
// the caption says mg/m³.
std::string twa_unit(const ResultTable& t) {
  for (const std::string& r : t.row_labels)
    if (r.ends_with("ug_m3")) return "\u00B5g/m\u00B3";
  return "mg/m\u00B3";
}

void twa_table(std::string& out, const ResultTable& t, std::string_view title) {
  out += "<table class=\"twa\"><caption>" + esc(title) + ", " + twa_unit(t) +
         "</caption><thead><tr><th class=\"text\">Average over</th>";
  for (const std::string& c : t.col_names) out += "<th>" + esc(c) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (std::size_t r = 0; r < t.row_labels.size(); ++r) {
    const std::string& label = t.row_labels[r];
    // atoi reads the label's leading digits, so "8..." shows as "8 hours" and "1..." as "1 hour".
    // A label with no leading digits, or one that reads as 0, is shown escaped as it is.
    const int hours = std::atoi(label.c_str());
    out += "<tr><td class=\"text\">" +
           (hours > 0 ? std::to_string(hours) + (hours == 1 ? " hour" : " hours") : esc(label)) +
           "</td>";
    // Each column must hold a value for every row label, because c[r] is not bounds-checked.
    for (const std::vector<double>& c : t.cols) out += "<td>" + num(c[r]) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
}

void doses_section(std::string& out, const Results& r) {
  out += "<section id=\"doses\"><div class=\"keep\"><h2>Doses by age group and route</h2>\n";
  // The acute block goes inside the "keep" div with the section heading, so they print together.
  // The chronic block follows outside it.
  dose_block(out, r.cover, true);
  out += "</div>\n";
  dose_block(out, r.cover, false);
  if (r.twa) {
    out += "<div class=\"keep\"><h3>Highest time-weighted average concentrations</h3>"
           "<div class=\"cols\">\n";
    twa_table(out, r.twa->acute, "Acute");
    twa_table(out, r.twa->chronic, "Chronic");
    out += "</div></div>\n";
  }
  // Every model output that is not 0 for some age group.
  const ResultTable& m = r.all_models;
  // A column is shown when any of its values is not 0. A NaN value compares unequal to 0, so a
  // column holding NaN is shown as well.
  std::vector<std::size_t> shown;
  for (std::size_t c = 0; c < m.cols.size(); ++c)
    if (std::any_of(m.cols[c].begin(), m.cols[c].end(), [](double v) { return v != 0; }))
      shown.push_back(c);
  out += "<h3>Model outputs</h3>\n";
  if (shown.empty()) {
    out += "<p>Every model output is 0.</p>\n";
  } else {
    out += "<table class=\"models\"><thead><tr><th class=\"text\">Output (unit)</th>";
    for (std::size_t g = 0; g < kAgeGroupCount; ++g)
      out += "<th>" + std::string(kAgeGroups[g]) + "</th>";
    out += "</tr></thead><tbody>\n";
    for (std::size_t c : shown) {
      // Output names break after their underscores, never inside a word.
      std::string name = esc(m.col_names[c]);
      // Inserts "<wbr>" after each underscore. The next search starts at at + 6, just past the
      // underscore and the five inserted bytes, so "A_B_C" becomes "A_<wbr>B_<wbr>C". Escaping
      // does not touch underscores, so the positions found are those of the name.
      for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 6))
        name.insert(at + 1, "<wbr>");
      const std::string_view unit = output_unit(m.col_names[c]).unit;
      // The unit beside the name (a column of its own would not fit a sheet).
      out += "<tr><td class=\"text\">" + name + " <span class=\"unit\">(" +
             (unit.empty() ? std::string("unit unknown") : esc(unit)) + ")</span></td>";
      // Shows at most one cell per age group, and fewer when the column is shorter.
      for (std::size_t g = 0; g < kAgeGroupCount && g < m.cols[c].size(); ++g)
        out += "<td>" + num(m.cols[c][g]) + "</td>";
      out += "</tr>\n";
    }
    out += "</tbody></table>\n<p class=\"note\">Outputs that are 0 for every age group are "
           "left out. Doses per kg body weight (mg/kg/day) add up across routes; per-person "
           "doses (mg/day) and concentrations do not enter the totals.</p>\n";
  }
  out += "</section>\n";
}

// NaN and infinite values are skipped. Because the comparison is strict, a tie keeps the earlier
// age group. When no value is finite, or the column is absent, value stays NaN and group stays
// empty.
void largest(const ResultTable& cover, std::string_view col, double& value, std::string& group) {
  value = kNaN;
  group.clear();
  const std::vector<double>* c = column(cover, col);
  if (!c) return;
  for (std::size_t g = 0; g < kAgeGroupCount && g < c->size(); ++g)
    if (std::isfinite((*c)[g]) && (std::isnan(value) || (*c)[g] > value)) {
      value = (*c)[g];
      group = std::string(kAgeGroups[g]);
    }
}

// A NaN value is shown as a dash. A value with no group is shown without brackets.
std::string dose_cell(double v, std::string_view group) {
  if (std::isnan(v)) return "\u2014";
  return num(v) + (group.empty() ? "" : " (" + esc(group) + ")");
}

// ---- Summary --------------------------------------------------------------

// The route that gives the largest part of a total, with its share; "—"
// where the total is not positive.
std::string dominant_route(const ResultTable& cover, std::size_t row, bool acute) {
  const std::string_view suffix = acute ? "ADR" : "CADD";
  const double total = at(cover, acute ? "Total_Acute_ADR" : "Total_Chronic_ADD", row);
  // The negated test also catches a NaN total, so NaN, zero and negative totals all give the dash.
  if (!(total > 0)) return "\u2014";
  std::string best;
  double top = -1;
  // With Inhalation 3, Dermal 1 and a total of 4, the result is "Inhalation (75.00 %)". A tie
  // keeps the route listed first.
  for (std::string_view route : {"Inhalation", "Dermal", "Ingestion"}) {
    const double v = at(cover, std::string(route) + "_" + std::string(suffix), row);
    if (std::isfinite(v) && v > top) {
      top = v;
      best = std::string(route);
    }
  }
  if (best.empty()) return "\u2014";
  return best + " (" + significant_number(100 * top / total, 4) + " %)";
}

// A cell of a ratio, coloured and titled by its verdict; `attrs` and
// `prefix` go into the cell before the value.
std::string ratio_cell(double ratio, double target, const std::optional<bool>& concern,
                       std::string_view attrs = {}, std::string_view prefix = {}) {
  std::string out = "<td";
  if (concern)
    out += *concern ? " class=\"concern\" title=\"of concern\""
                    : " class=\"clear\" title=\"not of concern\"";
  out += attrs;
  out += ">";
  out += esc(prefix);
  out += esc(readable_beside(ratio, target, 4));
  if (concern && *concern) out += " \u25B2";  // seen in grey print too
  return out + "</td>";
}

// This analysis' own doses against the reference values of one
// assessment it belongs to.
void assessment_alone(std::string& out, const AssessmentDefinition& def, const Analysis& an,
                      const std::string& name, const Results& results) {
  AssessmentResult r;
  try {
    r = assess(def, {MemberCover{an.a_id, name, results.cover}});
  } catch (const std::exception&) {
    return;
  }
  std::string others;
  // Lists the assessment's other members by their ID text, for the note about the aggregate.
  for (double m : def.members)
    if (m != an.a_id) others += (others.empty() ? "" : ", ") + id_text(m);
  const std::string page = assessment_page_name(def.id);
  out += "<div class=\"keep\"><h3>Assessment " + std::to_string(def.id) +
         (def.name.empty() ? "" : ": " + esc(def.name)) +
         " \u2014 this analysis alone</h3>\n<p class=\"note\">The ratios of this analysis' "
         "own doses, not the assessment's verdict: the assessment adds the doses of all its "
         "members" +
         (others.empty() ? std::string() : " (also " + esc(others) + ")") +
         ". Doses only add, so the aggregate's HQ and risk are at least and its MOE at most "
         "what this table shows: a ratio of concern here (\u25B2) is of concern in the "
         "aggregate too; one that is not may still be there. The verdict: <a href=\"" +
         esc(page) + "\">" + esc(page) + "</a>.</p>\n";
  out += "<table class=\"risk\"><thead><tr><th class=\"text\">Reference value</th>"
         "<th class=\"text\">Ratio</th>";
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    out += "<th>" + std::string(kAgeGroups[g]) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (std::size_t k = 0; k < def.references.size(); ++k) {
    const ReferenceValue& v = def.references[k];
    const bool csf = v.kind == RefKind::CSF;
    out += "<tr><td class=\"text\">" + std::string(route_name(v.route)) + ", " +
           std::string(duration_name(v.duration)) + ": " + std::string(kind_name(v.kind)) + " " +
           readable_exact(v.value) + (csf ? " per mg/kg/day" : " mg/kg/day") +
           (v.source.empty() ? std::string() : " <span class=\"note\">(" + esc(v.source) + ")</span>") +
           "</td><td class=\"text\">" + std::string(ratio_name(v.kind)) +
           (v.kind == RefKind::POD ? ", of concern below " : ", of concern above ") +
           readable_exact(v.target) + "</td>";
    // Cells are indexed by row. An index equal to kAgeGroupCount is the lifetime row, and when it
    // is present one spanning cell replaces the cells of the age groups.
    std::array<const RiskRow*, kAgeGroupCount + 1> cells{};
    for (const RiskRow& row : r.risk)
      if (row.reference == k && row.row <= kAgeGroupCount) cells[row.row] = &row;
    if (cells[kAgeGroupCount]) {
      const RiskRow& row = *cells[kAgeGroupCount];
      out += ratio_cell(row.ratio, v.target, row.of_concern,
                        " colspan=\"" + std::to_string(kAgeGroupCount) + "\"",
                        "Lifetime (the seven age groups' years-weighted CADD): ");
    } else {
      for (std::size_t g = 0; g < kAgeGroupCount; ++g)
        out += cells[g] ? ratio_cell(cells[g]->ratio, v.target, cells[g]->of_concern)
                        : "<td>\u2014</td>";
    }
    out += "</tr>\n";
  }
  // A hazard-index row is written for each duration that has at least one age group with an index.
  // The other age groups in that row are shown as dashes.
  for (RefDuration d : {RefDuration::Acute, RefDuration::Chronic}) {
    std::array<const HazardIndex*, kAgeGroupCount> cells{};
    for (const HazardIndex& h : r.hazard)
      if (h.duration == d && h.age_group < kAgeGroupCount) cells[h.age_group] = &h;
    if (std::none_of(cells.begin(), cells.end(), [](const HazardIndex* h) { return h; }))
      continue;
    out += "<tr><td class=\"text\">Hazard index, " + std::string(duration_name(d)) +
           ": the sum of the route HQs</td><td class=\"text\">HI, of concern above 1</td>";
    for (const HazardIndex* h : cells)
      out += h ? ratio_cell(h->index, 1.0, h->of_concern) : "<td>\u2014</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n";
}

void summary_section(std::string& out, const Analysis& an, const Results& results,
                     const AnalysisSummary& s, const ReportContext& ctx,
                     const ProbabilisticReport* prob) {
  const ResultTable& cover = results.cover;
  const std::string acute_unit(output_unit("Total_Acute_ADR").unit);
  const std::string chronic_unit(output_unit("Total_Chronic_ADD").unit);
  out += "<section id=\"summary\"><h2>Summary</h2>\n<div class=\"keep\">";
  std::string lead;
  // A maximum that is NaN, because no age group had a finite total, leaves its sentence out. If
  // both maxima are NaN, there is no lead paragraph.
  if (!std::isnan(s.max_acute))
    lead += "Largest total acute dose rate: <b>" + num(s.max_acute) + " " + esc(acute_unit) +
            "</b> (" + esc(s.max_acute_group) + ").";
  if (!std::isnan(s.max_chronic))
    lead += std::string(lead.empty() ? "" : " ") + "Largest total chronic dose: <b>" +
            num(s.max_chronic) + " " + esc(chronic_unit) + "</b> (" + esc(s.max_chronic_group) +
            ").";
  if (!lead.empty()) out += "<p class=\"lead\">" + lead + "</p>\n";
  out += "<table class=\"summary\"><caption>Total doses over all routes, and the route that "
         "gives the largest part</caption><thead><tr><th class=\"text\">Age group</th>"
         "<th>Total acute dose rate (ADR), " +
         esc(acute_unit) +
         "</th><th class=\"text\">Largest route, acute</th><th>Total chronic dose (CADD), " +
         esc(chronic_unit) + "</th><th class=\"text\">Largest route, chronic</th></tr></thead>"
                             "<tbody>\n";
  const std::size_t rows = std::min(cover.row_labels.size(), kAgeGroupCount + 1);
  for (std::size_t r = 0; r < rows; ++r) {
    const bool lifetime = r == kAgeGroupCount;
    out += "<tr><td class=\"text\">" +
           (lifetime ? std::string("Lifetime (LADD)") : std::string(kAgeGroups[r])) + "</td>";
    // The lifetime row has no acute dose, so its acute cells are dashes and only its chronic total
    // is shown.
    if (lifetime)
      out += "<td>\u2014</td><td class=\"route\">\u2014</td>";
    else
      out += "<td>" + num(at(cover, "Total_Acute_ADR", r)) + "</td><td class=\"route\">" +
             dominant_route(cover, r, true) + "</td>";
    out += "<td>" + num(at(cover, "Total_Chronic_ADD", r)) + "</td><td class=\"route\">" +
           dominant_route(cover, r, false) + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  if (prob) out += probabilistic_summary(*prob);
  const std::string name = s.name;
  // Only assessments without faults that list this analysis among their members get a block.
  for (const AssessmentDefinition& def : ctx.assessments)
    if (def.faults.empty() &&
        std::find(def.members.begin(), def.members.end(), an.a_id) != def.members.end())
      assessment_alone(out, def, an, name, results);
  out += "</section>\n";
}

// The assessments of the index: the answer of each, linking its page.
std::string assessment_index(const std::vector<AssessmentIndexRow>& rows) {
  std::string out = "<h2>Assessments</h2>\n<table class=\"index assessments\"><thead><tr>"
                    "<th class=\"text\">ID</th><th class=\"text\">Name</th>"
                    "<th class=\"text\">Answer</th></tr></thead><tbody>\n";
  // has_page decides whether the ID links to the assessment's page. The status chooses the style
  // class and the lead-in before the message.
  for (const AssessmentIndexRow& r : rows) {
    const std::string id = std::to_string(r.id);
    out += "<tr><td class=\"text\">";
    out += r.has_page ? "<a href=\"" + assessment_page_name(r.id) + "\">" + id + "</a>" : id;
    out += "</td><td class=\"text\">" + esc(r.name) + "</td>";
    switch (r.status) {
      case AssessmentIndexRow::Status::Done:
        out += "<td class=\"text\">" + esc(r.message) + "</td>";
        break;
      case AssessmentIndexRow::Status::Failed:
        out += "<td class=\"text status-failed\">failed: " + esc(r.message) + "</td>";
        break;
      case AssessmentIndexRow::Status::Pending:
        out += "<td class=\"text status-pending\">not written: " + esc(r.message) + "</td>";
        break;
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

}  // namespace

// The ID goes into the name unescaped. The index escapes the name where it becomes an href.
std::string report_page_name(std::string_view file_id) {
  return "DUV_Report_Analysis_ID_" + std::string(file_id) + ".html";
}

// A summary built from results is always marked done. Its maxima and their age groups come from
// the cover table's total columns.
AnalysisSummary analysis_summary(const Analysis& an, const Results& results) {
  AnalysisSummary s;
  const RowRef row(an.saved, 0);
  s.file_id = an.file_id;
  s.console_id = an.console_id;
  s.name = cell_text(row, "Analysis_Name");
  s.kind = cell_text(row, "Prod_Art");
  s.product = product_name(an);
  s.done = true;
  largest(results.cover, "Total_Acute_ADR", s.max_acute, s.max_acute_group);
  largest(results.cover, "Total_Chronic_ADD", s.max_chronic, s.max_chronic_group);
  return s;
}

// Builds the summary of an analysis that has no results from its inputs alone. Name, kind and
// product are filled only when the analysis has a row. A missing product row that the reader
// reports with duv::Error leaves the product blank.
AnalysisSummary summary_from_inputs(const Inputs& inputs, double a_id) {
  AnalysisSummary s;
  s.file_id = id_text(a_id);
  s.console_id = console_id(inputs, a_id);
  const std::vector<double>& ids = inputs.analysis_ids;
  if (std::find(ids.begin(), ids.end(), a_id) != ids.end()) {  // it has a row
    const RowRef row = analysis_row(inputs, a_id);
    s.name = cell_text(row, "Analysis_Name");
    s.kind = cell_text(row, "Prod_Art");
    if (const std::optional<RowRef> product = from_inputs([&] { return product_row(inputs, a_id); }))
      s.product = cell_text(*product, "Product_Name");
  }
  // Without a console ID, the file ID stands in its place.
  if (s.console_id.empty()) s.console_id = s.file_id;
  return s;
}

// How the doses came about, folded: the receptor cells and the analysis
// row's cells the models read (every age group), then each model's steps
// and the cover table's sums for one age group, as --explain prints them.
void explanation_section(std::string& out, const PageExplanation& x) {
  const Explanation& cells = x.cells;
  const Explanation& steps = x.steps;
  std::string group;
  // Joins the age groups of the steps with commas, to name them in the note.
  for (std::size_t k = 0; k < steps.groups.size(); ++k) group += (k ? ", " : "") + steps.groups[k];
  out += "<section id=\"explain\"><details><summary><h2 class=\"inline\">How this dose was "
         "computed</h2></summary>\n<p class=\"note\">From the models' own computation: every "
         "step for the " +
         esc(group) +
         " with its formula, the numbers put in (each the shortest text of the number the "
         "program holds) and its value, down to the doses of the cover table. "
         "<code>duv_runner_multi --explain ID [--age-group G]</code> prints the same for any "
         "age group.</p>\n";
  out += "<h3>Receptor inputs the doses used</h3>\n<div class=\"scroll\"><table "
         "class=\"receptors\"><thead><tr><th class=\"text\">Column (unit)</th>";
  for (const std::string& g : cells.groups) out += "<th>" + esc(g) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (const ExplainedReceptor& r : cells.receptors) {
    out += "<tr><td class=\"text\">" + esc(r.column) +
           (r.unit.empty() ? "" : " <span class=\"unit\">(" + esc(r.unit) + ")</span>") + "</td>";
    // Values are shown as the explanation holds them. The note below explains that "-" marks a
    // cell no dose model read.
    for (const std::string& v : r.values) out += "<td>" + esc(v) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table></div>\n<p class=\"note\">- : no dose model read the cell for "
         "that age group.</p>\n<h3>Cells of the analysis row the models read</h3>\n"
         "<table class=\"facts\"><thead><tr><th>Column</th><th>Value</th><th>Unit</th></tr>"
         "</thead><tbody>\n";
  for (const ExplainedValue& v : cells.row_inputs)
    out += "<tr><td>" + esc(v.name) + "</td><td>" + esc(v.value) + "</td><td>" + esc(v.unit) +
           (v.note.empty() ? "" : " (" + esc(v.note) + ")") + "</td></tr>\n";
  out += "</tbody></table>\n";
  auto model = [&](const ModelExplanation& m) {
    out += "<h3>" + esc(m.name) + (m.what.empty() ? "" : ": " + esc(m.what)) +
           "</h3>\n<pre class=\"explain\">" + esc(model_explanation_text(m)) + "</pre>\n";
  };
  for (const ModelExplanation& m : steps.models) model(m);
  // The cover table's sums come last, after every model's own steps.
  model(steps.cover);
  out += "</details></section>\n";
}

std::string analysis_page(const Analysis& an, const Results& results, const ReportCurves& curves,
                          const ReportContext& ctx, const ProbabilisticReport* prob,
                          const PageExplanation* explained) {
  const AnalysisSummary s = analysis_summary(an, results);
  // Only the kind "Product" gets the zone-model sections. Any other kind, an empty one included,
  // is drawn as an article.
  const bool product = s.kind == "Product";
  std::string out;
  // Reserves 256 KiB up front, as a page with its charts grows large.
  out.reserve(256 * 1024);
  const std::string title = "Analysis " + an.file_id + (s.name.empty() ? "" : ": " + s.name);
  // The summary is written into the page's first line, so the index can later read it back with
  // page_summary.
  open_page(out, title, &s, ctx.run_token);
  nav(out);
  out += "<header><h1>" + esc(title) + "</h1><p class=\"meta\">" + esc(s.kind) +
         (s.product.empty() ? "" : " \u00B7 " + esc(s.product)) + " \u00B7 run of " +
         esc(ctx.run_date) + " \u00B7 duv_runner_multi " + esc(ctx.version) + "</p></header>\n";
  summary_section(out, an, results, s, ctx, prob);
  analysis_section(out, an, product);
  if (product)
    product_air_section(out, curves, an);
  else
    article_air_section(out, curves);
  doses_section(out, results);
  if (explained) explanation_section(out, *explained);
  if (prob) out += probabilistic_section(*prob);
  close_page(out, ctx, true);
  return out;
}

// A failure page shows the summary's message instead of results. It carries no script because it
// has no charts.
std::string failure_page(const AnalysisSummary& s, const ReportContext& ctx) {
  std::string out;
  const std::string title =
      "Analysis " + s.file_id + (s.name.empty() ? "" : ": " + s.name) + " (failed)";
  open_page(out, title, &s, ctx.run_token);
  nav(out);
  out += "<header><h1>" + esc(title) + "</h1><p class=\"meta\">" + esc(s.kind) +
         (s.product.empty() ? "" : " \u00B7 " + esc(s.product)) + " \u00B7 run of " +
         esc(ctx.run_date) + "</p></header>\n";
  out += "<p class=\"failure\">This analysis stopped and has no results: " + esc(s.message) +
         "</p>\n";
  close_page(out, ctx, false);
  return out;
}

// The page is opened without a summary line and with an empty token, so page_summary does not read
// it.
std::string report_page_open(std::string_view title) {
  std::string out;
  open_page(out, title, nullptr, "");
  return out;
}

std::string report_page_close(const ReportContext& ctx) {
  std::string out;
  // Closes with the read-out script, for report pages that may hold charts.
  close_page(out, ctx, true);
  return out;
}

std::string index_page(const std::vector<IndexRow>& rows, const ReportContext& ctx,
                       const std::vector<AssessmentIndexRow>& assessments) {
  std::size_t done = 0, pending = 0;
  for (const IndexRow& r : rows) {
    // A pending row never counts as done. The failed count is what is left: with 10 rows, 6 done
    // and 3 pending, 1 is failed.
    done += r.summary.done && !r.pending ? 1 : 0;
    pending += r.pending ? 1 : 0;
  }
  std::string out;
  open_page(out, "Exposure report", nullptr, ctx.run_token);
  out += "<header><h1>Exposure report</h1><p class=\"meta\">Run of " + esc(ctx.run_date) +
         " \u00B7 duv_runner_multi " + esc(ctx.version) + " \u00B7 " + std::to_string(rows.size()) +
         (rows.size() == 1 ? " analysis, " : " analyses, ") + std::to_string(done) + " done, " +
         std::to_string(rows.size() - done - pending) + " failed" +
         (pending ? ", " + std::to_string(pending) + " run by other shards" : std::string()) +
         "</p></header>\n";
  if (!assessments.empty()) out += assessment_index(assessments) + "<h2>Analyses</h2>\n";
  out += "<table class=\"index\"><thead><tr><th class=\"text id\">ID</th><th class=\"text\">Name</th>"
         "<th class=\"text\">Product or article</th><th class=\"text\">Status</th>"
         "<th>Largest total acute dose rate (ADR), mg/kg/day</th>"
         "<th>Largest total chronic dose (CADD), mg/kg/day</th></tr></thead><tbody>\n";
  for (const IndexRow& r : rows) {
    const AnalysisSummary& s = r.summary;
    out += "<tr><td class=\"text id\">";
    // Links to the analysis page only when it was written. Otherwise the ID is shown as plain
    // text.
    if (r.has_page)
      out += "<a href=\"" + esc(report_page_name(s.file_id)) + "\">" + esc(s.file_id) + "</a>";
    else
      out += esc(s.file_id);
    out += "</td><td class=\"text\">" + esc(s.name) + "</td><td class=\"text\">" + esc(s.kind) +
           (s.product.empty() ? "" : ": " + esc(s.product)) + "</td>";
    // A pending row shows its message as the status, in place of done or failed.
    if (r.pending)
      out += "<td class=\"text status-pending\">" + esc(s.message) + "</td>";
    else if (s.done)
      out += "<td class=\"text status-done\">done</td>";
    else
      out += "<td class=\"text status-failed\">failed: " + esc(s.message) + "</td>";
    out += "<td>" + dose_cell(s.max_acute, s.max_acute_group) + "</td><td>" +
           dose_cell(s.max_chronic, s.max_chronic_group) + "</td></tr>\n";
  }
  out += "</tbody></table>\n<p class=\"note\">Largest of the seven age groups' totals over all "
         "routes; the age group in brackets.</p>\n";
  close_page(out, ctx, false);
  return out;
}

std::optional<AnalysisSummary> page_summary(std::string_view page_start,
                                            std::string_view run_token) {
  const std::size_t at = page_start.find(kSummaryTag);
  // The tag must begin within the first 64 bytes, which leaves room for the doctype before it.
  if (at == std::string_view::npos || at > 64) return std::nullopt;
  std::string_view rest = page_start.substr(at + kSummaryTag.size());
  const std::size_t end = rest.find("-->");
  if (end == std::string_view::npos) return std::nullopt;
  rest = rest.substr(0, end);
  std::vector<std::string> fields;
  while (!rest.empty()) {
    const std::size_t sp = rest.find(' ');
    // A field without a blank after it, such as a last field that runs straight into "-->", makes
    // the whole line fail.
    if (sp == std::string_view::npos) return std::nullopt;  // each field ends with a blank
    const std::optional<std::string> f = decode_field(rest.substr(0, sp));
    if (!f) return std::nullopt;
    fields.push_back(*f);
    rest.remove_prefix(sp + 1);
  }
  // The run's token, then the summary's fields.
  if (fields.size() != 1 + std::size(kSummaryFields) ||
      (!run_token.empty() && fields[0] != run_token))
    return std::nullopt;
  AnalysisSummary s;
  for (std::size_t k = 0; k < std::size(kSummaryFields); ++k)
    kSummaryFields[k].read(s, std::move(fields[k + 1]));
  return s;
}

}  // namespace duv

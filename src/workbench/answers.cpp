/*
 * Turns the workbench's results and tables into the API's JSON answers. live_json builds one
 * nlohmann value from a LiveResults: its findings, verdicts, gaps, words, cover table and acute
 * curve, with every number passed through number_text. analyses_json instead writes its answer as
 * text, row by row. It uses append_json_text for each cell. It uses last_run_json to read the
 * largest acute and chronic doses from the cover record kept under `outputs`. Product names come
 * from tbl_Products, gathered into a map by Product_ID before any row is written.
 */
#include "workbench/answers.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "input/schema.hpp"
#include "results/output_units.hpp"
#include "formats/csv_edit.hpp"
#include "formats/text_cells.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/records.hpp"
#include "batch/assessment_run.hpp"
#include "workbench/api.hpp"

namespace duv {

using nlohmann::json;

// A JSON string of `text` appended to `out`, mended where it is not UTF-8:
// what the analyses list writes row by row, without a JSON value per cell.
void append_json_text(std::string& out, std::string_view text) {
  std::string mended;
  // When the text fails clean_text, `text` is pointed at a mended copy held in `mended`, which
  // must outlive the loop below since `text` then views it.
  if (!clean_text(text)) text = mended = mended_text(text, true);
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A quote or backslash is escaped with a backslash; every other byte from 0x20 up, including
    // those from 0x80 up, is copied as it is.
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

namespace {

// Field order of the object is left to the json type; only the four names matter to the page.
json finding_json(const Finding& f) {
  return {{"table", f.table}, {"line", f.line}, {"column", f.column}, {"text", f.text}};
}

}  // namespace

json findings_json(const std::vector<Finding>& fs) {
  json out = json::array();
  for (const Finding& f : fs) out.push_back(finding_json(f));
  return out;
}

namespace {

// Numbers as the project writes them: the shortest text that reads back as
// the same double ("nan" and "inf" too, which JSON numbers cannot hold).
json numbers(const std::vector<double>& v) {
  json out = json::array();
  // number_text gives strings, so each element is a JSON string, not a JSON number.
  for (double x : v) out.push_back(number_text(x));
  return out;
}

json cover_json(const ResultTable& cover) {
  json columns = json::array();
  for (const std::string& c : cover.col_names)
    columns.push_back({{"name", c}, {"unit", output_unit(c).unit}});
  json rows = json::array();
  // One row per age group label; each row's values object is keyed by column name and reads
  // cols[c][r], so every column must hold at least row_labels.size() values.
  for (std::size_t r = 0; r < cover.row_labels.size(); ++r) {
    json values = json::object();
    for (std::size_t c = 0; c < cover.cols.size(); ++c)
      values[cover.col_names[c]] = number_text(cover.cols[c][r]);
    rows.push_back({{"age_group", cover.row_labels[r]}, {"values", values}});
  }
  return {{"columns", columns}, {"rows", rows}};
}

json curves_json(const ReportCurves& c) {
  json series = json::array();
  // Series k pairs names[k] with y[k]; all series share the one x list in minutes.
  for (std::size_t k = 0; k < c.acute.names.size(); ++k)
    series.push_back({{"name", c.acute.names[k]}, {"y", numbers(c.acute.y[k])}});
  json windows = json::array();
  // Each use window becomes a two-element [from, to] array of number text.
  for (const auto& [from, to] : c.use_windows) windows.push_back({number_text(from), number_text(to)});
  return {{"x", numbers(c.acute.x)}, {"x_unit", "min"}, {"y_unit", "mg/m\u00b3"},
          {"series", series}, {"emission", numbers(c.acute_emission)},
          {"emission_unit", "mg/min"}, {"use_windows", windows}};
}

json verdicts_json(const LiveResults& r) {
  json out = json::array();
  for (const Verdict& v : r.verdicts)
    out.push_back({{"assessment", v.assessment}, {"assessment_name", v.assessment_name},
                   {"kind", v.kind}, {"route", v.route}, {"duration", v.duration},
                   {"row", v.row}, {"ratio_name", v.ratio_name}, {"dose", number_text(v.dose)},
                   {"value", number_text(v.value)}, {"target", number_text(v.target)},
                   {"ratio", number_text(v.ratio)},
                   {"of_concern", v.of_concern ? json(*v.of_concern) : json(nullptr)}});
  return out;
}

}  // namespace

json live_json(const LiveResults& r) {
  json j{{"id", r.console_id},
         {"problems", findings_json(r.problems)},
         {"warnings", findings_json(r.warnings)},
         {"table_problems", findings_json(r.table_problems)},
         {"failure", r.failure},
         {"verdicts", verdicts_json(r)}};
  json gaps = json::array();
  for (const AssessmentGap& g : r.gaps) gaps.push_back({{"assessment", g.assessment}, {"why", g.why}});
  j["assessment_gaps"] = gaps;
  json words = json::object();
  for (const auto& [code, text] : r.words) words[code] = text;
  j["words"] = words;
  // results is null when the run gave no cover; curve is null then too, and also when the acute
  // curve is empty, so a failed run sends null for both.
  j["results"] = r.cover ? cover_json(*r.cover) : json(nullptr);
  j["curve"] = r.cover && !r.curves.acute.empty() ? curves_json(r.curves) : json(nullptr);
  return j;
}

namespace {

// The last run's largest total doses of an analysis, from the cover values
// its run keeps beside its record (nothing when it has not run, or they
// cannot be read): [acute, its age group, chronic, its age group].
std::string last_run_json(const std::filesystem::path& outputs, double id) {
  // The record sits beside the run's other outputs, named by cover_record_name from the id's text.
  const std::filesystem::path file = outputs / cover_record_name(id_text(id));
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A missing file, or one over 1 << 16 = 65536 bytes, answers null without being read, which
  // bounds the work of each row of a long list.
  if (ec || size > (1u << 16)) return "null";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    const ResultTable cover = parse_cover_text(text.str());
    json out = json::array();
    for (const char* column : {"Total_Acute_ADR", "Total_Chronic_ADD"}) {
      // top starts at -1, so a first row of 0 still wins; a NaN never compares greater, so a
      // column with only NaN leaves group empty and gives [null, ""]. With values 2, 5, 5 the
      // second row wins, as ties keep the first.
      double top = -1;
      std::string group;
      // Only the first kAgeGroupCount rows are scanned, even when the record holds more.
      for (std::size_t r = 0; r < cover.row_labels.size() && r < kAgeGroupCount; ++r)
        if (cover.at(column, r) > top) {
          top = cover.at(column, r);
          group = cover.row_labels[r];
        }
      out.push_back(group.empty() ? json(nullptr) : json(number_text(top)));
      out.push_back(group);
    }
    // Dumped with invalid UTF-8 replaced, so an age group label in another encoding cannot throw
    // here.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const Error&) {
    return "null";
  }
}


}  // namespace

std::string analyses_json(const TableSnapshot& snap, const TableVersions& versions,
                        const std::filesystem::path& outputs) {
  const EditableCsv& saved = *snap.tables.at(std::string(kSavedAnalysesTable));
  const EditableCsv& products = *snap.tables.at(std::string(kProductsTable));
  // place gives a header column's index or nullopt; field gives "" for an absent column or a row
  // shorter than the header.
  auto place = [](const EditableCsv& t, std::string_view c) -> std::optional<std::size_t> {
    const auto it = std::find(t.header().begin(), t.header().end(), c);
    if (it == t.header().end()) return std::nullopt;
    return static_cast<std::size_t>(it - t.header().begin());
  };
  auto field = [](const EditableCsv& t, std::size_t r, std::optional<std::size_t> c) {
    return c && *c < t.rows()[r].fields.size() ? csv_field_value(t.rows()[r].fields[*c])
                                               : std::string();
  };
  std::map<std::string, std::string> product_names;
  const auto pid = place(products, "Product_ID"), pname = place(products, "Product_Name");
  // Without a Product_ID column the map stays empty and every product name is ""; a repeated
  // Product_ID keeps its first row's name.
  for (std::size_t r = 0; pid && r < products.row_count(); ++r)
    product_names.emplace(field(products, r, pid), field(products, r, pname));
  const auto id_col = place(saved, "Analysis_ID"), name_col = place(saved, "Analysis_Name"),
             kind_col = place(saved, "Prod_Art"), product_col = place(saved, "Product_ID");
  // Written row by row: a table of 10,000 analyses is one page load.
  std::string out = "{\"versions\":" + json(versions).dump() +
                    ",\"columns\":[\"row\",\"id\",\"root\",\"variant\",\"name\","
                    "\"kind\",\"product_id\",\"product\",\"last_run\"],\"analyses\":[";
  for (std::size_t r = 0; r < saved.row_count(); ++r) {
    const std::string id = field(saved, r, id_col);
    const std::optional<double> v = analysis_id_of(id);
    const std::string product = field(saved, r, product_col);
    const auto name = product_names.find(product);
    if (r) out += ',';
    out += '[' + std::to_string(r) + ',';
    append_json_text(out, id);
    out += ',';
    // The root is the id's whole part and variant is whether it has a fraction: "12.1" gives 12
    // and true, "12" gives 12 and false; an unreadable id gives null and false.
    out += v ? json(std::trunc(*v)).dump() : "null";
    out += v && *v != std::trunc(*v) ? ",true," : ",false,";
    append_json_text(out, field(saved, r, name_col));
    out += ',';
    append_json_text(out, field(saved, r, kind_col));
    out += ',';
    append_json_text(out, product);
    out += ',';
    append_json_text(out, name == product_names.end() ? "" : name->second);
    out += ',';
    // A last run is looked up only for a readable id; others get null.
    out += v ? last_run_json(outputs, *v) : "null";
    out += ']';
  }
  out += "]}";
  return out;
}


}  // namespace duv

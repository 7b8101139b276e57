#include "workbench/api.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include <nlohmann/json.hpp>

#include "input/schema.hpp"
#include "results/output_units.hpp"
#include "formats/csv.hpp"
#include "formats/csv_edit.hpp"
#include "formats/text_cells.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "workbench/analysis_rows.hpp"
#include "workbench/editor_fields.hpp"
#include "workbench/live.hpp"

namespace duv {
namespace {

using nlohmann::json;

// A request the API cannot take: its status and message.
struct Refused {
  int status;
  std::string message;
};

// Text of the tables is not always UTF-8 (the reader mends it for the
// models; the editor shows the bytes of the file): U+FFFD where it is not.
ApiReply reply(int status, const json& j) {
  return {status, j.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// A JSON string of `text` appended to `out`, mended where it is not UTF-8:
// what the analyses list writes row by row, without a JSON value per cell.
void append_json_text(std::string& out, std::string_view text) {
  std::string mended;
  if (!clean_text(text)) text = mended = mended_text(text, true);
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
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
ApiReply error_reply(int status, std::string_view message, json extra = json::object()) {
  extra["error"] = message;
  return reply(status, extra);
}

json parse_body(std::string_view body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw Refused{400, "the request's body is not a JSON object"};
  return j;
}

std::string text_of(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) throw Refused{400, std::string("'") + key + "' must be text"};
  return it->get<std::string>();
}

double id_of(const json& j, const char* key) {
  const std::optional<double> id = analysis_id_of(text_of(j, key));
  if (!id) throw Refused{400, std::string("'") + key + "' is not an analysis id"};
  return *id;
}

TableVersions versions_of(const json& j) {
  const auto it = j.find("versions");
  if (it == j.end() || !it->is_object()) throw Refused{400, "'versions' must be an object"};
  TableVersions v;
  for (const auto& [name, digest] : it->items()) {
    if (!known_table(name) || !digest.is_string())
      throw Refused{400, "'versions' names a table that is not an input table: " + name};
    v[name] = digest.get<std::string>();
  }
  return v;
}

std::size_t row_of(const json& e) {
  const auto it = e.find("row");
  if (it == e.end() || !it->is_number_unsigned()) throw Refused{400, "an edit's 'row' must be a whole number"};
  return it->get<std::size_t>();
}

std::vector<TableEdit> edits_of(const json& j) {
  std::vector<TableEdit> out;
  const auto it = j.find("edits");
  if (it == j.end()) return out;
  if (!it->is_array()) throw Refused{400, "'edits' must be a list"};
  for (const json& e : *it) {
    if (!e.is_object()) throw Refused{400, "an edit must be an object"};
    TableEdit t;
    t.table = text_of(e, "table");
    const std::string op = e.value("op", std::string("set"));
    if (op == "set") {
      t.kind = TableEdit::Kind::Set;
      t.row = row_of(e);
      t.column = text_of(e, "column");
      t.value = text_of(e, "value");
    } else if (op == "append") {
      t.kind = TableEdit::Kind::Append;
      const auto v = e.find("values");
      if (v == e.end() || !v->is_object()) throw Refused{400, "an append's 'values' must be an object"};
      for (const auto& [column, value] : v->items()) {
        if (!value.is_string()) throw Refused{400, "an appended cell must be text"};
        t.values.emplace_back(column, value.get<std::string>());
      }
    } else if (op == "remove") {
      t.kind = TableEdit::Kind::Remove;
      t.row = row_of(e);
    } else {
      throw Refused{400, "an edit's 'op' is set, append or remove, not '" + op + "'"};
    }
    out.push_back(std::move(t));
  }
  return out;
}

json finding_json(const Finding& f) {
  return {{"table", f.table}, {"line", f.line}, {"column", f.column}, {"text", f.text}};
}

json findings_json(const std::vector<Finding>& fs) {
  json out = json::array();
  for (const Finding& f : fs) out.push_back(finding_json(f));
  return out;
}

// Numbers as the project writes them: the shortest text that reads back as
// the same double ("nan" and "inf" too, which JSON numbers cannot hold).
json numbers(const std::vector<double>& v) {
  json out = json::array();
  for (double x : v) out.push_back(number_text(x));
  return out;
}

json cover_json(const ResultTable& cover) {
  json columns = json::array();
  for (const std::string& c : cover.col_names)
    columns.push_back({{"name", c}, {"unit", output_unit(c).unit}});
  json rows = json::array();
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
  for (std::size_t k = 0; k < c.acute.names.size(); ++k)
    series.push_back({{"name", c.acute.names[k]}, {"y", numbers(c.acute.y[k])}});
  json windows = json::array();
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
  j["results"] = r.cover ? cover_json(*r.cover) : json(nullptr);
  j["curve"] = r.cover && !r.curves.acute.empty() ? curves_json(r.curves) : json(nullptr);
  return j;
}

// Runs `f`, turning what it throws into an answer: a refused request, a
// table that cannot be used or an edit that does not fit (duv::Error).
template <class F>
ApiReply guarded(F&& f) {
  try {
    return f();
  } catch (const Refused& r) {
    return error_reply(r.status, r.message);
  } catch (const json::exception&) {
    return error_reply(400, "the request's body does not have the fields this call takes");
  } catch (const TableChanged& e) {
    return error_reply(409, e.what(), {{"changed_on_disk", true}});
  } catch (const VersionGone& e) {
    return error_reply(409, e.what(), {{"reload", true}});
  } catch (const Error& e) {
    return error_reply(422, e.what());
  } catch (const std::bad_alloc&) {
    return error_reply(500, "out of memory");
  }
}

}  // namespace

std::optional<double> analysis_id_of(std::string_view text) {
  double v = 0;
  if (text.empty() || text.size() > 32 || !parse_number(text, v) || !std::isfinite(v) ||
      std::fabs(v) > static_cast<double>(kMaxAnalysisId))
    return std::nullopt;
  return v;
}

WorkbenchApi::WorkbenchApi(std::filesystem::path inputs, std::filesystem::path outputs)
    : store_(std::move(inputs)), outputs_(std::move(outputs)) {}

ApiReply WorkbenchApi::analyses() {
  return guarded([&] {
    const TableVersions versions = store_.load_current();
    const TableSnapshot snap = store_.snapshot(versions, {});
    const EditableCsv& saved = *snap.tables.at(std::string(kSavedAnalysesTable));
    const EditableCsv& products = *snap.tables.at(std::string(kProductsTable));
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
    for (std::size_t r = 0; pid && r < products.row_count(); ++r)
      product_names.emplace(field(products, r, pid), field(products, r, pname));
    const auto id_col = place(saved, "Analysis_ID"), name_col = place(saved, "Analysis_Name"),
               kind_col = place(saved, "Prod_Art"), product_col = place(saved, "Product_ID");
    // Written row by row: a table of 10,000 analyses is one page load.
    std::string out = "{\"versions\":" + json(versions).dump() +
                      ",\"columns\":[\"row\",\"id\",\"root\",\"variant\",\"name\","
                      "\"kind\",\"product_id\",\"product\"],\"analyses\":[";
    for (std::size_t r = 0; r < saved.row_count(); ++r) {
      const std::string id = field(saved, r, id_col);
      const std::optional<double> v = analysis_id_of(id);
      const std::string product = field(saved, r, product_col);
      const auto name = product_names.find(product);
      if (r) out += ',';
      out += '[' + std::to_string(r) + ',';
      append_json_text(out, id);
      out += ',';
      out += v ? json(std::trunc(*v)).dump() : "null";
      out += v && *v != std::trunc(*v) ? ",true," : ",false,";
      append_json_text(out, field(saved, r, name_col));
      out += ',';
      append_json_text(out, field(saved, r, kind_col));
      out += ',';
      append_json_text(out, product);
      out += ',';
      append_json_text(out, name == product_names.end() ? "" : name->second);
      out += ']';
    }
    out += "]}";
    return ApiReply{200, std::move(out)};
  });
}

ApiReply WorkbenchApi::analysis(std::string_view id_text) {
  return guarded([&] {
    const std::optional<double> id = analysis_id_of(id_text);
    if (!id) throw Refused{404, "'" + std::string(id_text) + "' is not an analysis id"};
    const TableVersions versions = store_.load_current();
    const TableSnapshot snap = store_.snapshot(versions, {});
    const ParsedTables parsed = store_.parse(snap);
    json fields = editor_fields(snap, parsed, *id);
    if (fields.is_null()) throw Refused{404, "tbl_Saved_Analyses has no analysis " + std::string(id_text)};
    fields["versions"] = versions;
    return reply(200, fields);
  });
}

ApiReply WorkbenchApi::evaluate(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    const double id = id_of(j, "id");
    ParsedTables parsed = store_.parse(store_.snapshot(versions_of(j), edits_of(j)));
    const LiveResults live = live_results(parsed, id, evaluations_);
    if (!live.found) throw Refused{404, "tbl_Saved_Analyses has no analysis " + text_of(j, "id")};
    return reply(200, live_json(live));
  });
}

ApiReply WorkbenchApi::save(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    const TableSnapshot snap = store_.snapshot(versions_of(j), edits_of(j));
    if (j.contains("id") && !j.value("confirm", false)) {
      // A table with a problem is written only when the person confirms.
      ParsedTables parsed = store_.parse(snap);
      const LiveResults live = live_results(parsed, id_of(j, "id"), evaluations_);
      if (!live.problems.empty())
        return error_reply(409, "the analysis has problems; save anyway only if you mean to "
                                "(the problems stay listed)",
                           {{"problems", findings_json(live.problems)}, {"confirm", true}});
    }
    const TableVersions after = store_.save(snap);
    return reply(200, {{"versions", after}, {"saved", snap.edited}});
  });
}

ApiReply WorkbenchApi::create(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    const std::string as = j.value("as", std::string("root"));
    if (as != "root" && as != "variant") throw Refused{400, "'as' is root or variant"};
    const TableSnapshot base = store_.snapshot(versions_of(j), {});
    NewAnalysis made = copy_analysis(base, id_of(j, "from"), as == "variant");
    const TableVersions after = store_.save(store_.snapshot(versions_of(j), made.edits));
    return reply(200, {{"id", made.id}, {"versions", after}});
  });
}

ApiReply WorkbenchApi::remove(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    if (j.value("confirm", false) != true)
      throw Refused{400, "deleting an analysis needs \"confirm\": true"};
    const TableSnapshot base = store_.snapshot(versions_of(j), {});
    const std::vector<TableEdit> edits = delete_analysis(base, id_of(j, "id"));
    const TableVersions after = store_.save(store_.snapshot(versions_of(j), edits));
    return reply(200, {{"versions", after}});
  });
}

ApiReply WorkbenchApi::with_current_tables(const CurrentTables& f) {
  return guarded([&] {
    const TableVersions versions = store_.load_current();
    return ApiReply{200, f(versions, store_.snapshot(versions, {}))};
  });
}

ApiReply WorkbenchApi::with_edited_tables(std::string_view body, const EditedTables& f) {
  return guarded([&] {
    const json j = parse_body(body);
    const TableSnapshot snap = store_.snapshot(versions_of(j), edits_of(j));
    ParsedTables parsed = store_.parse(snap);
    return ApiReply{200, f(snap, parsed)};
  });
}

}  // namespace duv

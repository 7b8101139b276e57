/*
 * Builds the compare page's answer for two or more analyses by calling the same WorkbenchApi
 * methods a page calls. analysis gives each one's editor description, and evaluate gives its live
 * results, using the first analysis's table versions and no edits. Inputs are merged into one row
 * per field, or per receptor column and age group, with each analysis's value at its own position.
 * The doses are merged by cover column and age group, each with its ratio to the first analysis's
 * value. Any call that does not answer 200 is returned unchanged, ending the comparison.
 */
#include "workbench/compare.hpp"

#include <cmath>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "core/number_text.hpp"

namespace duv {
namespace {

using nlohmann::json;

// Answers are dumped with invalid UTF-8 replaced (U+FFFD), not thrown on: a
// cell or a program's message in another encoding must not lose the answer.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

ApiReply refuse(int status, const std::string& message) {
  return {status, dumped(json{{"error", message}})};
}

// "1,1.1,2" split at commas; each must be an analysis id.
std::vector<std::string> ids_of(std::string_view text, std::string& why) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // Every comma starts a new id, including a trailing one: "1,2," ends in an empty id and is
  // refused, and empty text gives one empty id, refused too. An empty result means failure, with
  // `why` set.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string id(text.substr(from, comma - from));
    if (!analysis_id_of(id)) {
      why = "'" + id + "' is not an analysis id (compare takes ids=1,1.1,2)";
      return {};
    }
    out.push_back(id);
    from = comma + 1;
  }
  return out;
}

double number_of_text(const json& j) {
  // A non-string gives NaN; strtod reads the number text, "nan" and "inf" included.
  if (!j.is_string()) return std::nan("");
  const std::string& s = j.get_ref<const std::string&>();
  return std::strtod(s.c_str(), nullptr);
}

// One input of each analysis: the editor's field of each (null where an
// analysis has none), whether the values differ and which models read it.
struct InputRow {
  std::string column, receptor, group, label, unit;
  json values = json::array();
  json read = json::array();
};

void add_inputs(const json& description, std::size_t k, std::size_t n,
                std::vector<InputRow>& rows, std::map<std::string, std::size_t>& at) {
  // place finds or makes the row for a key; a new row gets n nulls and n false, so slot k can be
  // written for any analysis in any order.
  auto place = [&](const std::string& key) -> InputRow& {
    const auto it = at.find(key);
    if (it != at.end()) return rows[it->second];
    at.emplace(key, rows.size());
    rows.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
      rows.back().values.push_back(nullptr);
      rows.back().read.push_back(false);
    }
    return rows.back();
  };
  for (const json& g : description.at("groups")) {
    for (const json& f : g.at("fields")) {
      InputRow& r = place(f.at("column").get<std::string>());
      r.column = f.at("column");
      r.group = g.at("name");
      r.label = f.value("label", "");
      r.unit = f.value("unit", "");
      // A field marked not present compares as null; "read" is taken as true when absent.
      r.values[k] = f.value("present", true) ? f.at("value") : json(nullptr);
      r.read[k] = f.value("read", true);
    }
  }
  const json& rec = description.at("receptors");
  for (const json& row : rec.at("rows")) {
    const std::string age = row.at("age_group");
    for (const json& c : rec.at("columns")) {
      const std::string column = c.at("column");
      // A receptor row's key joins the column and the age group with the 0x1f byte, so one column
      // in seven age groups makes seven rows, apart from the plain fields keyed by column alone.
      InputRow& r = place(column + "\x1f" + age);
      r.column = column;
      r.receptor = age;
      r.group = "Receptors";
      r.label = c.value("label", "");
      r.unit = c.value("unit", "");
      const auto v = row.at("values").find(column);
      r.values[k] = v == row.at("values").end() ? json(nullptr) : *v;
      r.read[k] = true;
    }
  }
}

}  // namespace

ApiReply compare_analyses(WorkbenchApi& api, std::string_view ids_text) {
  std::string why;
  const std::vector<std::string> ids = ids_of(ids_text, why);
  if (ids.empty()) return refuse(400, why);
  if (ids.size() < 2) return refuse(400, "compare takes two analyses or more (ids=1,1.1)");
  if (ids.size() > kMaxCompared)
    return refuse(400, "compare takes at most " + std::to_string(kMaxCompared) + " analyses");

  json versions;
  json analyses = json::array();
  std::vector<InputRow> inputs;
  std::map<std::string, std::size_t> input_at;
  std::vector<json> covers;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const ApiReply described = api.analysis(ids[k]);
    // A failure to describe an analysis (404 for an unknown id, for one) is the whole answer.
    if (described.status != 200) return described;
    const json d = json::parse(described.body);
    // Every analysis from the same versions of the tables, those of the first.
    if (k == 0) versions = d.at("versions");
    add_inputs(d, k, ids.size(), inputs, input_at);
    // Each evaluation sends the first analysis's versions with no edits.
    const ApiReply evaluated = api.evaluate(
        dumped(json{{"id", ids[k]}, {"versions", versions}, {"edits", json::array()}}));
    if (evaluated.status != 200) return evaluated;
    const json e = json::parse(evaluated.body);
    analyses.push_back({{"id", d.at("id")},
                        {"name", d.value("name", "")},
                        {"kind", d.value("kind", "")},
                        {"problems", e.at("problems")},
                        {"warnings", e.at("warnings")},
                        {"failure", e.at("failure")},
                        {"curve", e.at("curve")}});
    covers.push_back(e.at("results"));
  }

  json input_list = json::array();
  for (const InputRow& r : inputs) {
    bool differs = false;
    // differs is true when any analysis's value is not equal, as JSON, to the first one's; null
    // against a value counts as different.
    for (std::size_t k = 1; k < r.values.size(); ++k) differs |= r.values[k] != r.values[0];
    bool read_by_any = false;
    for (const json& b : r.read) read_by_any |= b.get<bool>();
    input_list.push_back({{"column", r.column}, {"receptor", r.receptor}, {"group", r.group},
                          {"label", r.label}, {"unit", r.unit}, {"values", r.values},
                          {"read", r.read}, {"read_by_any", read_by_any},
                          {"differs", differs}});
  }

  // The doses: the cover columns of every analysis, in the order first met,
  // each analysis' value and its ratio to the first analysis' (null where
  // an analysis has no results: it has problems).
  json columns = json::array();
  std::vector<std::string> column_names;
  std::vector<std::string> ages;
  // Columns and age groups are gathered in the order first met over all covers; an analysis
  // without results adds none.
  for (const json& c : covers) {
    if (c.is_null()) continue;
    for (const json& col : c.at("columns")) {
      const std::string name = col.at("name");
      if (std::find(column_names.begin(), column_names.end(), name) != column_names.end()) continue;
      column_names.push_back(name);
      columns.push_back(col);
    }
    for (const json& row : c.at("rows")) {
      const std::string age = row.at("age_group");
      if (std::find(ages.begin(), ages.end(), age) == ages.end()) ages.push_back(age);
    }
  }
  // null when the analysis has no results, no row for the age group, or no value in that column.
  auto value_at = [&](std::size_t k, const std::string& age, const std::string& column) -> json {
    if (covers[k].is_null()) return nullptr;
    for (const json& row : covers[k].at("rows")) {
      if (row.at("age_group") != age) continue;
      const auto v = row.at("values").find(column);
      return v == row.at("values").end() ? json(nullptr) : *v;
    }
    return nullptr;
  };
  json rows = json::array();
  for (const std::string& age : ages) {
    json cells = json::object();
    for (const std::string& column : column_names) {
      json list = json::array();
      const json first = value_at(0, age, column);
      for (std::size_t k = 0; k < ids.size(); ++k) {
        const json v = value_at(k, age, column);
        json ratio = nullptr;
        // The ratio divides each value by the first analysis's: "2" over "4" gives "0.5", and the
        // first analysis's own ratio is 1 unless its value is 0; a first value of 0 gives inf or
        // nan as text.
        if (!v.is_null() && !first.is_null())
          ratio = number_text(number_of_text(v) / number_of_text(first));
        list.push_back({{"value", v}, {"ratio", ratio}});
      }
      cells[column] = list;
    }
    rows.push_back({{"age_group", age}, {"cells", cells}});
  }
  return {200, dumped(json{{"versions", versions},
                    {"analyses", analyses},
                    {"inputs", input_list},
                    {"doses", {{"columns", columns}, {"rows", rows}}}})};
}

}  // namespace duv

/*
 * Builds the JSON that the analysis editor receives for one analysis. editor_fields takes the
 * analysis' first row of tbl_Saved_Analyses and tries to resolve the analysis; if that fails,
 * every column counts as read and no code words are given. Each schema column of that table is
 * documented by column_json, given its current cell, and placed in a group by field_group.
 * Alongside come the root's receptor rows for the age groups, its two activity days with a
 * location legend, and the analysis' own distribution and correlation rows. Receptor and activity
 * rows match the root id (the integer part of a_id), while the other two match the full id.
 */
#include "workbench/editor_fields.hpp"

#include <cmath>
#include <optional>

#include "input/analysis.hpp"
#include "input/domains.hpp"
#include "input/schema.hpp"
#include "input/uncertainty.hpp"
#include "formats/csv.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "workbench/live.hpp"

namespace duv {
namespace {

using nlohmann::json;

// A group of the editor and the saved-analysis columns placed in it by name, in display order.
struct Group {
  std::string_view name;
  std::initializer_list<std::string_view> columns;
};

// The groups in the order the editor shows them. A column not named here
// goes by the models that read it (field_group).
const Group kGroups[] = {
    {"Analysis", {"Analysis_ID", "Analysis_Name", "Prod_Art", "Product_ID"}},
    {"Substance", {"WF", "MW", "VP", "CSATA", "C0_art", "K_TSP", "K_Dust", "K_Solid", "Bkgd_Air",
                   "Bkgd_Dust"}},
    {"Product and use", {"M_Acute", "M_Chronic", "Duration_Acute", "Duration_Chronic",
                         "Start_Time", "FQac", "FQcr", "FQ_art", "Aerosol_Fraction", "opt_EM_R",
                         "Em_R", "opt_E1_EF_Method", "E0", "Dermal_Den", "chk_Use_Adult",
                         "chk_Use_Youth", "chk_Use_Child"}},
    {"Room and building", {"Environment_ID", "opt_DUV04", "Vnf", "Vol_Zone1", "Vol_Building",
                           "AER_nf_ff", "AER_Zone1", "AER_Zone2", "Q_z12"}},
    {"Inhalation", {"opt_User_Conc", "IF_tsp", "IF_dust", "IF_Abr"}},
    {"Skin", {"opt_DUV13", "Kp_g", "Dermal_AR", "Dermal_Dil", "Dermal_Perm", "Frabsac",
              "FRabscr", "AF"}},
    {"Ingestion", {"RM", "CA_oral", "F_ingest", "C_soilac", "C_soilcr", "Diff_Dist", "Soil_hl",
                   "Area_yard", "Depth_soil", "rho_soil", "por_soil"}},
    {"Article, particles and dust", {}},
    {"Switches", {"chk_SAH", "chk_Part_Time", "chk_Full_Time", "chk_Inhal", "chk_Ingest",
                  "chk_Dermal"}},
};

// Reader masks for field_group. Because they are tested in order, a column that is read by both a
// skin model and an inhalation model lands in Skin.
constexpr std::uint32_t kSkin = kP_DER1 | kP_DER2a | kP_DER2b | kP_DER3 | kA_DER1 | kA_DER2 | kA_DER3;
constexpr std::uint32_t kIngestion = kP_ING1 | kP_ING2 | kA_ING1 | kA_ING2 | kA_ING3;
constexpr std::uint32_t kInhalation = kP_INH | kA_INH1;

// The return after the switch covers a value outside the four enumerators.
std::string_view kind_word(ValueKind k) {
  switch (k) {
    case ValueKind::Number: return "number";
    case ValueKind::Code: return "code";
    case ValueKind::Flag: return "flag";
    case ValueKind::Text: return "text";
  }
  return "text";
}

// A bound for JSON: null where it is infinite.
json bound(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A schema column's documentation for the page. Rule and bounds come only with a domain, and the
// typical range is looked up by table and column. The empty-cell policy is given in words: a
// Default column whose default_value is "0" reads "default 0".
json column_json(const InputColumn& c) {
  json j{{"column", c.column}, {"kind", kind_word(c.kind)}, {"unit", c.unit},
         {"label", c.label},   {"note", c.note},            {"allowed", c.allowed}};
  if (c.domain) {
    j["rule"] = domain_rule(*c.domain);
    j["low"] = bound(domain_low(*c.domain));
    j["high"] = bound(domain_high(*c.domain));
  }
  if (const TypicalRange* t = typical_range(c.table, c.column))
    j["typical"] = {{"low", t->low}, {"high", t->high}, {"why", t->why}};
  switch (c.empty) {
    case EmptyCell::Refused: j["empty"] = "refused"; break;
    case EmptyCell::NotANumber: j["empty"] = "not a number"; break;
    case EmptyCell::Default: j["empty"] = "default " + std::string(c.default_value); break;
    case EmptyCell::Allowed: j["empty"] = "allowed"; break;
  }
  return j;
}

// A cell as a number, read as the tables' reader reads one.
std::optional<double> number_of(const std::string& text) {
  // Text that does not parse gives nullopt, so callers skip rows whose id is blank or not a
  // number.
  double v = 0;
  if (!parse_number(text, v)) return std::nullopt;
  return v;
}

json words(const std::optional<Analysis>& an) {
  // An analysis that did not resolve has no code words, and the result is then an empty object.
  json w = json::object();
  if (an)
    for (const auto& [code, text] : code_words(*an)) w[code] = text;
  return w;
}

// The receptors table is looked up with at(), so it must be in the snapshot or std::out_of_range
// is thrown. The key columns are left out of the editable columns.
json receptors_json(const TableSnapshot& tables, double root) {
  const EditableCsv& rec = *tables.tables.at(std::string(kReceptorsTable));
  json columns = json::array();
  for (const InputColumn& c : input_columns())
    if (c.table == kReceptorsTable && c.column != "Analysis_ID" && c.column != "Receptor_ID")
      columns.push_back(column_json(c));
  json rows = json::array();
  for (std::size_t r = 0; r < rec.row_count(); ++r) {
    const auto id = number_of(rec.cell(r, "Analysis_ID"));
    // Receptor rows belong to the root, so analysis 1.1 shows the rows of analysis 1.
    if (!id || *id != root) continue;
    const auto receptor = number_of(rec.cell(r, "Receptor_ID"));
    std::string group;
    // The receptor id is compared with each age group's id, and a row with no match keeps an empty
    // group.
    for (std::size_t g = 0; g < kAgeGroupCount; ++g)
      if (receptor && *receptor == static_cast<double>(kReceptorIds[g])) group = kAgeGroups[g];
    if (group.empty()) continue;  // not an age group the models read
    json values = json::object();
    for (const std::string& name : rec.header()) values[name] = rec.cell(r, name);
    // "row" is the row's index in the file, which lets an edit address the cell directly.
    rows.push_back({{"row", r}, {"receptor_id", rec.cell(r, "Receptor_ID")},
                    {"age_group", group}, {"values", values}});
  }
  return {{"table", kReceptorsTable}, {"columns", columns}, {"rows", rows}};
}

// The analysis' rows of a table keyed by Analysis_ID (its distributions,
// its correlations), every column as the file has it, with the schema's
// description where it has one; absent tables say so (there is no file to
// add rows to).
json own_rows(const TableSnapshot& tables, std::string_view name, double a_id) {
  // A table that is absent still sends its schema columns, so the page can show headings with
  // "present" set to false.
  const auto it = tables.tables.find(std::string(name));
  json columns = json::array();
  if (it == tables.tables.end()) {
    for (const InputColumn& c : input_columns())
      if (c.table == name) columns.push_back(column_json(c));
    return {{"table", name}, {"present", false}, {"columns", columns}, {"rows", json::array()}};
  }
  const EditableCsv& t = *it->second;
  for (const std::string& c : t.header()) {
    const InputColumn* schema = input_column(name, c);
    // A file column that the schema does not know is shown as plain text labelled with its own
    // name.
    json col = schema ? column_json(*schema) : json{{"column", c}, {"kind", "text"}, {"label", c}};
    columns.push_back(std::move(col));
  }
  json rows = json::array();
  // Without an Analysis_ID column, no row can be attributed to the analysis, so rows stays empty.
  const bool keyed = std::find(t.header().begin(), t.header().end(), "Analysis_ID") != t.header().end();
  for (std::size_t r = 0; keyed && r < t.row_count(); ++r) {
    const auto id = number_of(t.cell(r, "Analysis_ID"));
    if (!id || *id != a_id) continue;
    json values = json::object();
    for (const std::string& c : t.header()) values[c] = t.cell(r, c);
    rows.push_back({{"row", r}, {"values", values}});
  }
  return {{"table", name}, {"present", true}, {"columns", columns}, {"rows", rows}};
}

// The location codes a cell of an activity table may hold, for the grid's
// legend: a short word (the palette's), an abbreviation (a cell's) and what
// the models make of the code as a person's place (docs/models.md, the
// places).
json location_words() {
  // There are twelve entries: code 1 is home (H), codes 2 to 8 are rooms (R2 to R8), and codes 9
  // to 12 are away (A9 to A12).
  json out = json::array();
  out.push_back({{"code", "1"}, {"short", "home"}, {"cell", "H"},
                 {"word", "in the residence (code 1)"}});
  for (int c = 2; c <= 8; ++c) {
    const std::string n = std::to_string(c);
    out.push_back({{"code", n}, {"short", "room " + n}, {"cell", "R" + n},
                   {"word", "in room " + n + " of the residence (code " + n + ")"}});
  }
  for (int c = 9; c <= 12; ++c) {
    const std::string n = std::to_string(c);
    out.push_back({{"code", n}, {"short", "away " + n}, {"cell", "A" + n},
                   {"word", "away from the residence (code " + n + ")"}});
  }
  return out;
}

// The root's rows of one activity table, in file order: the hours of its
// day as the models read them (input/analysis.hpp, check_hours).
json activity_day(const TableSnapshot& tables, std::string_view name, double root) {
  // Unlike own_rows, an absent activity table sends no columns at all.
  const auto it = tables.tables.find(std::string(name));
  if (it == tables.tables.end())
    return {{"table", name}, {"present", false}, {"columns", json::array()}, {"rows", json::array()}};
  const EditableCsv& t = *it->second;
  const auto has = [&](std::string_view c) {
    return std::find(t.header().begin(), t.header().end(), c) != t.header().end();
  };
  json columns = json::array();
  // Only the pattern columns present in the file are sent, in this fixed order, whatever the
  // file's own order.
  for (std::string_view c : {"SAH", "Part_Time", "Full_Time", "InUse"})
    if (has(c)) columns.push_back(c);
  json rows = json::array();
  for (std::size_t r = 0; has("Analysis_ID") && r < t.row_count(); ++r) {
    const auto id = number_of(t.cell(r, "Analysis_ID"));
    if (!id || *id != root) continue;
    json values = json::object();
    for (const json& c : columns) values[c.get<std::string>()] = t.cell(r, c.get<std::string>());
    // Without an Hour column, the hour is the running count of the root's rows so far, starting at
    // 1.
    const std::string hour = has("Hour") ? t.cell(r, "Hour") : std::to_string(rows.size() + 1);
    rows.push_back({{"row", r}, {"hour", hour}, {"values", values}});
  }
  return {{"table", name}, {"present", true}, {"columns", columns}, {"rows", rows}};
}

// The activity patterns of the analysis' root: the day without use and the
// day of use, which pattern its switches choose (null when none is), and
// whether its models read the activity tables at all.
json activity_json(const TableSnapshot& tables, const std::optional<Analysis>& an, double root) {
  // When the pattern cannot be determined and activity_pattern throws, the pattern stays null.
  // read stays true when the analysis did not resolve or the schema lacks SAH.
  json pattern = nullptr;
  bool read = true;
  if (an) {
    try {
      pattern = activity_pattern(RowRef(an->saved, 0));
    } catch (const Error&) {
    }
    if (const InputColumn* c = input_column(kActivityTable, "SAH"))
      read = column_read(*c, read_context(*an));
  }
  return {{"root", root},
          {"pattern", pattern},
          {"read", read},
          {"patterns", {"SAH", "Part_Time", "Full_Time"}},
          {"locations", location_words()},
          {"days", {activity_day(tables, kActivityTable, root),
                    activity_day(tables, kActivityInUseTable, root)}}};
}

}  // namespace

// Columns listed in kGroups win first. The rest are placed by the first mask that their readers
// hit, and "Product and use" is the default. A column absent from kGroups that only kP_INH reads
// goes to Inhalation. The article group lists no columns, so it fills from kArticleAir readers
// alone.
std::string_view field_group(std::string_view column, std::uint32_t readers) {
  for (const Group& g : kGroups)
    for (std::string_view c : g.columns)
      if (c == column) return g.name;
  if (readers & kSkin) return "Skin";
  if (readers & kIngestion) return "Ingestion";
  if (readers & kArticleAir) return "Article, particles and dust";
  if (readers & kInhalation) return "Inhalation";
  return "Product and use";
}

// With a_id = 1.1, the root is 1 and the row is the first one whose id is 1.1.
json editor_fields(const TableSnapshot& tables, const ParsedTables& parsed, double a_id) {
  const std::vector<std::size_t> rows = analysis_rows(parsed.inputs, a_id);
  if (rows.empty()) return nullptr;
  const std::size_t row = rows.front();
  // This uses at(), so tbl_Saved_Analyses must be in the snapshot.
  const EditableCsv& saved = *tables.tables.at(std::string(kSavedAnalysesTable));
  const double root = std::trunc(a_id);
  std::vector<std::string> problems;
  std::optional<Analysis> an;
  // Resolution problems and errors are both ignored here. an simply stays empty, and the page
  // shows the raw cells.
  try {
    an = resolve_analysis(parsed.inputs, static_cast<std::int64_t>(root), a_id, problems);
  } catch (const Error&) {
  }
  json groups = json::array();
  for (const Group& g : kGroups) groups.push_back({{"name", g.name}, {"fields", json::array()}});
  for (const InputColumn& c : input_columns()) {
    if (c.table != kSavedAnalysesTable) continue;
    const bool present = std::find(saved.header().begin(), saved.header().end(), c.column) !=
                         saved.header().end();
    json f = column_json(c);
    f["present"] = present;
    // A schema column that the file lacks is sent with "present" false and an empty value, so the
    // page can offer to add it.
    f["value"] = present ? saved.cell(row, c.column) : "";
    f["read"] = an ? column_read(c, read_context(*an)) : true;
    const std::string_view group = field_group(c.column, c.readers);
    // field_group only returns names that are in kGroups, and those names are distinct, so each
    // field is moved into exactly one group.
    for (json& g : groups)
      if (g["name"] == group) g["fields"].push_back(std::move(f));
  }
  // An absent column reads as empty, so a file without Analysis_Name still yields "name": "".
  auto cell = [&](std::string_view column) {
    return std::find(saved.header().begin(), saved.header().end(), column) != saved.header().end()
               ? saved.cell(row, column)
               : std::string();
  };
  return {{"id", cell("Analysis_ID")},
          {"console_id", console_id(parsed.inputs, a_id)},
          {"root", root},
          {"row", row},
          {"table", kSavedAnalysesTable},
          {"name", cell("Analysis_Name")},
          {"kind", cell("Prod_Art")},
          {"groups", groups},
          {"words", words(an)},
          {"receptors", receptors_json(tables, root)},
          {"activity", activity_json(tables, an, root)},
          {"distributions", own_rows(tables, kDistributionsTable, a_id)},
          {"correlations", own_rows(tables, kCorrelationsTable, a_id)}};
}

}  // namespace duv

/*
 * Implements WorkbenchApi's calls. Most read a JSON body and build a TableSnapshot from the store
 * at the body's table versions, with its edits applied. They then parse, evaluate or save that
 * snapshot. Every call runs inside guarded, which turns what the helpers throw into a status and
 * an error answer. Request checks throw Refused with their own status, and failures of tables or
 * edits arrive as duv::Error, TableChanged or VersionGone. create and remove first work out their
 * edits on an unedited snapshot, then save a second snapshot of the same versions with those
 * edits.
 */
#include "workbench/api.hpp"

#include <cmath>
#include <map>
#include <new>

#include <nlohmann/json.hpp>

#include "formats/csv.hpp"
#include "core/error.hpp"
#include "workbench/analysis_rows.hpp"
#include "workbench/answers.hpp"
#include "workbench/density.hpp"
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

ApiReply error_reply(int status, std::string_view message, json extra = json::object()) {
  // Keys already in `extra` stay beside "error", so a 409 can carry its hint fields.
  extra["error"] = message;
  return reply(status, extra);
}

json parse_body(std::string_view body) {
  // Parsing with exceptions off gives a discarded value on malformed text; valid JSON that is not
  // an object, such as an array, is refused the same way.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw Refused{400, "the request's body is not a JSON object"};
  return j;
}

std::string text_of(const json& j, const char* key) {
  const auto it = j.find(key);
  // A missing key and a value that is not a string both give 400.
  if (it == j.end() || !it->is_string()) throw Refused{400, std::string("'") + key + "' must be text"};
  return it->get<std::string>();
}

double id_of(const json& j, const char* key) {
  const std::optional<double> id = analysis_id_of(text_of(j, key));
  if (!id) throw Refused{400, std::string("'") + key + "' is not an analysis id"};
  return *id;
}

// Each key must be an input table's name and each digest a string; an empty object gives empty
// versions and is accepted.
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
  // Only non-negative whole JSON numbers pass: -1 or 2.5 is refused with 400.
  if (it == e.end() || !it->is_number_unsigned()) throw Refused{400, "an edit's 'row' must be a whole number"};
  return it->get<std::size_t>();
}

std::vector<TableEdit> edits_of(const json& j) {
  std::vector<TableEdit> out;
  const auto it = j.find("edits");
  // A body without "edits" means no edits; any other non-list value is refused.
  if (it == j.end()) return out;
  if (!it->is_array()) throw Refused{400, "'edits' must be a list"};
  for (const json& e : *it) {
    if (!e.is_object()) throw Refused{400, "an edit must be an object"};
    TableEdit t;
    t.table = text_of(e, "table");
    // An edit without "op" is a set.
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
      // Appended cells are taken in the order the json object lists its keys.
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

// Runs `f`, turning what it throws into an answer: a refused request, a
// table that cannot be used or an edit that does not fit (duv::Error).
template <class F>
ApiReply guarded(F&& f) {
  // A catch takes the first handler that fits, so the two 409 cases are listed before duv::Error.
  // json::exception covers a field of the wrong type, as when "confirm" is not a boolean. Other
  // exceptions are not caught here.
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

// Empty text, text over 32 characters, text that is not a number, NaN or infinity, and a magnitude
// above kMaxAnalysisId all give nullopt; "12.1" gives 12.1, and a negative number within the bound
// passes.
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
    // load_current gives the versions of the tables as they are now; the snapshot carries no
    // edits.
    const TableVersions versions = store_.load_current();
    return ApiReply{200, analyses_json(store_.snapshot(versions, {}), versions, outputs_)};
  });
}

ApiReply WorkbenchApi::analysis(std::string_view id_text) {
  return guarded([&] {
    const std::optional<double> id = analysis_id_of(id_text);
    // The id comes from the URL path, so an unreadable one is 404 rather than 400.
    if (!id) throw Refused{404, "'" + std::string(id_text) + "' is not an analysis id"};
    const TableVersions versions = store_.load_current();
    const TableSnapshot snap = store_.snapshot(versions, {});
    const ParsedTables parsed = store_.parse(snap);
    json fields = editor_fields(snap, parsed, *id);
    if (fields.is_null()) throw Refused{404, "tbl_Saved_Analyses has no analysis " + std::string(id_text)};
    // The versions go back with the fields, so the page can send them with its edits.
    fields["versions"] = versions;
    return reply(200, fields);
  });
}

ApiReply WorkbenchApi::evaluate(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    const double id = id_of(j, "id");
    // The evaluation cache is kept across calls; the body's versions and edits choose what it
    // evaluates.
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
    // The problems check runs only when the body names an id and "confirm" is not true; a body
    // without an id is saved unchecked.
    if (j.contains("id") && !j.value("confirm", false)) {
      // A table with a problem is written only when the person confirms.
      ParsedTables parsed = store_.parse(snap);
      const LiveResults live = live_results(parsed, id_of(j, "id"), evaluations_);
      // A 409 with the problems and "confirm": true, so the page can send the same body again with
      // confirm set.
      if (!live.problems.empty())
        return error_reply(409, "the analysis has problems; save anyway only if you mean to "
                                "(the problems stay listed)",
                           {{"problems", findings_json(live.problems)}, {"confirm", true}});
    }
    const TableVersions after = store_.save(snap);
    // "saved" answers with the snapshot's edited value.
    return reply(200, {{"versions", after}, {"saved", snap.edited}});
  });
}

ApiReply WorkbenchApi::create(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    const std::string as = j.value("as", std::string("root"));
    if (as != "root" && as != "variant" && as != "empty")
      throw Refused{400, "'as' is root, variant or empty"};
    // The edits are worked out on an unedited snapshot; the second snapshot below, at the same
    // versions, is the one saved.
    const TableSnapshot base = store_.snapshot(versions_of(j), {});
    NewAnalysis made = as == "empty" ? empty_analysis(base, id_of(j, "from"))
                                     : copy_analysis(base, id_of(j, "from"), as == "variant");
    const TableVersions after = store_.save(store_.snapshot(versions_of(j), made.edits));
    return reply(200, {{"id", made.id}, {"versions", after}});
  });
}

ApiReply WorkbenchApi::remove(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    // "confirm" must be the boolean true; a missing one is refused here, and a non-boolean one
    // throws json::exception and is refused with 400.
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
    // The callback's string is the answer's body as it is; only what it throws goes through
    // guarded.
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

ApiReply WorkbenchApi::density(std::string_view body) {
  return guarded([&] {
    const json j = parse_body(body);
    const auto it = j.find("values");
    if (it == j.end() || !it->is_object()) throw Refused{400, "'values' must be an object"};
    std::map<std::string, std::string> cells;
    for (const auto& [column, value] : it->items()) {
      // Cells are kept by column name; a non-string cell refuses the whole request.
      if (!value.is_string()) throw Refused{400, "a cell must be text"};
      cells[column] = value.get<std::string>();
    }
    // A row the sampler would refuse is an answer, not a refused request:
    // the page shows why beside the row while the person types.
    try {
      return reply(200, density_json(cells));
    } catch (const Error& e) {
      return reply(200, {{"problem", e.what()}});
    }
  });
}

}  // namespace duv

// What the editor of one analysis shows: every column of its row of
// tbl_Saved_Analyses, grouped as a person thinks of them, each with its
// meaning, unit, allowed values, typical range and whether the analysis'
// models read it (the others are folded away); the seven age groups'
// receptor values; codes in words. Built from the input schema, so a
// column the engine learns to read shows up here with its documentation.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "workbench/table_store.hpp"

namespace duv {

// The group of the editor a column of tbl_Saved_Analyses belongs to
// ("Substance", "Room and building", ...).
std::string_view field_group(std::string_view column, std::uint32_t readers);

// The editor's description of analysis `a_id` as a JSON object (the
// README's "GET /api/analysis/<id>"): null when the tables hold no row
// with that id. `tables`: the snapshot it is shown from; `parsed` the same
// tables read.
nlohmann::json editor_fields(const TableSnapshot& tables, const ParsedTables& parsed, double a_id);

}  // namespace duv

// Which sheets of the workbooks the results database keeps, in which of
// its tables, and the unit of each column: one table of sheets for the
// database's writer, its merger and its documentation.
//
// A database table holds, per row of its sheets: the analysis' (or the
// assessment's) id, for tables that two sheets share the sheet's part
// ("acute", "chronic"), the row's label (the sheet's A1 header names its
// column; the table gives a name where A1 is empty), then the sheet's
// columns under their headers.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace duv {

// Whose sheets a table holds.
enum class TableOwner { Analysis, Assessment };

struct DatabaseTable {
  std::string_view sheet;  // the workbook's sheet
  std::string_view table;  // the database table
  TableOwner owner;
  std::string_view label;  // the row labels' column where the sheet's A1 is empty
  std::string_view part;   // the sheet's part of a table two sheets share; "" for none
};

// Every sheet the database keeps, in the order the schema lists them; a
// sheet of another name stays in its workbook only.
std::span<const DatabaseTable> database_tables();
// The entry of an analysis' (or an assessment's) sheet; nullptr when the
// database does not keep it.
const DatabaseTable* database_table_of(std::string_view sheet, TableOwner owner);

// The key column of a table's owner: "analysis_id" or "assessment_id".
std::string_view owner_column(TableOwner owner);
// The column of a table's part, in the tables two sheets share.
inline constexpr std::string_view kPartColumn = "part";

// The unit of column `column` of database table `table`, in plain ASCII
// ("mg/kg/day"); "" when it has none or it varies by row (a Unit column
// beside it says).
std::string column_unit(std::string_view table, std::string_view column);

}  // namespace duv

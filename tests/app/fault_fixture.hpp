// The fault tests' fixture: a copy of the example inputs whose tables a
// test edits cell by cell, and an outputs folder beside it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace duv::test {

namespace fs = std::filesystem;

// A CSV file as editable text cells (quote-aware; written back with quotes
// where a cell needs them).
struct CsvText {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // Starts with one empty cell, so an empty line gives one cell and a trailing comma a last empty
  // cell; inside quotes commas are kept and a doubled quote gives one, so x,"a,""b""" splits into
  // x and a,"b".
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out(1);
    bool q = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (q) {
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
        else if (c == '"') q = false;
        else out.back() += c;
      } else if (c == '"') q = true;
      else if (c == ',') out.emplace_back();
      else out.back() += c;
    }
    return out;
  }
  // lines.at(0) throws on an empty file; blank lines after the header are dropped and are not
  // written back.
  explicit CsvText(const fs::path& p) {
    auto lines = lines_of(read_file(p));
    header = split(lines.at(0));
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (!lines[i].empty()) rows.push_back(split(lines[i]));
  }
  // Returns header.size() when no column has that name.
  std::size_t col(const std::string& name) const {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  }
  // Changes every row whose first cell is id, so a duplicated row changes too; no match changes
  // nothing.
  void set(const std::string& id, const std::string& name, const std::string& value) {
    for (auto& r : rows)
      if (r[0] == id) r[col(name)] = value;
  }
  void drop_col(const std::string& name) {
    std::size_t c = col(name);
    header.erase(header.begin() + static_cast<long>(c));
    for (auto& r : rows) r.erase(r.begin() + static_cast<long>(c));
  }
  void drop_rows(const std::function<bool(const std::vector<std::string>&)>& pred) {
    // remove_if keeps the remaining rows in their order.
    rows.erase(std::remove_if(rows.begin(), rows.end(), pred), rows.end());
  }
  // Copies only the first row with that id, right below it; the copy keeps the id.
  void dup_row(const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i][0] == id) {
        rows.insert(rows.begin() + static_cast<long>(i) + 1, rows[i]);
        return;
      }
  }
  // Only cells holding a comma, quote or newline are quoted, with inner quotes doubled: a"b
  // becomes "a""b".
  static std::string quoted(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  std::string str() const {
    std::string out;
    auto line = [&](const std::vector<std::string>& r) {
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i) out += ',';
        out += quoted(r[i]);
      }
      out += "\n";
    };
    line(header);
    for (const auto& r : rows) line(r);
    return out;
  }
};

// dir is declared before in and out, so it exists when they are built from dir.path().
struct Fixture {
  TempDir dir;
  fs::path in, out;
  Fixture() : in(copy_example_inputs(dir.path())), out(dir.path() / "Outputs") {}
  // The whole table is rewritten, so quoting may differ from the copied file even where no cell
  // changed.
  void edit(const std::string& table, const std::function<void(CsvText&)>& f) {
    CsvText t(in / (table + ".csv"));
    f(t);
    write_file(in / (table + ".csv"), t.str());
  }
  // The ids must come after any extra options.
  RunResult run(const std::string& ids, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(ids);
    return run_duv(args);
  }
  // Bare file names of the top level only, sorted, and empty while the outputs folder does not
  // exist.
  std::set<std::string> files() const {
    std::set<std::string> s;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) s.insert(e.path().filename().string());
    return s;
  }
};

}  // namespace duv::test

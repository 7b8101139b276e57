// Which time-series files an analysis writes: all of them (the default),
// a brief set without the full-length product series, or none; plain or
// gzip-compressed. And the text of a product run's files.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "air/DUV_NFFF_v30.hpp"

namespace duv {

enum class SeriesMode {
  All,    // every time-series file
  Brief,  // no "All" file of a product run: first day, hourly means, daily means
  None,   // only the workbook
};

struct SeriesOptions {
  SeriesMode mode = SeriesMode::All;
  bool compress = false;  // <name>.txt.gz instead of <name>.txt
  // The analysis' workbooks (results, probabilistic) as files; a campaign
  // whose results go to the results database leaves them out.
  bool workbooks = true;
  // The cells of those workbooks' sheets, as the workbooks show them, in a
  // file per workbook for the results database (run/outputs.hpp:
  // sheet_rows_name), whether or not the workbooks are written.
  bool sheet_rows = false;
};

// "all", "brief", "none" as the command line takes them; nullptr for
// another text.
const SeriesMode* series_mode_named(std::string_view name);

// Whether a time-series file of that name (as the models name it, ending
// in .txt) is written under the options, and the name it is written as.
bool series_file_written(std::string_view name, const SeriesOptions& opt);
std::string series_file_name(std::string_view name, const SeriesOptions& opt);

// The names of the time-series files an analysis writes under the options:
// a product analysis' six (two runs, three kinds) or an article analysis'
// daily means, named with the analysis id text of the file names.
std::vector<std::string> series_files_of(bool product, std::string_view file_id,
                                         const SeriesOptions& opt);

// The text of a product run's time-series files: every row (the "All"
// file), where its first day ends (the "1stDay" file is that prefix), and
// the hourly means after the first day. Without `all_rows`, all() holds only
// the first day's rows. The rows are written into one buffer sized for the
// longest rows, of which the text uses a prefix (no pass to clear it first).
struct NfffText {
  std::unique_ptr<char[]> rows;
  std::size_t all_size = 0;
  std::size_t day_end = 0;
  std::string hourly;

  std::string_view all() const { return {rows.get(), all_size}; }
};
NfffText nfff_text(const NfffRun& run, bool all_rows = true);

// The run's three files: name and content (views into `text`).
struct NfffFile {
  std::string name;
  std::string_view content;
};
std::array<NfffFile, 3> nfff_files(const NfffRun& run, const NfffText& text);

}  // namespace duv

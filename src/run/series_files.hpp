// Which time-series files an analysis writes: all of them (the default),
// a brief set without the full-length product series, or none; plain or
// gzip-compressed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace duv {

enum class SeriesMode {
  All,    // every time-series file
  Brief,  // no "All" file of a product run: first day, hourly means, daily means
  None,   // only the workbook
};

struct SeriesOptions {
  SeriesMode mode = SeriesMode::All;
  bool compress = false;  // <name>.txt.gz instead of <name>.txt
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

}  // namespace duv

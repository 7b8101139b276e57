#include "run/series_files.hpp"

namespace duv {

const SeriesMode* series_mode_named(std::string_view name) {
  static constexpr SeriesMode kModes[] = {SeriesMode::All, SeriesMode::Brief, SeriesMode::None};
  if (name == "all") return &kModes[0];
  if (name == "brief") return &kModes[1];
  if (name == "none") return &kModes[2];
  return nullptr;
}

bool series_file_written(std::string_view name, const SeriesOptions& opt) {
  switch (opt.mode) {
    case SeriesMode::All: return true;
    case SeriesMode::None: return false;
    case SeriesMode::Brief: return !name.starts_with("Time Series Concentrations_All_");
  }
  return true;
}

std::string series_file_name(std::string_view name, const SeriesOptions& opt) {
  return std::string(name) + (opt.compress ? ".gz" : "");
}

std::vector<std::string> series_files_of(bool product, std::string_view file_id,
                                         const SeriesOptions& opt) {
  std::vector<std::string> names;
  const std::string id(file_id);
  if (product) {
    for (const char* run : {"Chronic", "Acute"})
      for (const char* kind : {"All_", "1stDay_", "Hourly Averages_"})
        names.push_back(std::string("Time Series Concentrations_") + kind + run +
                        "_Analysis_ID_" + id + ".txt");
  } else {
    names.push_back("Time Series Means_Analysis_ID_" + id + ".txt");
  }
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (series_file_written(n, opt)) out.push_back(series_file_name(n, opt));
  return out;
}

}  // namespace duv

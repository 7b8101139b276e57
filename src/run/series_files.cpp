/*
 * Names the time-series files an analysis produces, filters them by the series options, and turns
 * a product zone-model run into file text. nfff_series drives an NfffTextSink in this order:
 * begin, the grid rows, first_day_end, then the hourly rows. take then hands the buffers over as
 * NfffText. nfff_files cuts that text into the All, 1stDay and Hourly Averages contents without
 * copying it.
 */
#include "run/series_files.hpp"

#include <cstdint>
#include <cstring>
#include <span>

#include "core/number_text.hpp"

namespace duv {
namespace {

// A product run's file name: kind "All", "1stDay" or "Hourly Averages", run
// "Chronic" or "Acute".
std::string product_series_name(std::string_view kind, std::string_view run,
                                std::string_view file_id) {
  return "Time Series Concentrations_" + std::string(kind) + "_" + std::string(run) +
         "_Analysis_ID_" + std::string(file_id) + ".txt";
}

const char* const kHeader2 =
    "Time (min),Emission Rate (mg/min),Zone 1 Air Phase Conc (mg/m3),Zone 2 Air Phase Conc "
    "(mg/m3)\n";
const char* const kHeader3 =
    "Time (min),Emission Rate (mg/min),Near Field Air Phase Conc (mg/m3),Far Field Air Phase "
    "Conc (mg/m3),Zone 2 Air Phase Conc (mg/m3)\n";

// The grid times are written by counting half steps, not converted.
static_assert(kZoneStep == 0.5, "HalfSteps writes the grid times k x 0.5");

// Writes a run's series as the files' text, each row into buffers sized
// for the longest rows. Grid rows come in order from row 0, so their times
// are counted, and exact zeros need no conversion.
class NfffTextSink final : public NfffSeriesSink {
 public:
  explicit NfffTextSink(std::string_view header) : header_(header) {}

  void begin(std::size_t grid_rows, std::size_t hourly_rows, std::size_t columns) override {
    // Each row holds the time, the emission rate and each concentration. Each of these takes at
    // most kNumberTextMax characters plus its comma or newline, and one byte is spare. Three
    // concentration columns make five cells.
    const std::size_t row_max = (columns + 2) * (kNumberTextMax + 1) + 1;
    text_.rows = std::make_unique_for_overwrite<char[]>(header_.size() + grid_rows * row_max);
    p_ = with_header(text_.rows.get());
    // Until first_day_end is called, the first day holds only the header, so a run without that
    // call gives a header-only 1stDay file.
    text_.day_end = header_.size();
    hourly_ = std::make_unique_for_overwrite<char[]>(header_.size() + hourly_rows * row_max);
    h_ = with_header(hourly_.get());
  }

  // The row index is not used: the time comes from the half-step counter, which needs rows to
  // arrive in order from row 0.
  void grid_row(std::size_t, double em_rate, bool int_zero,
                std::span<const double> conc) override {
    char* p = time_.write(p_);
    time_.next();
    *p++ = ',';
    p = int_zero ? write_number(p, std::int64_t{0}) : write_number(p, em_rate);
    p_ = cells(p, conc);
  }

  void first_day_end() override { text_.day_end = static_cast<std::size_t>(p_ - text_.rows.get()); }

  // Hourly rows carry their end minute as an integer rather than a counted grid time.
  void hourly_row(std::int64_t end_minute, double em_rate,
                  std::span<const double> conc) override {
    char* p = write_number(h_, end_minute);
    *p++ = ',';
    p = write_number(p, em_rate);
    h_ = cells(p, conc);
  }

  // Called once the series is complete. The grid text stays in its buffer, sized by where p_
  // stopped, and the hourly text is copied into a string.
  NfffText take() {
    text_.all_size = static_cast<std::size_t>(p_ - text_.rows.get());
    text_.hourly.assign(hourly_.get(), h_);
    return std::move(text_);
  }

 private:
  char* with_header(char* p) const {
    std::memcpy(p, header_.data(), header_.size());
    return p + header_.size();
  }
  // ",value" for each concentration, then the line's end.
  static char* cells(char* p, std::span<const double> conc) {
    for (double v : conc) {
      *p++ = ',';
      p = write_number(p, v);
    }
    *p++ = '\n';
    return p;
  }

  std::string_view header_;
  NfffText text_;
  char* p_ = nullptr;  // end of the grid rows so far
  std::unique_ptr<char[]> hourly_;
  char* h_ = nullptr;  // end of the hourly rows so far
  HalfSteps time_;
};

}  // namespace

const SeriesMode* series_mode_named(std::string_view name) {
  // Pointers into a static array, so a found mode stays valid for the whole program and nullptr
  // can mark an unknown name.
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
    // Brief drops only the two product All files; the 1stDay, Hourly Averages and article means
    // files stay.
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
  // The Chronic run's All, 1stDay and Hourly Averages come first, then the Acute run's. Under
  // Brief four names remain; under None, none do.
  if (product) {
    for (const char* run : {"Chronic", "Acute"})
      for (const char* kind : {"All", "1stDay", "Hourly Averages"})
        names.push_back(product_series_name(kind, run, id));
  } else {
    names.push_back("Time Series Means_Analysis_ID_" + id + ".txt");
  }
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (series_file_written(n, opt)) out.push_back(series_file_name(n, opt));
  return out;
}

NfffText nfff_text(const NfffRun& run, bool all_rows) {
  // An eq_option of 2 gets the near-field, far-field and zone 2 header; any other value gets the
  // two-zone header.
  NfffTextSink sink(run.eq_option == 2 ? kHeader3 : kHeader2);
  nfff_series(run, all_rows, sink);
  return sink.take();
}

std::array<NfffFile, 3> nfff_files(const NfffRun& run, const NfffText& text) {
  const char* const word = run.acute ? "Acute" : "Chronic";
  const std::string_view all = text.all();
  // The contents are views into `text`, which must outlive the returned files. 1stDay is the All
  // text cut at day_end.
  return {{{product_series_name("All", word, run.id_text), all},
           {product_series_name("1stDay", word, run.id_text), all.substr(0, text.day_end)},
           {product_series_name("Hourly Averages", word, run.id_text), text.hourly}}};
}

}  // namespace duv

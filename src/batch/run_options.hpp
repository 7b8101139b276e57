// A run as the command line asked for it: the options every command of
// the batch (run, --finish, --check, --list) takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/sampling.hpp"
#include "run/series_files.hpp"
#include "batch/shards.hpp"

namespace duv {

// When to show the progress of a run on stderr: Auto, as a live line when
// stderr is a terminal; Always, also as plain lines (one per percent) when
// it is not; Never.
enum class ProgressMode { Auto, Always, Never };

// A run as the command line asked for it, already checked.
struct RunOptions {
  std::vector<std::int64_t> ids;   // root analysis ids, in command-line order
  bool all = false;                // every root id of tbl_Saved_Analyses instead of `ids`
  std::filesystem::path inputs;    // folder of the five CSV tables
  std::filesystem::path outputs;   // folder for every output file
  std::size_t jobs = 0;            // workers at once; 0 = no limit
  SeriesOptions series;            // which time-series files, plain or compressed
  Shard shard;                     // this process' share of the batch (default: all of it)
  bool list = false;               // print the analyses to run, one per line; run none
  bool resume = false;             // skip analyses whose outputs are complete and current
  std::filesystem::path manifest;  // CSV of the run's analyses, written at the end; empty: none
  ProgressMode progress = ProgressMode::Auto;
  SampleSettings sampling;         // probabilistic mode when iterations > 0
  bool report = false;             // an HTML page per analysis and an index page
  bool finish = false;             // --finish: the batch's last step (assessments, index)
  bool check = false;              // --check: list the problems of the inputs; run nothing
  // --results-db as given (%i, %n: the shard's index and count); empty: none.
  // Its analyses' sheets' rows are in series.sheet_rows.
  std::string results_db;
  bool explaining = false;         // --explain: how one analysis' doses came about; run nothing
  double explain = 0;              // the Analysis_ID it explains (a root's or a variant's)
  std::string explain_age_group;   // one age group, as the workbook names it; empty: all
  bool serve = false;              // --serve: the workbench, a local web server over the tables
  int port = 0;                    // --port: the workbench's port; 0 picks a free one
  std::string serve_address = "127.0.0.1";  // --serve-address: where the workbench listens
};

}  // namespace duv

// The record of an analysis' outputs: what they were computed from (the
// program's version, the options that shape them, the SHA-256 of every
// input table the run read) and the files with their sizes. It is written
// into the Outputs folder's DUV_Records, whole, after all of them are in
// place, and removed
// when the analysis starts again; a resumed run trusts an analysis only
// while its record equals what the run would compute from and every file it
// lists is there, of its size and whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace duv {

// What outputs are computed from, as (key, value) lines in a fixed order.
using RecordBasis = std::vector<std::pair<std::string, std::string>>;

// The folder of the records in the Outputs folder: kept apart from the
// results, so that the results folder holds what it always held.
inline constexpr const char* kRecordsFolder = "DUV_Records";

// The record's path in the Outputs folder:
// "DUV_Records/Analysis_ID_<id>.txt".
std::string record_name(const std::string& file_id);

// The record's text for the basis and the files (name, size in bytes).
std::string record_text(const RecordBasis& basis,
                        const std::vector<std::pair<std::string, std::uintmax_t>>& files);

// Whether the outputs of analysis `file_id` in `outputs` can be trusted for
// `basis`: its record is there, was made for exactly this basis, lists
// every name of `expected`, and every file it lists is a regular file of
// the size it gives and whole (see output_whole).
bool record_trusted(const std::filesystem::path& outputs, const std::string& file_id,
                    const RecordBasis& basis, const std::vector<std::string>& expected);

// The basis an analysis' record was written for, as its lines give it;
// none when there is no readable record.
std::optional<RecordBasis> recorded_basis(const std::filesystem::path& outputs,
                                          const std::string& file_id);

// Whether a finished output reads as whole: a workbook (.xlsx) whose ZIP
// end record is there and points inside the file, a gzip stream (.gz) that
// decompresses with its trailer's check and size, any other file not empty.
bool output_whole(const std::filesystem::path& file);

// The order outputs are committed in: time series first, then the
// iterations file, the probabilistic workbook, the report page, and the
// results workbook last (what a reader of the folder waits for).
int commit_rank(const std::string& name, const std::string& file_id);

}  // namespace duv

// The record of an analysis' outputs: what they were computed from (the
// program's version, the options that shape them, the SHA-256 of every
// input table the run read), the batch that computed them, and the files
// with their sizes and SHA-256. It is written into the Outputs folder's
// DUV_Records, whole, after all of them are in place, and removed when the
// analysis starts again; a resumed run trusts an analysis only while its
// record equals what the run would compute from and every file it lists is
// there with the very bytes it was written with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/key_values.hpp"

namespace duv {

// What outputs are computed from, as (key, value) lines in a fixed order
// (batch/outputs_basis.hpp).
using RecordBasis = KeyValues;

// The folder of the records in the Outputs folder: kept apart from the
// results, so that the results folder holds what it always held.
inline constexpr const char* kRecordsFolder = "DUV_Records";

// The record's path in the Outputs folder:
// "DUV_Records/Analysis_ID_<id>.txt".
std::string record_name(const std::string& file_id);

// Where an output of that name is kept in the Outputs folder: a sheets'
// rows file (run/outputs.hpp) in DUV_Records, any other as it is named.
std::string kept_name(const std::string& name);

// A file a record vouches for: its name in the folder of the outputs (a
// plain name, or one in DUV_Records), its size and the SHA-256 of its bytes.
struct RecordedFile {
  std::string name;
  std::uintmax_t size = 0;
  std::string sha256;
};

// The file `name` of `folder` as a record lists it. Throws duv::Error when
// it is not a regular file that reads to its end.
RecordedFile recorded_file(const std::filesystem::path& folder, const std::string& name);
// Text about to be written as `name`, as a record lists it.
RecordedFile recorded_text(const std::string& name, const std::string& text);

// The batch a record's outputs belong to: when it began, in nanoseconds of
// the system clock (a run's own start, or the start of the sharded batch
// it is a shard of), so that of two sets of outputs for one analysis the
// newer is known. Records of earlier versions carry none (0).
using BatchStamp = unsigned long long;
// Now, as a batch stamp.
BatchStamp batch_stamp_now();

// The record's text for the basis, the batch and the files.
std::string record_text(const RecordBasis& basis, BatchStamp batch,
                        const std::vector<RecordedFile>& files);

// What keeps the outputs of an analysis from being trusted.
enum class RecordFault {
  None,        // trusted
  NoRecord,    // no readable record: never written, or removed when the analysis started again
  OtherBasis,  // made for another basis (other tables, options or version)
  Missing,     // a file the record lists, or one expected, is not there
  Changed,     // a file is there but not with the bytes the record vouches for
  OtherBatch,  // whole and of this basis, but of another batch than the one asked for
};
struct RecordCheck {
  RecordFault fault = RecordFault::None;
  std::string file;  // the file concerned (Missing, Changed)
};

// Whether the outputs of analysis `file_id` in `outputs` can be trusted for
// `basis`: its record is there, was made for exactly this basis, lists
// every name of `expected`, and every file it lists is a regular file with
// the size and SHA-256 it gives; otherwise the first fault found.
RecordCheck check_record(const std::filesystem::path& outputs, const std::string& file_id,
                         const RecordBasis& basis, const std::vector<std::string>& expected);
inline bool record_trusted(const std::filesystem::path& outputs, const std::string& file_id,
                           const RecordBasis& basis, const std::vector<std::string>& expected) {
  return check_record(outputs, file_id, basis, expected).fault == RecordFault::None;
}

// The basis an analysis' record was written for, as its lines give it;
// none when there is no readable record.
std::optional<RecordBasis> recorded_basis(const std::filesystem::path& outputs,
                                          const std::string& file_id);
// The batch an analysis' record names; none when there is no readable
// record, 0 for a record that names none.
std::optional<BatchStamp> recorded_batch(const std::filesystem::path& outputs,
                                         const std::string& file_id);

// The order outputs are committed in: time series first, then the
// iterations file, the probabilistic workbook, the report page, and the
// results workbook last (what a reader of the folder waits for).
int commit_rank(const std::string& name, const std::string& file_id);

}  // namespace duv

// A sharded batch's fingerprint: what every shard of one batch must agree
// on (the program's version, the number of shards, the expanded analysis
// list, the input tables' digests and the options that shape the outputs),
// kept in the shared Outputs folder so that a shard started with other
// tables or flags than its siblings refuses instead of leaving gaps.
//
// Files, in <outputs>/DUV_Records/: "batch_of_<n>.txt", the fingerprint of
// the batch of n shards that last started there and when it began, and
// "shard_<i>_of_<n>_done.txt",
// the digest of the fingerprint under which shard i last ran to its end.
// A batch whose every shard is done may be followed by another one with a
// different fingerprint (the same folder run again after the tables
// changed); an unfinished one may not.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input/process_aids.hpp"
#include "batch/record.hpp"
#include "batch/shards.hpp"

namespace duv {

// The fingerprint of a batch of `shards` shards over `analyses` (their
// number and the SHA-256 of their ids), whose outputs are computed from
// `outputs` (the basis of the batch's options, batch/outputs_basis.hpp).
RecordBasis batch_fingerprint(std::size_t shards, const std::vector<AnalysisPair>& analyses,
                              const RecordBasis& outputs);

// At a shard's start, before its first worker: records the batch's
// fingerprint, beginning now, when the folder holds none of a batch of this
// many shards, or holds one of a finished batch; joins an equal one.
// Returns when the batch began (its shards' records and blocks carry it).
// Throws duv::Error saying what differs, and what to do, when the folder
// holds the fingerprint of an unfinished batch that differs.
BatchStamp join_batch(const std::filesystem::path& outputs, const Shard& shard,
                      const RecordBasis& fingerprint);

// When the batch of this fingerprint in the folder began; none when the
// folder holds no such batch (or its file cannot be read). Writes nothing.
std::optional<BatchStamp> batch_began_there(const std::filesystem::path& outputs,
                                            const Shard& shard, const RecordBasis& fingerprint);

// At a shard's end (a run that was not stopped): the shard is done in the
// batch of this fingerprint begun at `began`. Throws duv::Error when the
// mark cannot be written.
void mark_shard_done(const std::filesystem::path& outputs, const Shard& shard,
                     const RecordBasis& fingerprint, BatchStamp began);

// The keys whose values differ between two fingerprints, as a reader is
// told: "tbl_Saved_Analyses.csv (another digest)", "iterations (1000 here,
// none there)".
std::string fingerprint_differences(const RecordBasis& here, const RecordBasis& there);

}  // namespace duv

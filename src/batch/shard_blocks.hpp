// Blocks of a probabilistic analysis split over the shards of a batch
// (batch/shards.hpp: batch_units). Each shard writes the values of its
// blocks into the Outputs folder's DUV_Blocks, each block with a record as
// an analysis has one (batch/record.hpp), so that a resumed shard trusts a
// block as it trusts an analysis; --finish merges the blocks of each
// analysis into its outputs and removes them.
//
// Files, in <outputs>/DUV_Blocks/: "DUV_Block_Analysis_ID_<id>_<k>_of_<n>.bin",
// the values of block k of n (each followed result's in turn, 8 bytes an
// evaluation), and its record "DUV_Records/Analysis_ID_<id>_Block_<k>_of_<n>.txt".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input/read_inputs.hpp"
#include "input/sampling.hpp"
#include "run/probabilistic.hpp"
#include "batch/record.hpp"
#include "batch/shards.hpp"

namespace duv {

inline constexpr const char* kBlocksFolder = "DUV_Blocks";

// The block's values file, in DUV_Blocks.
std::string block_file_name(const std::string& file_id, std::size_t block, std::size_t blocks);

// The basis a block's record is written for: its analysis' basis and a
// line that places the block among the analysis' `evaluations`.
RecordBasis block_basis(const RecordBasis& analysis, const BatchUnit& unit,
                        std::size_t evaluations);

// The evaluations a block's record (block_basis) places the block among;
// 0 when it does not say.
std::size_t block_evaluations(const RecordBasis& recorded);

// Whether the block's values in `outputs` can be trusted for `basis`
// (block_basis) in the batch begun at `batch`: its record is there, made
// for exactly it in that batch, and its file has the bytes the record
// vouches for; otherwise the first fault found.
RecordCheck check_block(const std::filesystem::path& outputs, const std::string& file_id,
                        const BatchUnit& unit, const RecordBasis& basis, BatchStamp batch);
inline bool block_trusted(const std::filesystem::path& outputs, const std::string& file_id,
                          const BatchUnit& unit, const RecordBasis& basis, BatchStamp batch) {
  return check_block(outputs, file_id, unit, basis, batch).fault == RecordFault::None;
}

// Runs block `unit` of the analysis and puts its values and their record
// (of the batch begun at `batch`) into `outputs` (the record of an earlier
// run removed first, so a block that fails is never trusted). Throws
// duv::Error.
void run_shard_block(const Inputs& inputs, const ProbabilisticInputs& prob,
                     std::int64_t root_a_id, double a_id, const SampleSettings& settings,
                     const BatchUnit& unit, const RecordBasis& basis, BatchStamp batch,
                     const std::filesystem::path& outputs);

// An analysis that blocks in `outputs` belong to: its id as file names
// carry it, the number of blocks it was split into, and the basis and
// batch of each block's record (none for a block without a readable one).
struct SplitAnalysis {
  std::string file_id;
  std::size_t blocks = 0;
  std::vector<std::optional<RecordBasis>> recorded;  // [k - 1] for block k
  std::vector<std::optional<BatchStamp>> batches;    // [k - 1] for block k
};
// Every split analysis with a block record in `outputs`, by id. An
// analysis found split in several ways (two batches with other numbers of
// shards) is listed once for each.
std::vector<SplitAnalysis> split_analyses(const std::filesystem::path& outputs);

// The IterationBlock that reads block k of a split analysis in `outputs`
// (for duv_probabilistic): a missing file fails at once, never waits.
IterationBlock merged_block(const std::filesystem::path& outputs, const std::string& file_id,
                            const BatchUnit& unit);

// Removes the blocks of the analysis split into `blocks` (records first),
// and DUV_Blocks once empty. Never throws.
void remove_blocks(const std::filesystem::path& outputs, const std::string& file_id,
                   std::size_t blocks) noexcept;

}  // namespace duv

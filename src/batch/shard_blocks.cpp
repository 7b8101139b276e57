/*
 * Keeps the files of a split probabilistic analysis' blocks in the outputs' blocks folder.
 * run_shard_block writes a block's values and then its record; check_block later tests them
 * against a basis from block_basis and the batch stamp. split_analyses finds the blocks --finish
 * must merge by parsing the record names back, merged_block points the merge at each values file,
 * and remove_blocks deletes them. Each step derives the same names from the id text and the
 * block's k and n, so writer, checker and finder must agree on them.
 */
#include "batch/shard_blocks.hpp"

#include <unistd.h>

#include <charconv>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/error.hpp"
#include "system/files.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

// Gives ids such as "12.1_Block_2_of_4"; split_analyses parses this shape back out of record file
// names, so the two must change together.
std::string record_id(const std::string& file_id, std::size_t block, std::size_t blocks) {
  return file_id + "_Block_" + std::to_string(block) + "_of_" + std::to_string(blocks);
}

fs::path folder(const fs::path& outputs) { return outputs / kBlocksFolder; }

// Accepts only a whole positive number without leading zero: "12" gives 12, while "0", "012", ""
// and "12x" are refused.
bool number_at(std::string_view text, std::size_t& value) {
  if (text.empty() || text.front() == '0') return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The line a block's record adds to its analysis' basis, which places the
// block among the analysis' evaluations:
// "block" "<k> of <n>: evaluations <first + 1> to <last> of <evaluations>".
constexpr std::string_view kBlockKey = "block";
constexpr std::string_view kOfEvaluations = " of ";  // before the evaluations, last in the value

}  // namespace

std::string block_file_name(const std::string& file_id, std::size_t block, std::size_t blocks) {
  return "DUV_Block_Analysis_ID_" + file_id + "_" + std::to_string(block) + "_of_" +
         std::to_string(blocks) + ".bin";
}

RecordBasis block_basis(const RecordBasis& analysis, const BatchUnit& unit,
                        std::size_t evaluations) {
  RecordBasis b = analysis;
  // unit.first is shown plus one and unit.last as is, so first 250 and last 500 of 1000 reads "2
  // of 4: evaluations 251 to 500 of 1000".
  b.emplace_back(kBlockKey, std::to_string(unit.block) + " of " + std::to_string(unit.blocks) +
                                ": evaluations " + std::to_string(unit.first + 1) + " to " +
                                std::to_string(unit.last) + std::string(kOfEvaluations) +
                                std::to_string(evaluations));
  return b;
}

std::size_t block_evaluations(const RecordBasis& recorded) {
  for (const auto& [key, value] : recorded) {
    if (key != kBlockKey) continue;
    // rfind finds the last " of ", the one before the evaluations, since " of " also sits between
    // k and n; only the first block line is read, and a missing separator or refused number gives
    // 0.
    const std::size_t of = value.rfind(kOfEvaluations);
    std::size_t n = 0;
    return of != std::string::npos &&
                   number_at(std::string_view(value).substr(of + kOfEvaluations.size()), n)
               ? n
               : 0;
  }
  return 0;
}

RecordCheck check_block(const fs::path& outputs, const std::string& file_id,
                        const BatchUnit& unit, const RecordBasis& basis, BatchStamp batch) {
  const std::string id = record_id(file_id, unit.block, unit.blocks);
  RecordCheck c = check_record(folder(outputs), id, basis,
                               {block_file_name(file_id, unit.block, unit.blocks)});
  // The batch is compared only when the record is otherwise sound, so an earlier fault is the one
  // reported; a record of another batch is refused even when its basis and bytes match.
  if (c.fault == RecordFault::None && recorded_batch(folder(outputs), id) != batch)
    c.fault = RecordFault::OtherBatch;
  return c;
}

void run_shard_block(const Inputs& inputs, const ProbabilisticInputs& prob,
                     std::int64_t root_a_id, double a_id, const SampleSettings& settings,
                     const BatchUnit& unit, const RecordBasis& basis, BatchStamp batch,
                     const fs::path& outputs) {
  const std::string file_id = id_text(a_id);
  const fs::path dir = folder(outputs);
  const std::string id = record_id(file_id, unit.block, unit.blocks);
  // The old record goes before the values are computed and the new one is written last, so an
  // exception in between leaves no record vouching for the values file.
  ensure_dir(dir / kRecordsFolder);
  ::unlink((dir / record_name(id)).c_str());
  const std::string values =
      block_values(inputs, prob, root_a_id, a_id, settings, unit.first, unit.last);
  const std::string name = block_file_name(file_id, unit.block, unit.blocks);
  write_file_atomic(dir / name, values);
  write_file_atomic(dir / record_name(id),
                    record_text(basis, batch, {recorded_text(name, values)}));
}

std::vector<SplitAnalysis> split_analyses(const fs::path& outputs) {
  // Record names: Analysis_ID_<id>_Block_<k>_of_<n>.txt
  std::map<std::pair<std::string, std::size_t>, std::vector<std::size_t>> found;
  std::error_code ec;
  // A missing or unreadable records folder sets ec, so the loop never runs and the list is empty;
  // an error mid-way keeps what was found.
  fs::directory_iterator it(folder(outputs) / kRecordsFolder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string_view head = "Analysis_ID_", tail = ".txt";
    if (!name.starts_with(head) || !name.ends_with(tail)) continue;
    const std::string_view body(name.data() + head.size(),
                                name.size() - head.size() - tail.size());
    // rfind takes the last "_Block_" and b == 0 would mean an empty id;
    // "Analysis_ID_12.1_Block_2_of_4.txt" gives id "12.1", k 2, n 4. Names with k above n are
    // skipped.
    const std::size_t b = body.rfind("_Block_");
    if (b == std::string_view::npos || b == 0) continue;
    const std::string_view place = body.substr(b + 7);
    const std::size_t of = place.find("_of_");
    std::size_t k = 0, n = 0;
    if (of == std::string_view::npos || !number_at(place.substr(0, of), k) ||
        !number_at(place.substr(of + 4), n) || k > n)
      continue;
    // Keyed by id and block count, so an analysis split 4 ways in one batch and 3 in another is
    // listed twice, ordered by id text, then count.
    found[{std::string(body.substr(0, b)), n}].push_back(k);
  }
  std::vector<SplitAnalysis> out;
  for (const auto& [key, blocks] : found) {
    SplitAnalysis s{key.first, key.second, {}, {}};
    // Every block 1 to n is looked up, found or not, so recorded and batches each hold n entries.
    for (std::size_t k = 1; k <= s.blocks; ++k) {
      const std::string id = record_id(s.file_id, k, s.blocks);
      s.recorded.push_back(recorded_basis(folder(outputs), id));
      s.batches.push_back(recorded_batch(folder(outputs), id));
    }
    out.push_back(std::move(s));
  }
  return out;
}

IterationBlock merged_block(const fs::path& outputs, const std::string& file_id,
                            const BatchUnit& unit) {
  // Captured by value, so the callable yields this message, naming the block and its one-based
  // range, however late it is called.
  const std::string what = "block " + std::to_string(unit.block) + " of " +
                           std::to_string(unit.blocks) + " (iterations " +
                           std::to_string(unit.first + 1) + " to " + std::to_string(unit.last) +
                           ") is missing from " + folder(outputs).string();
  return {unit.first, unit.last, folder(outputs) / block_file_name(file_id, unit.block, unit.blocks),
          [what]() -> std::optional<std::string> { return what; }, {}};
}

void remove_blocks(const fs::path& outputs, const std::string& file_id,
                   std::size_t blocks) noexcept {
  const fs::path dir = folder(outputs);
  // Each record is removed before its values file, so a stop never leaves a record without its
  // values; failures, such as a file already gone, are ignored.
  for (std::size_t k = 1; k <= blocks; ++k) {
    ::unlink((dir / record_name(record_id(file_id, k, blocks))).c_str());
    ::unlink((dir / block_file_name(file_id, k, blocks)).c_str());
  }
  // Only once nothing else is left there.
  ::rmdir((dir / kRecordsFolder).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace duv

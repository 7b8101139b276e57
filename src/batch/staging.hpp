// An analysis' outputs go into place whole or not at all: they are made in
// a private folder beside them and, once the analysis has succeeded, moved
// into the outputs folder together, with its cover values and its record
// last (batch/record.hpp). A stopped or failed analysis adds nothing to the
// outputs folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "results/post_processing.hpp"
#include "batch/record.hpp"

namespace duv {

// What makes an analysis' files: into the private folder `stage`, the
// cover table of its results workbook into `cover`. Throws.
using StagedWork = std::function<void(const std::filesystem::path& stage, ResultTable& cover)>;

// Runs `make` in a private folder in `outputs`, then moves the files into
// place with the cover values and a record of `basis` and `batch`. Returns
// none when done, else why it failed (batch/failures.hpp: failure_text),
// with the private folder's path replaced by the outputs folder's, so that
// a message names a file where the user will look for it.
std::optional<std::string> make_staged(const std::filesystem::path& outputs,
                                       const std::string& file_id, const RecordBasis& basis,
                                       BatchStamp batch, const StagedWork& make);

}  // namespace duv

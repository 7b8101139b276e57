// The run manifest: one CSV row per analysis of a run (or of a shard), so
// that the manifests of a batch's shards, put together, account for every
// analysis once.
//
//   analysis_id,kind,status,seconds,message
//   12,product,done,3.412,
//   12.1,product,failed,0.108,"tbl_Saved_Analyses line 3, column M_Acute: ..."
//   13,article,skipped,,
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace duv {

enum class RunStatus { Done, Failed, Skipped };

struct ManifestRow {
  std::string id;      // as file names carry it (12, 12.1)
  std::string kind;    // product, article, or empty when the analysis is neither
  RunStatus status = RunStatus::Done;
  double seconds = 0;  // the worker's wall time; not written for a skipped analysis
  std::string message; // why it failed (the console line's text after "Analysis <id>: ")
};

inline constexpr const char* kManifestHeader = "analysis_id,kind,status,seconds,message";

// The manifest's text: the header, then the rows in order (CSV, fields with
// a comma, quote or line break quoted, quotes doubled; lines end in \n).
std::string manifest_text(const std::vector<ManifestRow>& rows);

// `pattern` with %i replaced by the shard index, %n by the shard count and
// %% by %, so that each shard of a batch names its own manifest.
std::string manifest_path(const std::string& pattern, std::size_t index, std::size_t count);

// Throws duv::Error saying why when the run must not write its manifest at
// `file`: something that is not a regular file is there (a device, a FIFO,
// a folder, a symbolic link), or the path is one of the input tables in
// `inputs` (also one not there yet, or the same file under another name) or
// a name the run writes in `outputs`.
void check_manifest_path(const std::filesystem::path& file, const std::filesystem::path& inputs,
                         const std::filesystem::path& outputs);

}  // namespace duv

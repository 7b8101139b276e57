// Files: whole-file atomic writes, the Outputs folder, the program's folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace duv {

// Create `dir` with any missing parents; a folder that already exists (also
// one created by another process a moment ago) is fine. Throws duv::Error.
void ensure_dir(const std::filesystem::path& dir);

// Write `content` to `file` whole: a temporary file in the same folder, then
// rename over the target. On any failure the temporary is removed, the
// target is untouched, and duv::Error is thrown naming the file and reason.
// Temporaries are named ".<name>.tmp.<pid>.<n>" so that the process that
// started this one can remove those of a worker that was killed.
void write_file_atomic(const std::filesystem::path& file, std::string_view content);

// The temporary name for `file` in this process (used by writers that must
// produce the file themselves, such as the workbook writer). Commit with
// commit_temp(), or drop with remove_temp().
std::filesystem::path temp_path_for(const std::filesystem::path& file);
void commit_temp(const std::filesystem::path& temp, const std::filesystem::path& file);
void remove_temp(const std::filesystem::path& temp) noexcept;

// Remove temporaries left in `dir` by the process `pid` (a killed worker).
void remove_temps_of(const std::filesystem::path& dir, long pid) noexcept;

// Folder holding the running executable (from /proc/self/exe).
std::filesystem::path exe_dir();

}  // namespace duv

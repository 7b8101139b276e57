/*
 * Builds the text of a run manifest, expands the per-shard manifest name, and refuses a manifest
 * path that would overwrite something other than a regular file, an input table or a run output.
 * manifest_text writes the header, then one CSV row per row in the given order, passing the kind
 * and message cells through csv_text_cell. manifest_path substitutes the shard index and count
 * into the user's pattern. check_manifest_path identifies files and folders by device and inode,
 * so a table reached through a link or through another spelling of its folder is still caught.
 */
#include "batch/manifest.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "input/read_inputs.hpp"
#include "input/uncertainty.hpp"
#include "run/outputs.hpp"
#include "formats/csv.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

const char* status_word(RunStatus s) {
  switch (s) {
    case RunStatus::Done:
      return "done";
    case RunStatus::Failed:
      return "failed";
    case RunStatus::Skipped:
      return "skipped";
  }
  // Only a value outside the three enumerators reaches this, and it leaves the status cell empty.
  return "";
}

}  // namespace

std::string manifest_text(const std::vector<ManifestRow>& rows) {
  std::string out = kManifestHeader;
  out += '\n';
  for (const ManifestRow& r : rows) {
    out += r.id;  // number text: nothing to quote
    out += ',';
    out += csv_text_cell(r.kind);
    out += ',';
    out += status_word(r.status);
    out += ',';
    // A skipped analysis has no time, so its seconds cell stays empty, as in
    // "13,article,skipped,,".
    if (r.status != RunStatus::Skipped) {
      char buf[32];
      // Three decimals: 3.41216 seconds is written as 3.412.
      std::snprintf(buf, sizeof buf, "%.3f", r.seconds);
      out += buf;
    }
    out += ',';
    // A message quotes cells of the tables: never a live formula.
    out += csv_text_cell(r.message);
    out += '\n';
  }
  return out;
}

std::string manifest_path(const std::string& pattern, std::size_t index, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '%' at the end of the pattern, or one followed by any other character, is copied
    // unchanged. For example, "run_%i_of_%n.csv" with index 2 and count 4 gives "run_2_of_4.csv",
    // while "50%x" stays "50%x".
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char c = pattern[i + 1];
      if (c == 'i' || c == 'n' || c == '%') {
        out += c == 'i' ? std::to_string(index) : c == 'n' ? std::to_string(count) : "%";
        // Skips the letter after the '%' so that it is not copied a second time.
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

namespace {

const char* kind_of(mode_t m) {
  if (S_ISDIR(m)) return "a folder";
  if (S_ISLNK(m)) return "a symbolic link";
  if (S_ISFIFO(m)) return "a FIFO (named pipe)";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a regular file";
}

bool same_node(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void check_manifest_path(const std::filesystem::path& file, const std::filesystem::path& inputs,
                         const std::filesystem::path& outputs) {
  const std::string head = "--manifest " + file.string() + ": ";
  struct stat st{};
  // lstat does not follow a symbolic link, so a link at the path is reported as a link. A path
  // that does not exist yet passes this check.
  const bool exists = ::lstat(file.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode))
    throw Error(head + "it is " + kind_of(st.st_mode) +
                ", not a regular file; the manifest replaces only a regular file, so give "
                "another name");
  // A bare name such as "m.csv" is looked up in the current folder.
  const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
  const std::string name = file.filename().string();
  struct stat folder{}, in{}, out{};
  const bool have_folder = ::stat(parent.c_str(), &folder) == 0;
  std::vector<std::string> tables(std::begin(kInputTables), std::end(kInputTables));
  tables.emplace_back(kDistributionsTable);
  tables.emplace_back(kCorrelationsTable);
  for (const std::string& t : tables) {
    const std::filesystem::path table = inputs / (t + ".csv");
    struct stat ts{};
    // Catches a table that does not exist yet: the manifest's folder is the inputs folder (same
    // device and inode), and its file name is the table's file name.
    const bool same_name = have_folder && ::stat(inputs.c_str(), &in) == 0 &&
                           same_node(folder, in) && name == t + ".csv";
    // Catches an existing table reached under another name, such as a hard link or a path through
    // another folder.
    const bool same_file = exists && ::stat(table.c_str(), &ts) == 0 && same_node(st, ts);
    if (same_name || same_file)
      throw Error(head + "it is the input table " + table.string() +
                  "; give the manifest a name of its own");
  }
  // Output names are compared only by folder identity and file name, so the check holds even
  // before the run has written them.
  if (have_folder && ::stat(outputs.c_str(), &out) == 0 && same_node(folder, out) &&
      is_output_name(name))
    throw Error(head + "the run writes a file of that name in " + outputs.string() +
                "; give the manifest a name of its own");
}

}  // namespace duv

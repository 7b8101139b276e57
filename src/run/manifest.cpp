/*
 * Builds a run manifest as CSV text and expands the placeholders of a manifest path pattern. The
 * text is the header line, then one line per row: id, kind, status word, seconds with three
 * decimals (left blank for skipped rows) and message.
 */
#include "run/manifest.hpp"

#include <cstdio>

namespace duv {
namespace {

// Quotes a field only when it holds a comma, quote, CR or LF, doubling each inner quote: a"b
// becomes "a""b", while abc is returned unchanged.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

const char* status_word(RunStatus s) {
  switch (s) {
    case RunStatus::Done:
      return "done";
    case RunStatus::Failed:
      return "failed";
    case RunStatus::Skipped:
      return "skipped";
  }
  // Reached only for a value outside the three listed statuses, which then gives an empty status
  // column.
  return "";
}

}  // namespace

std::string manifest_text(const std::vector<ManifestRow>& rows) {
  std::string out = kManifestHeader;
  out += '\n';
  for (const ManifestRow& r : rows) {
    out += csv_field(r.id);
    out += ',';
    out += csv_field(r.kind);
    out += ',';
    out += status_word(r.status);
    out += ',';
    if (r.status != RunStatus::Skipped) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", r.seconds);
      out += buf;
    }
    out += ',';
    out += csv_field(r.message);
    out += '\n';
  }
  return out;
}

// %i gives the index, %n the count and %% one percent sign; any other % and a trailing % are
// copied unchanged. For example, "part_%i_of_%n.csv" with 3 and 10 gives "part_3_of_10.csv".
std::string manifest_path(const std::string& pattern, std::size_t index, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char c = pattern[i + 1];
      if (c == 'i' || c == 'n' || c == '%') {
        out += c == 'i' ? std::to_string(index) : c == 'n' ? std::to_string(count) : "%";
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace duv

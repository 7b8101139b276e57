/*
 * Turns run options and input-table digests into the ordered key/value lines of a record basis,
 * and reads option lines back into options. kOptionFields pairs each option key with a writer and
 * a reader. outputs_basis walks that table, then appends a digest line per input table, plus the
 * distributions and correlations digests for non-deterministic kinds. options_of_basis walks the
 * same table, so both directions share the key order and the spelling of each value.
 * assessment_basis keeps only the version and the input-table digests, and distribution_digests
 * hashes the uncertainty tables straight from the inputs folder.
 */
#include "batch/outputs_basis.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/error.hpp"
#include "formats/csv.hpp"

#ifndef DUV_VERSION
// Without a build-supplied version the version line reads "unknown", and a record is read back
// only by a build that also lacks one.
#define DUV_VERSION "unknown"
#endif

namespace duv {
namespace {

using Value = std::optional<std::string>;

const char* series_word(SeriesMode m) {
  switch (m) {
    case SeriesMode::All: return "all";
    case SeriesMode::Brief: return "brief";
    case SeriesMode::None: return "none";
  }
  // Reached only for a value outside the listed enumerators.
  return "all";
}

// The whole text as a whole number, read as std::stoull reads one (blanks
// and a sign may come first); none when it is not one.
std::optional<unsigned long long> whole_value(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  // Clearing errno first makes ERANGE report only this call's overflow.
  errno = 0;
  const unsigned long long n = std::strtoull(start, &end, 10);
  // Refuses empty text, overflow and trailing characters: "12" gives 12, while "12x" and "" give
  // none.
  if (end == start || errno == ERANGE || end != start + text.size()) return std::nullopt;
  return n;
}

bool read_yes_no(const Value& value, bool& out) {
  // A missing line (nullopt) equals neither word, so absence is refused.
  if (value != "yes" && value != "no") return false;
  out = value == "yes";
  return true;
}

bool read_series(const Value& value, RunOptions& opt) {
  for (SeriesMode m : {SeriesMode::All, SeriesMode::Brief, SeriesMode::None})
    if (value == series_word(m)) {
      opt.series.mode = m;
      return true;
    }
  return false;
}

// How many of something a line gives: a whole number, 0 refused.
bool read_count(const Value& value, std::size_t& out) {
  // A missing line is read as "", which is no number, so it is refused like 0.
  const std::optional<unsigned long long> n = whole_value(value.value_or(""));
  if (!n || *n == 0) return false;
  out = static_cast<std::size_t>(*n);
  return true;
}

bool read_sampler(const Value& value, RunOptions& opt) {
  opt.sampling.sobol = value == kSobolSampler;
  if (opt.sampling.sobol) {
    // A Sobol design sets the Monte Carlo sampler alongside its Sobol flag.
    opt.sampling.sampler = SamplerKind::MonteCarlo;  // as the command line sets it for the design
    return true;
  }
  // Any name that is neither the Sobol word nor one sampler_named knows is refused.
  const SamplerKind* k = sampler_named(value.value_or(""));
  if (!k) return false;
  opt.sampling.sampler = *k;
  return true;
}

// An option line of the basis: its value for an analysis of `kind` in a
// run of `opt` (none: not a line of such an analysis), and what a value
// read back sets on the options (none: the basis has no such line); false
// when it is not a value this version of the program writes.
struct OptionField {
  std::string_view key;
  Value (*write)(const RunOptions& opt, BasisKind kind);
  bool (*read)(const Value& value, RunOptions& opt);
};

// The entries' order is the order in which the option lines are written. A writer returning none
// leaves its line out for that kind of analysis.
constexpr OptionField kOptionFields[] = {
    {kVersionKey, [](const RunOptions&, BasisKind) -> Value { return DUV_VERSION; },
     [](const Value& v, RunOptions&) { return v == DUV_VERSION; }},
    {"series", [](const RunOptions& o, BasisKind) -> Value { return series_word(o.series.mode); },
     read_series},
    {"compress", [](const RunOptions& o, BasisKind) -> Value { return o.series.compress ? "yes" : "no"; },
     [](const Value& v, RunOptions& o) { return read_yes_no(v, o.series.compress); }},
    {"report", [](const RunOptions& o, BasisKind) -> Value { return o.report ? "yes" : "no"; },
     [](const Value& v, RunOptions& o) { return read_yes_no(v, o.report); }},
    {kIterationsKey,
     [](const RunOptions& o, BasisKind k) -> Value {
       // Writing "none" here means a deterministic basis never reads back through
       // options_of_basis, because read_count refuses "none".
       if (k == BasisKind::Deterministic) return std::string(kNoIterations);
       return std::to_string(o.sampling.iterations);
     },
     [](const Value& v, RunOptions& o) { return read_count(v, o.sampling.iterations); }},
    {kSeedKey,
     [](const RunOptions& o, BasisKind k) -> Value {
       // Seed, sampler and outer draws are written only for analyses with iterations.
       if (k == BasisKind::Deterministic) return std::nullopt;
       return std::to_string(o.sampling.seed);
     },
     [](const Value& v, RunOptions& o) {
       const std::optional<unsigned long long> seed = whole_value(v.value_or(""));
       // Unlike the counts, a seed of 0 is accepted.
       if (seed) o.sampling.seed = *seed;
       return seed.has_value();
     }},
    // The Sobol mode's evaluations are a design, not a sample: never taken
    // for iterations of a sampler.
    {kSamplerKey,
     [](const RunOptions& o, BasisKind k) -> Value {
       if (k == BasisKind::Deterministic) return std::nullopt;
       return std::string(o.sampling.sobol ? kSobolSampler : sampler_name(o.sampling.sampler));
     },
     read_sampler},
    // Only a two-dimensional run's records name its outer draws.
    {kOuterKey,
     [](const RunOptions& o, BasisKind k) -> Value {
       if (k != BasisKind::TwoDimensional) return std::nullopt;
       return std::to_string(o.sampling.outer);
     },
     [](const Value& v, RunOptions& o) {
       // An absent line means a one-dimensional run: outer is set to 0 and the line is accepted. A
       // line that is present must be a positive count.
       if (!v) o.sampling.outer = 0;
       return !v || read_count(v, o.sampling.outer);
     }},
};

std::string digest_or_absent(const Table& t) {
  // An empty digest on a table is written as "absent".
  return t.source_sha256().empty() ? std::string("absent") : t.source_sha256();
}
std::string digest_or_absent(const std::optional<Table>& t) {
  return t ? digest_or_absent(*t) : std::string("absent");
}

}  // namespace

// For example, "tbl_Saved_Analyses" gives "tbl_Saved_Analyses.csv".
std::string digest_key(std::string_view table) { return std::string(table) + ".csv"; }

bool is_digest_key(std::string_view key) { return key.ends_with(".csv"); }

RecordBasis outputs_basis(const RunOptions& opt, const Inputs& inputs,
                          const ProbabilisticInputs& prob, BasisKind kind) {
  RecordBasis b;
  for (const OptionField& f : kOptionFields)
    if (Value v = f.write(opt, kind)) b.emplace_back(f.key, std::move(*v));
  // Paired with kInputTables by position, so this array's order must follow kInputTables' order.
  const Table* tables[] = {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Receptors,
                           &inputs.tbl_Default_Product_Models_SVOC, &inputs.tbl_Saved_Analyses,
                           &inputs.tbl_Analysis_Activity_InUse};
  for (std::size_t k = 0; k < std::size(tables); ++k)
    b.emplace_back(digest_key(kInputTables[k]), digest_or_absent(*tables[k]));
  // A deterministic basis has no uncertainty-table digests.
  if (kind != BasisKind::Deterministic) {
    b.emplace_back(digest_key(kDistributionsTable), digest_or_absent(prob.tables.distributions));
    b.emplace_back(digest_key(kCorrelationsTable), digest_or_absent(prob.tables.correlations));
  }
  return b;
}

std::optional<RunOptions> options_of_basis(const RunOptions& opt, const RecordBasis& basis) {
  // Starts from opt, so anything the basis does not set keeps opt's value.
  RunOptions r = opt;
  for (const OptionField& f : kOptionFields) {
    const auto line = std::find_if(basis.begin(), basis.end(),
                                   [&](const auto& l) { return l.first == f.key; });
    // The first line with the key is used. A missing line is passed as an empty Value, which the
    // outer-draws reader accepts and the version, series, compress, report, iterations and seed
    // readers refuse, failing the whole read.
    if (!f.read(line == basis.end() ? Value() : Value(line->second), r)) return std::nullopt;
  }
  return r;
}

std::string basis_value(const RecordBasis& basis, std::string_view key) {
  for (const auto& [k, v] : basis)
    if (k == key) return v;
  // An empty result cannot be told apart from a line whose value is empty.
  return "";
}

RecordBasis assessment_basis(const RecordBasis& deterministic) {
  RecordBasis out;
  for (const auto& line : deterministic) {
    bool table = false;
    // A line is kept when its key is the digest key of any input table.
    for (std::string_view t : kInputTables) table = table || line.first == digest_key(t);
    // Drops the output options and the uncertainty digests, which the assessment basis does not
    // compare.
    if (line.first == kVersionKey || table) out.push_back(line);
  }
  return out;
}

RecordBasis distribution_digests(const std::filesystem::path& inputs) {
  RecordBasis out;
  for (std::string_view table : {kDistributionsTable, kCorrelationsTable}) {
    const std::string name = digest_key(table);
    std::string digest = "absent";
    std::error_code ec;
    // When existence cannot be determined (ec set), the read is still tried, so the file ends as
    // "unreadable" rather than "absent".
    if (std::filesystem::exists(inputs / name, ec) || ec) {
      try {
        digest = read_csv(inputs / name, std::string(table)).source_sha256();
      } catch (const Error&) {
        // A file that exists but fails to parse gets "unreadable", which never equals a real
        // digest.
        digest = "unreadable";
      }
    }
    out.emplace_back(name, digest);
  }
  return out;
}

}  // namespace duv

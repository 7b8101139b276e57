// What an analysis' outputs are computed from, as the lines of its
// record's basis (batch/record.hpp): the program's version, the options
// that shape the outputs, and the SHA-256 of every table read. One table
// of fields writes the option lines and reads them back (a block's record
// gives the options that --finish merges its blocks with).
//
// The lines, in order: version, series, compress, report, iterations
// ("none" for a deterministic analysis), then for a probabilistic one
// seed, sampler and, two-dimensional, uncertainty_iterations; then a
// "<table>.csv" line per input table, and for a probabilistic analysis the
// distributions and correlations tables' ("absent" for a table not there).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "input/read_inputs.hpp"
#include "run/probabilistic.hpp"
#include "batch/record.hpp"
#include "batch/run_options.hpp"

namespace duv {

// The analyses a basis can be for: a probabilistic one adds its sampling
// settings and the uncertainty tables' digests, a two-dimensional one its
// outer draws as well.
enum class BasisKind { Deterministic, Probabilistic, TwoDimensional };

// The keys of the lines that are read elsewhere, and their special values.
inline constexpr std::string_view kVersionKey = "version";
inline constexpr std::string_view kIterationsKey = "iterations";
inline constexpr std::string_view kSeedKey = "seed";
inline constexpr std::string_view kSamplerKey = "sampler";
inline constexpr std::string_view kOuterKey = "uncertainty_iterations";
inline constexpr std::string_view kNoIterations = "none";  // iterations of a deterministic analysis
inline constexpr std::string_view kSobolSampler = "sobol";  // the sampler of a Sobol design

// The basis of an analysis of `kind` in a run of `opt` over these tables.
RecordBasis outputs_basis(const RunOptions& opt, const Inputs& inputs,
                          const ProbabilisticInputs& prob, BasisKind kind);

// The options of the run that wrote `basis` (of a probabilistic analysis),
// on top of `opt`; none when the basis is of another version of the
// program or its lines cannot be read back.
std::optional<RunOptions> options_of_basis(const RunOptions& opt, const RecordBasis& basis);

// The key of a table's digest line: "<table>.csv"; and whether a key is one.
std::string digest_key(std::string_view table);
bool is_digest_key(std::string_view key);

// The value of a basis line; "" when there is none.
std::string basis_value(const RecordBasis& basis, std::string_view key);

// What a member's record must hold for its results to count in an
// assessment: the program's version and the input tables' digests (the
// output options do not change the doses), as `deterministic` has them.
RecordBasis assessment_basis(const RecordBasis& deterministic);

// What a member that ran with iterations must hold besides: the
// distributions and correlations tables' digests as the files in `inputs`
// are now ("unreadable" for one that cannot be read).
RecordBasis distribution_digests(const std::filesystem::path& inputs);

}  // namespace duv

/*
 * Turns the program's arguments into RunOptions in two passes. parse_command_line registers every
 * entry of kFlags with CLI11, parses, and stores the text of each flag that was given under that
 * flag's index in RawArgs::flags. validate then calls every entry's apply in table order, so
 * absent flags set their defaults too, and checks how the flags combine. Each mode (serve,
 * explain, finish, check) refuses the flags it cannot use and returns early, before the ids,
 * shard, manifest, database and sampling checks. Any Error from validate ends with exit code 2,
 * and its message goes after the notes gathered so far.
 */
#include "app/command_line.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <sstream>
#include <string_view>

#include "input/process_aids.hpp"
#include "batch/manifest.hpp"
#include "core/error.hpp"
#include "core/records.hpp"

namespace duv {
namespace {

// The run options as the flags fill them in, and the flags that are only
// checked together with others once all are read.
struct Draft {
  // The options being filled; validate returns this member itself once the combination checks
  // pass.
  RunOptions run;
  // Set only when --port or --serve-address is given, so that an explicit "--port 0" can be told
  // from the default 0 and refused without --serve.
  bool port_given = false, address_given = false;
  // Empty when the flag is absent; validate hands both, with shard_from_env and the environment,
  // to resolve_shard.
  std::optional<std::size_t> shard_index, shard_count;
  bool shard_from_env = false;
  // An empty string stands for "not given", which is why an empty --manifest value is refused.
  std::string manifest;  // with %i and %n still in it
};

// One flag: its names, its value's name and help text, and how its text
// (absent when the flag is not given) becomes part of the run options.
struct Flag {
  // CLI11's comma-separated names, such as "-j,--jobs". validate finds --seed, --sampler and
  // --sensitivity by comparing this whole string, so those entries must keep a single name.
  const char* names;
  const char* value_name;
  const char* doc;
  // Called exactly once per validate with nullopt when the flag is absent, so it is also where a
  // flag's default is set (--jobs to the CPU count, --progress to Auto, --workbooks to all).
  void (*apply)(const std::optional<std::string>& text, const ProgramFacts& facts, Draft& d);
  bool is_switch = false;  // takes no value; its text is "" when given
};

// An empty folder argument means the default, as when the flag is absent.
std::filesystem::path folder_or(const std::optional<std::string>& text,
                                const ProgramFacts& facts, const char* beside) {
  // A given but empty folder falls through to the default, the same as an absent flag.
  if (text && !text->empty()) return *text;
  // For example "Inputs" beside the program's folder, as ProgramFacts reports it.
  return facts.folder() / beside;
}

// A whole number for `flag`; `what` says what it counts ("the analyses to
// run at once (such as 4; 0 for no limit)").
std::size_t whole_number(const std::string& t, const char* flag, const char* what) {
  unsigned long long v = 0;
  // Parsing as unsigned long long rejects any sign: "-1" and "+4" fail with invalid_argument and
  // get the "takes a whole number" message.
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Checked before the format test so that a 25-digit number is reported as too large rather than
  // as not a number.
  if (r.ec == std::errc::result_out_of_range)
    throw Error(std::string(flag) + ": '" + t + "' is too large; give " + what);
  // A trailing character, as in "4x", parses the 4 but leaves ptr short of the end, so the text is
  // refused.
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw Error(std::string(flag) + " takes a whole number, " + what + ", not '" + t + "'");
  return static_cast<std::size_t>(v);
}

// A whole number of a flag's text, or false (empty text, a sign, anything
// else); `too_large` is set when it does not fit.
bool whole_number(const std::string& t, unsigned long long& v, bool& too_large) {
  // Leaves the message to the caller, which words "too large" and "not a number" differently. On
  // any failure from_chars leaves v unchanged.
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  too_large = r.ec == std::errc::result_out_of_range;
  // The empty test is needed because an empty string gives no separate error flag here; a caller
  // that ignores the result also reads v unchanged.
  return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Each entry's position is its index in RawArgs::flags and in parse_command_line's `given`, and
// apply runs in this order. Because every lookup goes through the same index, an entry can be
// inserted anywhere.
const Flag kFlags[] = {
    {"--inputs", "DIR",
     "folder holding the five input tables (default: Inputs beside the program)",
     [](const std::optional<std::string>& text, const ProgramFacts& facts, Draft& d) {
       d.run.inputs = folder_or(text, facts, "Inputs");
     }},
    {"--outputs", "DIR",
     "folder receiving the results, created when missing (default: Outputs beside the "
     "program)",
     [](const std::optional<std::string>& text, const ProgramFacts& facts, Draft& d) {
       d.run.outputs = folder_or(text, facts, "Outputs");
     }},
    {"-j,--jobs", "N",
     "analyses run at once, each in a worker process (default: the number of online CPUs). "
     "0 means no limit: every analysis of the batch is forked at once, and as each worker "
     "holds its own memory, a big batch can exhaust it (200 analyses took 10 GB)",
     [](const std::optional<std::string>& text, const ProgramFacts& facts, Draft& d) {
       // Absent: one job per online CPU. A given 0 is kept as 0, meaning no limit.
       if (!text) {
         d.run.jobs = facts.cpus;
         return;
       }
       const std::string& t = *text;
       unsigned long long v = 0;
       // Parsed as whole_number does, but with --jobs' own wording in both messages.
       const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
       if (r.ec == std::errc::result_out_of_range)
         throw Error("--jobs: '" + t + "' is too large; give the number of analyses to run at once "
                     "(0 for no limit)");
       if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
         throw Error("--jobs takes a whole number, the analyses to run at once (such as 4; 0 for "
                     "no limit), not '" + t + "'");
       d.run.jobs = static_cast<std::size_t>(v);
     }},
    {"--all", "", "run every root id of tbl_Saved_Analyses (instead of a list of ids)",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       // A switch's text is "" when given and absent otherwise, so has_value is the whole test.
       d.run.all = text.has_value();
     },
     true},
    {"--finish", "",
     "the last step of a sharded batch, once every shard has run (no ids): from what the "
     "outputs folder holds, merge the blocks of iterations of each probabilistic analysis "
     "that shards shared into its outputs (--jobs of them at once), write every assessment "
     "of tbl_Assessments.csv (one whose member has no complete results as failed, naming "
     "it) and, with --report, the report's index",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.finish = text.has_value();
     },
     true},
    {"--check", "",
     "read every table and resolve every analysis of the ids (or --all), with the "
     "distributions, correlations and assessments tables where present; list every problem "
     "found (table, line, column) and the warnings, then a summary line. Runs no model and "
     "writes no file. Exit status 0 all well, 1 some analysis has problems, 2 a table "
     "cannot be used",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.check = text.has_value();
     },
     true},
    {"--explain", "ID",
     "print how each dose of the cover table of analysis ID (a root such as 1, or a variant "
     "such as 1.1) came about: the cells its models read with their units, every "
     "intermediate and formula with the numbers put in, down to the workbook's doses to all "
     "their digits. Computes that one analysis in memory and writes no file. Exit status 0; "
     "1 for an unknown id or an analysis with a problem (as --check words it)",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       const std::string& t = *text;
       double v = 0;
       // Read as a double so that a variant id such as "1.1" fits; "inf" and "nan" parse but are
       // refused by the isfinite test.
       const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
       if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
         throw Error("--explain takes one Analysis_ID, such as 1 or 1.1, not '" + t + "'");
       // explaining records that the flag was given, since any value of explain, 0 included, could
       // be an id.
       d.run.explaining = true;
       d.run.explain = v;
     }},
    {"--age-group", "G",
     "with --explain: only age group G, as the workbook names it (Adult, Youth2, Youth1, "
     "Child2, Child1, Infant2, Infant1); without it all seven and the lifetime row",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       bool known = false;
       // An exact, case-sensitive match against the workbook's names; "adult" is refused.
       for (std::string_view g : kAgeGroups) known = known || g == *text;
       if (!known) {
         std::string names;
         // Joins the names as "A, B or C": a comma before each name but the last, which gets " or
         // ", and nothing before the first.
         for (std::size_t k = 0; k < kAgeGroups.size(); ++k)
           names += std::string(k == 0 ? "" : k + 1 == kAgeGroups.size() ? " or " : ", ") +
                    std::string(kAgeGroups[k]);
         throw Error("--age-group: '" + *text + "' is not an age group; give " + names);
       }
       d.run.explain_age_group = *text;
     }},
    {"--shard-index", "I",
     "run only shard I (0 to N-1) of the batch, with --shard-count N: every N-th analysis of "
     "the expanded list from the I-th, the same split on every machine",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       // Only stored here; no range against the shard count is checked in this lambda.
       if (text) d.shard_index = whole_number(*text, "--shard-index", "the shard to run (0 to N-1)");
     }},
    {"--shard-count", "N",
     "the number of shards of the batch (for a Kubernetes indexed Job: its completions; or set "
     "DUV_SHARD_COUNT). With --shard-from-env and no --shard-index, the scheduler's task index "
     "is the shard index",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (text) d.shard_count = whole_number(*text, "--shard-count", "the number of shards");
     }},
    {"--shard-from-env", "",
     "take the shard from the scheduler: a Slurm array task runs its place among the array's "
     "tasks (SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT), a Kubernetes indexed Job's pod "
     "JOB_COMPLETION_INDEX of DUV_SHARD_COUNT. Without it these variables are not read",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.shard_from_env = text.has_value();
     },
     true},
    {"--list", "",
     "print the analyses that this run (or shard) would run, one id per line, and run none",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.list = text.has_value();
     },
     true},
    {"--resume", "",
     "skip each analysis whose outputs are whole and were computed from the same tables "
     "(their SHA-256) and output options, as its record in DUV_Records says",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.resume = text.has_value();
     },
     true},
    {"--manifest", "FILE",
     "write at the end a CSV file with one row per analysis of the run: id, kind, status "
     "(done, failed, skipped), seconds, message. %i and %n in FILE stand for the shard index "
     "and count",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       // Refused because an empty Draft::manifest means "not given" to validate.
       if (text->empty()) throw Error("--manifest needs a file name");
       d.manifest = *text;
     }},
    {"--progress", "WHEN",
     "auto (default): a live progress line when stderr is a terminal; always: also a line per "
     "percent when it is not; never",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       // Absent and "auto" both give Auto; any other word throws.
       if (!text || *text == "auto") d.run.progress = ProgressMode::Auto;
       else if (*text == "always") d.run.progress = ProgressMode::Always;
       else if (*text == "never") d.run.progress = ProgressMode::Never;
       else throw Error("--progress takes auto, always or never, not '" + *text + "'");
     }},
    {"--series", "all|brief|none",
     "which time-series files to write: all (default: every file), brief (no full-length "
     "\"All\" series of a product run: the first day, the hourly means and the article's "
     "daily means), none (only the workbooks). The doses and workbooks are the same in every "
     "mode",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       // A null pointer means the name is not a series mode.
       const SeriesMode* mode = series_mode_named(*text);
       if (!mode)
         throw Error("--series takes all, brief or none, not '" + *text + "'");
       d.run.series.mode = *mode;
     }},
    {"--compress", "",
     "write every time-series file gzip-compressed, as <name>.txt.gz (zcat, pandas and R "
     "read them as they are)",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.series.compress = text.has_value();
     },
     true},
    {"--workbooks", "all|none",
     "all (default): each analysis' results workbook (and probabilistic workbook); none: no "
     "such workbooks, for a campaign whose results go to --results-db. The iterations files, "
     "time series, assessment workbooks and report pages are written as asked either way",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       // Absent keeps workbooks on.
       if (!text || *text == "all") d.run.series.workbooks = true;
       else if (*text == "none") d.run.series.workbooks = false;
       else throw Error("--workbooks takes all or none, not '" + *text + "'");
     }},
    {"--results-db", "FILE",
     "also write every analysis' results tables (cover, all models, TWA, and with iterations "
     "percentiles, sensitivity, Sobol, uncertainty) and the assessments into one SQLite "
     "database FILE, one row per analysis and age group (the schema is in README.md). %i and "
     "%n in FILE stand for the shard index and count: each shard writes its own, and "
     "--finish --results-db with the same FILE merges them into FILE with %i as \"all\"",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       // An empty value would read as "no database" everywhere results_db is tested.
       if (text->empty()) throw Error("--results-db needs a file name");
       d.run.results_db = *text;
       // A database also turns on the series' sheet_rows.
       d.run.series.sheet_rows = true;
     }},
    {"--iterations", "N",
     "probabilistic mode: N sampled input sets for every analysis that has rows in "
     "tbl_Analysis_Distributions.csv (percentiles, sensitivity and every iteration's values "
     "in two more files per analysis); without it the run is deterministic",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       unsigned long long v = 0;
       bool too_large = false;
       // Zero is refused with the "at least 1" wording. A too-large text gets the limit in its
       // message even though from_chars could not read it.
       if (!whole_number(*text, v, too_large) || v == 0)
         throw Error(too_large ? "--iterations: '" + *text + "' is too large; at most " +
                                     std::to_string(kMaxIterations)
                               : "--iterations takes a whole number of at least 1, not '" +
                                     *text + "'");
       // A value that fits in unsigned long long may still exceed the program's own cap.
       if (v > kMaxIterations)
         throw Error("--iterations: '" + *text + "' is too large; at most " +
                     std::to_string(kMaxIterations));
       d.run.sampling.iterations = static_cast<std::size_t>(v);
     }},
    {"--seed", "S",
     "seed of the probabilistic mode's random numbers, a whole number from 0 to "
     "18446744073709551615 (default 271828): the same seed gives the same draws on any machine "
     "and with any --jobs",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       unsigned long long v = 0;
       bool too_large = false;
       // Every 64-bit value, 0 included, is a seed. Too-large text gets the same message as any
       // other bad text, which already states the range.
       if (!whole_number(*text, v, too_large))
         throw Error("--seed takes a whole number from 0 to 18446744073709551615, not '" + *text +
                     "'");
       d.run.sampling.seed = v;
     }},
    {"--sampler", "mc|lhs",
     "how the probabilistic mode samples: lhs (default, Latin hypercube: every parameter's "
     "N equal-probability strata hit once each) or mc (plain Monte Carlo)",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       const SamplerKind* kind = sampler_named(*text);
       if (!kind) throw Error("--sampler takes mc or lhs, not '" + *text + "'");
       d.run.sampling.sampler = *kind;
     }},
    {"--sensitivity", "sobol",
     "with --iterations N: variance-based sensitivity, Sobol indices of each sampled parameter "
     "(first-order S1 and total ST, with 95 % bootstrap intervals) for every age group's total "
     "acute and chronic dose, in a Sobol sheet of the probabilistic workbook; N (k + 2) "
     "evaluations for k sampled parameters (Saltelli's design, Philox random numbers), "
     "percentiles from the 2N independent rows; correlations and --sampler lhs are refused",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       // sobol is the only value; it only sets a switch that validate checks against the other
       // sampling flags.
       if (*text != "sobol") throw Error("--sensitivity takes sobol, not '" + *text + "'");
       d.run.sampling.sobol = true;
     }},
    {"--uncertainty-iterations", "U",
     "with --iterations V: two-dimensional Monte Carlo, variability apart from uncertainty: "
     "for each of U draws of the parameters of Kind uncertainty in "
     "tbl_Analysis_Distributions.csv, V draws of the variable ones (U V evaluations); the "
     "probabilistic workbook gains an Uncertainty sheet (each variability percentile's median "
     "over the U draws and the range expected to hold 90 % of them; U of 100 or more for "
     "steady bounds) and the report a band around each CDF. An analysis without uncertainty "
     "rows runs its V iterations as without this option",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       unsigned long long v = 0;
       bool too_large = false;
       // The same rules as --iterations: at least 1, at most kMaxIterations. The product with V is
       // checked in validate.
       if (!whole_number(*text, v, too_large) || v == 0)
         throw Error(too_large ? "--uncertainty-iterations: '" + *text + "' is too large"
                               : "--uncertainty-iterations takes a whole number of at least 1, "
                                 "not '" + *text + "'");
       if (v > kMaxIterations)
         throw Error("--uncertainty-iterations: '" + *text + "' is too large; at most " +
                     std::to_string(kMaxIterations));
       d.run.sampling.outer = static_cast<std::size_t>(v);
     }},
    {"--serve", "",
     "the workbench: serve the tables of --inputs to a browser, to set analyses up, check them "
     "and see their doses change as you type, and save them back (no ids). Prints "
     "\"workbench: http://127.0.0.1:PORT/\" once it answers; stops on SIGINT or SIGTERM",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.serve = text.has_value();
     },
     true},
    {"--port", "N",
     "with --serve: the port to listen on (default 0: a free one, printed)",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       // Read as a whole number first, then bounded: "65536" gets the port message, and "-1" the
       // whole-number one.
       const std::size_t v = whole_number(*text, "--port", "a port from 0 to 65535");
       if (v > 65535) throw Error("--port: '" + *text + "' is not a port (0 to 65535)");
       d.run.port = static_cast<int>(v);
       // Recorded so that validate can refuse --port without --serve, even for the default-looking
       // 0.
       d.port_given = true;
     }},
    {"--serve-address", "ADDR",
     "with --serve: the address to listen on (default 127.0.0.1, this machine only). Anyone "
     "who can reach another address can edit the tables",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       if (!text) return;
       if (text->empty()) throw Error("--serve-address needs an address, such as 127.0.0.1");
       d.run.serve_address = *text;
       d.address_given = true;
     }},
    {"--report", "",
     "also write a report to read in a browser or print: per analysis "
     "DUV_Report_Analysis_ID_<id>.html (inputs, concentration curves, doses by age group and "
     "route), and DUV_Report.html listing the analyses of the run",
     [](const std::optional<std::string>& text, const ProgramFacts&, Draft& d) {
       d.run.report = text.has_value();
     },
     true},
};

// The help text of the positional ids. Only the first positional argument is parsed as ids.
constexpr const char* kIdsDoc = "comma-separated integer root analysis ids, e.g. 12 or 3,12";

constexpr const char* kAbout =
    "Runs the analyses of the given root ids (each with its variants, such as 12.1 under 12), "
    "in worker processes that keep a fault in one analysis to that analysis, and writes "
    "their results workbooks and time series into the Outputs folder.";

constexpr const char* kFooter =
    "Exit status: 0 every analysis done (or skipped); 1 some analysis failed (an id without "
    "a row too) or could not start, or the manifest could not be written; 2 bad command "
    "line, shard environment, inputs, outputs folder or manifest path, or a shard that does "
    "not match its batch, nothing run; 130 stopped by SIGINT, SIGTERM or SIGHUP.";

}  // namespace

// The checks run in a fixed order: serve, then explain, then finish, then check, then the normal
// run. Each earlier mode returns before the checks meant for the modes after it.
RunOptions validate(const RawArgs& raw, const ProgramFacts& facts,
                    std::vector<std::string>& notes) {
  Draft d;
  // raw.flags shorter than the table counts as those flags being absent, so every apply still
  // runs.
  for (std::size_t k = 0; k < std::size(kFlags); ++k)
    kFlags[k].apply(k < raw.flags.size() ? raw.flags[k] : std::nullopt, facts, d);
  RunOptions& opt = d.run;
  // The workbench takes only folder and listening options. Its early return skips the shard,
  // manifest and sampling checks.
  if (opt.serve) {
    if (opt.all || !raw.positional.empty())
      throw Error("--serve takes no analysis ids and no --all: the workbench shows every "
                  "analysis of the tables");
    if (opt.finish || opt.check || opt.list || opt.resume || opt.report || opt.explaining ||
        !opt.results_db.empty() ||
        !d.manifest.empty() || d.shard_index || d.shard_count || d.shard_from_env ||
        opt.sampling.iterations > 0)
      throw Error("--serve takes only --inputs, --outputs, --port and --serve-address");
    return opt;
  }
  // Reached only without --serve, so either flag here is misplaced.
  if (d.port_given || d.address_given)
    throw Error(std::string(d.port_given ? "--port" : "--serve-address") +
                " goes with --serve (the workbench)");
  // --explain returns before --age-group is refused, which makes --age-group valid only together
  // with it.
  if (opt.explaining) {
    if (opt.all || !raw.positional.empty())
      throw Error("--explain takes its one analysis id as its value: no other ids and no --all");
    if (opt.check || opt.finish || opt.list || opt.resume || opt.report || !d.manifest.empty() ||
        d.shard_index || d.shard_count || d.shard_from_env || opt.sampling.iterations > 0)
      throw Error("--explain computes one analysis in memory and writes nothing: no --check, "
                  "--finish, --list, --resume, --report, --manifest, --shard-* or --iterations");
    return opt;
  }
  if (!opt.explain_age_group.empty())
    throw Error("--age-group goes with --explain ID");
  // --finish returns before the id checks, since it takes no ids.
  if (opt.finish) {
    if (opt.all || !raw.positional.empty())
      throw Error("--finish takes no analysis ids and no --all: it works from what the outputs "
                  "folder holds");
    if (d.shard_index || d.shard_count || d.shard_from_env || opt.list || opt.resume ||
        !d.manifest.empty() || opt.check)
      throw Error("--finish runs once for the whole batch, after its shards: no --shard-*, "
                  "--list, --resume, --manifest or --check");
    return opt;
  }
  // --check may still take ids or --all and the sampling flags, so it falls through to the checks
  // below.
  if (opt.check && (opt.list || opt.resume || opt.report || !d.manifest.empty() ||
                    d.shard_index || d.shard_count || d.shard_from_env ||
                    !opt.results_db.empty()))
    throw Error("--check runs nothing: no --list, --resume, --manifest, --report, "
                "--results-db or --shard-*");
  if (opt.all) {
    if (!raw.positional.empty())
      throw Error("give analysis ids or --all, not both");
  } else {
    if (raw.positional.empty())
      throw Error("no analysis ids given (expected a comma-separated list such as 12 or 3,12, "
                  "or --all)");
    // Only the first positional argument is parsed. With "3,12 5" the ids come from "3,12", and
    // "5" becomes a note rather than an error.
    opt.ids = parse_id_list(raw.positional.front());
    for (std::size_t i = 1; i < raw.positional.size(); ++i)
      notes.push_back("note: extra argument '" + raw.positional[i] +
                      "' ignored (separate analysis ids with commas)");
  }
  // Resolved before the manifest checks, which expand %i and %n with the shard's index and count.
  opt.shard = resolve_shard(d.shard_index, d.shard_count, d.shard_from_env, facts.env);
  if (!d.manifest.empty()) {
    if (opt.list) {
      notes.push_back("note: --list runs nothing; no manifest is written");
    } else {
      opt.manifest = manifest_path(d.manifest, opt.shard.index, opt.shard.count);
      // A name that does not change with the shard index: the shards of the
      // batch would each replace the others' manifest.
      const std::size_t other = (opt.shard.index + 1) % opt.shard.count;
      // Compares this shard's name with the next shard's. With 4 shards, shard 3 is compared with
      // shard 0. Equal names mean FILE has no %i. With one shard nothing can clash, so the check
      // is skipped.
      if (opt.shard.count > 1 &&
          opt.manifest == manifest_path(d.manifest, other, opt.shard.count))
        throw Error("--manifest " + d.manifest + ": a shard of " +
                    std::to_string(opt.shard.count) +
                    " needs a manifest name with %i (the shard index), such as "
                    "manifest_%i.csv, or every shard replaces the others'");
    }
  }
  // Shards 0 and 1 serve as the probe here: if their names are equal, every shard writes the same
  // database file.
  if (!opt.results_db.empty() && opt.shard.count > 1 &&
      manifest_path(opt.results_db, 0, opt.shard.count) ==
          manifest_path(opt.results_db, 1, opt.shard.count))
    // One database file for several processes: the shards would each
    // replace the others' (SQLite's locks do not reach across machines).
    throw Error("--results-db " + opt.results_db + ": a shard of " +
                std::to_string(opt.shard.count) +
                " needs a database name with %i (the shard index), such as results_%i.db, "
                "for --finish to merge");
  // Only a note: such a run is allowed, though its results then go only to DUV_Records.
  if (!opt.series.workbooks && opt.results_db.empty() && !opt.list)
    notes.push_back("note: --workbooks none without --results-db: the analyses' results go to "
                    "no workbook and no database (only their cover values, in DUV_Records)");
  if (opt.sampling.outer > 0) {
    if (opt.sampling.iterations == 0)
      throw Error("--uncertainty-iterations " + std::to_string(opt.sampling.outer) +
                  " needs --iterations V, the draws of the variable parameters for each draw "
                  "of the uncertain ones");
    if (opt.sampling.sobol)
      throw Error("--uncertainty-iterations cannot go with --sensitivity sobol: Sobol indices "
                  "take one design over all parameters, not an outer and an inner loop");
    // Dividing keeps the product U V from being formed, since it could overflow. For whole
    // numbers, U > max / V (rounded down) holds exactly when U V > max.
    if (opt.sampling.outer > kMaxIterations / opt.sampling.iterations)
      throw Error("--uncertainty-iterations " + std::to_string(opt.sampling.outer) +
                  " with --iterations " + std::to_string(opt.sampling.iterations) +
                  ": too many evaluations; U V is at most " + std::to_string(kMaxIterations));
  }
  // --sampler defaults to lhs, so the value alone cannot show whether lhs was asked for. The loop
  // looks for an explicitly given --sampler by name and refuses only that.
  if (opt.sampling.sobol && opt.sampling.iterations > 0) {
    // The design draws its own points; a Latin hypercube cannot be asked for.
    for (std::size_t k = 0; k < std::size(kFlags) && k < raw.flags.size(); ++k)
      if (raw.flags[k] && std::string_view(kFlags[k].names) == "--sampler" &&
          opt.sampling.sampler == SamplerKind::LatinHypercube)
        throw Error("--sampler lhs cannot go with --sensitivity sobol: Saltelli's design draws "
                    "independent random points (leave --sampler out)");
    // A Sobol run always samples by Monte Carlo, whatever the sampler was.
    opt.sampling.sampler = SamplerKind::MonteCarlo;
  }
  // These flags parse and set their fields without --iterations; this loop only warns that a
  // deterministic run does not use them.
  if (opt.sampling.iterations == 0)
    for (std::size_t k = 0; k < std::size(kFlags) && k < raw.flags.size(); ++k) {
      const std::string_view name = kFlags[k].names;
      if (raw.flags[k] && (name == "--seed" || name == "--sampler" || name == "--sensitivity"))
        notes.push_back("note: " + std::string(name) +
                        " is ignored without --iterations (the run is deterministic)");
    }
  return opt;
}

CommandLine parse_command_line(int argc, const char* const* argv, const ProgramFacts& facts) {
  CLI::App app{kAbout, "duv_runner_multi"};
  app.footer(kFooter);
  RawArgs raw;
  // Both vectors are sized to the table so that index k means the same flag in kFlags, raw.flags,
  // given and options.
  raw.flags.resize(std::size(kFlags));
  std::vector<std::string> given(std::size(kFlags));
  // Every positional argument goes into raw.positional; validate decides what to do with the
  // extras.
  app.add_option("ids", raw.positional, kIdsDoc);
  std::vector<CLI::Option*> options;
  // Switches take no value, so their given[k] stays "". Options write their text into given[k],
  // and their value_name shows in the help.
  for (std::size_t k = 0; k < std::size(kFlags); ++k)
    options.push_back(kFlags[k].is_switch
                          ? app.add_flag(kFlags[k].names, kFlags[k].doc)
                          : app.add_option(kFlags[k].names, given[k], kFlags[k].doc)
                                ->type_name(kFlags[k].value_name));
  app.set_version_flag("--version", std::string("duv_runner_multi ") + DUV_VERSION);

  CommandLine cl;
  try {
    // CLI11 also reports --help and --version through ParseError. For those, app.exit returns 0;
    // every other parse error is mapped to 2.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    cl.exit_code = app.exit(e, out, err) == 0 ? 0 : 2;
    cl.out = out.str();
    std::istringstream lines(err.str());
    // CLI11's error text is split into lines so that each becomes one entry of cl.errors.
    for (std::string line; std::getline(lines, line);) cl.errors.push_back(line);
    return cl;
  }
  // count() decides whether a flag was given, so a switch gets "" and an option given with an
  // empty value gets "", both distinct from nullopt.
  for (std::size_t k = 0; k < std::size(kFlags); ++k)
    if (options[k]->count() > 0) raw.flags[k] = given[k];

  std::vector<std::string> notes;
  try {
    cl.run = validate(raw, facts, notes);
  } catch (const Error& e) {
    // Notes pushed before the throw stay, and the error message comes after them.
    cl.exit_code = 2;
    notes.push_back(e.what());
  }
  // Every note and error is prefixed with the program name, as the messages on stderr show.
  for (const std::string& n : notes) cl.errors.push_back("duv_runner_multi: " + n);
  return cl;
}

}  // namespace duv

#include "app/command_line.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <sstream>
#include <string_view>

#include "input/process_aids.hpp"
#include "support/error.hpp"

namespace duv {
namespace {

// One flag: its names, its value's name and help text, and how its text
// (absent when the flag is not given) becomes part of the run options.
struct Flag {
  const char* names;
  const char* value_name;
  const char* doc;
  void (*apply)(const std::optional<std::string>& text, const ProgramFacts& facts,
                RunOptions& opt);
  bool is_switch = false;  // takes no value; its text is "" when given
};

// An empty folder argument means the default, as when the flag is absent.
std::filesystem::path folder_or(const std::optional<std::string>& text,
                                const ProgramFacts& facts, const char* beside) {
  if (text && !text->empty()) return *text;
  return facts.folder() / beside;
}

const Flag kFlags[] = {
    {"--inputs", "DIR",
     "folder holding the five input tables (default: Inputs beside the program)",
     [](const std::optional<std::string>& text, const ProgramFacts& facts, RunOptions& opt) {
       opt.inputs = folder_or(text, facts, "Inputs");
     }},
    {"--outputs", "DIR",
     "folder receiving the results, created when missing (default: Outputs beside the "
     "program)",
     [](const std::optional<std::string>& text, const ProgramFacts& facts, RunOptions& opt) {
       opt.outputs = folder_or(text, facts, "Outputs");
     }},
    {"-j,--jobs", "N",
     "analyses run at once, each in a worker process (default: the number of online CPUs). "
     "0 means no limit: every analysis of the batch is forked at once, and as each worker "
     "holds its own memory, a big batch can exhaust it (200 analyses took 10 GB)",
     [](const std::optional<std::string>& text, const ProgramFacts& facts, RunOptions& opt) {
       if (!text) {
         opt.jobs = facts.cpus;
         return;
       }
       const std::string& t = *text;
       unsigned long long v = 0;
       const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
       if (r.ec == std::errc::result_out_of_range)
         throw Error("--jobs: '" + t + "' is too large; give the number of analyses to run at once "
                     "(0 for no limit)");
       if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
         throw Error("--jobs takes a whole number, the analyses to run at once (such as 4; 0 for "
                     "no limit), not '" + t + "'");
       opt.jobs = static_cast<std::size_t>(v);
     }},
    {"--series", "all|brief|none",
     "which time-series files to write: all (default: every file), brief (no full-length "
     "\"All\" series of a product run: the first day, the hourly means and the article's "
     "daily means), none (only the workbooks). The doses and workbooks are the same in every "
     "mode",
     [](const std::optional<std::string>& text, const ProgramFacts&, RunOptions& opt) {
       if (!text) return;
       const SeriesMode* mode = series_mode_named(*text);
       if (!mode)
         throw Error("--series takes all, brief or none, not '" + *text + "'");
       opt.series.mode = *mode;
     }},
    {"--compress", "",
     "write every time-series file gzip-compressed, as <name>.txt.gz (zcat, pandas and R "
     "read them as they are)",
     [](const std::optional<std::string>& text, const ProgramFacts&, RunOptions& opt) {
       opt.series.compress = text.has_value();
     },
     true},
    {"--report", "",
     "also write a report to read in a browser or print: per analysis "
     "DUV_Report_Analysis_ID_<id>.html (inputs, concentration curves, doses by age group and "
     "route), and DUV_Report.html listing the analyses of the run",
     [](const std::optional<std::string>& text, const ProgramFacts&, RunOptions& opt) {
       opt.report = text.has_value();
     },
     true},
};

constexpr const char* kIdsDoc = "comma-separated integer root analysis ids, e.g. 12 or 3,12";

constexpr const char* kAbout =
    "Runs the analyses of the given root ids (each with its variants, such as 12.1 under 12), "
    "one worker process each, and writes their results workbooks and time series into the "
    "Outputs folder.";

constexpr const char* kFooter =
    "Exit status: 0 every analysis done; 1 some analysis failed or could not start; 2 bad "
    "command line or inputs, nothing run; 130 stopped by SIGINT, SIGTERM or SIGHUP.";

}  // namespace

RunOptions validate(const RawArgs& raw, const ProgramFacts& facts,
                    std::vector<std::string>& notes) {
  RunOptions opt;
  for (std::size_t k = 0; k < std::size(kFlags); ++k)
    kFlags[k].apply(k < raw.flags.size() ? raw.flags[k] : std::nullopt, facts, opt);
  if (raw.positional.empty())
    throw Error("no analysis ids given (expected a comma-separated list such as 12 or 3,12)");
  opt.ids = parse_id_list(raw.positional.front());
  for (std::size_t i = 1; i < raw.positional.size(); ++i)
    notes.push_back("note: extra argument '" + raw.positional[i] +
                    "' ignored (separate analysis ids with commas)");
  return opt;
}

CommandLine parse_command_line(int argc, const char* const* argv, const ProgramFacts& facts) {
  CLI::App app{kAbout, "duv_runner_multi"};
  app.footer(kFooter);
  RawArgs raw;
  raw.flags.resize(std::size(kFlags));
  std::vector<std::string> given(std::size(kFlags));
  app.add_option("ids", raw.positional, kIdsDoc);
  std::vector<CLI::Option*> options;
  for (std::size_t k = 0; k < std::size(kFlags); ++k)
    options.push_back(kFlags[k].is_switch
                          ? app.add_flag(kFlags[k].names, kFlags[k].doc)
                          : app.add_option(kFlags[k].names, given[k], kFlags[k].doc)
                                ->type_name(kFlags[k].value_name));
  app.set_version_flag("--version", std::string("duv_runner_multi ") + DUV_VERSION);

  CommandLine cl;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    cl.exit_code = app.exit(e, out, err) == 0 ? 0 : 2;
    cl.out = out.str();
    std::istringstream lines(err.str());
    for (std::string line; std::getline(lines, line);) cl.errors.push_back(line);
    return cl;
  }
  for (std::size_t k = 0; k < std::size(kFlags); ++k)
    if (options[k]->count() > 0) raw.flags[k] = given[k];

  std::vector<std::string> notes;
  try {
    cl.run = validate(raw, facts, notes);
  } catch (const Error& e) {
    cl.exit_code = 2;
    notes.push_back(e.what());
  }
  for (const std::string& n : notes) cl.errors.push_back("duv_runner_multi: " + n);
  return cl;
}

}  // namespace duv

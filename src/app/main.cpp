// duv_runner_multi: runs a batch of exposure analyses, one worker process
// per analysis.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "run/duv_runner_multi.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

int main(int argc, char** argv) {
  CLI::App app{
      "Runs the analyses of the given root ids (each with its variants, such as 12.1 under "
      "12), one worker process each, and writes their results workbooks and time series into "
      "the Outputs folder.",
      "duv_runner_multi"};
  std::vector<std::string> positional;
  std::string inputs_dir, outputs_dir;
  long jobs = -1;
  app.add_option("ids", positional,
                 "comma-separated integer root analysis ids, e.g. 12 or 3,12");
  app.add_option("--inputs", inputs_dir,
                 "folder holding the five input tables (default: Inputs beside the program)");
  app.add_option("--outputs", outputs_dir,
                 "folder receiving the results (default: Outputs beside the program)");
  app.add_option("-j,--jobs", jobs,
                 "analyses run at once (default: number of online CPUs; 0: no limit)")
      ->check(CLI::NonNegativeNumber);
  app.set_version_flag("--version", std::string("duv_runner_multi ") + DUV_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  duv::RunOptions opt;
  try {
    const auto here = duv::exe_dir();
    opt.inputs = inputs_dir.empty() ? here / "Inputs" : std::filesystem::path(inputs_dir);
    opt.outputs = outputs_dir.empty() ? here / "Outputs" : std::filesystem::path(outputs_dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duv_runner_multi: %s\n", e.what());
    return 2;
  }
  if (!positional.empty()) {
    opt.id_list = positional.front();
    opt.extra_args.assign(positional.begin() + 1, positional.end());
  }
  opt.jobs = jobs < 0 ? duv::online_cpus() : static_cast<std::size_t>(jobs);
  return duv::duv_runner_multi(opt);
}

#include "test_util.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace duv::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> n{0};
  path_ = fs::temp_directory_path() /
          ("duv-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

fs::path example_inputs() { return fs::path(DUV_SOURCE_DIR) / "examples" / "Inputs"; }

}  // namespace duv::test

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

namespace duv::test {

RunResult run_program(const std::vector<std::string>& argv,
                      const std::function<void()>& before_exec) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (before_exec) before_exec();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      } else {
        (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

RunResult run_duv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {DUV_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

fs::path copy_example_inputs(const fs::path& dir) {
  fs::path in = dir / "Inputs";
  fs::create_directories(in);
  for (const auto& e : fs::directory_iterator(example_inputs()))
    fs::copy_file(e.path(), in / e.path().filename(), fs::copy_options::overwrite_existing);
  return in;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

WorkbookReadBack read_workbook(const fs::path& file) {
  static const char* script =
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1])\n"
      "for ws in wb:\n"
      "    print('S\\t' + ws.title)\n"
      "    for row in ws.iter_rows():\n"
      "        for c in row:\n"
      "            if c.value is None: continue\n"
      "            k = 's:' if isinstance(c.value, str) else 'n:'\n"
      "            print('C\\t%s!%s\\t%s%s' % (ws.title, c.coordinate, k, "
      "c.value if k == 's:' else repr(float(c.value))))\n"
      "    for k, d in sorted(ws.column_dimensions.items()):\n"
      "        if d.customWidth: print('W\\t%s!%s\\t%r' % (ws.title, k, d.width))\n";
  RunResult run = run_program({"/usr/bin/python3", "-c", script, file.string()});
  WorkbookReadBack r;
  r.ok = run.exit_code == 0;
  for (const std::string& line : lines_of(run.out)) {
    const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (line.empty() || t1 == std::string::npos) continue;
    if (line[0] == 'S') r.sheets.push_back(line.substr(t1 + 1));
    if (line[0] == 'C') r.cells[line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
    if (line[0] == 'W') r.widths[line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
  }
  return r;
}

}  // namespace duv::test

/*
 * Shared test helpers: temporary folders, whole-file reads and writes, and running programs in
 * forked children with stdout and stderr captured through pipes. run_program blocks until the
 * program ends, while Background keeps the program running so the test can pump its output and
 * later finish it against a deadline. Both go through exec_child, which runs an optional hook and
 * then execv, exiting with 127 if the exec fails. The rest reads process states from /proc and
 * inspects .xlsx files, either through a python3 openpyxl script or by unzipping their parts with
 * libzip and scanning the XML as text.
 */
#include "test_util.hpp"

#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace duv::test {
namespace fs = std::filesystem;

// The name combines the pid with a per-process counter, so two folders never collide within one
// process, or across test processes running side by side; a leftover folder from an earlier
// process with the same pid is wiped first.
TempDir::TempDir() {
  static std::atomic<int> n{0};
  path_ = fs::temp_directory_path() /
          ("duv-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

// Uses the error_code overload so the destructor never throws; a failed removal is simply ignored.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Binary mode returns the bytes unchanged; throwing on a missing file makes a test fail loudly
// instead of comparing against an empty string.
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

// Resolved from the DUV_SOURCE_DIR macro, so it points at the source tree, not at the build
// folder.
fs::path example_inputs() { return fs::path(DUV_SOURCE_DIR) / "examples" / "Inputs"; }

}  // namespace duv::test

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

namespace duv::test {

// In a forked child: runs `before_exec`, then the program; never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::function<void()>& before_exec) {
  // The hook runs after the pipes are wired to 1 and 2, so it can still rearrange streams, limits
  // or signals before the program starts.
  if (before_exec) before_exec();
  // execv takes a null-terminated char* array; argv[0] doubles as the program's path, since execv
  // does not search PATH.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

RunResult run_program(const std::vector<std::string>& argv,
                      const std::function<void()>& before_exec) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // In the child, only descriptors 1 and 2 keep the write ends, so the parent sees end of file as
  // soon as the program and its descendants close them.
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    exec_child(argv, before_exec);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  // Both streams are polled together: a child blocked on a full stderr pipe while the parent
  // waited on stdout alone would hang both processes.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  // A read of 0 (every write end closed) or an error retires that stream; setting its fd to -1
  // makes poll skip it from then on.
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int k = 0; k < 2; ++k) {
      // POLLHUP counts as well, because at end of file poll may report only a hangup.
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
  // The child is reaped only after both pipes drain; waiting first could deadlock against a child
  // stuck writing to a full pipe.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only the field that matches how the child ended is set; the other keeps RunResult's default.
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

// Splits on '\n' without keeping it: "a\n\nb" gives {"a", "", "b"}, a trailing newline adds no
// empty line, and "" gives {}.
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

// Throws when the name is absent, so a missing sheet or column fails the test instead of indexing
// out of range.
const WorkbookSheet& sheet(const std::vector<WorkbookSheet>& sheets, const std::string& name) {
  for (const WorkbookSheet& s : sheets)
    if (s.name == name) return s;
  throw std::logic_error("no sheet " + name);
}

std::size_t col_of(const WorkbookSheet& s, const std::string& name) {
  for (std::size_t c = 0; c < s.col_names.size(); ++c)
    if (s.col_names[c] == name) return c;
  throw std::logic_error("no column " + name);
}

WorkbookReadBack read_workbook(const fs::path& file) {
  // Prints one line per sheet (S), per non-empty cell (C, as sheet!coordinate with a kind prefix)
  // and per custom column width (W). Bools are tested before numbers, and numbers go through
  // float, so a cell holding 2 reads as "n:2.0".
  static const char* script =
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1])\n"
      "for ws in wb:\n"
      "    print('S\\t' + ws.title)\n"
      "    for row in ws.iter_rows():\n"
      "        for c in row:\n"
      "            if c.value is None: continue\n"
      "            k = 's:' if isinstance(c.value, str) else 'b:' if isinstance(c.value, bool) else 'n:'\n"
      "            v = c.value if k == 's:' else ('TRUE' if c.value else 'FALSE') if k == 'b:' "
      "else repr(float(c.value))\n"
      "            print('C\\t%s!%s\\t%s%s' % (ws.title, c.coordinate, k, v))\n"
      "    for k, d in sorted(ws.column_dimensions.items()):\n"
      "        if d.customWidth: print('W\\t%s!%s\\t%r' % (ws.title, k, d.width))\n";
  RunResult run = run_program({"/usr/bin/python3", "-c", script, file.string()});
  WorkbookReadBack r;
  // ok reflects only the exit code; whatever was printed is parsed either way.
  r.ok = run.exit_code == 0;
  for (const std::string& line : lines_of(run.out)) {
    const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (line.empty() || t1 == std::string::npos) continue;
    if (line[0] == 'S') r.sheets.push_back(line.substr(t1 + 1));
    // For "C\tS!A1\tn:2.0", t1 and t2 bracket "S!A1", giving cells["S!A1"] = "n:2.0"; an S line
    // has no second tab, and its title runs to the end.
    if (line[0] == 'C') r.cells[line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
    if (line[0] == 'W') r.widths[line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
  }
  return r;
}

}  // namespace duv::test

#include <signal.h>

#include <chrono>
#include <thread>

namespace duv::test {

Background::Background(const std::vector<std::string>& argv, Reader out, Reader err,
                       const std::function<void()>& before_exec)
    : readers_{out, err} {
  int pipes[2][2];
  if (::pipe(pipes[0]) != 0 || ::pipe(pipes[1]) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(pipes[0][1], 1);
    ::dup2(pipes[1][1], 2);
    // Both ends of both pipes are closed after the dup, for the same end-of-file reason as in
    // run_program.
    for (auto& p : pipes) ::close(p[0]), ::close(p[1]);
    exec_child(argv, before_exec);
  }
  pid_ = pid;
  // The parent keeps only the read ends; a Closed reader's end is dropped at once, so the
  // program's writes there meet a pipe with no reader.
  for (int k = 0; k < 2; ++k) {
    ::close(pipes[k][1]);
    fds_[k] = pipes[k][0];
    if (readers_[k] == Reader::Closed) {
      ::close(fds_[k]);
      fds_[k] = -1;
    }
  }
}

// Runs only if finish never reaped the program: it is killed and reaped here, so no zombie
// outlives the test.
Background::~Background() {
  if (!reaped_) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  }
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

// Reads the main thread's children file until at least n pids appear or time runs out, then
// returns the last list read, which may be shorter; with n = 0 this is one single read.
std::vector<long> Background::children(std::size_t n, int timeout_ms) const {
  std::vector<long> kids;
  poll_until([&] {
    kids.clear();
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                     "/children");
    for (long c; in >> c;) kids.push_back(c);
    return kids.size() >= n;
  }, timeout_ms);
  return kids;
}

// At most one poll and one read per stream per call. A FirstLine reader closes once its
// accumulated text holds a newline: reading "ready\nmore" keeps both parts, then stops.
void Background::pump(int timeout_ms) {
  struct pollfd fds[2];
  for (int k = 0; k < 2; ++k) fds[k] = {fds_[k], POLLIN, 0};
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  char buf[65536];
  for (int k = 0; k < 2; ++k) {
    if (fds_[k] < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(fds_[k], buf, sizeof buf);
    std::string& text = k == 0 ? result.out : result.err;
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    if (n <= 0 || (readers_[k] == Reader::FirstLine && text.find('\n') != std::string::npos)) {
      ::close(fds_[k]);
      fds_[k] = -1;
    }
  }
}

// Returns true once the program is reaped and both streams are closed. At the deadline it kills
// the program's current children and returns false, leaving the program itself to the destructor.
bool Background::finish(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto left_ms = [&] {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped so that a deadline already passed reads as 0, which ends the loop below.
    return static_cast<int>(std::max<long long>(0, d.count()));
  };
  auto all_ended = [&] {
    if (!reaped_) {
      int status = 0;
      if (::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == static_cast<pid_t>(pid_)) {
        reaped_ = true;
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      }
    }
    // A closed reader cannot tell when the program's workers have gone: the
    // program having ended is all it can wait for.
    return reaped_ && fds_[0] < 0 && fds_[1] < 0;
  };
  while (!all_ended()) {
    const int left = left_ms();
    if (left == 0) {
      for (long kid : children(0, 0)) ::kill(static_cast<pid_t>(kid), SIGKILL);
      return false;
    }
    // With no stream left to poll, a 1 ms sleep keeps the loop from spinning; otherwise pump waits
    // at most 10 ms, so the wait status is rechecked often.
    if (fds_[0] < 0 && fds_[1] < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else pump(std::min(left, 10));
  }
  return true;
}

// The state letter follows the last ')' and a space; rfind is used because the command name in
// parentheses may itself contain ')'. A process already reaped has no stat file and reads as not
// alive, as do zombies (Z) and dead ones (X).
bool process_alive(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  const char state = stat[paren + 2];
  return state != 'Z' && state != 'X';
}

// Both 'T' (stopped by a signal) and 't' (stopped under tracing) count as stopped.
bool process_stopped(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() &&
         (stat[paren + 2] == 'T' || stat[paren + 2] == 't');
}

// The predicate is checked before the deadline, so even a timeout of 0 evaluates it once.
bool poll_until(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Maps entry names to their bytes. An archive that fails to open, or fails the consistency check,
// gives an empty map; an entry whose read comes up short is left out. zip_discard closes the
// archive without writing anything.
std::map<std::string, std::string> workbook_parts(const fs::path& file) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &err);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (f && zip_fread(f, data.data(), data.size()) == static_cast<zip_int64_t>(data.size()))
      out[st.name] = data;
    if (f) zip_fclose(f);
  }
  zip_discard(za);
  return out;
}

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The style index ("s" attribute) whose number format has this code, or -1.
int style_with_format(const std::string& styles, const std::string& code) {
  // Finds the format's code, takes the numFmtId just before it (10 is the length of `numFmtId="`),
  // then counts the xf entries from cellXfs on. If the code's id is 164 and the third xf names
  // 164, the result is 2, matching a cell's s attribute.
  const std::string def = "formatCode=\"" + code + "\"";
  const std::size_t at = styles.find(def);
  if (at == std::string::npos) return -1;
  const std::size_t id_at = styles.rfind("numFmtId=\"", at);
  const std::string id = styles.substr(id_at + 10, styles.find('"', id_at + 10) - id_at - 10);
  const std::size_t xfs = styles.find("<cellXfs");
  int index = 0;
  for (std::size_t p = styles.find("<xf ", xfs); p != std::string::npos && xfs != std::string::npos;
       p = styles.find("<xf ", p + 1), ++index)
    if (styles.compare(styles.find("numFmtId=\"", p), 11 + id.size(),
                       "numFmtId=\"" + id + "\"") == 0)
      return index;
  return -1;
}

}  // namespace

std::vector<SheetLayout> sheet_layouts(const fs::path& file) {
  const auto parts = workbook_parts(file);
  std::vector<SheetLayout> out;
  const auto styles = parts.find("xl/styles.xml");
  // -1 when styles.xml or the format is missing; no cell then counts as shown with 4 digits.
  const int digits =
      styles == parts.end() ? -1 : style_with_format(styles->second, kFiledNumberFormat);
  const auto book = parts.find("xl/workbook.xml");
  // Sheets are read as sheet1.xml, sheet2.xml and so on, stopping at the first missing number.
  for (std::size_t n = 1;; ++n) {
    const auto part = parts.find("xl/worksheets/sheet" + std::to_string(n) + ".xml");
    if (part == parts.end()) break;
    const std::string& x = part->second;
    SheetLayout l;
    l.header_frozen = has(x, "ySplit=\"1\"") && has(x, "state=\"frozen\"");
    l.landscape = has(x, "orientation=\"landscape\"");
    l.one_page_wide = has(x, "<pageSetUpPr fitToPage=\"1\"/>") && has(x, "fitToHeight=\"0\"") &&
                      !has(x, "fitToWidth=\"");  // absent: 1
    // The print titles of sheet n: a defined name local to it, over row 1.
    const std::string title = "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" +
                              std::to_string(n - 1) + "\">";
    // localSheetId is zero-based, so sheet n is n - 1; the defined name's text must end in
    // "!$1:$1", which is row 1.
    if (book != parts.end()) {
      const std::size_t at = book->second.find(title);
      l.header_repeated = at != std::string::npos &&
                          book->second.substr(at, book->second.find("</definedName>", at) - at)
                              .ends_with("!$1:$1");
    }
    // Numeric cells: no type attribute, a value.
    for (std::size_t c = x.find("<c r=\""); c != std::string::npos; c = x.find("<c r=\"", c + 1)) {
      // The tag runs from "<c" up to its '>'. Typed cells (" t="), empty self-closing cells and
      // cells not followed by <v> are skipped: `<c r="B2" s="3"><v>0.5</v>` counts, `<c r="A1"
      // t="s">` does not.
      const std::string tag = x.substr(c, x.find('>', c) - c);
      if (has(tag, " t=\"") || tag.ends_with("/") || x.compare(c + tag.size() + 1, 3, "<v>") != 0)
        continue;
      // No style gives General; a style equal to `digits` counts as 4 digits; any other style is
      // counted in neither.
      const std::size_t s = tag.find(" s=\"");
      if (s == std::string::npos)
        ++l.shown_general;
      else if (digits >= 0 && std::stoi(tag.substr(s + 4)) == digits)
        ++l.shown_4_digits;
    }
    out.push_back(l);
  }
  return out;
}

}  // namespace duv::test

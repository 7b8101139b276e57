// Input tables that cannot be read as tables, end to end: a folder, a FIFO
// or a device in place of a file, UTF-16 text, tables beyond the memory the
// run may use, ids beyond the exact range of the tables, and a NUL byte in
// a cell. A run that cannot read its inputs stops before any analysis with
// exit 2 and one line naming the file; nothing is written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// The fields of one CSV line (quotes kept as they are) and back.
std::vector<std::string> split_line(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) out.emplace_back();
    else out.back() += c;
  }
  return out;
}
std::string join_line(const std::vector<std::string>& f) {
  std::string s;
  for (std::size_t i = 0; i < f.size(); ++i) s += (i ? "," : "") + f[i];
  return s;
}

// Sets one cell of the row whose first field is `id`; with `copy_as`, the
// changed row is added as a new row with that id instead.
void edit_row(const fs::path& file, const std::string& id, const std::string& column,
              const std::string& value, const std::string& copy_as = "") {
  std::vector<std::string> lines = test::lines_of(test::read_file(file));
  const std::vector<std::string> header = split_line(lines.at(0));
  std::size_t col = 0;
  while (header.at(col) != column) ++col;
  std::string out;
  for (std::string& line : lines) {
    std::vector<std::string> f = split_line(line);
    if (f[0] == id) {
      std::vector<std::string> changed = f;
      changed[col] = value;
      if (!copy_as.empty()) {
        changed[0] = copy_as;
        out += line + "\n";
      }
      out += join_line(changed) + "\n";
    } else {
      out += line + "\n";
    }
  }
  test::write_file(file, out);
}

// ASCII text as UTF-16, little-endian, with or without a byte-order mark.
std::string utf16le(const std::string& ascii, bool bom) {
  std::string out = bom ? std::string("\xFF\xFE") : std::string();
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& in)> fault;
  std::string ids;
  int exit_code;
  std::string message;  // part of stderr
  std::function<void()> before_exec = {};
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class InputFile : public ::testing::TestWithParam<Case> {};

TEST_P(InputFile, StopsWithAClearLine) {
  const Case& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.before_exec) GTEST_SKIP() << "a memory limit cannot hold the address sanitizer";
#endif
  test::TempDir dir;
  const fs::path in = test::copy_example_inputs(dir.path());
  const fs::path out = dir.path() / "Outputs";
  c.fault(in);
  test::RunResult r = test::run_program(
      {DUV_BINARY, "--inputs", in.string(), "--outputs", out.string(), c.ids}, [&] {
        ::alarm(60);  // a run waiting on a FIFO ends by SIGALRM, not never
        if (c.before_exec) c.before_exec();
      });
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "'" << c.message << "' not in\n"
                                                       << r.err;
  if (c.exit_code == 2) {
    EXPECT_EQ(test::lines_of(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
  }
}

const Case kCases[] = {
    {"FolderForATable",
     [](const fs::path& in) {
       fs::remove(in / "tbl_Saved_Analyses.csv");
       fs::create_directory(in / "tbl_Saved_Analyses.csv");
     },
     "1", 2, "tbl_Saved_Analyses.csv is a folder, not a regular file"},
    {"FifoForATable",
     [](const fs::path& in) {
       fs::remove(in / "tbl_Analysis_Activity.csv");
       ASSERT_EQ(::mkfifo((in / "tbl_Analysis_Activity.csv").c_str(), 0600), 0);
     },
     "1", 2, "tbl_Analysis_Activity.csv is a FIFO (named pipe), not a regular file"},
    {"DeviceForATable",
     [](const fs::path& in) {
       fs::remove(in / "tbl_Analysis_Receptors.csv");
       fs::create_symlink("/dev/zero", in / "tbl_Analysis_Receptors.csv");
     },
     "1", 2, "tbl_Analysis_Receptors.csv is a character device, not a regular file"},
    {"Utf16WithByteOrderMark",
     [](const fs::path& in) {
       const fs::path f = in / "tbl_Saved_Analyses.csv";
       test::write_file(f, utf16le(test::read_file(f), true));
     },
     "1", 2, "tbl_Saved_Analyses.csv: the file is UTF-16 text (little-endian, with a byte-order "
             "mark), which cannot be read; save it as UTF-8"},
    {"Utf16WithoutByteOrderMark",
     [](const fs::path& in) {
       const fs::path f = in / "tbl_Default_Product_Models_SVOC.csv";
       test::write_file(f, utf16le(test::read_file(f), false));
     },
     "1", 2, "tbl_Default_Product_Models_SVOC.csv: the file is UTF-16 text (little-endian)"},
    {"TablesBeyondTheMemoryLimit",
     [](const fs::path& in) {
       // 5 MB of CSV, 20 MB of integer columns, under a 16 MB data limit.
       std::string s = "Analysis_ID,Hour,SAH,Part_Time,Full_Time\n";
       s.reserve(5'000'100);
       for (int i = 0; i < 500'000; ++i) s += "1,1,1,1,1\n";
       test::write_file(in / "tbl_Analysis_Activity.csv", s);
     },
     "1", 2, "out of memory while reading input file",
     [] {
       struct rlimit lim{16 << 20, 16 << 20};
       ::setrlimit(RLIMIT_DATA, &lim);
     }},
    {"RootIdBeyondTheExactRange", [](const fs::path&) {}, "1,9007199254740993", 2,
     "'9007199254740993' in the id list is out of range"},
    {"TableIdBeyondTheExactRange",
     [](const fs::path& in) {
       // A copy of analysis 2 whose id reads as 2^53 is no analysis: 2 runs alone.
       edit_row(in / "tbl_Saved_Analyses.csv", "2", "Analysis_ID", "9007199254740993",
                "9007199254740993");
     },
     "2", 0,
     "tbl_Saved_Analyses line 5, column Analysis_ID: '9007199254740992.0' is not an analysis id "
     "(a number from -9007199254740991 to 9007199254740991); the row is skipped"},
    {"NulByteInACell",
     [](const fs::path& in) {
       edit_row(in / "tbl_Saved_Analyses.csv", "2", "C0_art", std::string("0.\0x5", 5));
     },
     "2", 1, "Analysis 2.0: tbl_Saved_Analyses line 4, column C0_art: '0.\\x00x5' is not a number\n"},
};

INSTANTIATE_TEST_SUITE_P(Matrix, InputFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duv

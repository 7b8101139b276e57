// The checks every request passes, as pure functions: which Host headers
// name the server, which requests need the token, which paths stay inside
// a folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.hpp"
#include "workbench/live.hpp"
#include "workbench/security.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;

// The arguments are the Host header, the address served and the port; the name must be that
// address or "localhost", followed by the same port.
TEST(WorkbenchSecurity, HostMustNameTheServedAddressOrLocalhostWithThePort) {
  struct Case {
    const char* host;
    const char* served;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", true},
      {"localhost:8080", "127.0.0.1", true},
      {"192.168.1.5:8080", "192.168.1.5", true},
      {"localhost:8080", "192.168.1.5", true},
      {"192.168.1.5:8080", "127.0.0.1", false},  // not the address served
      {"evil.example:8080", "127.0.0.1", false},  // a rebound name
      {"localhost.evil.example:8080", "127.0.0.1", false},
      {"localhost:80", "127.0.0.1", false},
      {"localhost:18080", "127.0.0.1", false},
      {"localhost", "127.0.0.1", false},
      {":8080", "127.0.0.1", false},
      {"", "127.0.0.1", false},
  };
  // A name that only begins with "localhost", a different port, a missing port and an empty name
  // are all refused.
  for (const Case& c : cases)
    EXPECT_EQ(host_allowed(c.host, c.served, 8080), c.allowed) << c.host << " serving " << c.served;
}

TEST(WorkbenchSecurity, OnlyReadsGoWithoutTheToken) {
  // The server's token: 64 characters, all of them 'a'.
  const std::string token(64, 'a');
  struct Case {
    const char* method;
    const char* path;
    std::string token;
    int status;  // 0: let through
  } cases[] = {
      {"GET", "/", "", 0},
      {"GET", "/api/analyses", "", 0},
      {"HEAD", "/analysis/1", "", 0},
      {"POST", "/api/save", token, 0},
      {"POST", "/api/save", "", 403},
      {"POST", "/api/save", std::string(63, 'a'), 403},
      {"POST", "/api/save", std::string(63, 'a') + "b", 403},
      {"POST", "/api/save", token + "a", 403},
      {"POST", "/save", token, 405},
      {"PUT", "/api/save", token, 405},
      {"DELETE", "/api/analyses", token, 405},
      {"OPTIONS", "/api/save", token, 405},
  };
  for (const Case& c : cases) {
    const auto refusal = refuse_request(c.method, c.path, "127.0.0.1:9", c.token, token,
                                        "127.0.0.1", 9);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.method << " " << c.path;
  }
  // Without a token of its own the server takes none.
  EXPECT_TRUE(refuse_request("POST", "/api/save", "127.0.0.1:9", "", "", "127.0.0.1", 9));
}

TEST(WorkbenchSecurity, PathsStayInsideTheirFolder) {
  test::TempDir dir;
  const fs::path served = dir.path() / "Outputs";
  fs::create_directories(served / "sub");
  test::write_file(served / "a.html", "a");
  test::write_file(served / "sub" / "b.html", "b");
  test::write_file(dir.path() / "secret.txt", "s");
  // A link from inside the folder to a file outside it is refused, so the check follows links
  // rather than just reading the path's text.
  fs::create_symlink(dir.path() / "secret.txt", served / "out.txt");
  fs::create_symlink(dir.path(), served / "up");
  // A sibling folder whose name begins with "Outputs": comparing path strings by prefix would
  // accept it.
  fs::create_directories(dir.path() / "Outputs2");
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"a.html", true},        {"sub/b.html", true},       {"sub/../a.html", true},
      {"../secret.txt", false}, {"sub/../../secret.txt", false}, {"/etc/passwd", false},
      {"out.txt", false},      {"up/secret.txt", false},   {"", false},
      {".", false},            {"../Outputs2/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inside_folder(served, c.path).has_value(), c.inside) << c.path;
}

TEST(WorkbenchSecurity, TokensAreLongAndDiffer) {
  const std::string a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // same_token compares two tokens; a token matches itself and not a freshly made one.
  EXPECT_TRUE(same_token(a, a));
  EXPECT_FALSE(same_token(b, a));
}

TEST(WorkbenchFindings, ALineIsSplitWhereItNamesItsCell) {
  struct Case {
    const char* line;
    const char* table;
    std::size_t number;
    const char* column;
  } cases[] = {
      {"tbl_Saved_Analyses line 2, column WF: the weight fraction must lie between 0 and 1",
       "tbl_Saved_Analyses", 2, "WF"},
      {"tbl_Analysis_Receptors line 10, column BW: must be greater than 0",
       "tbl_Analysis_Receptors", 10, "BW"},
      {"Analysis 3 has no row", "", 0, ""},
      {"tbl_Saved_Analyses line x, column WF: odd", "", 0, ""},
      {"tbl_Saved_Analyses line 4, column WF without a colon", "", 0, ""},
  };
  for (const Case& c : cases) {
    const Finding f = finding_of(c.line);
    EXPECT_EQ(f.table, c.table) << c.line;
    EXPECT_EQ(f.line, c.number) << c.line;
    EXPECT_EQ(f.column, c.column) << c.line;
    // The text is always the whole line, whether or not it could be split.
    EXPECT_EQ(f.text, c.line);
  }
}

}  // namespace
}  // namespace duv

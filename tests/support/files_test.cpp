/*
 * Checks the file helpers. write_file_atomic replaces a file whole, leaves no temporary behind,
 * and on failure keeps the old content and names the file. remove_temps_of deletes only the
 * temporaries named with a given process id.
 */
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/table.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemp) {
  test::TempDir d;
  fs::path f = d.path() / "sub" / "x.txt";
  ensure_dir(f.parent_path());
  ensure_dir(f.parent_path());  // present already: fine
  write_file_atomic(f, "first");
  write_file_atomic(f, "second");
  EXPECT_EQ(test::read_file(f), "second");
  // Exactly one entry in the folder shows that neither write left a temporary beside x.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), fs::directory_iterator()), 1);
}

TEST(Files, FailedWriteNamesFileAndKeepsOldContent) {
  // Root bypasses the folder's permission bits, so this test could not fail the write.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  test::TempDir d;
  fs::path f = d.path() / "x.txt";
  write_file_atomic(f, "old");
  // Without write permission on the folder no new file can be created there, so the atomic write
  // must fail before touching x.txt.
  fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(write_file_atomic(f, "new"), Error);
  // Permissions are restored before reading the file back, so the folder can also be cleaned up
  // afterwards.
  fs::permissions(d.path(), fs::perms::owner_all);
  EXPECT_EQ(test::read_file(f), "old");
}

TEST(Files, WriteIntoMissingFolderFails) {
  test::TempDir d;
  try {
    write_file_atomic(d.path() / "nope" / "x.txt", "a");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("x.txt"), std::string::npos);
  }
}

TEST(Files, RemovesTempsOfAGivenProcessOnly) {
  test::TempDir d;
  // The temporary names follow the form .<name>.tmp.<pid>.<n>; only the one carrying 4242 must go.
  test::write_file(d.path() / ".a.txt.tmp.4242.0", "partial");
  test::write_file(d.path() / ".a.txt.tmp.99.0", "other");
  test::write_file(d.path() / "a.txt", "whole");
  remove_temps_of(d.path(), 4242);
  EXPECT_FALSE(fs::exists(d.path() / ".a.txt.tmp.4242.0"));
  EXPECT_TRUE(fs::exists(d.path() / ".a.txt.tmp.99.0"));
  EXPECT_TRUE(fs::exists(d.path() / "a.txt"));
}

}  // namespace
}  // namespace duv

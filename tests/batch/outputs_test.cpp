// The files an analysis writes, as a resumed run expects them, and when
// they count as complete.
#include "run/outputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "batch/batch.hpp"
#include "run/duv_main.hpp"
#include "batch/record.hpp"
#include "core/error.hpp"
#include "formats/gzip.hpp"
#include "formats/sha256.hpp"
#include "formats/workbook.hpp"
#include "core/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Lines of `text` whose first field is `from`, with that field set to `to`.
std::string copy_rows(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  for (const std::string& line : test::lines_of(text))
    if (line.rfind(from + ",", 0) == 0) out += to + line.substr(from.size()) + "\n";
  return out;
}

void append(const fs::path& file, const std::string& text) {
  test::write_file(file, test::read_file(file) + text);
}

// The example analyses (1 and 1.1 with the air models, article 2 with them)
// and two without any model that needs the air: product 3, article 4.
fs::path inputs_with_and_without_air(const fs::path& dir) {
  const fs::path in = test::copy_example_inputs(dir);
  append(in / "tbl_Default_Product_Models_SVOC.csv",
         "102,No air spray,False,False,False,True,True,False,False,False,False,True,True,True,"
         "False,False,False,True,False,False,False,False\n"
         "202,Mouthed toy,False,False,False,False,False,False,True,False,False,False,False,False,"
         "False,True,False,False,False,False,False,False\n");
  std::string saved = test::read_file(in / "tbl_Saved_Analyses.csv");
  std::string extra = copy_rows(saved, "1", "3") + copy_rows(saved, "2", "4");
  extra.replace(extra.find(",Product,101,"), 13, ",Product,102,");
  extra.replace(extra.find(",Article,201,"), 13, ",Article,202,");
  append(in / "tbl_Saved_Analyses.csv", extra);
  for (const char* t : {"tbl_Analysis_Activity", "tbl_Analysis_Activity_InUse",
                        "tbl_Analysis_Receptors"}) {
    const fs::path f = in / (std::string(t) + ".csv");
    const std::string text = test::read_file(f);
    append(f, copy_rows(text, "1", "3") + copy_rows(text, "2", "4"));
  }
  return in;
}

// What expected_outputs lists is what the analyses write, file for file,
// with the results workbook last (then its rows for the results database);
// with or without the air models, under each series option, with and
// without workbooks.
TEST(Outputs, ExpectedAreTheFilesWritten) {
  test::TempDir d;
  Inputs in = read_inputs(inputs_with_and_without_air(d.path()));
  const std::pair<std::int64_t, double> analyses[] = {{1, 1.1}, {2, 2}, {3, 3}, {4, 4}};
  struct Case {
    const char* what;
    SeriesOptions series;
    std::size_t product_files, article_files;  // with the air models
    std::size_t without_air;
    const char* last;                           // how the last name ends
  } cases[] = {
      {"all", {SeriesMode::All, false}, 7, 2, 1, ".xlsx"},
      {"brief, compressed", {SeriesMode::Brief, true}, 5, 2, 1, ".xlsx"},
      {"none", {SeriesMode::None, false}, 1, 1, 1, ".xlsx"},
      {"brief with rows", {SeriesMode::Brief, false, true, true}, 6, 3, 2, ".rows"},
      {"rows alone", {SeriesMode::None, false, false, true}, 1, 1, 1, ".rows"},
      {"nothing", {SeriesMode::None, false, false, false}, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const fs::path outputs = d.path() / c.what;
    std::set<std::string> expected;
    testing::internal::CaptureStdout();
    for (const auto& [root, id] : analyses) {
      duv_main(in, outputs, root, id, c.series);
      const std::vector<std::string> names = expected_outputs(outputs_of(in, id), c.series);
      if (*c.last) {
        EXPECT_EQ(names.back(), "DUV_Results_Analysis_ID_" + id_text(id) + c.last) << c.what;
      }
      EXPECT_EQ(names, expected_outputs(outputs_of(resolve_analysis(in, root, id)), c.series));
      expected.insert(names.begin(), names.end());
    }
    testing::internal::GetCapturedStdout();
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(outputs))
      written.insert(e.path().filename().string());
    EXPECT_EQ(written, expected) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 1.1), c.series).size(), c.product_files) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 2), c.series).size(), c.article_files) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 3), c.series).size(), c.without_air) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 4), c.series).size(), c.without_air) << c.what;
  }
}

// The newest time of the five tables (the report's index reads other
// shards' pages newer than it); none when a table is missing.
TEST(Outputs, NewestInputTime) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::directory_iterator(in)) fs::last_write_time(e.path(), t0);
  fs::last_write_time(in / "tbl_Analysis_Activity.csv", t0 + std::chrono::minutes(1));
  const auto newest = newest_input_time(in);
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(*newest, t0 + std::chrono::minutes(1));
  fs::remove(in / "tbl_Analysis_Receptors.csv");
  EXPECT_FALSE(newest_input_time(in).has_value());
}

// Trusted: the record there, made for this basis, listing every expected
// file (one of them in DUV_Records), each a regular file with its recorded
// size and SHA-256; a change that keeps the size is seen too.
TEST(Outputs, RecordTrustedOnlyForItsBasisAndWholeFiles) {
  test::TempDir d;
  const fs::path out = d.path() / "Outputs";
  const RecordBasis basis = {{"series", "all"}, {"tbl_Saved_Analyses.csv", "ab12"}};
  const std::vector<double> col = {1, 2};
  const std::vector<std::string> names = {"s.txt", "s.txt.gz", "DUV_Results_Analysis_ID_7.xlsx",
                                          "DUV_Records/Cover_Analysis_ID_7.txt"};
  auto make = [&] {
    fs::remove_all(out);
    fs::create_directories(out / kRecordsFolder);
    test::write_file(out / "s.txt", "t,c\n0,1\n");
    test::write_file(out / "s.txt.gz", gzip_compress("t,c\n0,1\n"));
    write_workbook(out / names[2], {WorkbookSheet{"S", {"a", "b"}, {"c"}, {col}, {}}});
    test::write_file(out / names[3], "cover\t1.5\n");
    std::vector<RecordedFile> files;
    for (const std::string& n : names) files.push_back(recorded_file(out, n));
    test::write_file(out / record_name("7"), record_text(basis, 42, files));
  };
  auto same_size = [&](const std::string& n, const std::function<void(std::string&)>& f) {
    std::string t = test::read_file(out / n);
    f(t);
    test::write_file(out / n, t);
  };
  auto flip_last_byte = [&](const std::string& n) {
    std::string t = test::read_file(out / n);
    t.back() ^= 1;
    test::write_file(out / n, t);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    RecordBasis basis;
    bool trusted;
  } cases[] = {
      {"as written", [] {}, basis, true},
      {"another basis", [] {}, {{"series", "brief"}, {"tbl_Saved_Analyses.csv", "ab12"}}, false},
      {"a table's digest differs", [] {}, {{"series", "all"}, {"tbl_Saved_Analyses.csv", "ab13"}},
       false},
      {"no record", [&] { fs::remove(out / record_name("7")); }, basis, false},
      {"the record a link", [&] {
         fs::rename(out / record_name("7"), d.path() / "r");
         fs::create_symlink(d.path() / "r", out / record_name("7"));
       }, basis, false},
      {"the workbook missing", [&] { fs::remove(out / names[2]); }, basis, false},
      {"the workbook without its end", [&] {
         const std::string t = test::read_file(out / names[2]);
         test::write_file(out / names[2], t.substr(0, t.size() - 22) + std::string(22, 'x'));
       }, basis, false},
      {"a text file of another size", [&] { test::write_file(out / "s.txt", "t,c\n"); }, basis,
       false},
      {"a gzip stream whose trailer does not check", [&] { flip_last_byte("s.txt.gz"); }, basis,
       false},
      {"a folder in a file's place", [&] {
         fs::remove(out / "s.txt");
         fs::create_directory(out / "s.txt");
       }, basis, false},
      {"a byte in the middle of the workbook", [&] {
         same_size(names[2], [](std::string& t) { t[t.size() / 2] ^= 0x10; });
       }, basis, false},
      {"the series zero-filled", [&] {
         same_size("s.txt", [](std::string& t) { t.assign(t.size(), '\0'); });
       }, basis, false},
      {"a digit of the cover values", [&] {
         same_size(names[3], [](std::string& t) { t[t.find('5')] = '6'; });
       }, basis, false},
      {"the text file and its compressed copy swapped", [&] {
         fs::rename(out / "s.txt", out / "x");
         fs::rename(out / "s.txt.gz", out / "s.txt");
         fs::rename(out / "x", out / "s.txt.gz");
       }, basis, false},
  };
  for (const Case& c : cases) {
    make();
    c.change();
    EXPECT_EQ(record_trusted(out, "7", c.basis, names), c.trusted) << c.what;
  }
  // A file the run would write that the record does not list.
  make();
  std::vector<std::string> more = names;
  more.push_back("DUV_Report_Analysis_ID_7.html");
  test::write_file(out / more.back(), "<html>");
  EXPECT_FALSE(record_trusted(out, "7", basis, more));
  // What the record says of the fault, and of its batch.
  make();
  same_size(names[2], [](std::string& t) { t[100] ^= 1; });
  const RecordCheck changed = check_record(out, "7", basis, names);
  EXPECT_EQ(changed.fault, RecordFault::Changed);
  EXPECT_EQ(changed.file, names[2]);
  EXPECT_EQ(check_record(out, "7", basis, more).fault, RecordFault::Missing);
  EXPECT_EQ(check_record(out, "8", basis, names).fault, RecordFault::NoRecord);
  EXPECT_EQ(recorded_batch(out, "7"), 42u);
  EXPECT_EQ(recorded_basis(out, "7"), basis);
  // The commit order puts the workbook last.
  EXPECT_LT(commit_rank("s.txt", "7"), commit_rank("DUV_Report_Analysis_ID_7.html", "7"));
  EXPECT_LT(commit_rank("DUV_Report_Analysis_ID_7.html", "7"), commit_rank(names[2], "7"));
}

// Records and batch files of earlier runs are read back as they are: the
// head, the basis' lines, then the batch and the files (a record), or the
// fingerprint's lines and when the batch began (a batch file).
TEST(Outputs, RecordAndBatchFileKeepTheirForm) {
  const RecordBasis basis = {{"version", "0.1.0"}, {"iterations", "none"}, {"tbl_X.csv", "ab"}};
  const std::string sha(64, 'f');
  EXPECT_EQ(record_text(basis, 42, {{"a b.txt", 7, sha}, {"DUV_Records/c.txt", 0, sha}}),
            "# duv_runner_multi: what the outputs of this analysis were computed from; --resume "
            "trusts them only while this holds\n"
            "version\t0.1.0\niterations\tnone\ntbl_X.csv\tab\nbatch\t42\n"
            "file\ta b.txt\t7\t" + sha + "\nfile\tDUV_Records/c.txt\t0\t" + sha + "\n");

  test::TempDir d;
  const fs::path out = d.path() / "Outputs";
  const std::vector<AnalysisPair> analyses = {{1, 1}, {1, 1.1}, {2, 2}};
  const RecordBasis fp = batch_fingerprint(3, analyses, basis);
  EXPECT_EQ(fp, (RecordBasis{{"shards", "3"},
                             {"analyses", "3 " + sha256_hex("1,1.1,2,")},
                             {"version", "0.1.0"},
                             {"iterations", "none"},
                             {"tbl_X.csv", "ab"}}));
  const BatchStamp began = join_batch(out, Shard{0, 3, ""}, fp);
  EXPECT_EQ(test::read_file(out / kRecordsFolder / "batch_of_3.txt"),
            "# duv_runner_multi: the fingerprint of a batch run in shards\nshards\t3\nanalyses\t3 " +
                sha256_hex("1,1.1,2,") +
                "\nversion\t0.1.0\niterations\tnone\ntbl_X.csv\tab\nbegan\t" +
                std::to_string(began) + "\n");

  // A record read back: its basis, its batch; one of another form, none.
  const struct {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"as written", record_text(basis, 42, {{"a.txt", 7, sha}}), true},
      {"a basis line after a file", record_text(basis, 42, {{"a.txt", 7, sha}}) + "k\tv\n", false},
      {"a batch that is no number", record_text(basis, 42, {}) + "batch\t4x\n", false},
      {"a file without its digest", record_text(basis, 42, {}) + "file\ta.txt\t7\n", false},
      {"a file's digest cut short", record_text(basis, 42, {{"a.txt", 7, sha.substr(1)}}), false},
      {"a file in a folder", record_text(basis, 42, {{"x/a.txt", 7, sha}}), false},
  };
  for (const auto& c : cases) {
    fs::create_directories(out / kRecordsFolder);
    test::write_file(out / record_name("9"), c.text);
    EXPECT_EQ(recorded_basis(out, "9").has_value(), c.read) << c.what;
    if (c.read) {
      EXPECT_EQ(recorded_basis(out, "9"), basis) << c.what;
      EXPECT_EQ(recorded_batch(out, "9"), 42u) << c.what;
    }
  }
}

// The shards of a batch: the first records the fingerprint, the same one
// joins, another one is refused (saying what differs) while the batch is
// unfinished and follows it once every shard is done.
TEST(Outputs, BatchFingerprintJoinsOrRefuses) {
  test::TempDir d;
  const fs::path out = d.path() / "Outputs";
  fs::create_directories(out);
  const RecordBasis a = {{"shards", "2"}, {"iterations", "none"}, {"tbl_X.csv", "11"}};
  const RecordBasis b = {{"shards", "2"}, {"iterations", "1000"}, {"tbl_X.csv", "22"}};
  const Shard s0{0, 2, ""}, s1{1, 2, ""};
  BatchStamp began = 0;
  ASSERT_NO_THROW(began = join_batch(out, s0, a));
  EXPECT_GT(began, 0u);
  // The second shard joins the batch as it began.
  EXPECT_EQ(join_batch(out, s1, a), began);
  EXPECT_EQ(batch_began_there(out, s1, a), began);
  EXPECT_EQ(batch_began_there(out, s1, b), std::nullopt);
  try {
    join_batch(out, s1, b);
    ADD_FAILURE() << "no refusal";
  } catch (const Error& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("iterations (1000 here, none there); tbl_X.csv (its content differs)"),
              std::string::npos) << m;
    EXPECT_NE(m.find("remove " + (out / "DUV_Records" / "batch_of_2.txt").string()),
              std::string::npos) << m;
  }
  mark_shard_done(out, s0, a, began);
  EXPECT_THROW(join_batch(out, s1, b), Error);  // shard 1 is not done yet
  mark_shard_done(out, s1, a, began);
  EXPECT_EQ(join_batch(out, s1, a), began);     // a shard run again is of the same batch
  BatchStamp next = 0;
  ASSERT_NO_THROW(next = join_batch(out, s1, b));  // a new batch follows a finished one
  EXPECT_GT(next, began);
  EXPECT_THROW(join_batch(out, s0, a), Error);  // and the old one may not come back
  // Another number of shards is another batch.
  EXPECT_NO_THROW(join_batch(out, Shard{0, 3, ""}, a));
}

}  // namespace
}  // namespace duv

// The run manifest's text and name, and the progress line's text.
#include "batch/manifest.hpp"

#include <gtest/gtest.h>

#include "batch/progress.hpp"

namespace duv {
namespace {

TEST(Manifest, OneCsvRowPerAnalysis) {
  const std::vector<ManifestRow> rows = {
      {"12", "product", RunStatus::Done, 3.4125, ""},
      {"12.1", "product", RunStatus::Failed, 0.1,
       "tbl_Saved_Analyses line 3, column M_Acute: 'x, \"y\"' is not a number"},
      {"13", "article", RunStatus::Skipped, 7, "ignored"},
      {"14", "", RunStatus::Failed, 0, "two\nlines"},
      // A negative id stays a number; a message that starts like a formula
      // is text to a spreadsheet.
      {"-3", "", RunStatus::Failed, 0, "=HYPERLINK(\"http://x\")"},
  };
  EXPECT_EQ(manifest_text(rows),
            "analysis_id,kind,status,seconds,message\n"
            "12,product,done,3.413,\n"
            "12.1,product,failed,0.100,\"tbl_Saved_Analyses line 3, column M_Acute: 'x, "
            "\"\"y\"\"' is not a number\"\n"
            "13,article,skipped,,ignored\n"
            "14,,failed,0.000,\"two\nlines\"\n"
            "-3,,failed,0.000,\"'=HYPERLINK(\"\"http://x\"\")\"\n");
  EXPECT_EQ(manifest_text({}), "analysis_id,kind,status,seconds,message\n");
}

TEST(Manifest, NamePatternTakesTheShard) {
  struct Case {
    const char *pattern, *path;
  } cases[] = {
      {"m.csv", "m.csv"},
      {"out/manifest-%i-of-%n.csv", "out/manifest-3-of-12.csv"},
      {"%i%i", "33"},
      {"100%%-%i.csv", "100%-3.csv"},
      {"a%x%", "a%x%"},
  };
  for (const Case& c : cases) EXPECT_EQ(manifest_path(c.pattern, 3, 12), c.path) << c.pattern;
}

TEST(Progress, EstimateFromTheWorkLeft) {
  struct Case {
    Progress p;
    const char* text;
  } cases[] = {
      {{0, 0, 24, 0, 168, 0.4}, "0/24 analyses, 0:00 elapsed"},
      // A third of the work in 20 s: 40 s left, although half the analyses ended.
      {{12, 1, 24, 56, 168, 20}, "12/24 analyses, 1 failed, 0:20 elapsed, about 0:40 left"},
      {{24, 0, 24, 168, 168, 3725}, "24/24 analyses, 1:02:05 elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_text(c.p), c.text);
}

}  // namespace
}  // namespace duv

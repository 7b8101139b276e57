// The pages carry the style sheets and the script of src/report/assets as
// the files hold them (less a final line break, which the pages' own markup
// puts where it stands).
#include "report/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report/assessment_page.hpp"
#include "report/pages.hpp"
#include "results/assessment_fixture.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

std::string asset(const std::string& name) {
  return test::read_file(std::filesystem::path(DUV_SOURCE_DIR) / "src/report/assets" / name);
}

TEST(ReportAssets, PagesCarryTheFilesAsTheyAre) {
  for (const char* name : {"page.css", "readout.js", "assessment.css"})
    ASSERT_TRUE(asset(name).ends_with("}\n") || asset(name).ends_with(";\n")) << name;
  EXPECT_EQ(std::string(page_css()) + "\n", asset("page.css"));
  EXPECT_EQ(std::string(readout_js()) + "\n", asset("readout.js"));
  EXPECT_EQ(std::string(assessment_css()) + "\n", asset("assessment.css"));

  const ReportContext ctx{"2026-01-02 03:04 UTC", "0.1.0", "token"};
  EXPECT_NE(report_page_open("Title").find("<style>\n" + asset("page.css") + "</style>\n</head>"),
            std::string::npos);
  EXPECT_NE(report_page_close(ctx).find("<script>\n" + asset("readout.js") + "</script>\n"),
            std::string::npos);
  AssessmentDefinition def;
  def.id = 1;
  def.references = {ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 20, 1)};
  const std::vector<MemberCover> members = {member(1, 1.0)};
  const std::string page =
      assessment_page(def, members, assess(def, members), nullptr, {true}, ctx);
  std::string css = asset("assessment.css");
  css.pop_back();
  EXPECT_NE(page.find("<body>\n<style>" + css + "</style>\n"), std::string::npos);
}

}  // namespace
}  // namespace duv

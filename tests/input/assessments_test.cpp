// The assessments and reference-values tables: good rows become the
// assessments' members and reference values; each bad row stops its own
// assessment with a line naming the table, the line and the fault.
#include <gtest/gtest.h>

#include "input/assessments.hpp"
#include "formats/csv.hpp"

namespace duv {
namespace {

constexpr const char* kMembersHeader = "Assessment_ID,Assessment_Name,Analysis_ID\n";
// The reference-values header, in the order the reference rows below are written: id, route,
// duration, receptor, kind, value, target, source.
constexpr const char* kRefsHeader = "Assessment_ID,Route,Duration,Receptor_ID,Kind,Value,Target,Source\n";
// The analyses that exist; a member outside them, such as 3, is refused, and 1.0 is the same
// analysis as 1, so it counts as a duplicate member.
const std::vector<double> kAnalyses = {1, 1.1, 2};

// Parses the members text and, when `refs` is not empty, the reference text, then forms the
// assessments against kAnalyses; with `refs` empty the reference-values table is left as
// default-constructed.
AssessmentsRead read(const std::string& members, const std::string& refs = "") {
  AssessmentTables t;
  t.assessments = parse_csv(kMembersHeader + members, std::string(kAssessmentsTable));
  if (!refs.empty())
    t.reference_values = parse_csv(kRefsHeader + refs, std::string(kReferenceValuesTable));
  return assessments_of(t, kAnalyses);
}

TEST(Assessments, RowsBecomeMembersAndReferenceValues) {
  // The rows of assessment 7 are split by a row of 3. The test expects 7 first and a single
  // assessment 7 whose name comes from its first row, with the empty name of its later row
  // ignored.
  const AssessmentsRead r = read(
      "7,Cleaner and floor,1\n"
      "3,Variant alone,1.1\n"
      "7,,2\n",
      "7,Inhalation,Acute,,RfD,0.5,,Study A\n"
      "7,Total,Chronic,14,POD,10,100,\n"
      "7,Total,Lifetime,,CSF,0.02,,Slope\n"
      "3,Dermal,Chronic, 9 ,RfD,1e-3,3,\n");
  ASSERT_TRUE(r.problems.empty());
  ASSERT_EQ(r.assessments.size(), 2u);
  const AssessmentDefinition& a = r.assessments[0];
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.name, "Cleaner and floor");
  EXPECT_EQ(a.members, (std::vector<double>{1, 2}));
  EXPECT_TRUE(a.faults.empty());
  ASSERT_EQ(a.references.size(), 3u);
  EXPECT_EQ(a.references[0].route, RefRoute::Inhalation);
  // An empty Receptor_ID cell leaves the age group unset rather than choosing one.
  EXPECT_FALSE(a.references[0].age_group.has_value());
  EXPECT_EQ(a.references[0].target, 1.0);  // the RfD's default
  EXPECT_EQ(a.references[0].source, "Study A");
  EXPECT_EQ(a.references[0].line, 2u);
  EXPECT_EQ(a.references[1].kind, RefKind::POD);
  // Receptor_ID 14 gives age-group index 6.
  EXPECT_EQ(a.references[1].age_group, std::optional<std::size_t>(6));  // 14: Infant1
  EXPECT_EQ(a.references[1].target, 100.0);
  EXPECT_EQ(a.references[2].duration, RefDuration::Lifetime);
  EXPECT_EQ(a.references[2].target, 1e-6);  // the CSF's default
  const AssessmentDefinition& b = r.assessments[1];
  EXPECT_EQ(b.members, (std::vector<double>{1.1}));
  ASSERT_EQ(b.references.size(), 1u);
  // The padded cell " 9 " is still read as receptor 9, which gives index 1.
  EXPECT_EQ(b.references[0].age_group, std::optional<std::size_t>(1));  // 9: Youth2
  EXPECT_EQ(b.references[0].target, 3.0);
}

// A target cell may hold several targets, bands of one value (the usual
// 1e-6 and 1e-4 of a slope factor): each becomes a reference value of its
// own, from the same line, in the order written.
TEST(Assessments, SeveralTargetsAreBandsOfOneValue) {
  // The target cell "1e-6; 1e-4 " is split at ';' and the spaces around each part are ignored;
  // "1000;100" shows that the written order is kept, not sorted.
  const AssessmentsRead r = read("7,A,1\n",
                                 "7,Total,Lifetime,,CSF,0.02,1e-6; 1e-4 ,Slope\n"
                                 "7,Total,Chronic,,POD,10,1000;100,\n");
  ASSERT_TRUE(r.problems.empty());
  ASSERT_EQ(r.assessments.size(), 1u);
  const AssessmentDefinition& a = r.assessments[0];
  ASSERT_TRUE(a.faults.empty()) << a.faults[0];
  ASSERT_EQ(a.references.size(), 4u);
  // Four references from two lines: the CSF line's two bands and then the POD line's two, each
  // carrying its line's value and source.
  const double targets[] = {1e-6, 1e-4, 1000, 100};
  const std::size_t lines[] = {2, 2, 3, 3};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(a.references[k].target, targets[k]);
    EXPECT_EQ(a.references[k].line, lines[k]);
    EXPECT_EQ(a.references[k].value, k < 2 ? 0.02 : 10.0);
  }
  EXPECT_EQ(a.references[1].source, "Slope");
}

TEST(Assessments, EachBadRowStopsItsAssessmentOnly) {
  struct Case {
    const char* members;
    const char* refs;
    const char* fault;  // the assessment's one fault line
  };
  // Each fault is matched as a substring, so most cases give only the tail of the message after
  // the table and line.
  const Case cases[] = {
      {"5,A,3\n", "", "tbl_Assessments line 2, column Analysis_ID: '3' is not an analysis"},
      {"5,A,\n", "", "tbl_Assessments line 2, column Analysis_ID: empty cell is not an analysis"},
      {"5,A,1\n5,A,1.0\n", "", "tbl_Assessments line 3, column Analysis_ID: analysis 1 is a member already (line 2)"},
      {"5,A,1\n", "5,Oral,Acute,,RfD,1,,\n", "line 2, column Route: 'Oral' is not a route (Inhalation, Ingestion, Dermal or Total)"},
      {"5,A,1\n", "5,Total,Daily,,RfD,1,,\n", "column Duration: 'Daily' is not a duration (Acute, Chronic or Lifetime)"},
      {"5,A,1\n", "5,Total,Acute,,rfd,1,,\n", "column Kind: 'rfd' is not a kind (RfD, POD or CSF)"},
      {"5,A,1\n", "5,Total,Acute,,RfD,0,,\n", "column Value: '0' is not a positive number"},
      {"5,A,1\n", "5,Total,Acute,,RfD,-2,,\n", "column Value: '-2' is not a positive number"},
      {"5,A,1\n", "5,Total,Acute,,RfD,,,\n", "column Value: empty cell is not a positive number"},
      {"5,A,1\n", "5,Total,Acute,,RfD,high,,\n", "column Value: 'high' is not a positive number"},
      {"5,A,1\n", "5,Total,Acute,,RfD,1,-1,\n", "column Target: '-1' is not a positive number"},
      {"5,A,1\n", "5,Total,Acute,,POD,1,,\n", "column Target: a POD needs a target"},
      {"5,A,1\n", "5,Total,Lifetime,,CSF,1,1e-6;;1e-4,\n",
       "column Target: empty cell is not a positive number (in '1e-6;;1e-4')"},
      {"5,A,1\n", "5,Total,Lifetime,,CSF,1,1e-6;0,\n", "column Target: '0' is not a positive number"},
      {"5,A,1\n", "5,Total,Lifetime,,CSF,1,1e-4;1E-4,\n",
       "column Target: the target 1E-4 is given twice in '1e-4;1E-4'"},
      {"5,A,1\n", "5,Total,Acute,,RfD,1,1;3,\n", "column Target: an RfD takes one target"},
      {"5,A,1\n", "5,Total,Lifetime,,RfD,1,,\n", "column Kind: a Lifetime dose is compared with a CSF only, not RfD"},
      {"5,A,1\n", "5,Total,Lifetime,,POD,1,100,\n", "column Kind: a Lifetime dose is compared with a CSF only, not POD"},
      {"5,A,1\n", "5,Total,Acute,,CSF,1,,\n", "column Duration: a CSF gives a risk over a lifetime"},
      {"5,A,1\n", "5,Total,Lifetime,8,CSF,1,,\n", "column Receptor_ID: a Lifetime dose is of no age group"},
      {"5,A,1\n", "5,Total,Acute,7,RfD,1,,\n", "column Receptor_ID: '7' is not an age group"},
      {"5,A,1\n", "5,Total,Acute,8.5,RfD,1,,\n", "column Receptor_ID: '8.5' is not an age group"},
      {"5,A,1\n", "5,Total,Acute,,RfD,1,,\n5,Total,Acute,10,RfD,2,,\n",
       "line 3, column Kind: a RfD for the Total Acute dose of Youth1 is given on line 2 already"},
  };
  // Assessment 6 is appended to every case, and gets a reference row only when the case has one.
  // This checks that a fault in assessment 5 does not reach its neighbour.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.members) + " | " + c.refs);
    // A good assessment beside the bad one is untouched.
    const AssessmentsRead r =
        read(std::string(c.members) + "6,Good,2\n",
             c.refs[0] ? std::string(c.refs) + "6,Total,Acute,,RfD,1,,\n" : std::string());
    // Faults in rows that belong to an assessment are kept on that assessment, not in r.problems.
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    // The faulty assessment is still returned, first because its rows come first, carrying exactly
    // one fault line.
    ASSERT_EQ(r.assessments.size(), 2u);
    ASSERT_EQ(r.assessments[0].faults.size(), 1u);
    EXPECT_NE(r.assessments[0].faults[0].find(c.fault), std::string::npos)
        << r.assessments[0].faults[0];
    EXPECT_TRUE(r.assessments[1].faults.empty());
    EXPECT_EQ(r.assessments[1].members, (std::vector<double>{2}));
  }
}

TEST(Assessments, RowsOfNoAssessmentAndMissingColumnsAreProblems) {
  // A reference value of an assessment without members, a bad assessment id.
  const AssessmentsRead r = read("x,A,1\n5,A,1\n", "9,Total,Acute,,RfD,1,,\n");
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0],
            "tbl_Assessments line 2, column Assessment_ID: 'x' is not an assessment id (a whole "
            "number); the row is skipped");
  EXPECT_NE(r.problems[1].find("tbl_Reference_Values line 2, column Assessment_ID: '9' is not an "
                               "assessment of tbl_Assessments"),
            std::string::npos);
  // Only assessment 5 is formed; the reference row for 9 is not attached to it, so it has no
  // faults.
  ASSERT_EQ(r.assessments.size(), 1u);
  EXPECT_TRUE(r.assessments[0].faults.empty());

  AssessmentTables t;
  // Without an Assessment_Name column the whole table is refused, with one problem and no
  // assessments.
  t.assessments = parse_csv("Assessment_ID,Analysis_ID\n1,1\n", std::string(kAssessmentsTable));
  const AssessmentsRead m = assessments_of(t, kAnalyses);
  EXPECT_TRUE(m.assessments.empty());
  ASSERT_EQ(m.problems.size(), 1u);
  EXPECT_EQ(m.problems[0], "tbl_Assessments: no column Assessment_Name; no assessment is formed");

  // When neither table was read, no assessment is formed and no problem is reported.
  AssessmentTables none;
  EXPECT_TRUE(assessments_of(none, kAnalyses).assessments.empty());
  EXPECT_TRUE(assessments_of(none, kAnalyses).problems.empty());
}

}  // namespace
}  // namespace duv

// What an assessment computes from its members' cover tables: the
// aggregate doses, each member's contribution, and the risk against each
// reference value (hazard quotients and indices, margins of exposure,
// cancer risks) with its verdict. Pure functions over values.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/assessments.hpp"
#include "results/post_processing.hpp"
#include "formats/workbook.hpp"

namespace duv {

// The cover table's columns, in its order, and its last row.
inline constexpr std::array<std::string_view, 8> kCoverColumns = {
    "Inhalation_ADR", "Inhalation_CADD", "Ingestion_ADR",   "Ingestion_CADD",
    "Dermal_ADR",     "Dermal_CADD",     "Total_Acute_ADR", "Total_Chronic_ADD"};
inline constexpr std::string_view kLifetimeRow = "Lifetime_LADD";
inline constexpr std::size_t kCoverRows = kAgeGroupCount + 1;  // the age groups, then lifetime

// The chronic columns of the cover table (..._CADD, Total_Chronic_ADD):
// the odd places of kCoverColumns.
constexpr bool chronic_cover_column(std::size_t k) { return k % 2 == 1; }

// An assessment's lifetime dose: for each chronic column, the years-weighted
// sum of all seven age groups' chronic doses over 78 years, whatever the
// members' user flags say, since a bystander breathes the air too. (A
// results workbook's Lifetime_LADD row follows the flags, as its readers
// expect: adult users alone give 57/78 of the adult's dose, and children
// or youths without adults none at all.) Said in the Risk sheet and on
// the assessment's page.
inline constexpr std::string_view kLifetimeBasis =
    "years-weighted sum of all seven age groups' chronic doses (Adult 57, Youth2 5, Youth1 5, "
    "Child2 5, Child1 3, Infant2 2, Infant1 1 years of 78), users and bystanders alike";

// Sets the lifetime row (kAgeGroupCount) of a table in the cover layout
// (its rows and columns in kCoverRows and kCoverColumns order): each
// chronic column's lifetime dose from its age-group rows, as above. The
// acute columns' lifetime cells are left as they are (0 in a cover table).
void set_lifetime_doses(ResultTable& cover);

// One member of an assessment with its cover table.
struct MemberCover {
  double a_id = 0;
  std::string name;   // Analysis_Name
  ResultTable cover;  // rows: the age groups, then Lifetime_LADD
};

struct Contribution {
  std::size_t member = 0;  // index into the members
  std::size_t row = 0;     // cover row
  double acute_share = 0;  // of the aggregate Total_Acute_ADR; NaN where that is 0
  double chronic_share = 0;
};

struct RiskRow {
  std::size_t reference = 0;  // index into the assessment's reference values
  std::size_t row = 0;        // cover row (kAgeGroupCount: Lifetime_LADD)
  double dose = 0;
  double ratio = 0;                // HQ, MOE or risk
  std::optional<bool> of_concern;  // none when the ratio is not a number
};

// The hazard index of an age group and duration: the sum of the route
// hazard quotients where route RfDs are given, beside the Total HQ.
struct HazardIndex {
  RefDuration duration = RefDuration::Acute;
  std::size_t age_group = 0;
  std::vector<RefRoute> routes;  // the routes summed, in route order
  double index = 0;
  double total_hq = 0;           // NaN when no Total RfD applies
  std::optional<bool> of_concern;  // index above 1
};

struct AssessmentResult {
  ResultTable aggregate;  // the cover table's layout, holding the sums
  std::vector<Contribution> contributions;  // member by member, row by row
  std::vector<RiskRow> risk;                // reference by reference, row by row
  std::vector<HazardIndex> hazard;          // acute then chronic, by age group
};

// The sum over the members' cover tables, cell by cell, its lifetime row
// then set from its age-group rows (set_lifetime_doses). Throws
// duv::Error when a member's table lacks a cover column or row.
ResultTable aggregate_cover(const std::vector<MemberCover>& members);

// The cover cell a reference value is compared with, at cover row `row`.
std::string_view dose_column(RefRoute route, RefDuration duration);

// HQ = dose / value (RfD), MOE = value / dose (POD), risk = dose x value (CSF).
double risk_ratio(RefKind kind, double dose, double value);
// RfD and CSF: of concern above the target; POD: below it. None for NaN.
std::optional<bool> of_concern(RefKind kind, double ratio, double target);

AssessmentResult assess(const AssessmentDefinition& def, const std::vector<MemberCover>& members);

// The assessment workbook's sheets: Aggregate, Contributions, Risk, and Run
// from `run` (label, text) lines.
std::vector<WorkbookSheet> assessment_sheets(
    const AssessmentDefinition& def, const std::vector<MemberCover>& members,
    const AssessmentResult& result,
    const std::vector<std::pair<std::string, std::string>>& run);

// The Run sheet alone: what a failed assessment's workbook holds.
WorkbookSheet assessment_run_sheet(const std::vector<std::pair<std::string, std::string>>& run);

// DUV_Assessment_ID_<id>.xlsx
std::string assessment_workbook_name(std::int64_t id);

}  // namespace duv

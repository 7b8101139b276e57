// Assessments: several analyses (products and articles holding one
// chemical) whose doses are added up and compared with reference values.
// Both tables are optional; they are checked here, row by row, into one
// AssessmentDefinition per assessment. A bad row stops its assessment only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.hpp"

namespace duv {

inline constexpr std::string_view kAssessmentsTable = "tbl_Assessments";
inline constexpr std::string_view kReferenceValuesTable = "tbl_Reference_Values";

enum class RefRoute { Inhalation, Ingestion, Dermal, Total };
enum class RefDuration { Acute, Chronic, Lifetime };
// RfD: hazard quotient dose / value; POD: margin of exposure value / dose;
// CSF: excess lifetime cancer risk dose x value.
enum class RefKind { RfD, POD, CSF };

std::string_view route_name(RefRoute r);
std::string_view duration_name(RefDuration d);
std::string_view kind_name(RefKind k);
// The ratio a kind gives: "HQ", "MOE" or "Risk".
std::string_view ratio_name(RefKind k);

struct ReferenceValue {
  RefRoute route = RefRoute::Total;
  RefDuration duration = RefDuration::Acute;
  std::optional<std::size_t> age_group;  // index into kAgeGroups; none: all seven
  RefKind kind = RefKind::RfD;
  double value = 0;   // mg/kg/day (per mg/kg/day for CSF)
  double target = 0;  // given, or the kind's default
  std::string source;
  std::size_t line = 0;  // line of tbl_Reference_Values
};

// The target a kind takes when the Target cell is empty: 1 for RfD, 1e-6
// for CSF; POD has none (nullopt: the cell is required).
std::optional<double> default_target(RefKind k);

struct AssessmentDefinition {
  std::int64_t id = 0;
  std::string name;
  std::vector<double> members;  // analysis ids, in the order of their rows
  std::vector<ReferenceValue> references;
  // One line per bad row of the assessment ("tbl_X line N, column C: ..."):
  // any stops it.
  std::vector<std::string> faults;
};

struct AssessmentTables {
  std::optional<Table> assessments;       // tbl_Assessments, when its file is there
  std::optional<Table> reference_values;  // tbl_Reference_Values, when its file is there
};

struct AssessmentsRead {
  std::vector<AssessmentDefinition> assessments;  // in the order of their first row
  // Bad rows that belong to no assessment (an id that is not one, a
  // reference value of an assessment that has no member row), and a table
  // without a needed column (then no assessment is formed).
  std::vector<std::string> problems;
};

// Checks the tables against the analyses there are (Analysis_ID of every
// row of tbl_Saved_Analyses). Without tbl_Assessments there are no
// assessments (and tbl_Reference_Values alone is a problem).
AssessmentsRead assessments_of(const AssessmentTables& tables,
                               const std::vector<double>& analysis_ids);

}  // namespace duv

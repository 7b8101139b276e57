/*
 * Tests that hold the input schema to the files and helpers that depend on it. The generated
 * markdown must equal docs/inputs.md byte for byte, and each declared column must belong to a
 * declared table and appear only once in it. The example CSV headers and the declared columns must
 * match in both directions. Domain lookups, required-column checks, the rules for which columns
 * are read, and the code-to-words helpers must give the expected results. Two tests read files
 * under DUV_SOURCE_DIR, so the source tree must be reachable at that path when the tests run.
 */
#include "input/schema.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "input/domains.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// The committed reference is what the schema generates.
TEST(Schema, DocsInputsMdIsWhatTheSchemaGenerates) {
  // DUV_SOURCE_DIR must be defined at compile time as a C string naming the source root, since it
  // is passed to std::string.
  const std::string path = std::string(DUV_SOURCE_DIR) + "/docs/inputs.md";
  // Opened in binary mode so line endings are not translated; a copy saved with CR LF endings
  // therefore differs from the generated text. A file that cannot be opened leaves text empty.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Comparing with == inside EXPECT_TRUE keeps gtest from printing both whole documents on a
  // mismatch; only the regeneration hint below is shown.
  EXPECT_TRUE(text.str() == schema_markdown())
      << path << " differs from what the schema (src/input/schema.cpp) generates; "
      << "regenerate it: cmake --build --preset release --target duv_schema_doc && "
         "build/release/duv_schema_doc docs/inputs.md";
}

// The set of table names is filled first, so each column's table can be checked against it. seen
// is keyed by "table.column", so one column name may appear in two tables but not twice in one.
TEST(Schema, EveryColumnOnceAndOfAKnownTable) {
  std::set<std::string> tables, seen;
  for (const InputTableInfo& t : input_tables()) tables.insert(std::string(t.name));
  for (const InputColumn& c : input_columns()) {
    EXPECT_TRUE(tables.count(std::string(c.table))) << c.table;
    // insert(...).second is false when the key was already present, which flags the duplicate.
    EXPECT_TRUE(seen.insert(std::string(c.table) + "." + std::string(c.column)).second)
        << c.table << " " << c.column << " twice";
    EXPECT_FALSE(c.label.empty()) << c.column;
    // A column whose empty cell means "use the default" must actually declare a default to use.
    if (c.empty == EmptyCell::Default) {
      EXPECT_FALSE(c.default_value.empty()) << c.column;
    }
    // A domain (a range check) is only allowed on a numeric column.
    if (c.domain) {
      EXPECT_EQ(c.kind, ValueKind::Number) << c.column;
    }
  }
}

// Every column of the example tables is declared, and every declared
// column of the five tables is in the example (the example is complete).
TEST(Schema, DeclaresExactlyTheExampleColumns) {
  // Each declared table must have an example CSV of the same name under examples/Inputs; ASSERT
  // ends this test at the first missing file.
  for (const InputTableInfo& t : input_tables()) {
    std::ifstream in(std::string(DUV_SOURCE_DIR) + "/examples/Inputs/" + std::string(t.name) +
                     ".csv");
    ASSERT_TRUE(in) << t.name;
    std::string header;
    // Only the header line is read. It is split on bare commas with no quote handling, so column
    // names must not contain commas.
    std::getline(in, header);
    std::set<std::string> in_file;
    std::stringstream cols(header);
    for (std::string c; std::getline(cols, c, ',');) {
      // getline here splits on ',' only, so the last header name keeps the '\r' of a CR LF file
      // unless it is stripped.
      if (!c.empty() && c.back() == '\r') c.pop_back();
      in_file.insert(c);
      // First direction: every name in the file's header must resolve to a declared column of that
      // table.
      EXPECT_NE(input_column(t.name, c), nullptr) << t.name << " column " << c << " undeclared";
    }
    // Second direction: every declared column of the table must appear in the header. Hour is
    // exempt in whichever table declares it.
    for (const InputColumn& c : input_columns())
      if (c.table == t.name && c.column != "Hour") {
        EXPECT_TRUE(in_file.count(std::string(c.column))) << t.name << " " << c.column;
      }
  }
}

// domain_of looks a column up by both table and name. It returns nullptr when the column has no
// domain or is not a column of that table.
TEST(Schema, DomainsComeFromTheSchema) {
  const ColumnDomain* wf = domain_of(ParamTable::SavedAnalyses, "WF");
  ASSERT_NE(wf, nullptr);
  EXPECT_EQ(wf->domain, Domain::Fraction);
  EXPECT_EQ(wf->what, "weight fraction");
  const ColumnDomain* bw = domain_of(ParamTable::Receptors, "BW");
  ASSERT_NE(bw, nullptr);
  EXPECT_EQ(bw->domain, Domain::Positive);
  EXPECT_EQ(domain_of(ParamTable::SavedAnalyses, "E0"), nullptr);  // 0 or below has a meaning
  EXPECT_EQ(domain_of(ParamTable::SavedAnalyses, "BW"), nullptr);  // not that table's
  // Saved_Analyses first, as resolution and --check list their cells.
  bool receptors = false;
  // Once any Receptors entry has been seen, a later Saved_Analyses entry fails. The list must
  // therefore hold all Saved_Analyses entries before any Receptors entry.
  for (const ColumnDomain& d : column_domains()) {
    if (d.table == ParamTable::Receptors) receptors = true;
    EXPECT_FALSE(receptors && d.table == ParamTable::SavedAnalyses) << d.column;
  }
}

TEST(Schema, RequiredColumnsNameTheMissingOne) {
  // A tbl_Assessments table holding only its two id columns lacks the required Assessment_Name,
  // which missing_required_column names.
  Table t("tbl_Assessments");
  t.add_double("Assessment_ID", {1.0});
  t.add_double("Analysis_ID", {1.0});
  EXPECT_EQ(missing_required_column(t), std::optional<std::string_view>("Assessment_Name"));
  // require_columns turns the same finding into a thrown Error whose text names the table and the
  // quoted column.
  try {
    require_columns(t);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "tbl_Assessments: missing column 'Assessment_Name'");
  }
  // For a table name the schema does not declare, no column is required, so nothing is reported
  // missing.
  Table other("tbl_Something_Else");
  EXPECT_EQ(missing_required_column(other), std::nullopt);
}

TEST(Schema, ReadersFollowTheLayoutAndModels) {
  // column_read decides from the ReadContext whether a column is read. Here the inhalation switch
  // P_INH1 is on with zone layout 1 and environment 3: Q_z12 and Vol_Building are read, while Vnf
  // and the ingestion column F_ingest are not.
  ReadContext two_zones;
  two_zones.models.P_INH1 = true;
  two_zones.zone_layout = 1;
  two_zones.environment = 3;
  const InputColumn* vnf = input_column(kSavedAnalysesTable, "Vnf");
  const InputColumn* q = input_column(kSavedAnalysesTable, "Q_z12");
  const InputColumn* building = input_column(kSavedAnalysesTable, "Vol_Building");
  const InputColumn* fing = input_column(kSavedAnalysesTable, "F_ingest");
  EXPECT_FALSE(column_read(*vnf, two_zones));
  EXPECT_TRUE(column_read(*q, two_zones));
  EXPECT_TRUE(column_read(*building, two_zones));
  EXPECT_FALSE(column_read(*fing, two_zones));
  // Switching to layout 2 with environment 1 (no zone 2) reads Vnf and drops Vol_Building.
  ReadContext nf = two_zones;
  nf.zone_layout = 2;
  nf.environment = 1;  // the whole residence: no zone 2
  EXPECT_TRUE(column_read(*vnf, nf));
  EXPECT_FALSE(column_read(*building, nf));
  // Clearing every model switch and setting only P_ING1 drops the airflow column Q_z12 and reads
  // F_ingest, so reading follows the models that are on.
  ReadContext no_air = two_zones;
  no_air.models = {};
  no_air.models.P_ING1 = true;
  EXPECT_FALSE(column_read(*q, no_air));
  EXPECT_TRUE(column_read(*fing, no_air));
}

// Each helper spells out a code in words and repeats the code in parentheses at the end.
TEST(Schema, CodesInWords) {
  EXPECT_EQ(environment_words(3), "a room of the residence, the rest of it zone 2 (code 3)");
  EXPECT_EQ(environment_words(1), "the whole residence, no zone 2 (code 1)");
  EXPECT_EQ(activity_pattern_words("SAH"), "stays at home (SAH)");
}

}  // namespace
}  // namespace duv

/*
 * Finds the receptor rows of an analysis root, one per age group, and reads the exposure factors
 * from them into ExpFac. Each Receptors column with a declared domain is checked as it is read.
 * kFactors maps each ExpFac member to its column by pointer to member, so the full read, the name
 * test and the one-cell update all share one list. exp_fac_of reads rows by position, so its table
 * must already hold the seven rows in age-group order; read_exp_fac builds that table with
 * select_rows.
 */
#include "input/read_exposure_factors.hpp"

#include <cmath>

#include "input/domains.hpp"
#include "core/number_text.hpp"

namespace duv {

std::vector<std::size_t> receptor_rows(const Inputs& inputs, std::int64_t root_a_id) {
  const Table& t = inputs.tbl_Analysis_Receptors;
  const std::vector<std::size_t> rows = activity_rows(inputs, t, root_a_id);
  std::vector<std::size_t> out;
  out.reserve(kAgeGroupCount);
  // For each age group in order, the first row with its Receptor_ID wins and later duplicates are
  // ignored; a row whose Receptor_ID cell is not a number is skipped rather than failing.
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    std::size_t found = npos;
    for (std::size_t r : rows) {
      double id;
      try {
        id = RowRef(t, r).num("Receptor_ID");
      } catch (const Error&) {
        continue;
      }
      if (id == static_cast<double>(kReceptorIds[g])) {
        found = r;
        break;
      }
    }
    // One missing age group fails the whole lookup, so callers get all seven rows or an error.
    if (found == npos)
      throw Error("tbl_Analysis_Receptors: no row for Analysis_ID " + number_text(root_a_id) +
                  " and Receptor_ID " + number_text(kReceptorIds[g]) + " (age group " +
                  std::string(kAgeGroups[g]) + ")");
    out.push_back(found);
  }
  return out;
}

namespace {

struct Factor {
  // A pointer to an AgeGroupValues member, so one loop can fill any factor array.
  AgeGroupValues ExpFac::*field;
  const char* column;
};
constexpr Factor kFactors[] = {
      {&ExpFac::BW, "BW"},           {&ExpFac::SABW, "SABW_body"},
      {&ExpFac::EDac, "EDac"},       {&ExpFac::ATac, "ATac"},
      {&ExpFac::EDcr, "EDcr"},       {&ExpFac::ATcr, "ATcr"},
      {&ExpFac::Inhal_After, "Inhal_After"}, {&ExpFac::Inhal_During, "Inhal_During"},
      {&ExpFac::Dust_Ing, "Dust_Ing"}, {&ExpFac::Dur_Mouth, "Dur_mouth"},
      {&ExpFac::Soil_Ing, "Soil_ing"}};

}  // namespace

bool is_exposure_factor(std::string_view column) {
  for (const Factor& f : kFactors)
    if (column == f.column) return true;
  return false;
}

namespace {

// An empty cell (NaN) passes, and only a number outside the domain throws; text that is not a
// number has already thrown in row.num.
void check_domain(const RowRef& row, std::size_t g, const ColumnDomain& d) {
  const double v = row.num(d.column);
  if (!std::isnan(v) && !within(d.domain, v))
    throw Error(row.where(d.column) + ": " + std::string(d.column) + " of age group " +
                std::string(kAgeGroups[g]) + " " + std::string(domain_rule(d.domain)) +
                ", got " + number_text(v));
}

}  // namespace

ExpFac exp_fac_of(const Table& receptors) {
  ExpFac f{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const RowRef row(receptors, g);
    // Position g in the table is taken as age group g, and any factor cell that is not a number
    // aborts with row.num's error.
    for (const Factor& fac : kFactors) (f.*fac.field)[g] = row.num(fac.column);
    // Every Receptors column with a domain is checked, including any that kFactors does not read.
    for (const ColumnDomain& d : column_domains())
      if (d.table == ParamTable::Receptors) check_domain(row, g, d);
  }
  return f;
}

void update_exp_fac(ExpFac& f, const Table& receptors, std::size_t g, std::string_view column) {
  const RowRef row(receptors, g);
  // Only the factor named by column is read again; a column that neither kFactors nor a domain
  // names changes nothing.
  for (const Factor& fac : kFactors)
    if (column == fac.column) (f.*fac.field)[g] = row.num(fac.column);
  for (const ColumnDomain& d : column_domains())
    if (d.table == ParamTable::Receptors && column == d.column) check_domain(row, g, d);
}

ExpFac read_exp_fac(const Inputs& inputs, std::int64_t root_a_id) {
  const std::vector<std::size_t> rows = receptor_rows(inputs, root_a_id);
  // select_rows keeps the age-group order of receptor_rows, which exp_fac_of relies on.
  return exp_fac_of(inputs.tbl_Analysis_Receptors.select_rows(rows));
}

}  // namespace duv

/*
 * Reads and checks the analysis-row values for one Acute or Chronic run of the product air model.
 * read_zone_run checks that a row and a known emission option are given, then builds a context
 * text naming the run. That text goes into one ParamReader, so every error names both the cell and
 * the run. The zone layout selected by opt_DUV04 is read and its volumes and flows are checked.
 * The emission inputs are read only as strictly as the chosen option needs, and emission_setup
 * then computes the per-run constants.
 */
#include "air/zone_params.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "core/number_text.hpp"
#include "input/read_inputs.hpp"

namespace duv {
namespace {

// Reads cells of the analysis row; a number the run needs may not be empty.
class ParamReader {
 public:
  ParamReader(const Table& t, std::string context) : row_(t, 0), context_(std::move(context)) {}
  const RowRef& row() const { return row_; }
  const std::string& context() const { return context_; }

  // row_.num gives not-a-number for an empty cell, and need turns that into an error. maybe passes
  // the NaN through, so a column the option never uses may stay empty.
  double need(std::string_view col) const {
    double v = row_.num(col);
    if (std::isnan(v))
      throw Error(row_.where(col) + ": empty cell, a number is needed by the " + context_);
    return v;
  }
  double maybe(std::string_view col) const { return row_.num(col); }
  std::int64_t code(std::string_view col) const { return row_.code(col); }

  // Marked noreturn because it always throws, which lets read_eq_option end without a return after
  // calling it.
  [[noreturn]] void fail(std::string_view col, const std::string& what) const {
    throw Error(row_.where(col) + ": " + what + " (" + context_ + ")");
  }

 private:
  RowRef row_;
  std::string context_;
};

// Only the exact values 1.0 and 2.0 are accepted; for example, 1.5 or an integer code read
// differently both fail here.
int read_eq_option(const ParamReader& r) {
  double v = r.need("opt_DUV04");
  if (v == 1.0) return 1;
  if (v == 2.0) return 2;
  r.fail("opt_DUV04", "'" + number_text(v) +
                          "' selects no zone model; 1 (two zones) or 2 (near field, far "
                          "field and zone 2) is needed");
}

ZoneParams read_zone_params(const ParamReader& r, std::int64_t environment_id) {
  ZoneParams z;
  z.eq_option = read_eq_option(r);
  z.V_z1 = r.need("Vol_Zone1");
  if (z.eq_option == 2) {
    z.V_nf = r.need("Vnf");
    // Flows and exchange rates are divided by 60, matching the minute time base of the emission
    // profiles.
    z.AER_nf = r.need("AER_nf_ff") / 60;
  } else {
    // The two-zone equations have no near field: its volume and exchange
    // rate are not read (so a sampled Vnf is known to change nothing).
    z.V_nf = std::numeric_limits<double>::quiet_NaN();
    z.AER_nf = std::numeric_limits<double>::quiet_NaN();
  }
  // In the two-zone layout V_nf is NaN, so V_ff is NaN as well; that layout never checks or uses
  // V_ff.
  z.V_ff = z.V_z1 - z.V_nf;
  // For environments 1 and 11, zone 2 gets a huge volume, so Vol_Building is never read and the
  // volume check below always passes.
  if (environment_id == 1 || environment_id == 11)
    z.V_z2 = 1e+100;
  else
    z.V_z2 = r.need("Vol_Building") - z.V_z1;
  z.AER_z1 = r.need("AER_Zone1") / 60;
  z.AER_z2 = r.need("AER_Zone2") / 60;
  z.Q_z12 = r.need("Q_z12") / 60;
  z.CSAT = r.maybe("CSATA");

  // Air flows and exchange rates move air; a negative one makes the
  // equations grow without bound instead of describing a room.
  for (const char* col : {"AER_nf_ff", "AER_Zone1", "AER_Zone2", "Q_z12"}) {
    // Comparing through string_view compares the text of the names rather than the pointers.
    if (z.eq_option == 1 && col == std::string_view("AER_nf_ff")) continue;  // not used
    // An empty cell gives NaN, and NaN < 0 is false, so empty cells pass this check. The cells in
    // use were already required by need above.
    const double v = r.maybe(col);
    if (v < 0.0) {
      const std::string value = number_text(v);
      r.fail(col, "'" + value + "' is negative; air flows and exchange rates must be 0 or more");
    }
  }

  // The equations divide by every volume of the layout in use.
  if (z.eq_option == 2) {
    // The negated test also rejects NaN and 0. For example, Vol_Zone1 10 with Vnf 12 gives a far
    // field of -2 and fails.
    if (!(z.V_nf > 0.0))
      r.fail("Vnf", "the near-field volume is " + number_text(z.V_nf) + " m3; it must be positive");
    if (!(z.V_ff > 0.0))
      r.fail("Vol_Zone1", "the far-field volume Vol_Zone1 - Vnf = " + number_text(z.V_z1) + " - " +
                              number_text(z.V_nf) + " = " + number_text(z.V_ff) +
                              " m3; it must be positive");
  } else if (!(z.V_z1 > 0.0)) {
    r.fail("Vol_Zone1", "the zone-1 volume is " + number_text(z.V_z1) + " m3; it must be positive");
  }
  if (!(z.V_z2 > 0.0))
    r.fail("Vol_Building", "the zone-2 volume Vol_Building - Vol_Zone1 = " +
                               number_text(z.V_z2) + " m3; it must be positive");
  return z;
}

EmissionParams read_emission_params(const ParamReader& r, int option, bool acute,
                                    std::int64_t environment_id) {
  const char* mass_col = acute ? "M_Acute" : "M_Chronic";
  const char* dur_col = acute ? "Duration_Acute" : "Duration_Chronic";
  EmissionInputs in;
  in.environment_id = environment_id;
  in.ef_method = r.code("opt_E1_EF_Method");
  in.Start_Time = r.need("Start_Time");
  in.ta = r.need(dur_col);
  in.E0 = r.maybe("E0");
  in.Dermal_Den = r.maybe("Dermal_Den");
  in.Aerosol_Fraction = r.maybe("Aerosol_Fraction");
  in.Em_R = r.maybe("Em_R");
  in.M = r.maybe(mass_col);
  in.WF = r.maybe("WF");
  in.MW = r.maybe("MW");
  in.VP = r.maybe("VP");

  // e0_rule mirrors emission_setup: option 1 takes k from E0/M0 only when ef_method is 2 and E0 is
  // positive. Otherwise it falls back to the evaporation time. An empty E0 is NaN, and NaN > 0 is
  // false, so that case selects evap_rule.
  const bool uses_mass = option != 6;
  const bool e0_rule = option == 1 && in.ef_method == 2 && in.E0 > 0.0;
  const bool evap_rule = option == 4 || option == 5 || (option == 1 && !e0_rule);
  if (uses_mass) {
    // These columns are re-read with need, so an empty cell the option depends on becomes an error
    // instead of a NaN.
    in.M = r.need(mass_col);
    in.WF = r.need("WF");
  }
  if (evap_rule || option == 2) {
    in.MW = r.need("MW");
    in.VP = r.need("VP");
  }
  if (e0_rule) in.Dermal_Den = r.need("Dermal_Den");
  if (option == 5) in.Aerosol_Fraction = r.need("Aerosol_Fraction");
  if (option == 6) in.Em_R = r.need("Em_R");

  // The profile's domain: every divisor it uses must be positive.
  if ((option == 1 || option == 2 || option == 5) && !(in.ta > 0.0))
    r.fail(dur_col, "the event duration is " + number_text(in.ta) +
                        " min; emission option " + std::to_string(option) +
                        " divides by it, so it must be positive");
  // A positive product keeps the base of pow in evaptime_hours positive, so the evaporation time
  // is finite. For example, MW 0 gives a product of 0 and fails.
  if (evap_rule && !(in.MW * in.VP > 0.0))
    r.fail("VP", "MW x VP = " + number_text(in.MW) + " x " + number_text(in.VP) +
                     " gives no evaporation time; it must be positive");
  if (e0_rule && !(in.Dermal_Den > 0.0))
    r.fail("Dermal_Den", "'" + number_text(in.Dermal_Den) +
                             "' gives no loading M0 for E0; it must be positive");
  return emission_setup(option, in);
}

}  // namespace

ZoneRunSetup read_zone_run(const Table& analysis_inputs, int er_option, bool acute) {
  const char* word = acute ? "Acute" : "Chronic";
  // Checked first because RowRef reads row 0.
  if (analysis_inputs.rows() == 0)
    throw Error("product air model: no analysis row was given for the " + std::string(word) +
                " run");

  ZoneRunSetup s;
  const RowRef id_row(analysis_inputs, 0);
  const double a_id = id_row.num("Analysis_ID");
  if (std::isnan(a_id)) throw Error(id_row.where("Analysis_ID") + ": empty analysis id");
  s.id_text = id_text(a_id);

  s.context = std::string(word) + " run of the product air model for analysis " + s.id_text +
              " (emission option " + std::to_string(er_option) + ")";
  // The option is checked before any cell is read, so option 3 or 7 fails without touching the
  // row.
  if (!is_emission_option(er_option))
    throw Error("emission option " + std::to_string(er_option) + " has no profile (" + s.context +
                "); 1, 2, 4, 5 or 6 is needed");

  const ParamReader r(analysis_inputs, s.context);
  const std::int64_t environment_id = r.code("Environment_ID");
  s.z = read_zone_params(r, environment_id);
  s.ep = read_emission_params(r, er_option, acute, environment_id);
  return s;
}

}  // namespace duv

// Product emission-rate profiles (mg/min into the zone of use).
//
// A run sets its parameters up once with emission_setup(); every profile is
// then a pure, allocation-free function of t (minutes from the start of the
// run) and those parameters, callable at any time and in any order.
//
// Options: 1 ER_ISM, 2 ER_DEM, 4 ER_CRM, 5 ER_CERwISM, 6 ER_UD (3 is unused).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace duv {

// A profile value. Option 6 yields an integer 0 up to and including the
// start of the event: it counts as 0.0 everywhere but is written "0" in the
// time-series files, so it is flagged here.
struct EmissionRate {
  double value = 0.0;
  bool is_int_zero = false;
};

// The analysis-row values a run needs, as read (mass and duration are the
// run's own columns; codes are integer parts).
struct EmissionInputs {
  double M = 0.0;           // M_Chronic or M_Acute, g
  double ta = 0.0;          // Duration_Chronic or Duration_Acute, min
  double WF = 0.0;          // weight fraction
  double MW = 0.0;          // molecular weight
  double VP = 0.0;          // vapour pressure
  double Start_Time = 0.0;  // hour of the day, from 1
  double Aerosol_Fraction = 0.0;
  double Em_R = 0.0;        // user rate, mg/min
  double E0 = 0.0;          // initial emission factor (as read)
  double Dermal_Den = 0.0;
  std::int64_t environment_id = 0;  // integer part of Environment_ID
  std::int64_t ef_method = 0;       // integer part of opt_E1_EF_Method
};

// The parameters of one run, with the per-run constants computed once.
struct EmissionParams {
  int option = 0;
  double M = 0.0, WF = 0.0, MW = 0.0, VP = 0.0;
  double tstart = 0.0, ta = 0.0;
  double CF1 = 1000.0;
  double F_DEM = 0.1;
  double F_CER = 0.0;
  double UDER = 0.0;
  double E0 = 0.0;
  double M0 = 0.0;
  // Per-run constants.
  double k = 0.0;         // options 1, 5: first-order rate constant, 1/min
  double k1 = 0.0;        // option 2, fast component, 1/min
  double k2 = 0.0;        // option 2, slow component, 1/min
  double Evaptime = 0.0;  // options 1, 5: hours; option 4: minutes
  double rate = 0.0;      // M*WF*CF1/ta (options 1, 2), M*WF*CF1/Evaptime (option 4)
  double rate_ism = 0.0;  // option 5: M*WF*CF1*(1-F_CER)/ta
  double rate_cer = 0.0;  // option 5: M*WF*CF1*F_CER/ta
};

// Evaporation time in hours from molecular weight and vapour pressure.
inline double evaptime_hours(double MW, double VP) { return 145.0 / std::pow(MW * VP, 0.9546); }

// Sets up the parameters of one run for `option`: the mass adjustments
// (option 2: x0.25; environment 12: /20), the E0/M0 rule of option 1 and the
// per-run constants. Performs no checks (see the zone model for those).
inline EmissionParams emission_setup(int option, const EmissionInputs& in) {
  EmissionParams p;
  p.option = option;
  p.M = in.M;
  if (option == 2) p.M = p.M * 0.25;
  if (in.environment_id == 12) p.M = p.M / 20;
  p.WF = in.WF;
  p.MW = in.MW;
  p.VP = in.VP;
  p.tstart = (in.Start_Time - 1) * 60;
  p.ta = in.ta;
  p.F_CER = in.Aerosol_Fraction;
  p.UDER = in.Em_R;
  p.E0 = in.ef_method == 2 ? in.E0 : 0.0;
  p.M0 = in.Dermal_Den * 0.01 * 10000 * 1000000;
  constexpr double ln10 = std::numbers::ln10;
  switch (option) {
    case 1:
      if (p.E0 > 0.0) {
        p.k = p.E0 / p.M0 / 60.0;
      } else {
        p.Evaptime = evaptime_hours(p.MW, p.VP);
        p.k = ln10 / p.Evaptime / 60.0;
      }
      p.rate = p.M * p.WF * p.CF1 / p.ta;
      break;
    case 2:
      p.k1 = 233.25 * (p.VP / 24.0) / 60.0;
      p.k2 = 5.84e-05 * (p.MW / 24.0) / 60.0;
      p.rate = p.M * p.WF * p.CF1 / p.ta;
      break;
    case 4:
      p.Evaptime = evaptime_hours(p.MW, p.VP) * 60.0;
      p.rate = p.M * p.WF * p.CF1 / p.Evaptime;
      break;
    case 5:
      p.Evaptime = evaptime_hours(p.MW, p.VP);
      p.k = ln10 / p.Evaptime / 60.0;
      p.rate_ism = p.M * p.WF * p.CF1 * (1.0 - p.F_CER) / p.ta;
      p.rate_cer = p.M * p.WF * p.CF1 * p.F_CER / p.ta;
      break;
    default: break;
  }
  return p;
}

// The three phases of every profile: before the release starts, during it,
// and after it. A profile is smooth within a phase; it may jump or kink only
// at the phase boundaries (tstart and release_end()), so the zone model
// integrates each phase on its own and evaluates the phase's formula
// throughout it.
enum class EmissionPhase { Before, During, After };

// End of the release phase: tstart + ta, or tstart + min(Evaptime, ta) for option 4.
inline double release_end(const EmissionParams& p) {
  if (p.option == 4) return p.tstart + (p.Evaptime < p.ta ? p.Evaptime : p.ta);
  return p.tstart + p.ta;
}

// The phase t falls in: the start test first, then the end test as a
// difference compared with zero. Option 6 starts strictly after tstart.
inline EmissionPhase emission_phase(double t, const EmissionParams& p) {
  if (p.option == 6 ? !(t > p.tstart) : t < p.tstart) return EmissionPhase::Before;
  if (t - release_end(p) < 0) return EmissionPhase::During;
  return EmissionPhase::After;
}

// Options 1 and 5 after the release: rate x ((1 - exp(-k (t - tstart))) -
// (1 - exp(-k (t - (tstart + ta))))). Once both exponents are below -40, both
// exponentials are below half an ulp of 1, each difference from 1 is 1.0
// exactly and the formula is rate x 0.0 (a signed zero, or not-a-number for
// an infinite rate): that value is returned without the two exponentials,
// which a long run would otherwise evaluate for every row of its tail.
inline double after_release(double t, const EmissionParams& p, double rate) {
  const double xs = -p.k * (t - p.tstart);
  const double xr = -p.k * (t - (p.tstart + p.ta));
  if (xs < -40.0 && xr < -40.0) return rate * 0.0;
  return rate * ((1 - std::exp(xs)) - (1 - std::exp(xr)));
}

// Option 1: constant application, one first-order evaporation constant.
inline double ER_ISM(double t, const EmissionParams& p, EmissionPhase ph) {
  switch (ph) {
    case EmissionPhase::Before: return 0.0;
    case EmissionPhase::During: return p.rate * (1 - std::exp(-p.k * (t - p.tstart)));
    case EmissionPhase::After: break;
  }
  return after_release(t, p, p.rate);
}
inline double ER_ISM(double t, const EmissionParams& p) {
  return ER_ISM(t, p, emission_phase(t, p));
}

// Option 2: as option 1 with a fast and a slow component.
inline double ER_DEM(double t, const EmissionParams& p, EmissionPhase ph) {
  auto G = [&p](double s) {
    return p.F_DEM * (1 - std::exp(-p.k1 * s)) + (1 - p.F_DEM) * (1 - std::exp(-p.k2 * s));
  };
  switch (ph) {
    case EmissionPhase::Before: return 0.0;
    case EmissionPhase::During: return p.rate * G(t - p.tstart);
    case EmissionPhase::After: break;
  }
  return p.rate * (G(t - p.tstart) - G(t - (p.tstart + p.ta)));
}
inline double ER_DEM(double t, const EmissionParams& p) {
  return ER_DEM(t, p, emission_phase(t, p));
}

// Option 4: constant rate for the shorter of the evaporation time and the event.
inline double ER_CRM(double /*t*/, const EmissionParams& p, EmissionPhase ph) {
  return ph == EmissionPhase::During ? p.rate : 0.0;
}
inline double ER_CRM(double t, const EmissionParams& p) {
  return ER_CRM(t, p, emission_phase(t, p));
}

// Option 5: a constant fraction during the event plus the rest as option 1.
inline double ER_CERwISM(double t, const EmissionParams& p, EmissionPhase ph) {
  switch (ph) {
    case EmissionPhase::Before: return 0.0;
    case EmissionPhase::During:
      return p.rate_ism * (1 - std::exp(-p.k * (t - p.tstart))) + p.rate_cer;
    case EmissionPhase::After: break;
  }
  return after_release(t, p, p.rate_ism);
}
inline double ER_CERwISM(double t, const EmissionParams& p) {
  return ER_CERwISM(t, p, emission_phase(t, p));
}

// Option 6: the user's rate strictly after the start and during the event;
// the integer 0 up to and including the start.
inline EmissionRate ER_UD(double /*t*/, const EmissionParams& p, EmissionPhase ph) {
  switch (ph) {
    case EmissionPhase::Before: return {0.0, true};
    case EmissionPhase::During: return {p.UDER, false};
    case EmissionPhase::After: break;
  }
  return {0.0, false};
}
inline EmissionRate ER_UD(double t, const EmissionParams& p) {
  return ER_UD(t, p, emission_phase(t, p));
}

// The profile of the run's option at t, with the formula of phase `ph`.
inline EmissionRate emission_rate(double t, const EmissionParams& p, EmissionPhase ph) {
  switch (p.option) {
    case 1: return {ER_ISM(t, p, ph), false};
    case 2: return {ER_DEM(t, p, ph), false};
    case 4: return {ER_CRM(t, p, ph), false};
    case 5: return {ER_CERwISM(t, p, ph), false};
    case 6: return ER_UD(t, p, ph);
    default: return {std::nan(""), false};
  }
}

// The profile of the run's option at t.
inline EmissionRate emission_rate(double t, const EmissionParams& p) {
  return emission_rate(t, p, emission_phase(t, p));
}

// The profile as a linear system. Within each phase every profile is a
// sum of constants and decaying exponentials of t, so it is the output
// ER = w . e of a small state e (at most three components) that obeys
// e' = D e with one matrix D for all phases of the run:
//   option 1: e = [c, u]      c' = 0, u' = k (c - u);   ER = u
//   option 2: e = [c, u1, u2] u1' = k1 (F_DEM c - u1), u2' = k2 ((1 - F_DEM) c - u2);
//                             ER = u1 + u2
//   option 4: e = [c]         c' = 0;                   ER = c
//   option 5: e = [c, u, g]   c' = 0, u' = k (c - u), g' = 0; ER = u + g
//   option 6: e = [c]         c' = 0;                   ER = c
// During the release c is the applied rate and u relaxes towards it; after
// it c (and g) are 0 and u decays. A phase's components at any t come from
// emission_components(); between breaks the linear system carries them.
struct EmissionLinearForm {
  static constexpr int kMax = 3;
  int n = 0;                      // number of components
  double D[kMax][kMax] = {};      // e' = D e
  double w[kMax] = {};            // ER = w . e
};

inline EmissionLinearForm emission_linear_form(const EmissionParams& p) {
  EmissionLinearForm f;
  switch (p.option) {
    case 1:
    case 5:
      f.n = p.option == 1 ? 2 : 3;
      f.D[1][0] = p.k;
      f.D[1][1] = -p.k;
      f.w[1] = 1.0;
      if (p.option == 5) f.w[2] = 1.0;
      break;
    case 2:
      f.n = 3;
      f.D[1][0] = p.k1 * p.F_DEM;
      f.D[1][1] = -p.k1;
      f.D[2][0] = p.k2 * (1 - p.F_DEM);
      f.D[2][2] = -p.k2;
      f.w[1] = f.w[2] = 1.0;
      break;
    case 4:
    case 6:
      f.n = 1;
      f.w[0] = 1.0;
      break;
    default: break;
  }
  return f;
}

// The components of the linear form at t in phase `ph`: the profile's
// formulas rearranged so that no digits cancel (1 - exp(-k s) as
// -expm1(-k s); after the release exp(-k r) - exp(-k s) as
// -exp(-k r) expm1(-k ta)). Their weighted sum is the profile's rate there,
// to its rounding.
inline void emission_components(double t, const EmissionParams& p, EmissionPhase ph,
                                double e[EmissionLinearForm::kMax]) {
  e[0] = e[1] = e[2] = 0.0;
  if (ph == EmissionPhase::Before) return;
  const bool during = ph == EmissionPhase::During;
  const double s = t - p.tstart;            // time since the start
  const double r = t - (p.tstart + p.ta);   // time since the end of the event
  // rate x (1 - exp(-k s)) during, rate x (exp(-k r) - exp(-k s)) after.
  auto relaxing = [&](double rate, double k) {
    return during ? -rate * std::expm1(-k * s) : -rate * std::exp(-k * r) * std::expm1(-k * p.ta);
  };
  switch (p.option) {
    case 1:
    case 5: {
      const double a = p.option == 1 ? p.rate : p.rate_ism;
      e[0] = during ? a : 0.0;
      e[1] = relaxing(a, p.k);
      if (p.option == 5 && during) e[2] = p.rate_cer;
      break;
    }
    case 2:
      e[0] = during ? p.rate : 0.0;
      e[1] = relaxing(p.rate * p.F_DEM, p.k1);
      e[2] = relaxing(p.rate * (1 - p.F_DEM), p.k2);
      break;
    case 4: e[0] = during ? p.rate : 0.0; break;
    case 6: e[0] = during ? p.UDER : 0.0; break;
    default: e[0] = std::nan(""); break;
  }
}

// True for the option numbers that have a profile.
inline bool is_emission_option(int option) {
  return option == 1 || option == 2 || option == 4 || option == 5 || option == 6;
}

}  // namespace duv

// Unit conversions of the dose equations. Each is a double that an
// equation multiplies or divides by exactly where the plain number stood,
// so the arithmetic is the same operation for operation.
#pragma once

namespace duv {

inline constexpr double kCm2PerM2 = 10000;    // a flux per m2 as a flux per cm2
inline constexpr double kCm3PerM3 = 1000000;  // m3 per cm3 (a partition times a loading) as a number
inline constexpr double kMgPerG = 1000;       // product masses in g, doses in mg
inline constexpr double kUgPerMg = 1000;      // the article model's ug, doses in mg
inline constexpr double kMgPerKg = 1000000;   // concentrations in mg/kg of soil, soil on the skin in mg
inline constexpr double kHoursPerDay = 24;
inline constexpr double kMinutesPerHour = 60;
inline constexpr double kDaysPerYear = 365;   // chronic frequencies per year, doses per day

}  // namespace duv

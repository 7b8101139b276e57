// A distribution row drawn as the sampler would draw it: the editor shows
// each row of tbl_Analysis_Distributions as a small density, so that a
// parameter typed wrong (a standard deviation for a geometric one, a bound
// that cuts away most of the mass) shows at a glance. The density comes
// from the program's own distribution (input/distributions.hpp) with its
// truncation, not from a copy of its formulas in the page.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace duv {

// Bins of the density between its 0.5 % and 99.5 % points.
inline constexpr std::size_t kDensityBins = 60;

// The density of a distribution row given by its cells (Distribution, P1
// to P4, Lower, Upper, Kind; absent cells count as empty) as JSON:
// {"distribution", "description", "truncation", "kind" (variability or
// uncertainty), "point" (a point's value, else null), "edges" (bin edges),
// "density" (per bin: the probability in it over its width), "quantiles"
// ({"0.05", "0.5", "0.95"}: the draws of those uniform numbers), "low",
// "high" (the support, null where infinite)}. Throws duv::Error saying what
// is wrong with the cells, as the table's reader would.
nlohmann::json density_json(const std::map<std::string, std::string>& cells);

}  // namespace duv

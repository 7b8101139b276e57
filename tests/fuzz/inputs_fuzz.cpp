// libFuzzer target: a whole set of input tables. The input holds the five
// CSV texts separated by a line "%%"; every analysis row is expanded and
// its exposure factors, model switches, time fractions and air-model
// emission option are read. Any outcome other than a result or duv::Error
// is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exposure/compute_frac_time.hpp"
#include "input/process_aids.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "input/analysis.hpp"
#include "formats/csv.hpp"

namespace {

duv::Inputs inputs_from(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < 4) {
    std::size_t at = text.find("\n%%\n", start);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + 4;
  }
  parts.push_back(text.substr(start));
  while (parts.size() < 5) parts.push_back("Analysis_ID\n");
  duv::Inputs in;
  duv::Table* tables[] = {&in.tbl_Analysis_Activity, &in.tbl_Analysis_Receptors,
                          &in.tbl_Default_Product_Models_SVOC, &in.tbl_Saved_Analyses,
                          &in.tbl_Analysis_Activity_InUse};
  for (std::size_t k = 0; k < 5; ++k) {
    *tables[k] = duv::parse_csv(parts[k], std::string(duv::kInputTables[k]) + ".csv");
    tables[k]->set_name(std::string(duv::kInputTables[k]));
  }
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    duv::Inputs in = inputs_from(text);
    duv::require_key_columns(in);  // as read_inputs does once the tables are in
    duv::index_analysis_ids(in);
    std::vector<std::int64_t> roots;
    for (double id : in.analysis_ids)
      if (std::isfinite(id) && std::fabs(id) < 1e15) roots.push_back(static_cast<std::int64_t>(id));
    for (const duv::AnalysisPair& p : duv::process_aids(in, roots)) {
      try {
        const duv::Analysis an = duv::resolve_analysis(in, p.root_a_id, p.a_id);
        duv::frac_times(an);
      } catch (const duv::Error&) {
      }
    }
  } catch (const duv::Error&) {
  }
  return 0;
}

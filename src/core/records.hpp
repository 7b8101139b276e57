// Shared record types of the pipeline: age groups, use groups, dose records
// and the results dictionary.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table.hpp"

namespace duv {

inline constexpr std::size_t kAgeGroupCount = 7;
// Fixed age-group order; also the row order of every results table.
inline constexpr std::array<std::string_view, kAgeGroupCount> kAgeGroups = {
    "Adult", "Youth2", "Youth1", "Child2", "Child1", "Infant2", "Infant1"};

// One double per age group, in the order of kAgeGroups.
using AgeGroupValues = std::array<double, kAgeGroupCount>;

// Use groups: Adult (Adult), Youth (Youth2, Youth1), Child (Child2, Child1,
// Infant2, Infant1).
inline constexpr std::size_t kUseGroupCount = 3;
inline constexpr std::array<std::string_view, kUseGroupCount> kUseGroups = {"Adult", "Youth",
                                                                            "Child"};
inline constexpr std::array<std::size_t, kAgeGroupCount> kUseGroupOfAge = {0, 1, 1, 2, 2, 2, 2};

// A dose model's result: named AgeGroupValues in insertion order. Nested
// keys are written as paths, "acute_dose/mg_kg_day". The article
// inhalation record also hands on the hourly concentration table it was
// computed from (shared, not a copy).
struct Record {
  std::vector<std::pair<std::string, AgeGroupValues>> leaves;
  std::shared_ptr<Table> svoc_conc_ts;         // article inhalation

  void set(std::string path, const AgeGroupValues& v) {
    for (auto& [k, val] : leaves)
      if (k == path) {
        val = v;
        return;
      }
    leaves.emplace_back(std::move(path), v);
  }
  const AgeGroupValues* find(std::string_view path) const {
    for (const auto& [k, val] : leaves)
      if (k == path) return &val;
    return nullptr;
  }
  const AgeGroupValues& at(std::string_view path) const {
    if (const AgeGroupValues* v = find(path)) return *v;
    throw std::logic_error("dose record has no entry '" + std::string(path) + "'");
  }
};

// Results of the dose models of one analysis, keyed by model key, in the
// order the models ran.
struct ResDict {
  std::vector<std::pair<std::string, Record>> entries;

  bool has(std::string_view key) const { return find(key) != nullptr; }
  const Record* find(std::string_view key) const {
    for (const auto& [k, r] : entries)
      if (k == key) return &r;
    return nullptr;
  }
  Record* find(std::string_view key) {
    for (auto& [k, r] : entries)
      if (k == key) return &r;
    return nullptr;
  }
  void add(std::string key, Record r) { entries.emplace_back(std::move(key), std::move(r)); }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
  }
};

}  // namespace duv

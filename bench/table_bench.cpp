// Input tables: CSV parsing of a long table of small codes (the shape of
// the activity tables), of a header of 100,000 columns, and a whole file
// read through read_csv. Counters: bytes per second and, for the file, the
// bytes the table holds per byte of CSV.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/csv.hpp"

namespace {
namespace fs = std::filesystem;

// 24 rows per analysis: id, hour and three location codes.
std::string activity_csv(std::size_t analyses) {
  std::string s = "Analysis_ID,Hour,SAH,Part_Time,Full_Time\n";
  for (std::size_t a = 1; a <= analyses; ++a)
    for (int h = 1; h <= 24; ++h) {
      const std::string code = std::to_string(1 + (a + h) % 12);
      s += std::to_string(a) + "," + std::to_string(h) + "," + code + "," + code + ",2\n";
    }
  return s;
}

std::string wide_csv(std::size_t cols) {
  std::string header, row;
  for (std::size_t c = 0; c < cols; ++c) {
    header += (c ? ",Column_" : "Column_") + std::to_string(c);
    row += c ? ",0.5" : "0.5";
  }
  return header + "\n" + row + "\n";
}

std::size_t table_bytes(const duv::Table& t) {
  std::size_t n = t.source_lines.capacity() * sizeof(std::size_t);
  for (const duv::Column& c : t.columns())
    n += std::visit(
        [](const auto& v) -> std::size_t {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, duv::TextVec>) return v.bytes_used();
          else return v.capacity() * sizeof(typename V::value_type);
        },
        c.data);
  return n;
}

void BM_ParseActivityTable(benchmark::State& state) {
  const std::string text = activity_csv(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    duv::Table t = duv::parse_csv(text, "tbl_Analysis_Activity.csv");
    benchmark::DoNotOptimize(t.rows());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseActivityTable)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ParseWideHeader(benchmark::State& state) {
  const std::string text = wide_csv(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    duv::Table t = duv::parse_csv(text, "wide.csv");
    benchmark::DoNotOptimize(t.has("Column_99999"));
  }
}
BENCHMARK(BM_ParseWideHeader)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadCsvFile(benchmark::State& state) {
  const std::string text = activity_csv(static_cast<std::size_t>(state.range(0)));
  const fs::path file = fs::temp_directory_path() / "duv_table_bench_activity.csv";
  std::ofstream(file, std::ios::binary) << text;
  std::size_t held = 0;
  for (auto _ : state) {
    duv::Table t = duv::read_csv(file, "tbl_Analysis_Activity");
    held = table_bytes(t);
  }
  fs::remove(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["held_per_csv_byte"] =
      static_cast<double>(held) / static_cast<double>(text.size());
}
BENCHMARK(BM_ReadCsvFile)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

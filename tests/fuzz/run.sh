#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs
# each for a bounded time (default 60 s each; FUZZ_SECONDS overrides).
# Crashing inputs land in tests/fuzz/crashes/; keep the ones found as
# regression fixtures in tests/fuzz/regressions/ (the unit tests replay them).
set -euo pipefail
cd "$(dirname "$0")/../.."
secs=${FUZZ_SECONDS:-60}
if ! command -v clang++ >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
out=build/fuzz
mkdir -p "$out" tests/fuzz/crashes
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)
common=(src/support/table.cpp src/support/csv.cpp src/support/number_text.cpp)
inputs=(src/input/read_inputs.cpp src/input/read_exposure_factors.cpp src/input/read_models.cpp
        src/input/process_aids.cpp src/exposure/compute_frac_time.cpp)
clang++ "${flags[@]}" tests/fuzz/csv_fuzz.cpp "${common[@]}" -o "$out/csv_fuzz"
clang++ "${flags[@]}" tests/fuzz/inputs_fuzz.cpp "${common[@]}" "${inputs[@]}" -o "$out/inputs_fuzz"
for t in csv inputs; do
  mkdir -p "$out/corpus_$t"
  echo "== ${t}_fuzz for ${secs}s"
  "$out/${t}_fuzz" -max_total_time="$secs" -print_final_stats=1 \
    -artifact_prefix=tests/fuzz/crashes/ "$out/corpus_$t" tests/fuzz/corpus/$t 2>&1 |
    grep -E 'stat::number_of_executed_units|stat::peak_rss|Done|ERROR|SUMMARY' || true
done

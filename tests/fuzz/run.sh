#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) and runs
# each for a bounded time (default 60 s each; FUZZ_SECONDS overrides), seeded
# with tests/fuzz/corpus/<target>/ and tests/fuzz/regressions/<target>/.
# New corpus entries go to build/fuzz/corpus_<target>/ (copy the useful ones to
# tests/fuzz/corpus/<target>/). Crashing inputs land in tests/fuzz/crashes/<target>/
# (not committed). Once the fault is fixed, move each into
# tests/fuzz/regressions/<target>/: CTest replays every file of the corpus and
# of the regressions through its target (tests/fuzz/CMakeLists.txt), so the
# fault stays fixed. To reproduce a crash without libFuzzer:
#   build/release/tests/fuzz/<target>_fuzz_replay tests/fuzz/crashes/<target>/<file>
set -euo pipefail
cd "$(dirname "$0")/../.."
secs=${FUZZ_SECONDS:-60}
if ! command -v clang++ >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc
       -I/usr/include/eigen3)
# The code each target reaches; keep in step with tests/fuzz/CMakeLists.txt.
common=(src/core/table.cpp src/formats/csv.cpp src/core/number_text.cpp src/core/readable_number.cpp src/core/trace.cpp
        src/formats/sha256.cpp src/formats/text_cells.cpp)
inputs=(src/input/*.cpp src/exposure/compute_frac_time.cpp)
clang++ "${flags[@]}" tests/fuzz/csv_fuzz.cpp "${common[@]}" -lcrypto -o "$out/csv_fuzz"
clang++ "${flags[@]}" tests/fuzz/inputs_fuzz.cpp "${common[@]}" "${inputs[@]}" -lcrypto -o "$out/inputs_fuzz"
for t in csv inputs; do
  mkdir -p "$out/corpus_$t" "tests/fuzz/crashes/$t"
  seeds=(tests/fuzz/corpus/$t)
  [[ -d tests/fuzz/regressions/$t ]] && seeds+=(tests/fuzz/regressions/$t)
  echo "== ${t}_fuzz for ${secs}s"
  "$out/${t}_fuzz" -max_total_time="$secs" -print_final_stats=1 \
    -artifact_prefix="tests/fuzz/crashes/$t/" "$out/corpus_$t" "${seeds[@]}" 2>&1 |
    grep -E 'stat::number_of_executed_units|stat::peak_rss|Done|ERROR|SUMMARY' || true
done

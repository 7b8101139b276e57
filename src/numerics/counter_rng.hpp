// Counter-based random numbers: every number is a pure function of a key
// and a counter (Philox4x64-10), so a draw never depends on which draws
// came before it, in which process, or on which machine.
#pragma once

#include <Random123/philox.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

namespace duv {

class CounterRng {
 public:
  using Block = std::array<std::uint64_t, 4>;

  CounterRng(std::uint64_t key0, std::uint64_t key1) : key_{{key0, key1}} {}

  // The 256 random bits at counter (c0, c1, c2, c3).
  Block block(std::uint64_t c0, std::uint64_t c1, std::uint64_t c2 = 0,
              std::uint64_t c3 = 0) const {
    const r123::Philox4x64::ctr_type ctr = {{c0, c1, c2, c3}};
    const r123::Philox4x64::ctr_type out = r123::Philox4x64()(ctr, key_);
    return {out[0], out[1], out[2], out[3]};
  }

  // A uniform number strictly inside (0, 1) from 52 random bits: the
  // midpoints (k + 1/2) / 2^52, all exact, from 2^-53 to 1 - 2^-53.
  static double open_unit(std::uint64_t bits) {
    return (static_cast<double>(bits >> 12) + 0.5) * 0x1p-52;
  }

 private:
  r123::Philox4x64::key_type key_;
};

// The bits of a double as a key word; -0.0 and 0.0 give the same word.
inline std::uint64_t key_word(double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); }

// FNV-1a, 64 bits: a stable name-to-number map (not for security).
inline std::uint64_t fnv1a64(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace duv

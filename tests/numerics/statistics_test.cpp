// Percentiles, moments, ranks and rank correlation; the counter-based
// random numbers and the digest of the input tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/counter_rng.hpp"
#include "formats/sha256.hpp"
#include "test_util.hpp"
#include "numerics/statistics.hpp"

namespace duv {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Type-7 quantiles of 1..10 as R's quantile(1:10, type = 7) and
// spreadsheets' PERCENTILE give them.
TEST(Statistics, Type7PercentilesOfOneToTen) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const struct {
    double p, expected;
  } cases[] = {{0.0, 1.0},  {0.01, 1.09}, {0.05, 1.45}, {0.10, 1.9},  {0.25, 3.25}, {0.50, 5.5},
               {0.75, 7.75}, {0.90, 9.1},  {0.95, 9.55}, {0.99, 9.91}, {1.0, 10.0}};
  for (const auto& c : cases) EXPECT_NEAR(quantile_type7(v, c.p), c.expected, 1e-12) << c.p;
  EXPECT_EQ(quantile_type7(std::vector<double>{4.25}, 0.37), 4.25);
  EXPECT_TRUE(std::isnan(quantile_type7({}, 0.5)));
}

// Infinite values give the limit of the interpolation wherever there is
// one; finite values keep its arithmetic to the bit.
TEST(Statistics, Type7PercentilesBesideInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> sorted;
    double p, expected;
  } cases[] = {
      {{1, inf, inf}, 0.99, inf},    // between two equal infinities
      {{inf, inf}, 0.5, inf},
      {{-inf, -inf}, 0.5, -inf},
      {{1, inf}, 0.5, inf},          // a finite value and +inf
      {{1, 3, inf}, 0.25, 2},        // finite neighbours beside an infinity
      {{-inf, 1}, 0.5, -inf},        // -inf and a finite value
      {{-inf, inf}, 0.5, kNaN},      // no limit
      {{-inf, 0, inf}, 0.25, -inf},
      {{-inf, 0, inf}, 0.75, inf},
      {{1, inf}, 0.0, 1},            // exact positions: the value there
      {{-inf, 1}, 1.0, 1},
      {{-inf, 0, inf}, 0.5, 0},
      {{-inf, inf}, 0.0, -inf},
      {{-inf, inf}, 1.0, inf},
      {{inf, kNaN}, 0.5, kNaN},      // not a number stays so
      {{1, 2}, -0.5, 1},             // p outside [0, 1] clamped
      {{1, 2}, 1.5, 2},
      {{0.1, 0.7}, 0.3, 0.1 + 0.3 * (0.7 - 0.1)},
      {{1e-300, 1e300}, 0.5, 1e-300 + 0.5 * (1e300 - 1e-300)},
  };
  for (const auto& c : cases) {
    const double q = quantile_type7(c.sorted, c.p);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(q)) << c.sorted.front() << " .. " << c.sorted.back() << " at " << c.p;
    else
      EXPECT_EQ(q, c.expected) << c.sorted.front() << " .. " << c.sorted.back() << " at " << c.p;
  }
}

TEST(Statistics, MomentsAndPercentileRank) {
  const std::vector<double> v = {2, 4, 4, 4, 5, 5, 7, 9};
  EXPECT_DOUBLE_EQ(mean_of(v), 5.0);
  EXPECT_DOUBLE_EQ(sample_sd(v), std::sqrt(32.0 / 7.0));
  EXPECT_TRUE(std::isnan(sample_sd(std::vector<double>{1.0})));
  const std::vector<double> same(3, 5.7865e-09);  // a sum of three would round
  EXPECT_EQ(mean_of(same), same[0]);
  EXPECT_EQ(sample_sd(same), 0.0);
  // Below, and ties counted half: 1 below 4, 3 equal to it.
  EXPECT_DOUBLE_EQ(percentile_rank(v, 4.0), 100.0 * (1 + 1.5) / 8);
  EXPECT_DOUBLE_EQ(percentile_rank(v, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(percentile_rank(v, 9.5), 100.0);
  EXPECT_DOUBLE_EQ(percentile_rank(std::vector<double>(5, 3.0), 3.0), 50.0);
}

TEST(Statistics, RanksAndSpearman) {
  EXPECT_EQ(mid_ranks(std::vector<double>{10, 30, 20, 30, 5}),
            (std::vector<double>{2, 4.5, 3, 4.5, 1}));
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  const std::vector<double> cubed = {1, 8, 27, 64, 125, 216}, reversed = {6, 5, 4, 3, 2, 1};
  EXPECT_DOUBLE_EQ(spearman(x, cubed), 1.0);  // any increasing function
  EXPECT_LT(pearson(x, cubed), 0.95);
  EXPECT_DOUBLE_EQ(spearman(x, reversed), -1.0);
  // Known value: ranks (1 2 3 4 5) against (2 1 4 3 5): 1 - 6 * 4 / 120.
  EXPECT_NEAR(spearman(std::vector<double>{1, 2, 3, 4, 5}, std::vector<double>{2, 1, 4, 3, 5}),
              0.8, 1e-15);
  EXPECT_TRUE(std::isnan(spearman(x, std::vector<double>(6, 2.0))));  // no variation
  EXPECT_TRUE(std::isnan(spearman(x, std::vector<double>{1, 2, kNaN, 4, 5, 6})));
}

// The radix sort orders as std::sort does, over signs, zeros, subnormal
// numbers, infinities, many ties and long runs of one value; with a NaN
// among the values it leaves them to std::sort.
TEST(Statistics, SortValuesOrdersAsStdSort) {
  std::uint64_t state = 12345;
  auto next = [&state] {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  };
  const double specials[] = {0.0,  -0.0, 1e-310, -1e-310, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1.0, -1.0, 3.5e300};
  for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{4096}, std::size_t{10007}}) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<double> v(n);
      for (double& x : v) {
        const std::uint64_t r = next();
        switch (kind) {
          case 0: x = static_cast<double>(r >> 11) * 0x1p-53 * 1e-3; break;  // doses
          case 1: x = specials[r % std::size(specials)]; break;
          case 2: x = static_cast<double>(r % 7) - 3.0; break;             // ties
          default: {  // any bits but NaN
            std::memcpy(&x, &r, sizeof x);
            if (std::isnan(x)) x = 2.0;
          }
        }
      }
      std::vector<double> expected = v, got = v;
      std::sort(expected.begin(), expected.end());
      sort_values(got);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(got[i], expected[i]) << "n " << n << ", kind " << kind << ", at " << i;
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
  }
  std::vector<double> with_nan(5000, 1.0);
  with_nan[7] = kNaN;
  sort_values(with_nan);
  EXPECT_EQ(std::count_if(with_nan.begin(), with_nan.end(), [](double x) { return std::isnan(x); }),
            1);
}

// The range expected to hold 90 % of a distribution: its order statistics
// for small and large samples, and, drawn again and again from a uniform
// distribution (where the share a range holds is its width), the share it
// holds on average, against the interpolated 5th and 95th percentiles it
// replaces, which hold less.
TEST(Statistics, CoverageRangeHoldsItsShareOnAverage) {
  struct Case {
    std::size_t n, low, high;
  };
  for (const Case& c : std::vector<Case>{{1, 1, 1},
                                         {2, 1, 2},
                                         {5, 1, 5},
                                         {18, 1, 18},
                                         {19, 1, 19},
                                         {20, 1, 20},
                                         {39, 2, 38},
                                         {100, 5, 96},
                                         {1000, 50, 951}}) {
    const CoverageRange r = coverage_range(c.n, 90);
    EXPECT_EQ(r.low, c.low) << c.n;
    EXPECT_EQ(r.high, c.high) << c.n;
    EXPECT_DOUBLE_EQ(r.expected, static_cast<double>(c.high - c.low) / static_cast<double>(c.n + 1));
    // 90 % on average wherever the sample allows it (19 values on).
    if (c.n >= 19) EXPECT_GE(r.expected, 0.9) << c.n;
    else EXPECT_LT(r.expected, 0.9) << c.n;
  }
  EXPECT_EQ(coverage_range(0, 90).high, 0u);

  std::uint64_t state = 987654321;
  auto uniform = [&state] {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<double>((state * 2685821657736338717ULL) >> 11) * 0x1p-53;
  };
  for (std::size_t n : {std::size_t{20}, std::size_t{100}}) {
    const CoverageRange r = coverage_range(n, 90);
    const int trials = 20000;
    double ranges = 0, percentiles = 0;
    std::vector<double> v(n);
    for (int t = 0; t < trials; ++t) {
      for (double& x : v) x = uniform();
      std::sort(v.begin(), v.end());
      ranges += v[r.high - 1] - v[r.low - 1];
      percentiles += quantile_type7(v, 0.95) - quantile_type7(v, 0.05);
    }
    // The mean of 20,000 shares, each with a spread below 0.07: within 0.002.
    EXPECT_NEAR(ranges / trials, r.expected, 0.002) << n;
    EXPECT_GE(ranges / trials, 0.9 - 0.002) << n;
    EXPECT_LT(percentiles / trials, 0.89) << n;
  }
}

// Philox4x64-10 against the published known-answer vectors.
TEST(CounterRng, PhiloxKnownAnswers) {
  const struct {
    std::uint64_t key[2], ctr[4], out[4];
  } cases[] = {
      {{0, 0}, {0, 0, 0, 0},
       {0x16554d9eca36314c, 0xdb20fe9d672d0fdc, 0xd7e772cee186176b, 0x7e68b68aec7ba23b}},
      {{~0ULL, ~0ULL}, {~0ULL, ~0ULL, ~0ULL, ~0ULL},
       {0x87b092c3013fe90b, 0x438c3c67be8d0224, 0x9cc7d7c69cd777b6, 0xa09caebf594f0ba0}},
      {{0x452821e638d01377, 0xbe5466cf34e90c6c},
       {0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89},
       {0xa528f45403e61d95, 0x38c72dbd566e9788, 0xa5a1610e72fd18b5, 0x57bd43b5e52b7fe6}},
  };
  for (const auto& c : cases) {
    const CounterRng rng(c.key[0], c.key[1]);
    const CounterRng::Block b = rng.block(c.ctr[0], c.ctr[1], c.ctr[2], c.ctr[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], c.out[i]) << i;
  }
}

TEST(CounterRng, UniformNumbersStayInsideTheOpenInterval) {
  EXPECT_EQ(CounterRng::open_unit(0), 0x1p-53);
  EXPECT_EQ(CounterRng::open_unit(~0ULL), 1.0 - 0x1p-53);
  EXPECT_EQ(CounterRng::open_unit(1ULL << 63), 0.5 + 0x1p-53);
  EXPECT_EQ(key_word(-0.0), key_word(0.0));
  EXPECT_NE(key_word(1.0), key_word(1.1));
}

TEST(Sha256, PublishedAndBoundaryDigests) {
  auto bytes = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + 3) % 256));
    return s;
  };
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding's block boundaries (digests of Python's hashlib).
      {bytes(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {bytes(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {bytes(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {bytes(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {bytes(119), "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.data), c.digest) << c.data.size();
    // The same bytes in pieces of every size that crosses a block's edge.
    for (std::size_t piece : {1, 7, 63, 64, 65}) {
      Sha256 d;
      for (std::size_t at = 0; at < c.data.size(); at += piece)
        d.update(std::string_view(c.data).substr(at, piece));
      EXPECT_EQ(d.hex(), c.digest) << c.data.size() << " in pieces of " << piece;
    }
  }
}

// A file's digest is that of its bytes, read to the end; a link or a
// folder has none (a record never vouches for what a link points at).
TEST(Sha256, OfARegularFileOnly) {
  test::TempDir d;
  const std::string bytes(3 << 20, 'q');  // more than one read
  test::write_file(d.path() / "f", bytes);
  EXPECT_EQ(file_sha256(d.path() / "f"), sha256_hex(bytes));
  std::filesystem::create_symlink(d.path() / "f", d.path() / "link");
  EXPECT_EQ(file_sha256(d.path() / "link"), std::nullopt);
  EXPECT_EQ(file_sha256(d.path()), std::nullopt);
  EXPECT_EQ(file_sha256(d.path() / "absent"), std::nullopt);
}

}  // namespace
}  // namespace duv

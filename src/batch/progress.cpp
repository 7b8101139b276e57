/*
 * Formats a run's progress line, rounding times to whole seconds and estimating the time left from
 * the share of expected work already ended.
 */
#include "batch/progress.hpp"

#include <cmath>
#include <cstdio>

namespace duv {

std::string clock_text(double seconds) {
  // NaN, infinite and negative times show as 0:00. 59.6 seconds rounds to 60 and shows as "1:00".
  const long long s = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
  char buf[48];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

std::string progress_text(const Progress& p) {
  std::string t = std::to_string(p.ended) + "/" + std::to_string(p.total) + " analyses";
  if (p.failed) t += ", " + std::to_string(p.failed) + " failed";
  t += ", " + clock_text(p.elapsed) + " elapsed";
  // Assumes the rest goes at the rate so far: 30 seconds for 2 of 6 work units leaves 30 × 4 / 2 =
  // 60 seconds, shown as "about 1:00 left".
  if (p.work_ended > 0 && p.ended < p.total && p.work_total > p.work_ended)
    t += ", about " + clock_text(p.elapsed * (p.work_total - p.work_ended) / p.work_ended) +
         " left";
  return t;
}

}  // namespace duv

// The progress of a run: analyses ended of the total, failed, time elapsed
// and an estimate of the time left from the expected work still to do.
#pragma once

#include <cstddef>
#include <string>

namespace duv {

struct Progress {
  std::size_t ended = 0;  // analyses ended (done or failed)
  std::size_t failed = 0;
  std::size_t total = 0;
  double work_ended = 0;  // expected work of the ended analyses
  double work_total = 0;
  double elapsed = 0;     // seconds
};

// "12/24 analyses, 1 failed, 0:05 elapsed, about 0:05 left"; the estimate
// only once some work has ended and while some is left.
std::string progress_text(const Progress& p);

// Seconds as m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds);

}  // namespace duv

// The error type of the whole program: one clear, user-facing message.
#pragma once

#include <stdexcept>

namespace duv {

// One clear, user-facing error. The message is complete (what, where).
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace duv

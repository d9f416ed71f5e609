#pragma once

#include <android-base/logging.h>

#include <atomic>

namespace qelu::internal {

// Ends the process when `is_second_call` was already set: each type that may
// exist once per process passes a flag of its own from its constructor.
inline void CheckSingleInstance(std::atomic_flag& is_second_call) {
  CHECK(!is_second_call.test_and_set()) << "An instance of this type already exists.";
}

}  // namespace qelu::internal

#pragma once

#include "platform/paths/testing/temp_root.h"

namespace hal::fuzz {

// The process's temporary path root: created and set as the path root on first
// use, removed at exit. Targets write the files the code under test reads here.
const platform::testing::TempRoot& Root();

// Makes LOG(FATAL) and failed CHECKs end the process quietly with status 0, for
// code that stops the process on bad configuration by design. scripts/fuzz.sh
// runs targets in fork mode, so fuzzing goes on in a new process.
void ExitOnFatal();

}  // namespace hal::fuzz

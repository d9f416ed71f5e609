#pragma once

#include <cstdint>

// Control entry points of the test Waves controller library, reached by
// dlsym on the same library path.
extern "C" {

// Copies the call trace ("ma_flush 1\n" ...) into `buffer` and clears it.
typedef void (*FakeMahalTraceFunction)(char* buffer, int capacity);
// Makes `symbol` answer 0 (or, for "ma_create", leave the handle null).
typedef void (*FakeMahalFailFunction)(const char* symbol, int fail);
// Only `feature` is supported from now on ("" for every feature).
typedef void (*FakeMahalSupportFunction)(const char* feature);
// Calls the write callback given to ma_initialize; answers its result.
typedef uint32_t (*FakeMahalWriteFunction)(uint32_t instance, const char* data, uint32_t size,
                                           char* reply, uint32_t* reply_size);
// Calls the notifier registered for `instance`; 1 when none is.
typedef uint32_t (*FakeMahalNotifyFunction)(uint32_t instance, const char* data, uint32_t size);

}  // extern "C"

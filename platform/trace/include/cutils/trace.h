#pragma once

// Trace sections and counters with the platform's names. A file sets
// ATRACE_TAG (the categories its sections belong to) before including this
// header and writes
//
//   ATRACE_BEGIN("Stream::Burst"); ... ATRACE_END();
//   ATRACE_INT("frames", n);
//   ATRACE_NAME("run");          // scoped, from <utils/Trace.h>
//
// While no category of the tag is enabled each call costs one load and one
// branch. Tracing is enabled when the environment variable HAL_TRACE_FILE
// names a file (a "%p" in it becomes the process id): the events of every
// thread go there in the Chrome trace-event JSON format that trace viewers
// load, and the file is completed when the process exits. HAL_TRACE_TAGS
// (names such as "audio,hal,video", or "all", the default) picks the
// categories. Begin and end of a section must come from the same thread.

#include <stdint.h>

#include <atomic>

#define ATRACE_TAG_NEVER 0ULL
#define ATRACE_TAG_ALWAYS (1ULL << 0)
#define ATRACE_TAG_GRAPHICS (1ULL << 1)
#define ATRACE_TAG_INPUT (1ULL << 2)
#define ATRACE_TAG_VIEW (1ULL << 3)
#define ATRACE_TAG_POWER (1ULL << 7)
#define ATRACE_TAG_AUDIO (1ULL << 8)
#define ATRACE_TAG_CAMERA (1ULL << 10)
#define ATRACE_TAG_VIDEO (1ULL << 11)
#define ATRACE_TAG_HAL (1ULL << 12)
#define ATRACE_TAG_BLUETOOTH (1ULL << 13)
#define ATRACE_TAG_VALID_MASK ((1ULL << 14) - 1)
// Set in the enabled tags until the environment has been read.
#define ATRACE_TAG_NOT_READY (1ULL << 63)

#ifndef ATRACE_TAG
#define ATRACE_TAG ATRACE_TAG_NEVER
#endif

extern std::atomic<uint64_t> atrace_enabled_tags;

// Slow paths: read the environment on first use, write an event.
bool atrace_is_tag_enabled_slow(uint64_t tag);
void atrace_begin_body(uint64_t tag, const char* name);
void atrace_end_body(uint64_t tag);
void atrace_int64_body(uint64_t tag, const char* name, int64_t value);

// Non-zero when one of the categories in `tag` is traced.
inline bool atrace_is_tag_enabled(uint64_t tag) {
  const uint64_t tags = atrace_enabled_tags.load(std::memory_order_relaxed);
  if (__builtin_expect((tags & (tag | ATRACE_TAG_NOT_READY)) == 0, 1)) return false;
  return atrace_is_tag_enabled_slow(tag);
}

inline void atrace_begin(uint64_t tag, const char* name) {
  if (atrace_is_tag_enabled(tag)) atrace_begin_body(tag, name);
}

inline void atrace_end(uint64_t tag) {
  if (atrace_is_tag_enabled(tag)) atrace_end_body(tag);
}

inline void atrace_int64(uint64_t tag, const char* name, int64_t value) {
  if (atrace_is_tag_enabled(tag)) atrace_int64_body(tag, name, value);
}

inline void atrace_int(uint64_t tag, const char* name, int32_t value) {
  atrace_int64(tag, name, value);
}

#define ATRACE_ENABLED() atrace_is_tag_enabled(ATRACE_TAG)
#define ATRACE_BEGIN(name) atrace_begin(ATRACE_TAG, name)
#define ATRACE_END() atrace_end(ATRACE_TAG)
#define ATRACE_INT(name, value) atrace_int(ATRACE_TAG, name, value)
#define ATRACE_INT64(name, value) atrace_int64(ATRACE_TAG, name, value)

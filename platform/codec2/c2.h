#pragma once

#include <errno.h>
#include <stdint.h>

// Codec2 status codes and basic types.

enum c2_status_t : int32_t {
  C2_OK = 0,
  C2_BAD_STATE = EPERM,         // 1
  C2_NOT_FOUND = ENOENT,        // 2
  C2_CANCELED = EINTR,          // 4
  C2_BAD_INDEX = ENXIO,         // 6
  C2_BLOCKING = EWOULDBLOCK,    // 11
  C2_NO_MEMORY = ENOMEM,        // 12
  C2_REFUSED = EACCES,          // 13
  C2_CORRUPTED = EFAULT,        // 14
  C2_DUPLICATE = EEXIST,        // 17
  C2_NO_INIT = ENODEV,          // 19
  C2_BAD_VALUE = EINVAL,        // 22
  C2_OMITTED = ENOSYS,          // 38
  C2_CANNOT_DO = EOPNOTSUPP,    // 95
  C2_TIMED_OUT = ETIMEDOUT,     // 110
};

enum c2_blocking_t : int32_t {
  C2_DONT_BLOCK = 0,
  C2_MAY_BLOCK = 1,
};

using c2_nsecs_t = int64_t;
using c2_node_id_t = uint32_t;

// Name of a status, e.g. "OK", "BAD_VALUE"; "unknown" for other values.
const char* asString(c2_status_t status);

#pragma once

namespace pw {

// Status codes of the co-processor link; every operation returns one.
enum class Status : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// "OK", "CANCELLED", ...; "INVALID STATUS" outside 0 to 16.
const char* pw_StatusString(int code);
inline const char* pw_StatusString(Status status) {
  return pw_StatusString(static_cast<int>(status));
}

}  // namespace pw

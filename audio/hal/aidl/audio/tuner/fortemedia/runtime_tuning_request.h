#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

// Operation of a run-time tuning request from the host tool.
enum class TuningOperatorCode : int32_t {
  kSetParameter = 0,
  kSetBulk = 1,
  kGetParameter = 2,
  kGetBulk = 3,
  kSetGetBulk = 4,
  kGetDeviceId = 5,
};
// "SetParameter" .. "GetDeviceId"; the decimal number otherwise.
std::string ToString(TuningOperatorCode code);

// A request as the host sends it, little-endian: opcode i32, parameter id
// i32, payload size p u32, then exactly p payload bytes. The payload points
// into the request.
struct TuningRequest {
  static constexpr size_t kHeaderSize = 12;
  TuningOperatorCode opcode = TuningOperatorCode::kSetParameter;
  int32_t parameter_id = 0;
  uint32_t payload_size = 0;
  const uint8_t* payload = nullptr;
};

// The request, or nothing when `size` cannot hold the header or the
// declared payload size is not what follows it. The header is read only
// after the size check; `declared` (when given) receives the payload size
// of a request that holds a header.
std::optional<TuningRequest> ParseTuningRequest(const void* request, size_t size,
                                                uint32_t* declared = nullptr);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia

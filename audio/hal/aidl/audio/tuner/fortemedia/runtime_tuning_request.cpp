/*
 * Checks and decodes a request buffer without copying its payload, and gives the text name of an
 * operation code. The result points into the caller's buffer, which must outlive it.
 */
#include "audio/hal/aidl/audio/tuner/fortemedia/runtime_tuning_request.h"

#include <cstring>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

namespace {

// Built from single bytes, so neither the buffer's alignment nor the host's byte order matters: 10
// 02 00 00 gives 0x210.
uint32_t ReadLe32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

}  // namespace

std::string ToString(TuningOperatorCode code) {
  switch (code) {
    case TuningOperatorCode::kSetParameter:
      return "SetParameter";
    case TuningOperatorCode::kSetBulk:
      return "SetBulk";
    case TuningOperatorCode::kGetParameter:
      return "GetParameter";
    case TuningOperatorCode::kGetBulk:
      return "GetBulk";
    case TuningOperatorCode::kSetGetBulk:
      return "SetGetBulk";
    case TuningOperatorCode::kGetDeviceId:
      return "GetDeviceId";
  }
  // Reached for values without an enumerator, which ParseTuningRequest() lets through because it
  // casts the opcode unchecked.
  return std::to_string(static_cast<int32_t>(code));
}

std::optional<TuningRequest> ParseTuningRequest(const void* request, size_t size,
                                                uint32_t* declared) {
  if (request == nullptr || size < TuningRequest::kHeaderSize) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(request);
  TuningRequest parsed;
  parsed.opcode = static_cast<TuningOperatorCode>(ReadLe32(bytes));
  parsed.parameter_id = static_cast<int32_t>(ReadLe32(bytes + 4));
  parsed.payload_size = ReadLe32(bytes + 8);
  // Written before the sizes are compared, so a caller can report the size a rejected request
  // declared. A request shorter than the header leaves it untouched.
  if (declared != nullptr) *declared = parsed.payload_size;
  // Compared without adding the header, so no sum can wrap.
  if (parsed.payload_size != size - TuningRequest::kHeaderSize) return std::nullopt;
  // With a payload size of 0 this points just past the buffer and must not be read.
  parsed.payload = bytes + TuningRequest::kHeaderSize;
  return parsed;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia

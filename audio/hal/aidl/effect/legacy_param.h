#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <aidl/android/hardware/audio/effect/Parameter.h>

namespace vendor::zorbel::quenlith::audio::hal::effect {

// The legacy effect parameter record that vendor effect extensions carry:
// int32 status, uint32 parameter size, uint32 value size, the parameter
// padded to a multiple of 4 bytes, then the value.
struct LegacyParam {
  static constexpr size_t kHeaderSize = 12;

  int32_t status = 0;
  const uint8_t* parameter = nullptr;
  uint32_t parameter_size = 0;
  const uint8_t* value = nullptr;
  uint32_t value_size = 0;

  // The first int32 of the parameter; call only with parameter_size >= 4.
  int32_t ParameterNumber() const;
  // Reads `size` bytes of the value at `offset`; false when they are not there.
  bool ReadValue(size_t offset, void* out, size_t size) const;
};

enum class LegacyParamError { kNone, kNoHeader, kTooShort };

// Parses a record from outside. kNoHeader: fewer bytes than the header;
// kTooShort: the parameter or value it declares does not fit the buffer.
LegacyParamError ParseLegacyParam(const std::vector<uint8_t>& bytes, LegacyParam* param);

// The record a vendor-extension setting carries, with the errors logged
// under the caller's name: not a vendor extension ("specific is not a
// <kind> parameter"), no header, sizes beyond the bytes, parameter below 4
// bytes. False on any of them.
bool ReadVendorParam(const ::aidl::android::hardware::audio::effect::Parameter::Specific& specific,
                     const char* kind, const char* caller, LegacyParam* param);
// The parameter number a vendor-extension query asks for; none (logged)
// for another identifier or fewer than 4 bytes.
std::optional<int32_t> RequestedParameter(
    const ::aidl::android::hardware::audio::effect::Parameter::Id& id, const char* caller);

// A record answering parameter `number` with `value` (may be empty).
std::vector<uint8_t> MakeLegacyParam(int32_t status, int32_t number,
                                     const std::vector<uint8_t>& value);
// "status <s>, parameter size <p>, value size <v>" of a record's header.
std::string LegacyParamText(const std::vector<uint8_t>& record);

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

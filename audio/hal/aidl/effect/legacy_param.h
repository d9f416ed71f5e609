#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// A record answering parameter `number` with `value` (may be empty).
std::vector<uint8_t> MakeLegacyParam(int32_t status, int32_t number,
                                     const std::vector<uint8_t>& value);
// "status <s>, parameter size <p>, value size <v>" of a record's header.
std::string LegacyParamText(const std::vector<uint8_t>& record);

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

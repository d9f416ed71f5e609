/*
 * Converts between raw vendor-extension bytes and the legacy parameter record. ParseLegacyParam
 * checks the declared sizes against the buffer and leaves pointers into it, which ReadVendorParam
 * then offers to effects together with logging. Queries take a shorter path, since
 * RequestedParameter expects the number at the very start with no header. MakeLegacyParam builds
 * the answer. Integers are copied in the machine's own byte order.
 */
#include "audio/hal/aidl/effect/legacy_param.h"

#include <android-base/logging.h>

#include <cstring>

namespace vendor::zorbel::quenlith::audio::hal::effect {

int32_t LegacyParam::ParameterNumber() const {
  int32_t number = 0;
  // Copied rather than cast, because the byte buffer gives no promise of int32 alignment.
  std::memcpy(&number, parameter, sizeof(number));
  return number;
}

bool LegacyParam::ReadValue(size_t offset, void* out, size_t size) const {
  // Testing the offset first keeps the subtraction from wrapping. With value_size 4, offset 2 and
  // size 4, 4 > 2 fails the read, and no sum of offset and size can overflow.
  if (offset > value_size || size > value_size - offset) return false;
  std::memcpy(out, value + offset, size);
  return true;
}

// The result borrows from `bytes`, which must outlive `param`. On kTooShort the three header
// fields are filled but the pointers are not set; LegacyParamText relies on those fields.
LegacyParamError ParseLegacyParam(const std::vector<uint8_t>& bytes, LegacyParam* param) {
  if (bytes.size() < LegacyParam::kHeaderSize) return LegacyParamError::kNoHeader;
  std::memcpy(&param->status, bytes.data(), 4);
  std::memcpy(&param->parameter_size, bytes.data() + 4, 4);
  std::memcpy(&param->value_size, bytes.data() + 8, 4);
  // Widened to 64 bits so that sizes near the uint32 limit cannot wrap and pass the check. A
  // parameter of 5 bytes pads to 8, and with a 4-byte value the record needs 12 + 8 + 4 = 24
  // bytes.
  const uint64_t padded = (static_cast<uint64_t>(param->parameter_size) + 3) / 4 * 4;
  const uint64_t needed = LegacyParam::kHeaderSize + padded + param->value_size;
  // Bytes beyond the declared sizes are tolerated.
  if (needed > bytes.size()) return LegacyParamError::kTooShort;
  param->parameter = bytes.data() + LegacyParam::kHeaderSize;
  param->value = param->parameter + padded;
  return LegacyParamError::kNone;
}

bool ReadVendorParam(const ::aidl::android::hardware::audio::effect::Parameter::Specific& specific,
                     const char* kind, const char* caller, LegacyParam* param) {
  using Specific = ::aidl::android::hardware::audio::effect::Parameter::Specific;
  if (specific.getTag() != Specific::vendorEffect) {
    LOG(ERROR) << caller << ": specific is not a " << kind << " parameter";
    return false;
  }
  const auto& bytes = specific.get<Specific::vendorEffect>().extension;
  switch (ParseLegacyParam(bytes, param)) {
    case LegacyParamError::kNoHeader:
      LOG(ERROR) << caller << ": failed to read effect structure";
      return false;
    case LegacyParamError::kTooShort:
      LOG(ERROR) << caller << ": record of " << bytes.size() << " bytes is shorter than "
                 << LegacyParamText(bytes);
      return false;
    case LegacyParamError::kNone:
      break;
  }
  // Establishes what ParameterNumber requires, so callers may use it straight after a true result.
  if (param->parameter_size < 4) {
    LOG(ERROR) << caller << ": failed to read parameter";
    return false;
  }
  return true;
}

std::optional<int32_t> RequestedParameter(
    const ::aidl::android::hardware::audio::effect::Parameter::Id& id, const char* caller) {
  using Id = ::aidl::android::hardware::audio::effect::Parameter::Id;
  if (id.getTag() != Id::vendorEffectTag) {
    LOG(ERROR) << caller << ": the tag of id is invalid " << id.toString();
    return std::nullopt;
  }
  const auto& bytes = id.get<Id::vendorEffectTag>().extension;
  // Bytes after the first four are ignored.
  if (bytes.size() < 4) {
    LOG(ERROR) << caller << ": failed to read parameter";
    return std::nullopt;
  }
  int32_t number = 0;
  std::memcpy(&number, bytes.data(), sizeof(number));
  return number;
}

std::vector<uint8_t> MakeLegacyParam(int32_t status, int32_t number,
                                     const std::vector<uint8_t>& value) {
  // The parameter is one int32, so it needs no padding and the value starts at 12 + 4 = 16. A
  // 4-byte value gives 20 bytes in total.
  std::vector<uint8_t> record(LegacyParam::kHeaderSize + 4 + value.size());
  const uint32_t parameter_size = 4;
  const uint32_t value_size = static_cast<uint32_t>(value.size());
  std::memcpy(record.data(), &status, 4);
  std::memcpy(record.data() + 4, &parameter_size, 4);
  std::memcpy(record.data() + 8, &value_size, 4);
  std::memcpy(record.data() + 12, &number, 4);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!value.empty()) std::memcpy(record.data() + 16, value.data(), value.size());
  return record;
}

std::string LegacyParamText(const std::vector<uint8_t>& record) {
  LegacyParam param;
  // A record that is too short still prints its declared sizes, which is what the error log in
  // ReadVendorParam needs.
  if (ParseLegacyParam(record, &param) == LegacyParamError::kNoHeader) return "(no header)";
  return "status " + std::to_string(param.status) + ", parameter size " +
         std::to_string(param.parameter_size) + ", value size " +
         std::to_string(param.value_size);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

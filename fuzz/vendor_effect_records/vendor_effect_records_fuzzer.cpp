// Legacy effect parameter records from the framework's vendor extensions,
// as the spatializer and the haptic volume take and answer them. Checks the
// parser against the sizes the record declares and that every answer is a
// well-formed record of at most 64 bytes.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/hal/aidl/effect/haptic_volume.h"
#include "audio/hal/aidl/effect/legacy_param.h"
#include "audio/hal/aidl/effect/spatializer.h"

namespace {

namespace effect = vendor::zorbel::quenlith::audio::hal::effect;
namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using Specific = effect::Parameter::Specific;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Builds a new effect for each call, so no state passes from one input to the next. The processor
// is set before Initialize runs.
template <typename T>
std::unique_ptr<T> Make() {
  auto made = std::make_unique<T>();
  made->set_processor(std::make_unique<effect::NullProcessor>());
  made->Initialize();
  return made;
}

// No answer is acceptable. An answer that is given must pass the same parser as the input, stay
// within the limit and end exactly after its value. The 4 is the space its parameter takes, so
// trailing bytes or a longer parameter would fail.
void CheckAnswer(const std::optional<Specific>& answer, size_t limit) {
  if (!answer) return;
  const auto& record = answer->get<Specific::vendorEffect>().extension;
  effect::LegacyParam param;
  Check(effect::ParseLegacyParam(record, &param) == effect::LegacyParamError::kNone);
  Check(record.size() <= limit);
  Check(effect::LegacyParam::kHeaderSize + 4 + param.value_size == record.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  effect::LegacyParam param;
  const auto error = effect::ParseLegacyParam(bytes, &param);
  if (error == effect::LegacyParamError::kNone) {
    // Rounds the parameter up to a multiple of 4: 5 gives 8 / 4 * 4 = 8, while 4 gives 7 / 4 * 4 =
    // 4. Widening to 64 bits first keeps a huge declared size from wrapping to a small one and
    // passing the comparison. Input bytes beyond the record are allowed.
    const uint64_t padded = (static_cast<uint64_t>(param.parameter_size) + 3) / 4 * 4;
    Check(effect::LegacyParam::kHeaderSize + padded + param.value_size <= size);
  }
  // Checked both ways: input shorter than the header must give this error, and longer input must
  // never give it.
  Check((error == effect::LegacyParamError::kNoHeader) == (size < effect::LegacyParam::kHeaderSize));

  const auto extension = aidl_effect::VendorExtension{bytes};
  auto spatializer = Make<effect::Spatializer>();
  // The same bytes serve as the record to set and, below, as the query. The result is not looked
  // at, since a record may be refused.
  spatializer->SetSpecific(Specific::make<Specific::vendorEffect>(extension));
  spatializer->PackParameters();
  CheckAnswer(spatializer->GetSpecific(
                  effect::Parameter::Id::make<effect::Parameter::Id::vendorEffectTag>(extension)),
              effect::Spatializer::kMaxRecordSize);
  // The masks a record left behind, answered within 64 bytes.
  const std::vector<uint8_t> twelve = {12, 0, 0, 0};
  CheckAnswer(spatializer->GetSpecific(
                  effect::Parameter::Id::make<effect::Parameter::Id::vendorEffectTag>(
                      aidl_effect::VendorExtension{twelve})),
              effect::Spatializer::kMaxRecordSize);

  auto haptic = Make<effect::HapticVolume>();
  haptic->SetSpecific(Specific::make<Specific::vendorEffect>(extension));
  // The haptic volume is held to a tighter limit: header, 4 parameter bytes and value together
  // within 16 bytes.
  CheckAnswer(haptic->GetSpecific(
                  effect::Parameter::Id::make<effect::Parameter::Id::vendorEffectTag>(extension)),
              16);
  return 0;
}

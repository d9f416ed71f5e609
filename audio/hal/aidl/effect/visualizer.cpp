/*
 * Keeps the visualizer's settings in one packed block and translates AIDL unions into changes of
 * it and back. SetSpecific edits a copy, stores it and calls Invalidate when something differs;
 * PackParameters adds the enable flag and hands the block out. GetSpecific answers settings from
 * that block, but waveform and levels come from the VisualizerProcessor, which has to be set
 * beforehand.
 */
#include "audio/hal/aidl/effect/visualizer.h"

#include <android-base/logging.h>

#include <cstring>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

constexpr char kTag[] = "EHal::Visualizer";
namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using AidlVisualizer = aidl_effect::Visualizer;

}  // namespace

const Descriptor& Visualizer::GetDescriptor() {
  using Range = aidl_effect::Range;
  using V = AidlVisualizer;
  // Built on the first call and kept for the life of the process, so the reference stays valid.
  // The last two ranges have a minimum above their maximum, so no value fits them: measurement and
  // captureSampleBuffer can be read, while SetSpecific refuses them.
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_VISUALIZER,
                    "99fb2ecb-3426-4a0e-8082-1a1da5604b7d", "1d0a1a53-7d5d-48f2-8e71-27fbd10d842c"),
      {.type = Flags::Type::INSERT,
       .insert = Flags::Insert::FIRST,
       .volume = Flags::Volume::NONE,
       .hwAcceleratorMode = Flags::HardwareAccelerator::TUNNEL,
       .offloadIndication = true,
       .deviceIndication = true,
       .bypass = true},
      "Visualizer Effect", "Zorbel Tamsor",
      {Range::make<Range::visualizer>(std::vector<Range::VisualizerRange>{
          {V::make<V::latencyMs>(0), V::make<V::latencyMs>(kMaxLatencyMs)},
          {V::make<V::captureSamples>(kMinCaptureSamples),
           V::make<V::captureSamples>(kMaxCaptureSamples)},
          {V::make<V::measurement>(V::Measurement{1, 1}),
           V::make<V::measurement>(V::Measurement{0, 0})},
          {V::make<V::captureSampleBuffer>(std::vector<uint8_t>{1}),
           V::make<V::captureSampleBuffer>(std::vector<uint8_t>{0})}})});
  return descriptor;
}

bool Visualizer::Initialize() {
  // The fields not named become 0: no latency, no measuring, disabled. A default VisualizerBlock
  // would ask for 0 capture samples, below the minimum.
  block_ = VisualizerBlock{.normalize = 1, .capture_samples = kMinCaptureSamples};
  return true;
}

bool Visualizer::SetSpecific(const Parameter::Specific& specific) {
  if (specific.getTag() != Parameter::Specific::visualizer) {
    LOG(ERROR) << __func__ << ": specific is not a visualize parameter " << specific.toString();
    return false;
  }
  const auto& visualizer = specific.get<Parameter::Specific::visualizer>();
  // The change is made in a copy, so that a refused value leaves block_ as it was.
  VisualizerBlock block = block_;
  switch (visualizer.getTag()) {
    case AidlVisualizer::latencyMs: {
      const int32_t latency = visualizer.get<AidlVisualizer::latencyMs>();
      // As unsigned, a negative latency turns into a huge number, -1 into 4294967295, so one
      // comparison covers both ends.
      if (static_cast<uint32_t>(latency) > static_cast<uint32_t>(kMaxLatencyMs)) {
        LOG(ERROR) << __func__ << ": invalid latency_ms (" << latency << ")";
        return false;
      }
      block.latency_ms = latency;
      break;
    }
    case AidlVisualizer::captureSamples: {
      const int32_t samples = visualizer.get<AidlVisualizer::captureSamples>();
      if (samples < kMinCaptureSamples || samples > kMaxCaptureSamples) {
        LOG(ERROR) << __func__ << ": capture samples " << samples << " out of range";
        return false;
      }
      block.capture_samples = samples;
      break;
    }
    case AidlVisualizer::scalingMode:
      block.normalize =
          visualizer.get<AidlVisualizer::scalingMode>() == AidlVisualizer::ScalingMode::NORMALIZED;
      break;
    case AidlVisualizer::measurementMode:
      block.measure = visualizer.get<AidlVisualizer::measurementMode>() ==
                      AidlVisualizer::MeasurementMode::PEAK_RMS;
      break;
    default:
      LOG(ERROR) << __func__ << ": invalid tag " << visualizer.toString();
      return false;
  }
  // The 12 bytes hold no padding, so comparing raw memory compares exactly the fields. enable is
  // copied along with the rest and makes no difference here.
  const bool changed = std::memcmp(&block, &block_, sizeof(block)) != 0;
  block_ = block;
  // block_ is stored first, so a pack that follows from this call already carries the new value.
  // Setting the same value again succeeds without the call.
  if (changed) Invalidate(false);
  return true;
}

std::optional<Parameter::Specific> Visualizer::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::visualizerTag) {
    LOG(ERROR) << __func__ << ": invalid ID tag " << id.toString();
    return std::nullopt;
  }
  const auto& visualizer_id = id.get<Parameter::Id::visualizerTag>();
  if (visualizer_id.getTag() != AidlVisualizer::Id::commonTag) {
    LOG(ERROR) << __func__ << ": invalid visualizer_id " << visualizer_id.toString();
    return std::nullopt;
  }
  auto make = [](AidlVisualizer visualizer) {
    return Parameter::Specific::make<Parameter::Specific::visualizer>(std::move(visualizer));
  };
  switch (visualizer_id.get<AidlVisualizer::Id::commonTag>()) {
    case AidlVisualizer::measurement: {
      if (processor_ == nullptr) return std::nullopt;
      // The pair comes as peak, then rms, the reverse of the fields in Measurement below, so the
      // names matter here.
      const auto [peak, rms] = processor_->GetPeakAndRootMeanSquare();
      return make(AidlVisualizer::make<AidlVisualizer::measurement>(
          AidlVisualizer::Measurement{.rms = rms, .peak = peak}));
    }
    case AidlVisualizer::captureSampleBuffer:
      if (processor_ == nullptr) return std::nullopt;
      // The length follows the block the processor last received, which need not yet match the
      // capture_samples in block_.
      return make(AidlVisualizer::make<AidlVisualizer::captureSampleBuffer>(processor_->GetSamples()));
    case AidlVisualizer::latencyMs:
      return make(AidlVisualizer::make<AidlVisualizer::latencyMs>(block_.latency_ms));
    case AidlVisualizer::captureSamples:
      return make(AidlVisualizer::make<AidlVisualizer::captureSamples>(block_.capture_samples));
    case AidlVisualizer::scalingMode:
      return make(AidlVisualizer::make<AidlVisualizer::scalingMode>(
          block_.normalize != 0 ? AidlVisualizer::ScalingMode::NORMALIZED
                                : AidlVisualizer::ScalingMode::AS_PLAYED));
    case AidlVisualizer::measurementMode:
      return make(AidlVisualizer::make<AidlVisualizer::measurementMode>(
          block_.measure != 0 ? AidlVisualizer::MeasurementMode::PEAK_RMS
                              : AidlVisualizer::MeasurementMode::NONE));
    default:
      return std::nullopt;
  }
}

// enable is worked out afresh at each pack, not in the setters. The pointer leads into block_
// itself, so later settings show through it; a caller that needs a fixed state must copy the 12
// bytes.
const void* Visualizer::PackParameters() {
  block_.enable = started() && offload_thread_attached() ? 1 : 0;
  return &block_;
}

void Visualizer::Dump(const utils::dumpsys::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  OffloadEffect::Dump(info);
  Dumpsys(info, kTag) << "Parameters:";
  const auto deeper = info.Deeper();
  // This is the value of the last pack, not the present state. The uint8_t flags are cast to int
  // because a stream would print them as characters.
  Dumpsys(deeper, kTag) << "Enable: " << static_cast<int>(block_.enable);
  Dumpsys(deeper, kTag) << "Should normalize: " << static_cast<int>(block_.normalize);
  Dumpsys(deeper, kTag) << "Should measure peak and rms: " << static_cast<int>(block_.measure);
  Dumpsys(deeper, kTag) << "Latency: " << block_.latency_ms;
  Dumpsys(deeper, kTag) << "Capture samples: " << block_.capture_samples;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

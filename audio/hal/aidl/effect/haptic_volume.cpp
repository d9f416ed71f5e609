/*
 * Applies a gain to haptic audio on a queue thread in this process. HapticVolume reads the gain
 * from a vendor record, stores it in its block and calls Invalidate, which passes the block to
 * HapticVolumeProcessor when its bytes differ. The processor starts or stops its thread from the
 * enable field and ramps towards the gain as blocks arrive. The processor's state is shared
 * between the control calls and the processing thread under mutex_. SetCommon supplies the session
 * and channel count that ProcessBlockLocked depends on.
 */
#include "audio/hal/aidl/effect/haptic_volume.h"

#include <android-base/logging.h>

#include <cstring>

#include "audio/hal/aidl/effect/legacy_param.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

constexpr int32_t kGainParameter = 0;
constexpr int32_t kBadValue = -22;

// Unlike DspFlags, this asks for no hardware accelerator and no bypass.
Flags HapticFlags() {
  return {.type = Flags::Type::INSERT,
          .insert = Flags::Insert::FIRST,
          .volume = Flags::Volume::CTRL,
          .hwAcceleratorMode = Flags::HardwareAccelerator::NONE,
          .offloadIndication = true,
          .deviceIndication = true,
          .bypass = false};
}

}  // namespace

const Descriptor& HapticVolume::GetDescriptor() {
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity("7cf06109-e7fa-47d9-b3f4-5e422842dea3", "54c4387b-e8b0-4ba2-84d3-04cd4b3a94aa",
                    nullptr),
      HapticFlags(), "Haptic Volume", "Zorbel Tamsor", {});
  return descriptor;
}

bool HapticVolume::SetSpecific(const Parameter::Specific& specific) {
  LegacyParam param;
  if (!ReadVendorParam(specific, "haptic volume", __func__, &param)) return false;
  // Other parameter numbers are accepted and ignored, so the sender sees success.
  if (param.ParameterNumber() != kGainParameter) return true;
  float gain = 0.f;
  if (!param.ReadValue(0, &gain, sizeof(gain))) {
    LOG(ERROR) << __func__ << ": failed to read gain";
    return false;
  }
  LOG(INFO) << __func__ << ": volume gain " << gain;
  if (gain != block_.gain) {
    block_.gain = gain;
    Invalidate(false);
  }
  return true;
}

// No parameter is readable: a well-formed query gets a 16-byte record, 12 of header and 4 of
// number, whose status is kBadValue. An empty result is kept for malformed queries.
std::optional<Parameter::Specific> HapticVolume::GetSpecific(const Parameter::Id& id) {
  const std::optional<int32_t> requested = RequestedParameter(id, __func__);
  if (!requested.has_value()) return std::nullopt;
  const int32_t number = *requested;
  LOG(WARNING) << __func__ << ": unknown parameter " << number;
  const std::vector<uint8_t> record = MakeLegacyParam(kBadValue, number, {});
  LOG(VERBOSE) << __func__ << ": total size " << record.size() << ", " << LegacyParamText(record);
  return Parameter::Specific::make<Parameter::Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{record});
}

const void* HapticVolume::PackParameters() {
  block_.enable = started() ? 1 : 0;
  return &block_;
}

// The requested volume is logged, but full scale is stored, so volume_stereo() reports 1.0 on both
// sides whatever was asked.
bool HapticVolume::SetVolumeStereo(const Parameter::VolumeStereo& volume) {
  LOG(INFO) << __func__ << ": volume " << volume.toString();
  return OffloadEffect::SetVolumeStereo({1.0f, 1.0f});
}

bool HapticVolume::FillQueueDescriptors(
    ::aidl::android::hardware::audio::effect::IEffect::OpenEffectReturn* reply) {
  // Uses the pointer given to set_haptic_processor, which is separate from the base class's own
  // processor_ used by Invalidate. With none set, the reply is left as it is.
  return processor_ == nullptr || processor_->DuplicateFmqWithReopen(reply);
}

HapticVolumeProcessor::HapticVolumeProcessor(int32_t haptic_session_id)
    : QueueProcessor("haptic-volume-processor", "event_flag_ invalid"),
      haptic_session_id_(haptic_session_id) {}

// The thread has to end here, while this class's fields and its ProcessBlockLocked override still
// exist; in the base destructor they would already be gone.
HapticVolumeProcessor::~HapticVolumeProcessor() { StopProcessing(); }

bool HapticVolumeProcessor::IsParameterChanged(const void* block) {
  std::lock_guard lock(mutex_);
  // A byte comparison is enough because the block is two 4-byte fields without padding. The caller
  // must pass a HapticVolume::Block.
  return std::memcmp(block, &parameters_, sizeof(parameters_)) != 0;
}

bool HapticVolumeProcessor::SetParameters(const void* block) {
  std::lock_guard lock(mutex_);
  std::memcpy(&parameters_, block, sizeof(parameters_));
  // Disabling clears the ramp position, so the next start fades in from silence.
  if (parameters_.enable == 0) {
    current_gain_ = 0.f;
    if (thread_running_) {
      StopProcessingLocked();
      thread_running_ = false;
      LOG(INFO) << __func__ << ": processing thread stopped";
    }
  } else if (!thread_running_) {
    current_gain_ = 0.f;
    if (HasContextLocked() && StartProcessingLocked()) {
      thread_running_ = true;
      LOG(INFO) << __func__ << ": haptic volume processing thread started";
    } else {
      // thread_running_ stays false after a failure, so a later call with enable set tries again.
      LOG(ERROR) << __func__ << ": failed to start haptic volume thread";
    }
  }
  return true;
}

bool HapticVolumeProcessor::SetCommon(const Parameter::Common& common) {
  std::lock_guard lock(mutex_);
  UpdateContextLocked(common);
  channel_count_ = ChannelCount(common.input.base.channelMask);
  LOG(INFO) << __func__ << ": haptic session ID " << haptic_session_id_
            << ", audio session ID " << common.session;
  is_haptic_session_ = haptic_session_id_ == common.session;
  return true;
}

QueueProcessor::IEffect::Status HapticVolumeProcessor::ProcessBlockLocked(float* input,
                                                                          float* output,
                                                                          size_t samples) {
  // The whole block is reported as consumed and produced on each path, silence included.
  const IEffect::Status status{0, static_cast<int32_t>(samples), static_cast<int32_t>(samples)};
  if (!is_haptic_session_) {
    std::fill(output, output + samples, 0.f);
    return status;
  }
  const size_t channels = static_cast<size_t>(channel_count_);
  // With no channel count yet, frames is 0, which avoids a division by zero; the block is then
  // copied unscaled.
  const size_t frames = channels == 0 ? 0 : samples / channels;
  LOG(INFO) << __func__ << ": samples " << samples << ", frames " << frames;
  const float target = parameters_.gain;
  if (current_gain_ == target) {
    for (size_t i = 0; i < samples; ++i) output[i] = input[i] * current_gain_;
    return status;
  }
  // Each frame gets one gain for all its channels. For 8 samples in 2 channels, going from 0 to 1,
  // frames is 4 and step 0.25, so the frames are scaled by 0, 0.25, 0.5 and 0.75.
  const float step = frames == 0 ? 0.f : (target - current_gain_) / static_cast<float>(frames);
  LOG(INFO) << __func__ << ": current gain: " << current_gain_ << ", target gain: " << target
            << ", step: " << step;
  for (size_t frame = 0; frame < frames; ++frame) {
    for (size_t c = 0; c < channels; ++c) {
      output[frame * channels + c] = input[frame * channels + c] * current_gain_;
    }
    current_gain_ += step;
  }
  // Samples after the last whole frame pass unscaled.
  if (output != input) {
    std::copy(input + frames * channels, input + samples, output + frames * channels);
  }
  // Set exactly, since the added steps can miss the target by rounding; otherwise the equality
  // test above could fail and start another ramp.
  current_gain_ = target;
  return status;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/dsp_mode_listener.h"
#include "audio/hal/aidl/binaural/binaural_processor.h"
#include "audio/hal/aidl/effect/queue_processor.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

enum class SpatializationMode : int32_t { kBinaural = 0, kTransaural = 1 };
// "BINAURAL", "TRANSAURAL", "UNKNOWN".
const char* ToString(SpatializationMode mode);

// The spatializer's packed block (60 bytes).
struct SpatializerParameter {
  int32_t enabled = 0;
  int32_t should_spatialize = 0;
  int32_t mode = 0;
  int32_t level = 0;
  int32_t head_tracking_mode = 0;
  float head_pose[6] = {};  // elements 3 to 5: the head rotation vector in radians
  float display_orientation = 0.f;
  float hinge_angle = 0.f;
  int32_t folded = 0;
  int32_t max_track_channels = 0;
};
static_assert(sizeof(SpatializerParameter) == 60);

// The head quaternion {w, x, y, z} of a rotation vector (radians).
std::array<float, 4> RotationVectorToQuaternion(float rx, float ry, float rz);

// Processes the spatializer's audio on "spatializer-processor". With a
// stereo output it renders the 5.1 input to binaural stereo through the
// binaural renderer (or a plain downmix or copy while spatialization is
// not wanted, crossfading over one block when that changes). With a
// 6-channel output (offload spatializer) it copies the input through, writes
// each head orientation to "/dev/zuq-mc_headpos" and sends the DSP its
// configuration files while the offload playback is routed and the DSP
// mode is Ambient or Record. The mutex guards everything; file transfers
// and head-pose writes run with it held, on the caller's thread.
class SpatializerProcessor : public QueueProcessor, public utils::dumpsys::Dumpable {
 public:
  static constexpr char kHeadPosePath[] = "/dev/zuq-mc_headpos";
  static constexpr uint32_t kHeadPoseMagic = 0x53414854;
  static constexpr size_t kMaxConfigSize = 16384;
  static constexpr utils::ukt::UktTuningCommands::Address kConfigAddress{
      22, 27, utils::ukt::UktTuningCommands::AddressType::kOutput};

  explicit SpatializerProcessor(utils::ukt::UktTuningCommands& tuning);
  ~SpatializerProcessor() override;

  bool Initialize() override;
  bool IsParameterChanged(const void* block) override;
  bool SetParameters(const void* block) override;
  bool SetCommon(const Parameter::Common& common) override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) override;

  void OnSpatializerOffloadPlaybackStatusChanged(bool active);
  void OnDspModeChanged(audio::tuner::DspMode mode);

  // 1 for TRANSAURAL, else 2 with stereo tracks only, else 0.
  static sonm::BinauralPresetID PresetFor(const SpatializerParameter& parameters);

 protected:
  IEffect::Status ProcessBlockLocked(float* input, float* output, size_t samples) override
      REQUIRES(mutex_);
  void BeforeWait() override;

 private:
  void UpdateConfigsLocked() REQUIRES(mutex_);
  bool SetConfigToUkt(const std::string& name) REQUIRES(mutex_);
  void SetHeadOrientationToUkt(const std::array<float, 4>& quaternion) REQUIRES(mutex_);
  void SoftwareBypassLocked(const float* input, float* output, int frames, bool multichannel)
      REQUIRES(mutex_);
  void CopyFrontPairLocked(const float* input, float* output, size_t frames) REQUIRES(mutex_);
  void SetUtilClampMinimum(int32_t minimum) REQUIRES(mutex_);

  utils::ukt::UktTuningCommands& tuning_;
  int32_t input_channels_ GUARDED_BY(mutex_) = 6;
  int32_t output_channels_ GUARDED_BY(mutex_) = 2;
  std::shared_ptr<sonm::BinauralProcessor> binaural_ GUARDED_BY(mutex_);
  bool active_ GUARDED_BY(mutex_) = false;
  bool thread_running_ GUARDED_BY(mutex_) = false;
  std::string library_version_ GUARDED_BY(mutex_);
  SpatializerParameter parameters_ GUARDED_BY(mutex_);
  uint64_t received_head_tracking_count_ GUARDED_BY(mutex_) = 0;
  bool was_bypassed_ GUARDED_BY(mutex_) = false;
  bool playback_active_ GUARDED_BY(mutex_) = false;
  bool library_loaded_ GUARDED_BY(mutex_) = false;
  bool base_config_sent_ GUARDED_BY(mutex_) = false;
  bool mode_config_sent_ GUARDED_BY(mutex_) = false;
  std::optional<std::string> current_config_ GUARDED_BY(mutex_);
  std::vector<float> scratch_ GUARDED_BY(mutex_);
  int block_frames_ GUARDED_BY(mutex_) = 0;  // frame count of the last Reset
  bool has_offload_spatializer_ GUARDED_BY(mutex_) = false;
  bool priority_set_ GUARDED_BY(mutex_) = false;
  uint64_t sent_count_ GUARDED_BY(mutex_) = 0;
  uint64_t send_error_count_ GUARDED_BY(mutex_) = 0;
  bool util_clamp_set_ GUARDED_BY(mutex_) = false;
  int32_t util_clamp_min_ GUARDED_BY(mutex_) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

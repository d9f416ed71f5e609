#pragma once

#include <aidl/android/media/audio/common/AudioMode.h>
#include <aidl/android/media/audio/common/AudioSource.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/vendor_atom.h"
#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/utils/timer/timer.h"

// Metric atoms: value records of audio usage and health. Each prints itself
// and turns itself into statsd vendor atoms. Plain values: the owner's lock
// guards them.
namespace vendor::zorbel::quenlith::audio::hal::audio::metric::atom {

using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioSource;

class Atom {
 public:
  virtual ~Atom() = default;
  virtual std::string ToString() const = 0;
  virtual std::vector<VendorAtom> GetStatsdVendorAtoms() const = 0;
  // With `enable`, durations are elapsed milliseconds / `value`.
  virtual void SetTestMode(bool /*enable*/, int /*value*/) {}
};

// Statsd ids.
inline constexpr int32_t kSoundcardStateAtomId = 105019;
inline constexpr int32_t kMicBrokenDegradeAtomId = 105019;
inline constexpr int32_t kVendorSpeakerStatsAtomId = 105030;
inline constexpr int32_t kPvxAtomId = 105041;
inline constexpr int32_t kBluetoothUsageAtomId = 105064;
inline constexpr int32_t kUsbDeviceCapabilityAtomId = 105073;
inline constexpr int32_t kDirectUsbAccessAtomId = 105075;
inline constexpr int32_t kUsbConfigAtomId = 105076;
inline constexpr int32_t kUsbConnectionStateAtomId = 105086;
inline constexpr int32_t kDspRecordUsageAtomId = 105085;
inline constexpr int32_t kSpeakerPowerAtomId = 105087;
inline constexpr int32_t kMediaPlaybackUsageAtomId = 105090;
inline constexpr int32_t kCallUsageAtomId = 105091;

// Value mappings of the statsd enums; unknown names give 0.
int32_t GetStatsdAudioDeviceInterfaceValue(std::string_view name);
int32_t GetStatsdUsecaseValue(std::string_view name);
// "" gives 1, an unknown encoding 0.
int32_t GetStatsdEncodingValue(std::string_view encoding);
// The source when it is 1..10 or 1997..2000, else 0.
int32_t GetStatsdSourceValue(AudioSource source);
// rotation × 90 for a present rotation below 4, else -1.
int32_t GetStatsdOrientationValue(std::optional<int32_t> rotation);
int32_t GetStatsdFoldedValue(int32_t folded_type);
int32_t GetStatsdCameraValue(int32_t camera_type);

struct RoutingInfo {
  AudioSource source = AudioSource::SYS_RESERVED_INVALID;
  std::string device;
  std::string use_case;
  bool is_active = false;
  float volume = 0;
  int32_t sample_rate = 0;
  int32_t channel_count = 0;
  int8_t audio_format_type = 0;
  int8_t pcm_type = 0;
  std::string encoding;

  static RoutingInfo FromEdge(const Edge& edge);
  bool operator==(const RoutingInfo&) const = default;
  // Same source, device and use case.
  bool SameRoute(const RoutingInfo& other) const {
    return source == other.source && device == other.device && use_case == other.use_case;
  }
  std::string ToString() const;
};

using RoutingInfos = std::vector<RoutingInfo>;
std::string ToString(const RoutingInfos& routes);

struct CaptureInfo {
  RoutingInfos routes;
  bool operator==(const CaptureInfo&) const = default;
  std::string ToString() const { return "CaptureInfo: {" + atom::ToString(routes) + "}"; }
};

struct PlaybackInfo {
  RoutingInfos routes;
  bool operator==(const PlaybackInfo&) const = default;
  std::string ToString() const { return "PlaybackInfo {" + atom::ToString(routes) + "}"; }
};

struct DeviceStateInfo {
  enum FoldedType : int32_t { kClose = 0, kClamshell = 1, kOpen = 2, kUnknown = 3 };
  std::optional<int32_t> rotation;  // 0..3
  bool screen_state = false;
  int32_t camera_type = 2;  // 0 Front, 1 Back, 2 Unknown
  int32_t folded_type = kUnknown;

  bool operator==(const DeviceStateInfo&) const = default;
  std::string ToString() const;
};

struct CallInfo {
  struct CallRoutingInfo {
    static const std::set<std::string, std::less<>>& UplinkUseCases();
    std::optional<RoutingInfo> uplink;
    std::optional<RoutingInfo> downlink;
    bool operator==(const CallRoutingInfo&) const = default;
    std::string ToString() const;
  };
  static const std::set<std::string, std::less<>>& VoiceCallUseCases();

  CallRoutingInfo routing;
  AudioMode audio_mode = AudioMode::SYS_RESERVED_INVALID;

  // A cellular call (both routes voice-call use cases) or a VoIP call (no
  // voice-call use case, mode IN_COMMUNICATION).
  bool IsCallActive() const;
  std::string ToString() const;
};

// Shared by the usage atoms: a stopwatch and the duration divisor.
class IntervalAtom : public Atom {
 public:
  explicit IntervalAtom(utils::Timer::Clock clock) : timer_(std::move(clock)) {}
  void SetTestMode(bool enable, int value) override {
    if (enable) divisor_ = value;
  }
  utils::Timer& timer() { return timer_; }
  // Elapsed milliseconds of the last run / divisor (0 for a divisor of 0).
  int32_t ElapsedSeconds() const {
    return divisor_ == 0 ? 0 : static_cast<int32_t>(timer_.GetElapsedMs() / divisor_);
  }

 protected:
  utils::Timer timer_;
  int32_t divisor_ = 1000;
};

class DspRecordUsageAtom : public IntervalAtom {
 public:
  explicit DspRecordUsageAtom(utils::Timer::Clock clock = {}) : IntervalAtom(std::move(clock)) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;
  void Reset();

  int32_t duration_second = 0;
  CaptureInfo capture;
  DeviceStateInfo device_state;
  bool is_ended = false;
};

class SpeakerPowerAtom : public Atom {
 public:
  struct SpeakerPower {
    float power = 0;
    int32_t duration = 0;  // seconds
    bool operator==(const SpeakerPower&) const = default;
  };
  SpeakerPowerAtom() = default;
  explicit SpeakerPowerAtom(std::vector<SpeakerPower> powers) : powers(std::move(powers)) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;

  std::vector<SpeakerPower> powers;  // index = speaker
};

class MediaPlaybackUsageAtom : public IntervalAtom {
 public:
  explicit MediaPlaybackUsageAtom(utils::Timer::Clock clock = {})
      : IntervalAtom(std::move(clock)) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;
  // Folds `powers` into the stored speaker powers (duration-weighted).
  void Update(const std::vector<SpeakerPowerAtom::SpeakerPower>& powers);
  void Reset();

  int32_t duration_second = 0;
  PlaybackInfo playback;
  DeviceStateInfo device_state;
  bool is_ended = false;
  bool pending_reset = false;
  std::vector<SpeakerPowerAtom::SpeakerPower> speaker_powers;
};

class CallUsageAtom : public IntervalAtom {
 public:
  explicit CallUsageAtom(int32_t rounding_unit_seconds, utils::Timer::Clock clock = {})
      : IntervalAtom(std::move(clock)), rounding_unit(rounding_unit_seconds) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;
  void Reset();

  int32_t rounding_unit = 0;
  int32_t duration_second = 0;
  CallInfo call;
  std::map<int32_t, int32_t> background_noise;  // level -> seconds
  int32_t current_noise_level = -1;
  int32_t is_ended = 0;
};

class SoundcardStateAtom : public Atom {
 public:
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;
  int32_t state = 0;  // 0 never set, 1 offline, 2 online
};

class MicBrokenDegradeAtom : public Atom {
 public:
  MicBrokenDegradeAtom(int32_t event, int32_t status, int32_t mic_id)
      : event(event), status(status), mic_id(mic_id) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;
  int32_t event;   // 1 voice call, 2 VoIP call
  int32_t status;  // 1 broken, 6 degraded
  int32_t mic_id;
};

class PvxAtom : public Atom {
 public:
  struct PellavoxStatus {
    int32_t source = 0;  // 1 VOICE, 0 VOIP
    bool is_ignored = false;
    bool is_active = false;
    bool is_ui_on = false;
    int32_t band = 0;  // 0 UNKNOWN, 1 NB, 2 WB, 3 SWB, 4 FB
    int32_t duration_pvx_enabled_second = 0;
  };
  PvxAtom() = default;
  PvxAtom(PellavoxStatus status, int32_t call_count, int32_t ams_count)
      : status(status), call_count(call_count), ams_count(ams_count) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;

  PellavoxStatus status;
  utils::Timer timer;
  int32_t call_count = 0;
  int32_t ams_count = 0;
};

class BluetoothUsageAtom : public Atom {
 public:
  BluetoothUsageAtom(int32_t codec, int32_t active_seconds)
      : codec(codec), active_seconds(active_seconds) {}
  std::string ToString() const override;
  std::vector<VendorAtom> GetStatsdVendorAtoms() const override;
  int32_t codec;  // 0 unknown, 1 SBC, 2 AAC, 3 Opus, 4 LC3
  int32_t active_seconds;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::atom

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {

// Usage of one DSP-offloaded effect; goes to the kernel sink only.
struct OffloadEffectsAtom {
  int64_t uuid_msb = 0;
  int64_t uuid_lsb = 0;
  int32_t active_seconds = 0;
  std::string ToString() const;
};

// Use of an adapted feature; goes to the kernel sink only.
struct AdaptedInfoAtom {
  enum Feature : int32_t {
    kUnknown = 0,
    kBatteryAdaptedAudioControl = 1,
    kMediaPlaybackThermalThrottle = 2,
    kTelephonyThermalThrottle = 3,
    kAcousticShock = 4,
    kSpatialAudio = 5,
  };
  int32_t feature = kUnknown;
  int32_t active_count = 0;
  int32_t active_duration_ms = 0;
  bool operator==(const AdaptedInfoAtom&) const = default;
  std::string ToString() const;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric

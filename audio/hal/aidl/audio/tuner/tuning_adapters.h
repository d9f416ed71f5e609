#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the tuners ask of the DSP. Each tuner owns one adapter of these
// interfaces and calls it on its own threads; the UKT implementations
// (tuner/ukt) keep no state and take no lock. Every operation answers
// success; a failure is logged by the adapter and never retried.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {

// Voice processing blocks of the telephony tuners.
class TelephonyTuningAdapter {
 public:
  virtual ~TelephonyTuningAdapter() = default;
  virtual bool SetBulk(const void* data, size_t size) = 0;
  // `reply_size`: room on entry, bytes written on return.
  virtual bool SetGetBulk(const void* data, size_t size, void* reply, size_t& reply_size) = 0;
  virtual bool GetBulk(void* reply, size_t& reply_size) = 0;
  virtual bool SetParameter(int id, int value) = 0;
  virtual bool GetParameter(int id, int& value) = 0;
  virtual bool WriteUpLinkTuningBuffer(const void* data, size_t size) = 0;
  virtual bool WriteDownLinkTuningBuffer(const void* data, size_t size) = 0;
  virtual bool WriteConfiguration(int mic, int band, int aec, int dl_ch) = 0;
  virtual bool WriteVolumeTable(const void* table, size_t size, uint32_t a, uint32_t b) = 0;
  virtual bool SetMcps(int mcps) = 0;
};

// Call volume and mutes.
class TelephonyVolumeAdapter {
 public:
  virtual ~TelephonyVolumeAdapter() = default;
  virtual bool SetDownlinkVolumeIndex(int index) = 0;
  virtual bool SetUplinkMute(bool mute) = 0;
  virtual std::optional<bool> GetUplinkMute() = 0;
  virtual bool SetDownlinkMute(bool mute) = 0;
};

// The DSP address of one capture tuning blob.
struct TuningPackage {
  uint8_t block = 0;
  uint8_t component = 0;
};

// Recording tuning of the capture tuner.
template <typename Package>
class CaptureTuningAdapter {
 public:
  virtual ~CaptureTuningAdapter() = default;
  virtual bool WriteTuningBuffer(const Package& package, const void* data, size_t size) = 0;
  virtual bool WriteMicrophoneFieldDimension(float zoom) = 0;
};

class MicrophoneCompensationAdapter {
 public:
  virtual ~MicrophoneCompensationAdapter() = default;
  virtual bool WriteTuningBuffer(const void* data, size_t size) = 0;
  virtual bool SetModuleStatus(bool on) = 0;
};

// One channel's speaker-compensation coefficients: type 0 left, 1 right.
struct CompensationData {
  std::vector<float> data;
  std::string file_name;
  int32_t type = 0;
};

class TelephonySpeakerCompensationTuningBridge {
 public:
  virtual ~TelephonySpeakerCompensationTuningBridge() = default;
  virtual bool WriteTuningData(const std::vector<CompensationData>& list) = 0;
  virtual bool SetModuleStatus(bool on) = 0;
};

// The voice-clarity module.
class PellavoxAdapter {
 public:
  virtual ~PellavoxAdapter() = default;
  virtual bool Enable(bool on) = 0;
  virtual bool Load(bool load) = 0;
  virtual bool Mute(bool mute) = 0;
  virtual bool Move(bool to_voip) = 0;
  virtual bool BandwidthExtension(bool on) = 0;
};

// Waves instance of a playback path.
enum class InstanceId : int32_t { kNone = 0, kLoudspeaker = 1, kUsb = 4 };

// Sink of the Quenbirl playback effect.
enum class QuenbirlTargetConfig : int32_t { kSpeaker = 0, kUsb = 1, kBluetooth = 2 };

// Playback effect tuning of one target (a Waves instance or a Quenbirl sink).
template <typename Target>
class PlaybackTuningAdapter {
 public:
  virtual ~PlaybackTuningAdapter() = default;
  virtual bool WriteReadTuningBuffer(Target target, const void* data, size_t size, void* reply,
                                     size_t& reply_size) = 0;
  // `volume` 0.0 .. 1.0.
  virtual bool WriteMediaVolume(Target target, float volume) = 0;
};

class TransauralTuningAdapter {
 public:
  virtual ~TransauralTuningAdapter() = default;
  virtual bool Enable(const std::string& device) = 0;
  virtual bool Disable(const std::string& device) = 0;
};

class MultipleChannelPostProcessSwitchBridge {
 public:
  virtual ~MultipleChannelPostProcessSwitchBridge() = default;
  virtual bool Switch(int value) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

// The UKT implementations of the tuning adapters: each turns its calls into
// tuning commands on fixed DSP addresses, or into mixer writes. They hold
// the audio environment's command channel and mixer without owning them
// (either may be null: the operations that need it then answer false and
// send nothing), keep no state and take no lock.
namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {

using utils::ukt::UktTuningCommands;

// The 12-byte little-endian header of a bulk block: kind, total length
// (header included), parameter id, payload length; then the payload. Empty
// when the total does not fit the 16-bit length field.
std::optional<std::vector<uint8_t>> MakeBulkBlock(uint16_t kind, uint32_t id,
                                                  const std::vector<uint8_t>& payload);
// The 24-byte voice configuration record; values truncated to 16 bits.
std::vector<uint8_t> CreateVoiceConfiguration(int mic, int band, int aec, int dl_ch);

// The Quorv3 voice module (19, 24, Output): only the two tuning buffers
// reach the DSP; every other operation does nothing and answers true.
class UktQuorv3TuningAdapter : public TelephonyTuningAdapter {
 public:
  explicit UktQuorv3TuningAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool SetBulk(const void*, size_t) override { return true; }
  bool SetGetBulk(const void*, size_t, void*, size_t&) override { return true; }
  bool GetBulk(void*, size_t&) override { return true; }
  bool SetParameter(int, int) override { return true; }
  bool GetParameter(int, int&) override { return true; }
  bool WriteUpLinkTuningBuffer(const void* data, size_t size) override;
  bool WriteDownLinkTuningBuffer(const void* data, size_t size) override;
  bool WriteConfiguration(int, int, int, int) override { return true; }
  bool WriteVolumeTable(const void*, size_t, uint32_t, uint32_t) override { return true; }
  bool SetMcps(int) override { return true; }

 private:
  UktTuningCommands* const commands_;
};

// The ForteMedia voice module (19, 3, Output) and its MCPS control (19, 31).
class UktFmTuningAdapter : public TelephonyTuningAdapter {
 public:
  explicit UktFmTuningAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool SetBulk(const void* data, size_t size) override;
  bool SetGetBulk(const void* data, size_t size, void* reply, size_t& reply_size) override;
  bool GetBulk(void*, size_t&) override { return true; }
  bool SetParameter(int id, int value) override;
  bool GetParameter(int id, int& value) override;
  bool WriteUpLinkTuningBuffer(const void* data, size_t size) override;
  bool WriteDownLinkTuningBuffer(const void* data, size_t size) override;
  bool WriteConfiguration(int mic, int band, int aec, int dl_ch) override;
  bool WriteVolumeTable(const void* table, size_t size, uint32_t a, uint32_t b) override;
  bool SetMcps(int mcps) override;

 private:
  UktTuningCommands* const commands_;
};

// Recording tuning blobs (to the package's address, Input) and the
// microphone field dimension (134, 6, Input).
class UktRecordTuningAdapter : public CaptureTuningAdapter<TuningPackage> {
 public:
  explicit UktRecordTuningAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool WriteTuningBuffer(const TuningPackage& package, const void* data, size_t size) override;
  bool WriteMicrophoneFieldDimension(float zoom) override;

 private:
  UktTuningCommands* const commands_;
};

// Microphone compensation (139, 41, Input; common commands 355 / 356).
class UktMicrophoneCompensationAdapter : public MicrophoneCompensationAdapter {
 public:
  explicit UktMicrophoneCompensationAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool WriteTuningBuffer(const void* data, size_t size) override;
  bool SetModuleStatus(bool on) override;

 private:
  UktTuningCommands* const commands_;
};

// Telephony speaker compensation (19, 39, Output): records {id, length, data}.
class UktTelephonySpeakerCompensationTuningBridge
    : public TelephonySpeakerCompensationTuningBridge {
 public:
  explicit UktTelephonySpeakerCompensationTuningBridge(UktTuningCommands* commands)
      : commands_(commands) {}
  bool WriteTuningData(const std::vector<CompensationData>& list) override;
  bool SetModuleStatus(bool on) override;

 private:
  UktTuningCommands* const commands_;
};

// Voice clarity: the module (138, 33), its mute (19, 34) and the mixer
// controls that load it and move it to the VoIP path. Construction moves a
// module left loaded by a previous run back to the cellular path and
// unloads it.
class UktPellavoxAdapter : public PellavoxAdapter {
 public:
  UktPellavoxAdapter(UktTuningCommands* commands, utils::mixer::Mixer* mixer);
  bool Enable(bool on) override;
  bool Load(bool load) override;
  bool Mute(bool mute) override;
  bool Move(bool to_voip) override;
  bool BandwidthExtension(bool on) override;

 private:
  UktTuningCommands* const commands_;
  utils::mixer::Mixer* const mixer_;
};

// Waves playback tuning: block 16 (loudspeaker) or 18 (USB), component 2.
class UktPlaybackTuningAdapter : public PlaybackTuningAdapter<InstanceId> {
 public:
  explicit UktPlaybackTuningAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool WriteReadTuningBuffer(InstanceId instance, const void* data, size_t size, void* reply,
                             size_t& reply_size) override;
  bool WriteMediaVolume(InstanceId, float) override { return false; }

 private:
  UktTuningCommands* const commands_;
};

// Waves Nx head tracking: (22, 42) for every instance.
class UktWavesNxAdapter : public PlaybackTuningAdapter<InstanceId> {
 public:
  explicit UktWavesNxAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool WriteReadTuningBuffer(InstanceId instance, const void* data, size_t size, void* reply,
                             size_t& reply_size) override;
  bool WriteMediaVolume(InstanceId, float) override { return false; }

 private:
  UktTuningCommands* const commands_;
};

// The Quenbirl effect: block 16 (speaker) or 18 (USB), component 25.
class UktQuenbirlTuningAdapter : public PlaybackTuningAdapter<QuenbirlTargetConfig> {
 public:
  explicit UktQuenbirlTuningAdapter(UktTuningCommands* commands) : commands_(commands) {}
  bool WriteReadTuningBuffer(QuenbirlTargetConfig target, const void* data, size_t size,
                             void* reply, size_t& reply_size) override;
  // Hundredths of a dB; silence (0, NaN or below 1e-06) is sent as -12000.
  bool WriteMediaVolume(QuenbirlTargetConfig target, float volume) override;
  static int32_t MediaVolumeValue(float volume);

 private:
  UktTuningCommands* const commands_;
};

// Transaural processing: block 18 ("usb-dock") or 16 ("speaker") of the
// component given at construction.
class UktTransauralTuningAdapter : public TransauralTuningAdapter {
 public:
  UktTransauralTuningAdapter(UktTuningCommands* commands, uint8_t component)
      : commands_(commands), component_(component) {}
  bool Enable(const std::string& device) override;
  bool Disable(const std::string& device) override;

 private:
  bool WriteToDsp(const char* operation, const std::string& device, int value);

  UktTuningCommands* const commands_;
  const uint8_t component_;
};

// The multichannel post-processing switch (22, 43); negative values are
// ignored.
class UktMultipleChannelPostProcessSwitchBridge : public MultipleChannelPostProcessSwitchBridge {
 public:
  explicit UktMultipleChannelPostProcessSwitchBridge(UktTuningCommands* commands)
      : commands_(commands) {}
  bool Switch(int value) override;

 private:
  UktTuningCommands* const commands_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt

#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aidl::android::hardware::audio::core {
class IModule;
}
namespace platform::sim {
class SoundTriggerDsp;
}

// The audio framework's part of the host run: over the running
// audio-hal-service's IModule "default", plays a tone from the primary
// output to the speaker, captures from the built-in microphone, writes the
// module dump, and checks what the simulated card received.
namespace host::framework {

struct SessionOptions {
  // Host path of the WAV file of what the speaker's PCM received.
  std::string wav_path;
  double tone_hz = 1000;
  int play_ms = 2000;
  int capture_ms = 1000;
  // The VoIP capture through the speech enhancer (when the module has
  // "voip-gsenet-capture"), and the host path of the speech-enhancer
  // library the service loaded (empty: its counters are not read).
  int voip_capture_ms = 500;
  std::string speech_enhancer_library;
  // The module dump goes here; -1 skips it.
  int dump_fd = -1;
  // Progress lines go here; null keeps quiet.
  FILE* out = nullptr;
  int64_t reply_timeout_ns = 5'000'000'000;
  // Largest distance of the dominant frequency from the tone that passes.
  double tolerance_hz = 10;
  // While the speaker plays, wait up to this long for the speaker codec's
  // first health reading and print it with the calibration; 0 skips it.
  int speaker_health_wait_ms = 0;
  // Connect an HDMI display through the module, print its port, disconnect.
  bool connect_hdmi = false;
  // Plug a simulated USB headset as card `usb_card` (its stream file
  // `usb_stream`), connect it through the module, play `usb_play_ms` of the
  // tone to it (saved as `usb_wav_path` and checked), disconnect, unplug.
  bool connect_usb = false;
  int usb_card = 1;
  std::string usb_stream;
  int usb_play_ms = 1000;
  std::string usb_wav_path;
  // Connect an A2DP headset through the module and play the tone to it this
  // long (0 skips it); the Bluetooth stack's A2DP session must be installed.
  int a2dp_play_ms = 0;
  // Before that, with SCO switched on through IBluetooth, play this long to
  // the headset (0 skips it): routing keeps the A2DP link out.
  int sco_hold_ms = 0;
  // Only the spatializer: connects an A2DP headset, opens the spatializer
  // output to it, plays `spatializer_play_ms` of 5.1 (a tone per channel)
  // to it through the spatializer effect and saves the effect's binaural
  // stereo as `spatializer_wav_path`, with the level of each channel's tone
  // in each ear (the A2DP session must be installed).
  bool spatializer_only = false;
  int spatializer_play_ms = 2000;
  std::string spatializer_wav_path;
  // With the simulated sound-trigger DSP: loads a sample hotword model
  // (written to `model_path`, a device path), starts recognition, lets the
  // DSP report a hotword with `lookback_ms` of a `lookback_hz` tone in its
  // buffer and reads that audio through the hotword capture stream.
  platform::sim::SoundTriggerDsp* sound_trigger_dsp = nullptr;
  std::string model_path = "/data/vendor/audio/sample_hotword.model";
  int lookback_ms = 1000;
  double lookback_hz = 440;
};

struct SessionResult {
  bool ok = false;             // every step worked and the speaker got the tone
  std::string error;           // the first failure
  int64_t frames_written = 0;  // playback frames the stream acknowledged
  int64_t speaker_frames = 0;  // frames in the WAV file of the speaker's PCM
  std::optional<double> speaker_hz;
  int64_t frames_captured = 0;
  int64_t capture_frames_expected = 0;
  std::optional<double> capture_hz;
  int enhanced_bursts = 0;              // VoIP bursts through the speech enhancer
  // The telephony tuner's DSP mode before and during the VoIP call (its
  // dump's "dsp_mode_"), and the tuning blocks the DSP's Quorv3 module got.
  std::string tuner_mode_before_call;
  std::string tuner_mode_in_call;
  int quorv3_tuning_blocks = 0;
  bool speaker_health_read = false;      // a health reading came within the wait
  std::optional<int32_t> hdmi_port_id;   // the connected HDMI port
  size_t hdmi_profiles = 0;              // profiles the HDMI port reported
  size_t hdmi_extra_descriptors = 0;     // extra descriptors the port kept
  std::optional<int32_t> usb_port_id;  // the connected USB headset port
  size_t usb_profiles = 0;              // profiles read from its stream file
  int64_t usb_frames = 0;               // frames the headset's PCM received
  std::optional<double> usb_hz;
  std::optional<int32_t> a2dp_port_id;  // the connected A2DP headset
  int64_t a2dp_frames_written = 0;       // frames the stream took for it
  int64_t a2dp_frames_received = 0;      // frames the A2DP session saw
  size_t a2dp_starts_with_sco_on = 0;    // A2DP session starts while SCO was on
  int64_t a2dp_frames_with_sco_on = 0;   // frames it saw then
  int bt_mode_writes_with_sco_on = 0;    // writes of the DSP's "BT Mode" then
  int32_t model_handle = -1;         // the sample hotword model's handle
  int recognitions = 0;              // recognition events the callback heard
  int64_t lookback_frames = 0;       // frames read from the hotword stream
  std::optional<double> lookback_hz;
  // Per 5.1 channel, the level of its tone in the left and right ear of the
  // binaural output (dB), when the spatializer played.
  std::vector<std::pair<double, double>> spatializer_levels;
};

// Runs the session on the calling thread. The service must be registered in
// this process and the simulated cards loaded under the current path root.
SessionResult RunAudioSession(const SessionOptions& options);

// Installs the Bluetooth stack's A2DP offload session as it is offered once
// a headset is paired: ready, SBC at 44.1 kHz, joint stereo.
void InstallSbcA2dpSession();

// The module's dump as text.
std::string ModuleDumpText(::aidl::android::hardware::audio::core::IModule& module);

}  // namespace host::framework

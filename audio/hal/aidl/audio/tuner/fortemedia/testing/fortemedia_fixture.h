/*
 * Supplies what the ForteMedia tests share: builders for the expected command texts, an extension
 * that records reported stages, and a fixture that wires a real tuner to a recording DSP trace.
 * SetUp() opens the trace and installs the test parser library in a temporary root. A test then
 * calls MakeTuner(), drives the tuner, for instance with StartVoiceCall(), and compares the trace
 * or events_ with the expected lines.
 */
#pragma once

#include <android-base/file.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/fortemedia/fortemedia.h"
#include "audio/hal/aidl/audio/tuner/testing/dsp_call_trace.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_telephony_volume_adapter.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia::testing {

using Route = tutils::TelephonyRouteConfig;
using Lines = std::vector<std::string>;

// What the DSP receives from the ForteMedia adapters (block texts are those
// of the test parser library).
inline std::string Mcps(int mcps) {
  // The text only tells whether the target is below 450: 300 and 350 give the same line.
  return std::string("set 19.31 id=") + (mcps < 450 ? "1" : "0") + " value=0";
}
inline std::string Index(int index) { return "set 19.3 id=18 value=" + std::to_string(index); }
inline std::string Configuration(int mic, int rate, int channels) {
  // The payload comes from the adapters' own CreateVoiceConfiguration(), so a comparison checks
  // the values chosen for a call, not the byte layout.
  return "bulk 19.3 kind=0 id=16 " + tuner::testing::DspCallTrace::Printable(
                                          ukt::CreateVoiceConfiguration(mic, rate, channels, channels));
}
inline std::string Block(const std::string& text) { return "bulk 19.3 kind=2 id=16 '" + text + "'"; }
inline std::string VolumeTable(const std::string& text) {
  // The test library's volume table parameters, A 5 and B 7, as little-endian 32-bit words ahead
  // of the table's text.
  std::vector<uint8_t> payload = {5, 0, 0, 0, 7, 0, 0, 0};
  payload.insert(payload.end(), text.begin(), text.end());
  return "bulk 19.3 kind=0 id=17 " + tuner::testing::DspCallTrace::Printable(payload);
}
inline std::string MicMute(bool on) { return std::string("mixer Incall Mic Mute = ") + (on ? "1" : "0"); }
inline std::string SinkMute(bool on) { return std::string("mixer Incall Sink Mute = ") + (on ? "1" : "0"); }

// Records the stages the tuner reports to its extensions.
class RecordingExtension : public TelephonyTuner::Extension {
 public:
  // The list is borrowed and must outlive the extension.
  explicit RecordingExtension(std::vector<std::string>* events) : events_(events) {}
  void UpdateRouting(const std::vector<Route>&, const std::vector<Route>&) override {}
  void UpdateDspMode(DspMode, bool) override {}
  void UpdateSoundCardState(bool) override {}
  std::optional<Parameter> GetParameter(std::string_view) override { return std::nullopt; }
  void SetParameter(const Parameter&) override {}
  void Notify(ProcessState state, int rate) override {
    // Gives entries such as "Loaded 16000".
    events_->push_back(ExtensionProcessStateToString(state) + " " + std::to_string(rate));
  }
  void OnBtHearingAidChanged(bool on) override {
    events_->push_back(std::string("hearing aid ") + (on ? "on" : "off"));
  }
  void Dump(const utils::DumpsysInfo&) const override {}

 private:
  std::vector<std::string>* const events_;
};

// A temporary root with the test parser library installed, the call mute
// controls and a ForteMedia tuner on the UKT adapters.
class ForteMediaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(trace_.Open());
    InstallLibrary(FAKE_FVSAM_PARSER_PATH);
  }

  // Copies the file to the place FvsamParser loads from. A test that needs other content there
  // writes it before MakeTuner().
  void InstallLibrary(const char* host_path) {
    std::string content;
    ASSERT_TRUE(android::base::ReadFileToString(host_path, &content));
    root_.WriteFile(FvsamParser::kLibraryPath, content);
  }

  ForteMedia& MakeTuner(const std::string& arguments = "", bool voice_call_only = false) {
    // A second call replaces the tuner and ends references to the earlier one. events_ is not
    // cleared, so entries of successive tuners add up.
    tuner_ = std::make_unique<ForteMedia>(
        std::make_unique<FvsamParser>(), std::make_unique<FvsamConfiguration>(arguments),
        std::make_unique<ukt::UktFmTuningAdapter>(&commands_),
        std::make_unique<ukt::UktFmVolumeAdapter>(&commands_, trace_.mixer()),
        std::make_unique<tutils::VoipVolumeCurve>(7, tutils::VoipVolumeCurve::Curves{}));
    // The same argument string goes to the tuner and to its FvsamConfiguration, so both see the
    // same settings.
    tuner_->ParseConfig(arguments);
    tuner_->set_voice_call_only(voice_call_only);
    tuner_->AddExtension(std::make_unique<RecordingExtension>(&events_));
    EXPECT_TRUE(tuner_->Initialize());
    return *tuner_;
  }

  // A voice call on the handset with both streams started, in Telephony on
  // the given network band.
  void StartVoiceCall(TelephonyTuner& tuner, int band = 2) {
    tuner.OnDspModePostChanged(DspMode::kTelephony);
    // The tests expect 16000 Hz for band 2 and 32000 Hz for band 3.
    tuner.OnCellularInfoChanged({0, 0, band});
    tuner.OnStreamStarted("voice-call-downlink", 1);
    tuner.OnStreamStarted("voice-call-uplink", 2);
    // The routes come last: without devices nothing is tuned, so the call loads once, with the
    // band already known.
    tuner.UpdateTuningConfiguration({}, {Route("voice-call-downlink", "speaker-earpiece", false, false),
                                         Route("voice-call-uplink", "microphones", false, false)});
  }

  // Members are destroyed in reverse order, so tuner_ must stay last: its adapters and extension
  // point to commands_, events_ and the trace's mixer.
  platform::testing::TempRoot root_;
  tuner::testing::DspCallTrace trace_;
  utils::ukt::UktTuningCommands commands_;
  std::vector<std::string> events_;
  std::unique_ptr<ForteMedia> tuner_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia::testing

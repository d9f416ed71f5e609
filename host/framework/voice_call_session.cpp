/*
 * Looks up the default audio module, then drives one call through three stages: handset, speaker
 * and ended. Each stage changes telephony settings, the mode or patches, and then compares the
 * paths in the module's dump with the snapshot kept from the stage before. The downlink patch id
 * from the first stage is carried into the second, so the stages must run in this order. The first
 * failing call leaves its reason in the caller's error string, and false travels back up through
 * Run.
 */
#include "host/framework/voice_call_session.h"

#include <aidl/android/hardware/audio/core/IModule.h>
#include <android/binder_manager.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "host/framework/audio_session.h"
#include "platform/sim/sound_card/sound_card.h"

namespace host::framework {

namespace {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::ITelephony;
using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::Boolean;

constexpr char kAppliedPaths[] = "Path controller applied paths:";

class VoiceCallSession {
 public:
  VoiceCallSession(FILE* out, std::string* error) : out_(out), error_(error) {}

  bool Run() {
    module_ = IModule::fromBinder(::ndk::SpAIBinder(
        AServiceManager_checkService("android.hardware.audio.core.IModule/default")));
    if (module_ == nullptr) return Fail("no IModule/default");
    if (!Check(module_->getTelephony(&telephony_), "getTelephony")) return false;
    if (telephony_ == nullptr) return Fail("the module has no ITelephony");
    if (!Check(module_->getAudioPorts(&ports_), "getAudioPorts")) return false;
    // The baseline is taken before the first change, so the first Show prints only what the call
    // itself applied.
    applied_ = AppliedPaths();

    fprintf(out_, "voice call: handset, HAC on\n");
    if (!SetHac(true)) return false;
    if (!Check(telephony_->switchAudioMode(AudioMode::IN_CALL), "switchAudioMode(IN_CALL)")) {
      return false;
    }
    // The telephony ports use configurations the module already lists, while the device ports
    // below get theirs through setAudioPortConfig. All four lookups run before the check, so when
    // several fail the error string holds the last reason.
    const int32_t rx = StaticConfig("telephony-rx"), tx = StaticConfig("telephony-tx");
    const int32_t earpiece = NewConfig("speaker-earpiece"), mic = NewConfig("microphones");
    if (rx < 0 || tx < 0 || earpiece < 0 || mic < 0) return false;
    // Patch id 0 asks the module for a new patch. The id it assigns is kept because the speaker
    // stage changes this same patch.
    const int32_t downlink = SetPatch(0, rx, earpiece);
    if (downlink <= 0 || SetPatch(0, mic, tx) <= 0) return false;
    Show();

    fprintf(out_, "voice call: speaker, HAC off\n");
    const int32_t speaker = NewConfig("speaker");
    // Passing the downlink id updates that patch, so its sink changes from earpiece to speaker
    // while the microphone patch stays as it was. The conditions run left to right, which turns
    // HAC off before the route moves.
    if (speaker < 0 || !SetHac(false) || SetPatch(downlink, rx, speaker) <= 0) return false;
    Show();

    fprintf(out_, "voice call: ended\n");
    if (!Check(telephony_->switchAudioMode(AudioMode::NORMAL), "switchAudioMode(NORMAL)")) {
      return false;
    }
    Show();
    return true;
  }

 private:
  bool Fail(const std::string& text) {
    *error_ = text;
    return false;
  }
  bool Check(const ::ndk::ScopedAStatus& status, const std::string& what) {
    return status.isOk() || Fail(what + " failed: " + status.getDescription());
  }

  // The pointer refers into ports_, which Run fills once before any lookup. Refilling ports_ later
  // would leave such pointers dangling.
  const AudioPort* FindPort(const std::string& name) {
    for (const AudioPort& port : ports_) {
      if (port.name == name) return &port;
    }
    Fail("no port " + name);
    return nullptr;
  }
  // The port's own (static) configuration, as getAudioPortConfigs lists it.
  int32_t StaticConfig(const std::string& name) {
    const AudioPort* port = FindPort(name);
    std::vector<AudioPortConfig> configs;
    if (port == nullptr || !Check(module_->getAudioPortConfigs(&configs), "getAudioPortConfigs")) {
      return -1;
    }
    for (const AudioPortConfig& config : configs) {
      if (config.portId == port->id) return config.id;
    }
    Fail("no configuration of " + name);
    return -1;
  }
  // A new configuration of a device port: the module's suggestion, applied.
  int32_t NewConfig(const std::string& name) {
    const AudioPort* port = FindPort(name);
    if (port == nullptr) return -1;
    AudioPortConfig request, suggested, applied;
    request.portId = port->id;
    bool done = false;
    if (!Check(module_->setAudioPortConfig(request, &suggested, &done), "setAudioPortConfig")) {
      return -1;
    }
    // When the module accepts the bare request, the returned configuration is already in force and
    // no second call is needed.
    if (done) return suggested.id;
    // The port id is set again so that the second request names this port whatever the suggestion
    // held.
    suggested.portId = port->id;
    if (!Check(module_->setAudioPortConfig(suggested, &applied, &done), "setAudioPortConfig")) {
      return -1;
    }
    return applied.id;
  }
  // Returns the id the module assigned, or -1 on failure, which is why callers treat values of 0
  // and below as failed.
  int32_t SetPatch(int32_t id, int32_t source, int32_t sink) {
    AudioPatch patch, out;
    patch.id = id;
    patch.sourcePortConfigIds = {source};
    patch.sinkPortConfigIds = {sink};
    return Check(module_->setAudioPatch(patch, &out), "setAudioPatch") ? out.id : -1;
  }
  bool SetHac(bool enabled) {
    ITelephony::TelecomConfig config, result;
    config.isHacEnabled = Boolean{enabled};
    return Check(telephony_->setTelecomConfig(config, &result), "setTelecomConfig");
  }

  // The path controller's applied paths, from the module dump.
  std::set<std::string> AppliedPaths() {
    const std::string text = ModuleDumpText(*module_);
    std::set<std::string> paths;
    const size_t header = text.find(kAppliedPaths);
    if (header == std::string::npos) return paths;
    // Without an earlier newline rfind gives npos, and adding 1 wraps it to 0, so a header on the
    // very first line works too.
    const size_t line_start = text.rfind('\n', header) + 1;
    const size_t indent = header - line_start;
    std::istringstream lines(text.substr(text.find('\n', header) + 1));
    for (std::string line; std::getline(lines, line);) {
      const size_t first = line.find_first_not_of(' ');
      // The list ends at a blank line or at one indented no deeper than the header. With the
      // header at column 4, a line with 6 leading spaces is a path and a line with 4 ends the
      // list.
      if (first == std::string::npos || first <= indent) break;
      paths.insert(line.substr(first));
    }
    return paths;
  }

  // The paths applied and reset since the last step, and the open PCMs.
  void Show() {
    const std::set<std::string> now = AppliedPaths();
    std::string applied, reset;
    for (const std::string& path : now) {
      if (!applied_.contains(path)) applied += (applied.empty() ? "" : ", ") + path;
    }
    for (const std::string& path : applied_) {
      if (!now.contains(path)) reset += (reset.empty() ? "" : ", ") + path;
    }
    // The snapshot is replaced only after both loops have compared against the old one. If it held
    // a and b and the dump now lists b and c, the output is c applied and a reset.
    applied_ = now;
    if (!applied.empty()) fprintf(out_, "  paths applied: %s\n", applied.c_str());
    if (!reset.empty()) fprintf(out_, "  paths reset: %s\n", reset.c_str());
    std::string pcms;
    if (auto card = platform::sim::SoundCards::Get(0)) {
      for (const auto& description : card->description().pcms) {
        platform::sim::PcmDevice& pcm = card->Pcm(description.device, description.playback);
        const auto config = pcm.open_config();
        // A device is listed only when it is open and its configuration is known, since the
        // channel count and rate are read from that configuration.
        if (!pcm.IsOpen() || !config.has_value()) continue;
        pcms += (pcms.empty() ? "" : ", ") + std::to_string(description.device) +
                (description.playback ? " playback " : " capture ") +
                std::to_string(config->channels) + " ch " + std::to_string(config->rate) + " Hz";
      }
    }
    fprintf(out_, "  PCM devices open: %s\n", pcms.empty() ? "none" : pcms.c_str());
    fflush(out_);
  }

  // Both pointers are borrowed from the caller and must outlive the session. The error pointer is
  // written without a null check, so it must not be null.
  FILE* const out_;
  std::string* const error_;
  std::shared_ptr<IModule> module_;
  std::shared_ptr<ITelephony> telephony_;
  std::vector<AudioPort> ports_;
  std::set<std::string> applied_;
};

}  // namespace

bool RunVoiceCallSession(FILE* out, std::string* error) {
  return VoiceCallSession(out, error).Run();
}

}  // namespace host::framework

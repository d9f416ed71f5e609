// Runs audio-hal-service's start-up on the host simulator against a copy of
// the device tree in host/root (or HAL_ROOT when set), prints the services it
// registered, then acts as the audio framework: plays a 1 kHz tone to the
// speaker (printing the speaker's calibration and first health reading),
// captures from the built-in microphone, loads a hotword model that the
// simulated DSP then recognises and reads its look-back audio, connects an
// HDMI display, connects an A2DP headset, plays to it first with SCO
// switched on (routing keeps it out) and then with SCO off (printing what
// the Bluetooth stack's A2DP session saw), prints the module dump and checks
// the tone the simulated speaker PCM received; then plugs a simulated USB
// headset, plays a tone to it and checks what its PCM received, and unplugs
// it; last creates an equaliser through IFactory/default, sets a preset and
// prints the block the simulated DSP received. Exits non-zero when the
// session fails or the tone is
// wrong. With --voice-call it only starts the service and places a voice
// call (handset, then speaker, then ended), printing the mixer paths and
// PCM devices of each step. With --spatializer it only plays 5.1 (a tone per
// channel) through the spatializer effect on the spatializer output to an
// A2DP headset and saves the binaural result as spatializer_binaural.wav in
// the device root.
#include <aidl/android/hardware/audio/core/IModule.h>
#include <android-base/logging.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "audio/hal/aidl/audio/device/usb/testing/stream_files.h"
#include "audio/hal/aidl/services/audio_hal_service.h"
#include "host/framework/audio_session.h"
#include "host/framework/effect_session.h"
#include "host/framework/voice_call_session.h"
#include "platform/binder/binder_testing.h"
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"
#include "platform/paths/path_resolver.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/sim/vorl/sim_vorl_device.h"
#include "platform/stats/stats_service.h"
#include "platform/trace/trace_control.h"

#ifndef HOST_ROOT_DIR
#define HOST_ROOT_DIR ""
#endif
#ifndef HOST_SPEECH_ENHANCER
#define HOST_SPEECH_ENHANCER ""
#endif

namespace {

// The simulation writes device files (/dev/snd, /proc/asound) under the
// root, so the runner works on a copy and leaves the source tree alone.
std::string CopyRoot(const std::string& source) {
  char pattern[] = "/tmp/hal_host_root.XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return "";
  std::error_code ec;
  std::filesystem::copy(source, dir, std::filesystem::copy_options::recursive, ec);
  if (ec) {
    fprintf(stderr, "host runner: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
    return "";
  }
  return dir;
}

// The service logs at debug level; its lines go to a file so that the
// run's own output stays readable.
FILE* g_log_file = nullptr;
std::mutex g_log_mutex;

void FileLogger(android::base::LogId, android::base::LogSeverity severity, const char* tag,
                const char* file, unsigned int line, const char* message) {
  static constexpr char kLetters[] = "VDIWEFF";
  std::lock_guard lock(g_log_mutex);
  fprintf(g_log_file, "%s %c %s:%u] %s\n", tag != nullptr ? tag : "", kLetters[severity],
          file != nullptr ? std::filesystem::path(file).filename().c_str() : "", line, message);
  if (severity >= android::base::FATAL) {
    fflush(g_log_file);
    fprintf(stderr, "%s F %s\n", tag != nullptr ? tag : "", message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool voice_call_only = argc > 1 && std::string(argv[1]) == "--voice-call";
  const bool spatializer_only = argc > 1 && std::string(argv[1]) == "--spatializer";
  android::base::InitLogging(argv, android::base::StderrLogger);
  const char* env_root = getenv("HAL_ROOT");
  const std::string source = env_root != nullptr ? env_root : HOST_ROOT_DIR;
  const std::string root = CopyRoot(source);
  if (root.empty()) return 1;
  platform::SetPathRoot(root);
  const std::string log_path = root + "/audio-hal-service.log";
  g_log_file = fopen(log_path.c_str(), "we");
  if (g_log_file == nullptr) {
    fprintf(stderr, "host runner: cannot write %s\n", log_path.c_str());
    return 1;
  }
  android::base::SetLogger(FileLogger);
  printf("host runner: device root %s (copy of %s)\n", root.c_str(), source.c_str());
  printf("host runner: service log %s\n", log_path.c_str());
  fflush(stdout);

  // The maker's speech-enhancer and the Waves controller libraries, which
  // the service loads.
  const std::string speech_enhancer = root + "/vendor/lib64/libspeechenhancer.so";
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{HOST_SPEECH_ENHANCER, speech_enhancer},
        {HOST_WAVES_CONTROLLER, root + "/vendor/lib64/libmahalcontroller.so"}}) {
    std::error_code ec;
    std::filesystem::create_directories(root + "/vendor/lib64", ec);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      fprintf(stderr, "host runner: cannot install %s: %s\n", to.c_str(), ec.message().c_str());
      return 1;
    }
  }

  // The UKT DSP's sound-trigger nodes, before the service opens them.
  platform::sim::SoundTriggerDsp sound_trigger_dsp;
  if (!sound_trigger_dsp.Install()) {
    fprintf(stderr, "host runner: cannot create the sound-trigger nodes under %s\n", root.c_str());
    return 1;
  }

  // The statsd service and the metrics device the metric hub reports to.
  const auto stats = platform::stats::StatsService::Register();
  platform::sim::SimVorlDevice metrics_device;
  // The Bluetooth stack's A2DP offload session: ready, with an SBC link.
  host::framework::InstallSbcA2dpSession();
  vendor::zorbel::quenlith::audio::hal::services::StartAudioHalService();

  if (voice_call_only) {
    std::string error;
    const bool ok = host::framework::RunVoiceCallSession(stdout, &error);
    printf("voice call session: %s\n", ok ? "OK" : ("FAILED: " + error).c_str());
    fflush(stdout);
    {
      std::lock_guard lock(g_log_mutex);
      fflush(g_log_file);
    }
    platform::binder::StopThreadPool();
    _exit(ok ? 0 : 1);
  }

  printf("audio-hal-service registered:\n");
  int index = 0;
  for (const std::string& name : platform::binder::RegisteredServices()) {
    if (name == platform::stats::StatsService::InstanceName()) continue;  // the platform's
    printf("  %d. %s\n", ++index, name.c_str());
  }
  auto bluetooth = aidl::android::hardware::audio::core::IModule::fromBinder(ndk::SpAIBinder(
      AServiceManager_checkService("android.hardware.audio.core.IModule/bluetooth")));
  if (bluetooth != nullptr) {
    std::vector<aidl::android::media::audio::common::AudioPort> ports;
    std::vector<aidl::android::hardware::audio::core::AudioRoute> routes;
    bluetooth->getAudioPorts(&ports);
    bluetooth->getAudioRoutes(&routes);
    printf("bluetooth module: %zu ports, %zu routes\n", ports.size(), routes.size());
  }
  fflush(stdout);

  host::framework::SessionOptions options;
  if (spatializer_only) {
    options.out = stdout;
    options.spatializer_only = true;
    options.spatializer_wav_path = root + "/spatializer_binaural.wav";
    const host::framework::SessionResult spatialized = host::framework::RunAudioSession(options);
    printf("spatializer session: %s\n",
           spatialized.ok ? "OK" : ("FAILED: " + spatialized.error).c_str());
    fflush(stdout);
    platform::binder::StopThreadPool();
    _exit(spatialized.ok ? 0 : 1);
  }
  options.wav_path = root + "/speaker.wav";
  options.dump_fd = STDOUT_FILENO;
  options.out = stdout;
  // The speaker codec's first health poll comes 2 s after the speaker is
  // enabled; the run waits for it before draining.
  options.speaker_health_wait_ms = 4000;
  options.connect_hdmi = true;
  options.a2dp_play_ms = 1000;
  options.sco_hold_ms = 200;
  options.connect_usb = true;
  options.usb_stream = vendor::zorbel::quenlith::audio::hal::audio::device::usb::testing::kHeadsetStream;
  options.usb_wav_path = root + "/usb_headset.wav";
  options.sound_trigger_dsp = &sound_trigger_dsp;
  options.speech_enhancer_library = speech_enhancer;
  const host::framework::SessionResult result = host::framework::RunAudioSession(options);
  printf("audio session: %s\n", result.ok ? "OK" : ("FAILED: " + result.error).c_str());
  // An equaliser on the primary output, preset 5 ("Heavy Metal").
  std::string effect_error;
  const bool effect_ok = host::framework::RunEqualizerSession(stdout, 5, &effect_error);
  printf("effect session: %s\n", effect_ok ? "OK" : ("FAILED: " + effect_error).c_str());
  printf("statsd: %zu vendor atoms received; /dev/vorl: %zu units received\n",
         stats->Atoms().size(), metrics_device.Units().size());
  printf("host runner: the device root with the WAV file and the service log stays at %s\n",
         root.c_str());
  fflush(stdout);
  {
    std::lock_guard lock(g_log_mutex);
    fflush(g_log_file);
  }

  platform::binder::StopThreadPool();
  platform::trace::StopTracing();  // completes a trace file (HAL_TRACE_FILE)
  // The service's threads run until the process ends.
  _exit(result.ok && effect_ok ? 0 : 1);
}

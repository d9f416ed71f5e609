// Reads the input as the hotword tuning file and sends both tuning sets to
// the simulated DSP: every command sent must be a 12-byte parameter command
// of an accepted id, and no more of them than the file has 12-byte slots.

#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_adapter.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/paths/path_resolver.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/ukt_utils/ukt_command_executor.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::soundtrigger::UktSoundTriggerAdapter;
using vendor::zorbel::quenlith::audio::hal::soundtrigger::UktSoundTriggerTuningManager;

constexpr char kTuningPath[] = "/vendor/etc/ostrevan/smartfeature.kqrt";

platform::sim::SoundTriggerDsp& Dsp() {
  static platform::sim::SoundTriggerDsp* dsp = [] {
    hal::fuzz::Root().MakeDir("/vendor/etc/ostrevan");
    auto* sim = new platform::sim::SoundTriggerDsp();
    if (!sim->Install()) abort();
    return sim;
  }();
  return *dsp;
}

bool Accepted(uint16_t id) {
  for (uint16_t ok : {0x113, 0x115, 0x117, 0x129, 0x12b, 0x159, 0x15a, 0x15b}) {
    if (id == ok) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::sim::SoundTriggerDsp& dsp = Dsp();
  dsp.ClearCommands();
  if (!platform::WriteStringToPath(kTuningPath,
                                   std::string(reinterpret_cast<const char*>(data), size))) {
    abort();
  }
  UktSoundTriggerAdapter adapter(
      std::make_unique<zorbel::audio_utils::UktCommandExecutor>("/dev/zuq-sound_trigger",
                                                                O_RDWR | O_NONBLOCK, 4096),
      std::make_unique<UktSoundTriggerTuningManager>(kTuningPath));
  for (int type = 0; type <= 3; ++type) {
    const int result = adapter.SendTuningToDsp(type);
    if (result != 0 && result != -22) abort();
  }
  const auto commands = dsp.Commands();
  if (commands.size() > 2 * (size / 12)) abort();
  for (const auto& command : commands) {
    if (command.size() != 12 || command[2] != 12) abort();
    if (!Accepted(static_cast<uint16_t>(command[4] | command[5] << 8))) abort();
  }
  return 0;
}

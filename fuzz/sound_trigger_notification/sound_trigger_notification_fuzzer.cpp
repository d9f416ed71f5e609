// Writes the input to the DSP's notification and ambient-audio nodes in
// slices and reads them back as the back end does: notifications must give
// a known engine type and at most 32 payload bytes; ambient audio must decode
// to exactly the mu-law samples of the bytes read.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_adapter.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/ukt_utils/ukt_command_executor.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::soundtrigger::UktSoundTriggerAdapter;
using vendor::zorbel::quenlith::audio::hal::soundtrigger::UktSoundTriggerTuningManager;

struct Fixture {
  Fixture() {
    hal::fuzz::Root();
    dsp = new platform::sim::SoundTriggerDsp();
    if (!dsp->Install()) abort();
    adapter = new UktSoundTriggerAdapter(
        std::make_unique<zorbel::audio_utils::UktCommandExecutor>("/dev/zuq-sound_trigger",
                                                                  O_RDWR | O_NONBLOCK, 4096),
        std::make_unique<UktSoundTriggerTuningManager>(""));
    if (adapter->GetNotificationFileDescriptor() < 0) abort();
  }
  platform::sim::SoundTriggerDsp* dsp;
  UktSoundTriggerAdapter* adapter;
};

Fixture& Get() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = Get();
  FuzzedDataProvider input(data, size);
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeBool()) {
      // One write of up to 80 bytes: a record, a short one or more.
      const auto slice = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 80));
      if (slice.empty()) break;
      if (!f.dsp->NotifyRaw(slice)) abort();
      for (int reads = 0; reads < 4; ++reads) {
        int type = -7;
        std::string payload;
        if (f.adapter->ReadDspNotification(&type, &payload) != 0) abort();
        if (type != -7 && (type < 0 || type > 3)) abort();
        if (payload.size() > 32) abort();
        if (type == 1 && !payload.empty()) abort();
      }
    } else {
      const auto codes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 1024));
      if (codes.empty()) break;
      if (!f.dsp->QueueAmbientAudio(codes)) abort();
      std::vector<int16_t> samples(codes.size());
      const int got = f.adapter->ReadDspBuffer(2, reinterpret_cast<char*>(samples.data()),
                                               static_cast<unsigned>(2 * codes.size()), 1);
      if (got != static_cast<int>(2 * codes.size())) abort();
      for (size_t i = 0; i < codes.size(); ++i) {
        if (samples[i] != UktSoundTriggerAdapter::MuLawToLinear(codes[i])) abort();
        if (codes[i] == 0xff && samples[i] != 0) abort();
      }
    }
  }
  // Leave nothing for the next input.
  int type;
  std::string payload;
  for (int i = 0; i < 8; ++i) f.adapter->ReadDspNotification(&type, &payload);
  return 0;
}

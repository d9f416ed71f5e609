// Hands the input to the back end's client as a framework sound model (type
// and claimed size from the input, the bytes through a pipe) and loads an
// accepted one into the simulated DSP: a model is accepted only when all its
// claimed bytes could be read, and the DSP receives exactly them, in order.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal_client.h"
#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_callback.h"
#include "audio/hal/aidl/soundtrigger/testing/sim_sound_trigger_hal.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"

namespace {

namespace st = vendor::zorbel::quenlith::audio::hal::soundtrigger;
using ::aidl::android::media::soundtrigger::SoundModelType;

struct Fixture {
  Fixture() {
    hal::fuzz::Root();
    dsp = new platform::sim::SoundTriggerDsp();
    if (!dsp->Install()) abort();
    adapter = new st::UktSoundTriggerAdapter(
        std::make_unique<zorbel::audio_utils::UktCommandExecutor>("/dev/zuq-sound_trigger",
                                                                  O_RDWR | O_NONBLOCK, 4096),
        std::make_unique<st::UktSoundTriggerTuningManager>(""));
  }
  platform::sim::SoundTriggerDsp* dsp;
  st::UktSoundTriggerAdapter* adapter;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* f = new Fixture();
  FuzzedDataProvider input(data, size);
  const auto type = static_cast<SoundModelType>(input.ConsumeIntegralInRange<int>(-2, 2));
  const int32_t slack = input.ConsumeIntegralInRange<int32_t>(-8, 8);
  // The model goes through one pipe write: it must fit the pipe.
  const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(60000);
  const int32_t claimed = static_cast<int32_t>(bytes.size()) + slack;

  f->dsp->ClearCommands();
  st::SoundTriggerHalClient client(1, f->adapter);
  const int result = client.Initialize(
      st::testing::MakeSoundModel(type, bytes, "fuzz", claimed < 0 ? 0 : claimed), nullptr);
  // Accepted when the descriptor holds at least the claimed bytes: the
  // model is their first `claimed` bytes.
  const bool whole = claimed >= 1 && claimed <= static_cast<int32_t>(bytes.size()) &&
                     (type == SoundModelType::KEYPHRASE || type == SoundModelType::GENERIC);
  if ((result == 0) != whole) abort();
  if (result != 0) return 0;
  const std::vector<uint8_t> model(bytes.begin(), bytes.begin() + claimed);
  if (client.model_size() != claimed) abort();
  if (client.RequestLoadModel() != 0) abort();
  std::vector<uint8_t> received;
  uint32_t next_offset = 0;
  for (const auto& chunk : f->dsp->ModelChunks()) {
    if (chunk.offset != next_offset || chunk.bytes.size() > 16384) abort();
    received.insert(received.end(), chunk.bytes.begin(), chunk.bytes.end());
    next_offset += static_cast<uint32_t>(chunk.bytes.size());
  }
  if (received != model) abort();
  return 0;
}

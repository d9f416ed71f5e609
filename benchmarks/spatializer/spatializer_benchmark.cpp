// CPU cost of the spatializer effect per 480-frame 5.1 block, driven as the
// framework drives it (write the block to the input queue, wake the effect
// thread, wait for its status, read the stereo block), against the binaural
// renderer's ProcessBlock alone on the same blocks in the same run. The
// effect's own share (queues, hand-off, copies, crossfade) is the
// difference. CPU is the process's (both threads), per block; rounds of the
// two sides alternate so that both see the same load. Every malloc, calloc
// and realloc of the process is counted during the timed blocks.
#include <android-base/logging.h>
#include <android-base/properties.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/hal/aidl/binaural/binaural_processor.h"
#include "audio/hal/aidl/effect/legacy_param.h"
#include "audio/hal/aidl/effect/spatializer.h"
#include "audio/hal/aidl/effect/testing/queue_client.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
void Count() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}

namespace {

namespace effect = vendor::zorbel::quenlith::audio::hal::effect;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using effect::testing::QueueClient;

constexpr int kFrames = 480;
constexpr int kBlocksPerRound = 400;
constexpr int kRounds = 9;

double CpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A tone per channel, a few blocks long, cycled.
std::vector<std::vector<float>> Blocks(int count) {
  std::vector<std::vector<float>> blocks(count, std::vector<float>(6 * kFrames));
  const double hz[6] = {300, 500, 700, 60, 1100, 1300};
  for (int b = 0; b < count; ++b) {
    for (int i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(b * kFrames + i) / 48000.0;
      for (int c = 0; c < 6; ++c) {
        blocks[b][6 * i + c] = static_cast<float>(0.2 * std::sin(2 * M_PI * hz[c] * t));
      }
    }
  }
  return blocks;
}

effect::Parameter::Specific Masks(std::vector<uint32_t> masks) {
  std::vector<uint8_t> value(masks.size() * 4);
  std::memcpy(value.data(), masks.data(), value.size());
  return effect::Parameter::Specific::make<effect::Parameter::Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{effect::MakeLegacyParam(0, 12, value)});
}

struct Round {
  double cpu_per_block = 0;
  long allocations = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int, char** argv) {
  android::base::InitLogging(argv);
  android::base::SetMinimumLogSeverity(android::base::WARNING);
  // The reference runs at normal priority; so does the effect thread here.
  android::base::SetProperty("audio.spatializer.priority", "0");
  const auto blocks = Blocks(16);

  // The renderer alone.
  auto renderer = sonm::CreateBinauralProcessor();
  if (renderer->Reset(48000, 6, kFrames) != 1) return 1;
  renderer->SetPreset(sonm::kBinauralPreset0);
  std::vector<float> out(2 * kFrames);
  auto run_renderer = [&](int count) {
    for (int b = 0; b < count; ++b) {
      renderer->ProcessBlock(blocks[b % blocks.size()].data(), out.data(), kFrames);
    }
  };

  // The effect, as the offload library builds it, opened on a stereo output
  // with a Bluetooth headphone and a 5.1 track: binaural rendering.
  vendor::zorbel::quenlith::audio::hal::utils::ukt::UktTuningCommands tuning;
  effect::Spatializer spatializer;
  auto processor = std::make_unique<effect::SpatializerProcessor>(tuning);
  processor->Initialize();
  spatializer.set_spatializer_processor(processor.get());
  spatializer.set_processor(std::move(processor));
  spatializer.Initialize();
  effect::Parameter::Common common;
  common.input.base.sampleRate = 48000;
  common.input.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_5POINT1);
  common.input.frameCount = kFrames;
  common.output = common.input;
  common.output.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_STEREO);
  spatializer.SetCommonInfo(common);
  QueueClient::IEffect::OpenEffectReturn ret;
  spatializer.FillQueueDescriptors(&ret);
  QueueClient client(ret);
  if (!client.valid()) return 1;
  spatializer.SetDevices({AudioDeviceDescription{AudioDeviceType::OUT_HEADPHONE,
                                                 AudioDeviceDescription::CONNECTION_BT_A2DP}});
  spatializer.SetSpecific(Masks({0x3F}));
  spatializer.Start();
  std::vector<float> produced(2 * kFrames);
  QueueClient::IEffect::Status status;
  auto run_effect = [&](int count) {
    for (int b = 0; b < count; ++b) {
      client.ProcessInto(blocks[b % blocks.size()], produced.data(), produced.size(), &status);
    }
  };
  // Track masks without and with 5.1: spatialization off and on, the
  // preset unchanged, so each block after a change is a crossfade.
  const auto no_tracks = Masks({});
  const auto surround = Masks({0x3F});

  // Warm both (the first blocks fade in filters and the crossfade).
  run_renderer(100);
  run_effect(100);

  auto measure = [&](auto&& body) {
    g_allocations = 0;
    g_counting = true;
    const double start = CpuMicros();
    body();
    const double cpu = CpuMicros() - start;
    g_counting = false;
    return Round{cpu / kBlocksPerRound, g_allocations.load()};
  };
  std::vector<double> renderer_cpu, effect_cpu;
  long renderer_allocations = 0, effect_allocations = 0;
  for (int r = 0; r < kRounds; ++r) {
    const Round a = measure([&] { run_renderer(kBlocksPerRound); });
    const Round b = measure([&] { run_effect(kBlocksPerRound); });
    renderer_cpu.push_back(a.cpu_per_block);
    effect_cpu.push_back(b.cpu_per_block);
    renderer_allocations += a.allocations;
    effect_allocations += b.allocations;
  }
  // Crossfade blocks (spatialization switched before each, outside the
  // timing): the renderer and the downmix both run.
  double fade_cpu = 0;
  long fade_allocations = 0;
  for (int b = 0; b < kBlocksPerRound; ++b) {
    spatializer.SetSpecific(b % 2 == 0 ? no_tracks : surround);
    const Round c = measure([&] { run_effect(1); });
    fade_cpu += c.cpu_per_block * kBlocksPerRound;
    fade_allocations += c.allocations;
  }
  spatializer.Stop();

  const double renderer_median = Median(renderer_cpu);
  const double effect_median = Median(effect_cpu);
  const double blocks_timed = static_cast<double>(kRounds) * kBlocksPerRound;
  printf("spatializer effect, 480-frame 5.1 blocks through the queues (binaural): %.1f us CPU per block\n",
         effect_median);
  printf("binaural renderer ProcessBlock alone:                                 %.1f us CPU per block\n",
         renderer_median);
  printf("effect / renderer CPU ratio %.3f: the effect's own overhead %.1f us per block, %.1f %% of the renderer (goal 10 %%)\n",
         effect_median / renderer_median, effect_median - renderer_median,
         100.0 * (effect_median - renderer_median) / renderer_median);
  printf("allocations per block: effect %.3f, renderer %.3f (%ld and %ld over %.0f blocks each)\n",
         effect_allocations / blocks_timed, renderer_allocations / blocks_timed, effect_allocations,
         renderer_allocations, blocks_timed);
  printf("crossfade blocks (spatialization switched before each): %.1f us CPU per block (%.2fx the renderer), %.3f allocations per block\n",
         fade_cpu / kBlocksPerRound, fade_cpu / kBlocksPerRound / renderer_median,
         static_cast<double>(fade_allocations) / kBlocksPerRound);
  return 0;
}

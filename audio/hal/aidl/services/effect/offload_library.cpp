/*
 * Creates DSP effects, keeps a list of the live ones and measures how long they process.
 * CreateEffect builds an implementation, wraps it and brings it up to date with the current
 * routing and DSP mode; later changes reach it through the two listener methods. DestroyEffect
 * moves the effect's processing intervals into the per-UUID history, and Read adds that history to
 * the intervals of live effects. The mutex guards these steps, so an effect is counted either as
 * live or as history, not both.
 */
#include "audio/hal/aidl/services/effect/offload_library.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

namespace {

constexpr char kTag[] = "ASvc::OffloadLibrary";
using hal::effect::ToString;
using Clock = std::chrono::system_clock;

// Microseconds of `intervals` inside `window`; an open interval ends now.
int64_t OverlapUs(const std::vector<Effect::Intervals::Interval>& intervals,
                  Clock::time_point from, Clock::time_point to) {
  // Read once, so all open intervals in this call end at the same instant.
  const auto now = Clock::now();
  int64_t total = 0;
  for (const auto& interval : intervals) {
    const auto end = interval.bounded() ? interval.end : now;
    // Clamping both ends leaves just the part inside the window, and an interval wholly outside
    // collapses to zero length. With a window of 10 to 20 s, 5 to 12 s counts 2 s and 25 to 30 s
    // counts nothing. Needs from <= to.
    const auto start = std::clamp(interval.start, from, to);
    const auto stop = std::clamp(end, from, to);
    if (stop > start) {
      total += std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count();
    }
  }
  return total;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Splits a text UUID into two 64-bit numbers: ce772f20-847d-11df-bb17-0002a5d5c51b gives msb
// ce772f20847d11df and lsb bb170002a5d5c51b. Both are 0 if the text isn't 36 characters, that is
// 32 digits and 4 dashes.
void UuidHalves(const std::string& key, int64_t& msb, int64_t& lsb) {
  msb = lsb = 0;
  if (key.size() != 36) return;
  uint64_t halves[2] = {0, 0};
  int digits = 0;
  for (char c : key) {
    if (c == '-') continue;
    // Digits 0 to 15 go to the first half and 16 to 31 to the second. Stopping at 32 keeps the
    // index inside the array.
    halves[digits / 16] = (halves[digits / 16] << 4) | static_cast<uint64_t>(HexDigit(c));
    if (++digits == 32) break;
  }
  msb = static_cast<int64_t>(halves[0]);
  lsb = static_cast<int64_t>(halves[1]);
}

}  // namespace

OffloadLibrary::OffloadLibrary(utils::ukt::UktTuningCommands& tuning, utils::mixer::Mixer& mixer)
    : Library("offload library"), tuning_(tuning), mixer_(mixer) {}

void OffloadLibrary::SetHapticVolumeAudioSessionId(int32_t session_id) {
  std::lock_guard lock(mutex_);
  builder_.set_haptic_session_id(session_id);
}

int32_t OffloadLibrary::haptic_volume_session_id() {
  std::lock_guard lock(mutex_);
  return builder_.haptic_session_id();
}

// Having no descriptors counts as failure, which makes the factory drop the library.
// GetDescriptors returns this list without the mutex, so it must not change once the factory is
// serving calls.
bool OffloadLibrary::Initialize() {
  std::lock_guard lock(mutex_);
  descriptors_ = builder_.GetDescriptors();
  return !descriptors_.empty();
}

std::shared_ptr<OffloadLibrary::IEffect> OffloadLibrary::CreateEffect(const AudioUuid& uuid) {
  const std::string key = ToString(uuid);
  LOG(INFO) << __func__ << ": create effect with UUID " << key;
  std::lock_guard lock(mutex_);
  auto implementation = builder_.Build(uuid, tuning_, mixer_);
  // Nothing has been recorded yet, so a failed build leaves the effect list and the statistics
  // untouched.
  if (implementation == nullptr) return nullptr;
  // The wrapper takes ownership on the next line; this pointer stays usable because the wrapper is
  // held in effects_ and the mutex is locked.
  auto* raw = implementation.get();
  auto effect = ::ndk::SharedRefBase::make<Effect>(std::move(implementation));
  effects_.push_back({effect, effect->asBinder()});
  LOG(INFO) << __func__ << ": create effect " << raw->descriptor().common.name;
  // One history per UUID, created with its first effect and kept after the effect is destroyed, so
  // usage outlives the instances.
  if (usage_.find(key) == usage_.end()) {
    usage_[key] = std::make_unique<Intervals>(0, kUsageAge, kTag);
    LOG(INFO) << __func__ << ": add " << key << " to the stats";
  }
  // Routing changes are only announced when they happen, so a new effect has to be told the
  // present state or it would miss a use case that is already active.
  raw->OnUseCaseStatusChanged(kSpatializerUseCase, spatializer_routed_);
  raw->OnUseCaseStatusChanged(kCompressUseCase, compress_routed_);
  raw->OnDspModeChanged(dsp_mode_);
  return effect;
}

bool OffloadLibrary::DestroyEffect(std::shared_ptr<IEffect> effect) {
  LOG(INFO) << __func__ << ": destroy effect " << effect.get();
  std::lock_guard lock(mutex_);
  auto it = std::find_if(effects_.begin(), effects_.end(), [&](const Holder& holder) {
    // Compares addresses as IEffect pointers, so only an effect created here and not yet destroyed
    // is found; a second destroy fails.
    return static_cast<IEffect*>(holder.effect.get()) == effect.get();
  });
  if (it == effects_.end()) {
    LOG(ERROR) << __func__ << ": can't find the effect " << effect.get();
    return false;
  }
  Effect& wrapper = *it->effect;
  int32_t version = 0;
  if (!wrapper.getInterfaceVersion(&version).isOk()) {
    LOG(WARNING) << __func__ << ": failed to get interface version";
    version = 0;
  }
  // From interface version 3 on, an effect still open is reset and closed here. With an older
  // version, or one that can't be read, the client must have closed it first: in any state but
  // INIT the call fails and the effect stays listed.
  if (version > 2) {
    (void)wrapper.command(Effect::CommandId::RESET);
    (void)wrapper.close();
  } else {
    Effect::State state;
    (void)wrapper.getState(&state);
    if (state != Effect::State::INIT) {
      LOG(ERROR) << __func__ << ": can't destroy opened effect "
                 << wrapper.implementation().descriptor().common.name;
      return false;
    }
  }
  const std::string key = ToString(wrapper.implementation().descriptor().common.id.uuid);
  // Saves the processing time before the wrapper leaves the list; otherwise it would vanish from
  // the next reading.
  if (auto usage = usage_.find(key); usage != usage_.end()) {
    usage->second->Merge(wrapper.processing_intervals().Snapshot());
  }
  effects_.erase(it);
  return true;
}

void OffloadLibrary::OnRoutingGraphChanged(const audio::RoutingGraph& graph) {
  // Each flag is true if at least one edge has that use case, so an empty graph turns both off.
  bool spatializer = false;
  bool compress = false;
  for (const auto& edge : graph.edges) {
    spatializer |= edge.use_case == kSpatializerUseCase;
    compress |= edge.use_case == kCompressUseCase;
  }
  LOG(VERBOSE) << __func__ << ": spatializer enabled: " << (spatializer ? "true" : "false")
               << ", compress enabled: " << (compress ? "true" : "false");
  std::lock_guard lock(mutex_);
  for (auto& holder : effects_) {
    auto& implementation = holder.effect->implementation();
    // Effects hear only about a use case that switched on or off. The stored flags are updated
    // after the loop so that all effects are compared with the same old state.
    if (spatializer != spatializer_routed_) {
      implementation.OnUseCaseStatusChanged(kSpatializerUseCase, spatializer);
    }
    if (compress != compress_routed_) {
      implementation.OnUseCaseStatusChanged(kCompressUseCase, compress);
    }
  }
  spatializer_routed_ = spatializer;
  compress_routed_ = compress;
}

void OffloadLibrary::OnDspModePostChanged(audio::tuner::DspMode mode) {
  LOG(INFO) << __func__ << ": mode " << audio::tuner::ToString(mode);
  std::lock_guard lock(mutex_);
  for (auto& holder : effects_) holder.effect->implementation().OnDspModeChanged(mode);
  // Remembered for effects created later.
  dsp_mode_ = mode;
}

// Reports the seconds each effect type processed within the window: history of destroyed effects
// plus intervals of live ones.
std::vector<audio::metric::AtomVariant> OffloadLibrary::Read(audio::metric::WallInterval window) {
  std::vector<audio::metric::AtomVariant> atoms;
  std::lock_guard lock(mutex_);
  for (const auto& [key, intervals] : usage_) {
    // Each recorder's total is cut to whole seconds before adding, so 2.7 s of history and 1.6 s
    // live give 3.
    int64_t usage = OverlapUs(intervals->Snapshot(), window.start, window.end) / 1'000'000;
    for (const auto& holder : effects_) {
      if (ToString(holder.effect->implementation().descriptor().common.id.uuid) != key) continue;
      usage += OverlapUs(holder.effect->processing_intervals().Snapshot(), window.start,
                         window.end) /
               1'000'000;
    }
    int64_t msb = 0;
    int64_t lsb = 0;
    UuidHalves(key, msb, lsb);
    char halves[64];
    std::snprintf(halves, sizeof(halves), "msb = %016" PRIx64 ", lsb = %016" PRIx64,
                  static_cast<uint64_t>(msb), static_cast<uint64_t>(lsb));
    LOG(INFO) << __func__ << ": " << key << ", usage = " << usage << ", " << halves;
    // Types unused in the window send no atom.
    if (usage > 0) {
      atoms.push_back(audio::metric::OffloadEffectsAtom{msb, lsb, static_cast<int32_t>(usage)});
    }
  }
  return atoms;
}

// Holds the mutex throughout, so the effect list and the statistics printed belong to the same
// moment.
void OffloadLibrary::Dump(const utils::dumpsys::DumpsysInfo& info) {
  using utils::dumpsys::Dumpsys;
  std::lock_guard lock(mutex_);
  Dumpsys(info, kTag) << "Library (" << name() << "):";
  Dumpsys(info, kTag) << "Descriptors (" << descriptors_.size() << "):";
  for (const auto& descriptor : descriptors_) {
    Dumpsys(info.Deeper(), kTag) << descriptor.common.name << ": "
                                 << ToString(descriptor.common.id.uuid);
  }
  Dumpsys(info, kTag) << "Created effects (" << effects_.size() << "):";
  for (const auto& holder : effects_) {
    Effect::State state;
    (void)holder.effect->getState(&state);
    const auto& descriptor = holder.effect->implementation().descriptor();
    Dumpsys(info.Deeper(), kTag) << descriptor.common.name << "(" << holder.effect.get()
                                 << ", ref = " << holder.effect.use_count()
                                 << "): " << ToString(descriptor.common.id.uuid)
                                 << ", State = " << toString(state);
    holder.effect->Dump(info.Deeper(4));
  }
  Dumpsys(info, kTag) << "Usage stats (" << usage_.size() << "):";
  for (const auto& [key, intervals] : usage_) {
    Dumpsys(info.Deeper(), kTag) << "UUID: " << key;
    intervals->Dump(info.Deeper(4));
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect

// Keeps the capabilities of connected USB audio interfaces by name and answers what they offer and
// which one suits a request. AddDeviceCapability cuts a capability down to the allowed rates,
// channel counts and formats before storing it; GetAudioProfile and
// ReviseConfigAndSelectDeviceCapability then work on that reduced list. The force-use settings act
// during that filtering, so they shape only devices added after them and leave stored ones as they
// are.
#define LOG_TAG "AHal::Usb::CapabilityManager"

#include "audio/hal/aidl/audio/device/usb/capability_manager.h"

#include <android-base/logging.h>

#include <algorithm>
#include <array>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioProfile;

namespace {

// The order in which a profile lists its rates: up to 44100 ascending, then from 192000 downwards,
// with 48000 last. Rates of 44100, 48000 and 96000 come out as 44100, 96000, 48000. A stored rate
// that is not in this list does not appear in the profile.
constexpr std::array<int32_t, 11> kProfileRateOrder = {8000,  11025,  16000,  22050, 32000, 44100,
                                                      192000, 176400, 96000, 88200, 48000};

// Used to compare formats by precision, so 8.24 fixed point counts as 24 bits and float counts the
// same as 32-bit integer. Types not listed give 0, which ranks below every listed one.
int BitDepth(PcmType type) {
  switch (type) {
    case PcmType::INT_16_BIT:
      return 16;
    case PcmType::INT_32_BIT:
    case PcmType::FLOAT_32_BIT:
      return 32;
    case PcmType::FIXED_Q_8_24:
    case PcmType::INT_24_BIT:
      return 24;
    default:
      return 0;
  }
}

// Smaller keys come first in the profile list: non-PCM formats lead, then the PCM types from float
// down to 16-bit, and unlisted types end it.
int SortKey(const AudioProfile& profile) {
  if (profile.format.type != AudioFormatType::PCM) return 0;
  switch (profile.format.pcm) {
    case PcmType::DEFAULT:
      return 1;
    case PcmType::FLOAT_32_BIT:
      return 2;
    case PcmType::INT_32_BIT:
      return 3;
    case PcmType::INT_24_BIT:
      return 4;
    case PcmType::FIXED_Q_8_24:
      return 5;
    case PcmType::INT_16_BIT:
      return 6;
    default:
      return 7;
  }
}

// Keeps the remaining entries in their order, which matters later because the first of two equally
// good capabilities is selected.
template <typename Pred>
void RemoveIf(std::vector<PcmCapability>& caps, Pred pred) {
  caps.erase(std::remove_if(caps.begin(), caps.end(), pred), caps.end());
}

}  // namespace

// Starts from everything supported and takes the exclusions away, so excluding a value that is not
// in the lists has no effect.
CapabilityManager::CapabilityManager(const std::set<int32_t>& excluded_sample_rates,
                                     const std::set<int32_t>& excluded_channel_counts,
                                     const std::set<PcmType>& excluded_pcm_types,
                                     bool is_192k_multichannel_enabled,
                                     bool is_native_dsd_enabled)
    : supported_sample_rates_{192000, 176400, 96000, 88200, 48000, 44100,
                              32000,  22050,  16000, 11025, 8000},
      supported_pcm_types_{PcmType::DEFAULT,      PcmType::INT_16_BIT,   PcmType::INT_32_BIT,
                           PcmType::FIXED_Q_8_24, PcmType::FLOAT_32_BIT, PcmType::INT_24_BIT},
      is_192k_multichannel_enabled_(is_192k_multichannel_enabled),
      is_native_dsd_enabled_(is_native_dsd_enabled) {
  // Each mask has as many bits set as the count it belongs to: 3 channels map to 11, which is 8 +
  // 2 + 1.
  const std::pair<int32_t, int32_t> layouts[] = {{1, 1},  {2, 3},  {3, 11},  {4, 51},
                                                 {5, 55}, {6, 63}, {7, 319}, {8, 1599}};
  for (const auto& [count, mask] : layouts) {
    channel_layouts_[count] = AudioChannelLayout::make<AudioChannelLayout::layoutMask>(mask);
  }
  for (int32_t rate : excluded_sample_rates) supported_sample_rates_.erase(rate);
  // The layout map also serves as the list of allowed channel counts, so erasing an entry both
  // removes the layout and rejects such capabilities.
  for (int32_t count : excluded_channel_counts) channel_layouts_.erase(count);
  for (PcmType type : excluded_pcm_types) supported_pcm_types_.erase(type);
}

// Works on its own copy and narrows it step by step, so the caller's data is untouched unless it
// was moved in. Returns false, with nothing stored, when the name is taken or no capability is
// left.
bool CapabilityManager::AddDeviceCapability(DeviceCapability capability, const std::string& name) {
  // An existing entry is not replaced; it has to be removed first if the device comes back under
  // the same name.
  if (device_capabilities_.count(name) != 0) {
    LOG(WARNING) << __func__ << ": Cannot add new device, a device with same interface name: "
                 << name << " already exists.";
    return false;
  }
  std::vector<PcmCapability>& caps = capability.pcm_capabilities;
  // 1. Multichannel at 192 kHz and above only when asked for.
  if (!force_sample_rate_ && !force_channel_ && !is_192k_multichannel_enabled_) {
    for (PcmCapability& cap : caps) {
      auto& rates = cap.sample_rates;
      // Six channels with 48000, 96000 and 192000 keep 48000 and 96000, while a stereo capability
      // with the same rates keeps all three. Lower rates survive, so the capability is usually
      // still usable.
      if (cap.channel_count >= 3 && std::find(rates.begin(), rates.end(), 192000) != rates.end()) {
        rates.erase(std::remove_if(rates.begin(), rates.end(), [](int32_t r) { return r >= 192000; }),
                    rates.end());
      }
    }
  }
  // 2. Allowed rates.
  for (PcmCapability& cap : caps) {
    // A forced rate takes the place of the allowed list, so it passes even if that rate was
    // excluded in the constructor.
    auto& rates = cap.sample_rates;
    rates.erase(std::remove_if(rates.begin(), rates.end(),
                               [this](int32_t r) {
                                 return force_sample_rate_ ? r != *force_sample_rate_
                                                           : supported_sample_rates_.count(r) == 0;
                               }),
                rates.end());
  }
  // Has to follow both rate steps, as either can empty a list. Later code relies on a stored
  // capability having at least one rate.
  RemoveIf(caps, [](const PcmCapability& cap) { return cap.sample_rates.empty(); });
  // 3. Channel counts.
  RemoveIf(caps, [this](const PcmCapability& cap) {
    return force_channel_ ? cap.channel_count != *force_channel_
                          : channel_layouts_.count(cap.channel_count) == 0;
  });
  // 4. PCM types; a DEFAULT type is only kept for DSD.
  RemoveIf(caps, [this](const PcmCapability& cap) {
    // ForceUsePcmType treats DEFAULT as a reset, so while a type is forced, entries of type
    // DEFAULT are dropped here, DSD ones among them.
    return force_pcm_type_ ? cap.format.pcm_type != *force_pcm_type_
                           : supported_pcm_types_.count(cap.format.pcm_type) == 0;
  });
  RemoveIf(caps, [](const PcmCapability& cap) {
    return cap.format.pcm_type == PcmType::DEFAULT && !cap.format.is_dsd;
  });
  // 5. Native DSD.
  if (!is_native_dsd_enabled_) {
    RemoveIf(caps, [](const PcmCapability& cap) { return cap.format.is_dsd; });
  }
  if (caps.empty()) {
    LOG(WARNING) << __func__ << ": No supported pcm format found.";
    return false;
  }
  // The local reference caps points into the object moved from here and must not be used after
  // this line.
  device_capabilities_.emplace(name, std::move(capability));
  return true;
}

bool CapabilityManager::RemoveDeviceCapability(const std::string& name) {
  return device_capabilities_.erase(name) != 0;
}

// For callers that know the name is present: an unknown one aborts. The reference points into the
// stored entry and must not be used after that entry is removed.
const DeviceCapability& CapabilityManager::GetDeviceCapability(const std::string& name) const {
  auto it = device_capabilities_.find(name);
  CHECK(it != device_capabilities_.end()) << "no device capability for " << name;
  return it->second;
}

// The variant for names that may be missing. It returns a copy, which stays valid when the device
// is removed.
std::optional<DeviceCapability> CapabilityManager::GetDeviceCapabilityOptional(
    const std::string& name) const {
  auto it = device_capabilities_.find(name);
  if (it == device_capabilities_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> CapabilityManager::GetInterfaceNames() const {
  std::vector<std::string> names;
  for (const auto& [name, capability] : device_capabilities_) names.push_back(name);
  return names;
}

// Gives one profile per stored capability, without merging equal ones, and an empty list for an
// unknown name.
std::vector<AudioProfile> CapabilityManager::GetAudioProfile(const std::string& name) const {
  std::vector<AudioProfile> profiles;
  auto it = device_capabilities_.find(name);
  if (it == device_capabilities_.end()) return profiles;
  for (const PcmCapability& cap : it->second.pcm_capabilities) {
    AudioProfile profile;
    profile.name = PcmTypeName(cap.format.pcm_type);
    if (cap.format.is_dsd) {
      // The format type is left at its default, which is not PCM, so SortKey gives 0 and DSD
      // profiles move to the front.
      profile.format.encoding = "audio/vnd.sony.dsd";
    } else {
      profile.format.type = AudioFormatType::PCM;
      profile.format.pcm = cap.format.pcm_type;
    }
    // A forced count of 10 has no layout and becomes the index mask (1 << 10) - 1 = 1023. Counts
    // outside 1 to 30 give 0, since the mask has to fit a signed 32-bit value.
    auto layout = channel_layouts_.find(cap.channel_count);
    // A count without a layout (only a forced count can give one) is
    // described by its channel indices.
    profile.channelMasks.push_back(
        layout != channel_layouts_.end()
            ? layout->second
            : AudioChannelLayout::make<AudioChannelLayout::indexMask>(
                  cap.channel_count > 0 && cap.channel_count < 31
                      ? static_cast<int32_t>((1u << cap.channel_count) - 1)
                      : 0));
    for (int32_t rate : kProfileRateOrder) {
      if (std::find(cap.sample_rates.begin(), cap.sample_rates.end(), rate) !=
          cap.sample_rates.end()) {
        profile.sampleRates.push_back(rate);
      }
    }
    profiles.push_back(std::move(profile));
  }
  // The sort is stable, so profiles of the same format stay in the order of the capabilities they
  // came from.
  std::stable_sort(profiles.begin(), profiles.end(), [](const AudioProfile& a, const AudioProfile& b) {
    return SortKey(a) < SortKey(b);
  });
  return profiles;
}

// Scores each stored capability against the request and returns the device with the best one
// alone. The last three parameters are both input and output: they are overwritten with the chosen
// values, but stay untouched when nullopt is returned.
std::optional<DeviceCapability> CapabilityManager::ReviseConfigAndSelectDeviceCapability(
    const std::string& name, bool hifi, int& sample_rate, int& channels, PcmType& pcm_type) const {
  LOG(INFO) << __func__ << ": selecting capability for: " << name
            << " with sample_rate: " << sample_rate << ", channel: " << channels
            << ", format: " << static_cast<int>(pcm_type) << " (" << PcmTypeName(pcm_type) << ")";
  auto it = device_capabilities_.find(name);
  if (it == device_capabilities_.end()) {
    LOG(INFO) << __func__ << ": interface: " << name << " not found.";
    return std::nullopt;
  }
  const DeviceCapability& stored = it->second;
  if (stored.pcm_capabilities.empty()) return std::nullopt;

  int want_rate = sample_rate;
  int want_channels = channels;
  // Outside hifi the request is raised to at least stereo at 48000, so mono at 44100 is searched
  // as 2 channels at 48000. With hifi the values are taken as given.
  if (!hifi) {
    if (want_channels < 3) want_channels = 2;
    if (want_rate <= 48000) want_rate = 48000;
  }
  // A type without a known depth wants 0 bits, so every capability counts as deep enough.
  const int want_depth = BitDepth(pcm_type);

  const PcmCapability* best = nullptr;
  // Starting below 0 lets a capability that earns no points be chosen when there is nothing
  // better.
  int best_score = -1;
  int best_rate = 0;
  for (const PcmCapability& cap : stored.pcm_capabilities) {
    if (!hifi && cap.format.is_dsd) continue;
    if (cap.sample_rates.empty()) {
      LOG(WARNING) << __func__ << ": Sample rate is empty.";
      continue;
    }
    // Channels, format and rate score in separate hex digits, so a better channel match outweighs
    // any format and a better format outweighs any rate. For 2 channels, 16-bit, 48000, a stereo
    // 24-bit capability at 48000 scores 0x30203 and a stereo 16-bit one that has only 96000 scores
    // 0x30302, so the second wins.
    int score = 0;
    if (cap.channel_count == want_channels) {
      score += 0x30000;
    } else if (cap.channel_count > want_channels) {
      score += 0x20000;
    }
    const int depth = BitDepth(cap.format.pcm_type);
    if (cap.format.pcm_type == pcm_type && depth == want_depth) {
      // Needs the very same type; float against 32-bit integer has equal depth but falls to the
      // next case.
      score += 0x300;
    } else if (depth >= want_depth) {
      score += 0x200;
    } else if (want_depth - depth < 9) {
      // At most 8 bits short: 24 bits for a wanted 32 still earns this, 16 bits earns nothing.
      score += 0x100;
    }
    // The rates must be ascending, both for the binary search and for back() to be the highest.
    // The search takes the lowest rate that reaches the wanted one: for 48000, the list 44100,
    // 96000 gives 96000 and 2 points. If every rate is too low, the highest is used without
    // points.
    int candidate = cap.sample_rates.back();
    auto rate = std::lower_bound(cap.sample_rates.begin(), cap.sample_rates.end(), want_rate);
    if (rate != cap.sample_rates.end()) {
      candidate = *rate;
      score += candidate == want_rate ? 3 : 2;
    }
    // The comparison is strict, so among equal scores the capability listed first is kept.
    if (score > best_score) {
      best = &cap;
      best_score = score;
      best_rate = candidate;
    }
  }

  // If no capability qualifies, for instance when all are DSD and hifi is off, the call still
  // returns a value: rate 0, 0 channels, type DEFAULT and one default capability. Callers have to
  // look at the values and not just at whether there is a result.
  PcmCapability chosen;
  if (best != nullptr) chosen = *best;
  // The returned copy is marked little endian whatever the stored entry says; the stored one keeps
  // its flag.
  chosen.format.is_big_endian = false;
  const int chosen_channels = best != nullptr ? best->channel_count : 0;
  const PcmType chosen_type = best != nullptr ? best->format.pcm_type : PcmType::DEFAULT;
  if (best == nullptr) chosen = PcmCapability{};
  // A hifi request that is not met exactly is only logged, and the closest capability is returned
  // all the same.
  if (hifi && (best_rate != sample_rate || chosen_channels != channels || chosen_type != pcm_type)) {
    LOG(WARNING) << __func__ << ": Cannot find exact match for requested hifi config";
  }
  // Devices were filtered by the force-use settings when they were added, so a mismatch can arise
  // when a setting changed afterwards. It is logged and does not alter the choice.
  if ((force_sample_rate_ && *force_sample_rate_ != best_rate) ||
      (force_channel_ && *force_channel_ != chosen_channels) ||
      (force_pcm_type_ && *force_pcm_type_ != chosen_type)) {
    LOG(WARNING) << __func__
                 << ": Force-used audio config but cannot find such config from USB capability";
  }
  sample_rate = best_rate;
  channels = chosen_channels;
  pcm_type = chosen_type;
  LOG(INFO) << __func__ << ": best matching capability for: " << name
            << " is sample_rate: " << sample_rate << ", channel: " << channels << ", format"
            << static_cast<int>(pcm_type);
  // Card, device number and names come from the stored entry, with its capability list replaced by
  // the chosen one.
  DeviceCapability result = stored;
  result.pcm_capabilities = {chosen};
  return result;
}

// Zero lifts the restriction. A rate above the maximum is refused and leaves the earlier setting
// in force.
bool CapabilityManager::ForceUseSampleRate(int32_t rate) {
  if (rate > kMaxSampleRate) {
    LOG(WARNING) << __func__
                 << ": cannot set force use sample rate. The specified sample rate is higher than "
                    "max sample rate supported: "
                 << kMaxSampleRate;
    return false;
  }
  if (rate == 0) {
    force_sample_rate_.reset();
    LOG(INFO) << __func__ << ": unset force-use sample rate on USB path";
  } else {
    force_sample_rate_ = rate;
    LOG(INFO) << __func__ << ": forced USB path to use sample rate: " << rate;
  }
  return true;
}

// Zero lifts the restriction here too, while negative counts and those above the maximum are
// refused without changing the setting.
bool CapabilityManager::ForceUseChannel(int32_t channels) {
  if (channels > kMaxChannel || channels < 0) {
    LOG(WARNING) << __func__
                 << ": cannot set force use channel. The specified channel is higher than max "
                    "channel supported: "
                 << kMaxChannel;
    return false;
  }
  if (channels == 0) {
    force_channel_.reset();
    LOG(INFO) << __func__ << ": unset force-use channel on USB path";
  } else {
    force_channel_ = channels;
    LOG(INFO) << __func__ << ": forced USB path to use channel: " << channels;
  }
  return true;
}

// DEFAULT plays the part that zero has in the other two setters, so it cannot be forced itself. No
// type is refused, and the result is true in either case.
bool CapabilityManager::ForceUsePcmType(PcmType type) {
  if (type == PcmType::DEFAULT) {
    force_pcm_type_.reset();
    LOG(INFO) << __func__ << ": unset force-use pcm_type on USB path";
  } else {
    force_pcm_type_ = type;
    LOG(INFO) << __func__ << ": forced USB path to use pcm_type: " << PcmTypeName(type);
  }
  return true;
}

void CapabilityManager::Dump(const utils::DumpsysInfo& info) {
  // Prints a forced value with the printer passed in, or "Not Used" when the setting is empty, so
  // that one helper serves both the numbers and the PCM type.
  auto forced = [](const auto& value, auto print) {
    return value.has_value() ? print(*value) : std::string("Not Used");
  };
  auto number = [](int32_t v) { return std::to_string(v); };
  utils::Dumpsys(info, LOG_TAG) << "Capability Manager Dump:";
  const utils::DumpsysInfo deeper = info.Deeper();
  utils::Dumpsys(deeper, LOG_TAG) << "Number of connected Interfaces: "
                                  << device_capabilities_.size();
  utils::Dumpsys(deeper, LOG_TAG) << "Is 192k Multichannel Enabled: "
                                  << is_192k_multichannel_enabled_;
  utils::Dumpsys(deeper, LOG_TAG) << "Is Native DSD Enabled: " << is_native_dsd_enabled_;
  utils::Dumpsys(deeper, LOG_TAG) << "Force Use Sample Rate: " << forced(force_sample_rate_, number);
  utils::Dumpsys(deeper, LOG_TAG) << "Force Use Channel: " << forced(force_channel_, number);
  utils::Dumpsys(deeper, LOG_TAG) << "Force Use PCM Type: "
                                  << forced(force_pcm_type_, [](PcmType t) { return PcmTypeName(t); });
  // Shows what is left after filtering, which may be less than the device itself offers.
  for (const auto& [name, capability] : device_capabilities_) {
    utils::Dumpsys(deeper, LOG_TAG) << "Connected Interface: " << name << " "
                                    << capability.ToString();
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb

// Holds a slot per USB interface name and puts a tinyalsa PCM into it when a configuration is
// applied. A name has to be added before Stop, ApplyConfiguration or RemoveInterface accept it,
// and its slot stays null until the first ApplyConfiguration. Applying again stops the old PCM and
// swaps in a new one, while Stop keeps the slot for later use. Sidetone is separate: it goes
// through the card's mixer and touches no slot. In simulated mode the bookkeeping still runs, but
// no PCM is started and no mixer is opened.
#define LOG_TAG "AHal::Usb::DeviceManager"

#include "audio/hal/aidl/audio/device/usb/device_manager.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/channels/channel_count.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioProfile;

namespace {

// Rate, channel count and PCM type must all match within one profile. If one profile offers 48000
// Hz stereo and another 96000 Hz mono, then 96000 Hz stereo is refused. A profile with no channel
// masks or no sample rates matches nothing.
bool Supports(const std::vector<AudioProfile>& profiles, int rate, int channels, PcmType type) {
  return std::any_of(profiles.begin(), profiles.end(), [&](const AudioProfile& profile) {
    const bool has_channels =
        std::any_of(profile.channelMasks.begin(), profile.channelMasks.end(),
                    [&](const AudioChannelLayout& mask) {
                      return utils::ChannelCount(mask) == channels;
                    });
    const bool has_rate = std::find(profile.sampleRates.begin(), profile.sampleRates.end(), rate) !=
                          profile.sampleRates.end();
    return has_channels && has_rate && profile.format.pcm == type;
  });
}

}  // namespace

bool DeviceManager::AddInterface(const std::string& name) {
  if (pcms_.count(name) != 0) {
    LOG(ERROR) << "Cannot add new device, device with interface_name: " << name
               << " already exists.";
    return false;
  }
  // The null pointer marks a known name without a configuration, which is why the other methods
  // test it before calling Stop.
  pcms_.emplace(name, nullptr);
  LOG(INFO) << ": adding device with interface_name: " << name;
  return true;
}

bool DeviceManager::RemoveInterface(const std::string& name) {
  auto it = pcms_.find(name);
  if (it == pcms_.end()) {
    LOG(ERROR) << __func__ << ": device with interface_name: " << name << " does not exist.";
    return false;
  }
  // Stop has to come before the erase, because erasing destroys the PCM object.
  if (it->second != nullptr) it->second->Stop();
  pcms_.erase(it);
  return true;
}

bool DeviceManager::Stop(const std::string& name) {
  auto it = pcms_.find(name);
  if (it == pcms_.end()) {
    LOG(ERROR) << __func__ << ": device with interface_name: " << name << " does not exist.";
    return false;
  }
  // A known name that has no PCM yet still counts as success.
  if (it->second != nullptr) it->second->Stop();
  return true;
}

bool DeviceManager::ApplyConfiguration(const DeviceCapability& capability,
                                       const std::string& name, int sample_rate, int channels,
                                       PcmType type) {
  auto it = pcms_.find(name);
  if (it == pcms_.end()) {
    LOG(ERROR) << __func__ << ": device with interface_name: " << name << " does not exist.";
    return false;
  }
  // The running PCM is stopped before anything is worked out for its successor, so a failure
  // further down leaves the interface stopped and not on its old configuration.
  if (it->second != nullptr) it->second->Stop();
  // At 48000 Hz, 5 ms is 240 frames, which rounds up to 256; at 96000 Hz it is 480 frames, which
  // rounds up to 512.
  const int32_t period_size = PeriodSize(sample_rate);
  const int32_t period_count =
      simulated_ ? kSimulatedPeriodCount
                 : TinyalsaPcmDriverOperations::GetPeriodCount(
                       capability.card, capability.pcm_device, capability.is_playback);
  LOG(INFO) << __func__ << ": applying usb device configuration: pcm_device:"
            << capability.pcm_device << ", channel_count: " << channels
            << ", sampling_date: " << sample_rate << ", period_size: " << period_size
            << ", period_count: " << period_count << ", pcm_type: " << static_cast<int>(type);
  // Designated initializers must follow the order in which the struct declares its fields.
  const AlsaPcmDeviceConfig config{.direction = capability.is_playback,
                                   .pcm_device = capability.pcm_device,
                                   .channels = channels,
                                   .rate = sample_rate,
                                   .period_size = period_size,
                                   .period_count = period_count,
                                   .pcm_type = type};
  // The old object is destroyed before the new one is constructed; assignment alone would build
  // the new one first and let both exist for a moment.
  it->second.reset();
  it->second = std::make_unique<TinyalsaPcmDriverOperations>(capability.card, config, true);
  // The unstarted object remains in the slot, so a later Stop or RemoveInterface calls Stop on it
  // as usual.
  if (simulated_) {
    LOG(DEBUG) << __func__ << ": faked OpenAndPrepare().";
    return true;
  }
  const std::vector<AudioProfile> profiles = TinyalsaPcmDriverOperations::GetSupportedProfiles(
      capability.card, capability.pcm_device, capability.is_playback);
  if (!Supports(profiles, sample_rate, channels, type)) {
    std::string text;
    for (const AudioProfile& profile : profiles) text += " " + profile.toString();
    LOG(ERROR) << ": pcm device cannot support given format. Supported config are:" << text;
    LOG(ERROR) << __func__ << ": pcm device cannot support selected audio config.";
    return false;
  }
  if (!it->second->Start()) {
    LOG(ERROR) << __func__ << ": cannot start tinyalsa operation.";
    return false;
  }
  return true;
}

bool DeviceManager::SetSidetone(int card, bool enable) {
  if (simulated_) {
    LOG(DEBUG) << __func__ << ": faked set sidetone for card: " << card << " to " << enable;
    return true;
  }
  utils::mixer::TinyalsaMixer mixer;
  if (!mixer.Open(card)) {
    LOG(ERROR) << __func__ << ": cannot open usb soundcard";
    return false;
  }
  constexpr char kSidetone[] = "Sidetone Playback Switch";
  bool ok = true;
  // The read serves as an existence test, so that a card without this control is logged
  // differently from one that rejects the write.
  if (!mixer.GetIntegerValue(kSidetone).has_value()) {
    LOG(ERROR) << __func__ << ": cannot find sidetone mixer control.";
    ok = false;
  } else if (!mixer.SetIntegerValue(kSidetone, enable ? 1 : 0)) {
    LOG(ERROR) << __func__ << ": set sidetone failed";
    ok = false;
  }
  // Both failures above set ok instead of returning, so the opened mixer is closed on each of
  // these paths.
  mixer.Close();
  return ok;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb

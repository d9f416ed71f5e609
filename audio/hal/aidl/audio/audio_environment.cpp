// Finds the sound card by its mixer name and then prepares what depends on its number. The mixer
// path file is chosen in the constructor; SetUp() scans the cards until one matches or the rounds
// run out, then hands the number to the path controller and builds the sound-card state. A
// repeated SetUp() skips the search if a card is already known.
#define LOG_TAG "AHal::AudioEnvironment"

#include "audio/hal/aidl/audio/audio_environment.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <chrono>
#include <thread>

#include "audio/hal/aidl/utils/resources/resources.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace {

constexpr std::chrono::milliseconds kRetryPause{100};

std::string MixerPathsFile() {
  std::string path = utils::Resources::GetFilePath("config", "mixer_paths_aidl.xml");
  if (path.empty()) path = utils::Resources::GetFilePath("config", "mixer_paths.xml");
  return path;
}

}  // namespace

AudioEnvironment::AudioEnvironment() : path_controller_(MixerPathsFile()) {}

bool AudioEnvironment::SetUp() {
  // The default of 600 rounds with a 100 ms pause each waits about 60 s in all; a value of 0 or
  // less means no search at all.
  int rounds = android::base::GetIntProperty("persist.vendor.zorbel.audio.sound_card_retry_count",
                                             600);
  int counted = 0;
  while (sound_card_id_ < 0 && rounds > 0) {
    for (int card = 0; card <= kMaxCardNumber && sound_card_id_ < 0; ++card) {
      if (!mixer_.Open(card)) continue;
      const std::string name = mixer_.GetName().value_or("");
      if (name == kSoundCardMixerName) {
        sound_card_id_ = card;
        LOG(INFO) << __func__ << ": find card " << name << " at " << card;
        if (card < kMaxCardNumber) break;
      } else {
        // Another card's mixer is closed before the next is tried, whereas the matching one stays
        // open for later users.
        mixer_.Close();
      }
    }
    // A match before the last card ends the search without a pause.
    if (sound_card_id_ >= 0 && sound_card_id_ < kMaxCardNumber) break;
    --rounds;
    ++counted;
    LOG(INFO) << __func__ << ": sound card open retry = " << rounds;
    std::this_thread::sleep_for(kRetryPause);
  }
  // Counts the pauses alone, so 3 rounds give 300 ms however long opening the cards took.
  LOG(INFO) << __func__ << ": estimate total wait time " << counted * kRetryPause.count() << " ms";

  path_controller_.Reset(sound_card_id_);
  sound_card_state_.reset();
  sound_card_state_.emplace(sound_card_id_);

  if (sound_card_id_ < 0) {
    LOG(ERROR) << __func__ << ": sound card is not found";
    return false;
  }
  return true;
}

utils::SoundCardState& AudioEnvironment::sound_card_state() {
  CHECK(sound_card_state_.has_value());
  return *sound_card_state_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio

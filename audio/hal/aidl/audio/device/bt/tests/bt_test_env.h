/*
 * Sets up a simulated sound card, its mixer and an empty router for Bluetooth tests, and builds
 * the codec configurations that the tests give to sessions. A test installs a session, sets a
 * configuration on it and passes the mixer, and for some wrappers the router link, to the wrapper
 * under test. Time is controlled in two ways: ShortTimeouts chooses the length of a wait by
 * whether a session is holding back an answer, and ManualWait parks a thread until the test lets
 * it go. Sessions and cards are reached through static calls, so TearDown resets both between
 * tests.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt_common.h"
#include "audio/hal/aidl/audio/device/bt/router_link.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt::testing {

namespace bta = ::aidl::android::hardware::bluetooth::audio;

// The UKT card's Bluetooth controls.
inline constexpr char kBtCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <control name="BT Mode" type="enum" value="Unconfigured">
    <enum>Unconfigured</enum><enum>A2DP_ENC_SBC</enum><enum>A2DP_ENC_AAC</enum>
    <enum>A2DP_ENC_OPUS</enum><enum>SCO</enum><enum>ESCO</enum><enum>ESCO_SWB</enum>
    <enum>BLE_ENC_LC3</enum><enum>BLE_CONVERSATION</enum>
  </control>
  <control name="A2DP Encoder Parameters" type="byte" count="32"/>
</sound_card>)";

// True while any installed session holds back an answer.
inline bool AnyReplyHeld() {
  // Session types are walked by number, from 0 up to the hands-free one. A type numbered above
  // that is not looked at, so a reply held there would get the long wait.
  for (int type = 0; type <= static_cast<int>(bta::SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH);
       ++type) {
    auto session =
        bta::BluetoothAudioSessionInstance::GetSessionInstance(static_cast<bta::SessionType>(type));
    if (session != nullptr && session->HasHeldReply()) return true;
  }
  return false;
}

// Short waits: a held reply times out quickly. An answer the session will
// give is waited for generously, so that a busy machine does not turn it
// into a time-out.
inline BtTimeouts ShortTimeouts() {
  BtTimeouts t;
  t.state_wait = std::chrono::milliseconds(50);
  t.state_waiter = [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      std::chrono::milliseconds duration, const std::function<bool()>& done) {
    // Asked without the wrapper's mutex: the session registry is not
    // taken under it anywhere else.
    lock.unlock();
    // Sampled once per wait: with a held reply the wait lasts the given duration, such as the 50
    // ms of state_wait, otherwise up to 10 s.
    const bool held = AnyReplyHeld();
    lock.lock();
    // The predicate is tested before sleeping, so an answer that came while the mutex was released
    // above is still noticed, although its notification found nobody waiting.
    cv.wait_for(lock, held ? duration : std::chrono::milliseconds(10000), done);
  };
  t.start_window = std::chrono::milliseconds(60);
  t.retry_interval = std::chrono::milliseconds(20);
  t.poll_interval = std::chrono::milliseconds(10);
  t.reapply_wait = std::chrono::milliseconds(50);
  return t;
}

// A wait of a Bluetooth thread (the monitor's pause between retries, the
// latency poll's interval) that ends only when the test ends it or the
// thread exits. A holding wait keeps the thread's mutex meanwhile, so that
// whatever needs it waits.
class ManualWait {
 public:
  explicit ManualWait(bool holding = false) : holding_(holding) {}
  // The returned function keeps a pointer to this object, which therefore has to outlive the
  // threads that wait through it. The requested duration is ignored.
  utils::ConditionWaiter AsWaiter() {
    return [this](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  std::chrono::milliseconds, const std::function<bool()>& done) {
      // Counted on entry, so WaitForWaits sees a wait that has begun, not one that has ended.
      ++waits_;
      // done() is asked first: when it is already true, a pending End stays in place for the next
      // wait. Otherwise exchange uses it up, so one End finishes one wait, and two calls before a
      // wait count as one.
      while (!done() && !end_.exchange(false)) {
        if (holding_ && !released_) {
          // Sleeps with the mutex still locked. Where done() depends on state guarded by that
          // mutex, End is the way out.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
          // End does not notify the condition variable, so the flags are looked at again about
          // every millisecond. The mutex is free during the wait.
          cv.wait_for(lock, std::chrono::milliseconds(1));
        }
      }
    };
  }
  // Ends the current or next wait; a holding wait holds no more after it.
  void End() {
    // Set before end_, so that a thread whose wait was ended through end_ no longer holds in its
    // next wait.
    released_ = true;
    end_ = true;
  }
  bool WaitForWaits(int count) {
    // Gives up after 10000 sleeps of 1 ms, at least 10 s, and then returns false.
    for (int i = 0; i < 10000 && waits_ < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waits_ >= count;
  }

 private:
  const bool holding_;
  std::atomic<bool> released_{false};
  std::atomic<bool> end_{false};
  std::atomic<int> waits_{0};
};

// A simulated UKT card with its mixer, an empty router and the session
// library; sessions are installed by the tests.
class BtEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = platform::sim::SoundCards::Install(kBtCard);
    ASSERT_NE(card_, nullptr);
    // Card 0 is the number given in kBtCard, so the card has to be installed first.
    ASSERT_TRUE(mixer_.Open(0));
  }
  // Runs before the fixture's members are destroyed: wrappers that are members outlive the
  // registry entries, and a session is kept alive by the pointers still held to it.
  void TearDown() override {
    bta::BluetoothAudioSessionInstance::Reset();
    platform::sim::SoundCards::Reset();
  }

  std::shared_ptr<bta::BluetoothAudioSession> Install(bta::SessionType type, bool ready = true) {
    auto session = bta::BluetoothAudioSessionInstance::Install(type);
    if (ready) session->SetReady(true);
    // Lets the library's thread deal with the opening before the test goes on.
    session->Flush();
    return session;
  }
  platform::sim::MixerControl& Control(const std::string& name) {
    return card_->Control(name);
  }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  Router router_{nullptr, UseCaseManager(), std::make_unique<device::DeviceManager>()};
  // Points at router_, so it is declared after it and destroyed before it.
  RouterLink link_{&router_};
};

// The defaults are the input of the SBC golden record, so a change here needs a new record there.
inline bta::AudioConfiguration SbcConfig(int rate = 44100,
                                         bta::SbcChannelMode mode = bta::SbcChannelMode::JOINT_STEREO) {
  bta::CodecConfiguration codec;
  codec.codecType = bta::CodecType::SBC;
  codec.encodedAudioBitrate = 328000;
  codec.peerMtu = 663;
  bta::SbcConfiguration sbc{.sampleRateHz = rate,
                            .channelMode = mode,
                            .blockLength = 16,
                            .numSubbands = 8,
                            .allocMethod = bta::SbcAllocMethod::ALLOC_MD_L,
                            .bitsPerSample = 16,
                            .minBitpool = 2,
                            .maxBitpool = 53};
  codec.config.set<bta::CodecConfiguration::CodecSpecific::sbcConfig>(sbc);
  return bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(codec);
}

// The rate is passed through unchecked, which lets a test send 12345 to reach the fallback.
inline bta::AudioConfiguration AacConfig(bta::AacObjectType type = bta::AacObjectType::MPEG4_LTP,
                                         int rate = 96000) {
  bta::CodecConfiguration codec;
  codec.codecType = bta::CodecType::AAC;
  codec.encodedAudioBitrate = 320000;
  codec.peerMtu = 1005;
  bta::AacConfiguration aac{.objectType = type,
                            .sampleRateHz = rate,
                            .channelMode = bta::ChannelMode::STEREO,
                            .variableBitRateEnabled = true,
                            .bitsPerSample = 16};
  codec.config.set<bta::CodecConfiguration::CodecSpecific::aacConfig>(aac);
  return bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(codec);
}

inline bta::AudioConfiguration OpusConfig() {
  bta::CodecConfiguration codec;
  codec.codecType = bta::CodecType::OPUS;
  codec.encodedAudioBitrate = 160000;
  codec.peerMtu = 1000;
  bta::OpusConfiguration opus{.samplingFrequencyHz = 48000,
                              .frameDurationUs = 10000,
                              .octetsPerFrame = 100,
                              .blocksPerSdu = 1,
                              .channelMode = bta::ChannelMode::STEREO,
                              .pcmBitDepth = 16};
  codec.config.set<bta::CodecConfiguration::CodecSpecific::opusConfig>(opus);
  return bta::AudioConfiguration::make<bta::AudioConfiguration::a2dpConfig>(codec);
}

inline bta::Lc3Configuration Lc3(int rate = 48000) {
  return {.pcmBitDepth = 16,
          .samplingFrequencyHz = rate,
          .frameDurationUs = 10000,
          .octetsPerFrame = 100,
          .blocksPerSdu = 1};
}

// One LC3 configuration, and so one rate, covers the whole stream map. Broadcast configurations
// carry theirs per stream instead.
inline bta::AudioConfiguration LeLc3Config(std::vector<bta::LeAudioConfiguration::StreamMap> streams,
                                           int rate = 48000) {
  bta::LeAudioConfiguration le;
  le.codecType = bta::CodecType::LC3;
  le.streamMap = std::move(streams);
  le.leAudioCodecConfig.set<bta::LeAudioCodecConfiguration::lc3Config>(Lc3(rate));
  return bta::AudioConfiguration::make<bta::AudioConfiguration::leAudioConfig>(le);
}

// Handles 0x40 and 0x41 at locations 1 and 2, enough to fill both entries of the LE record.
inline bta::AudioConfiguration TwoActiveStreams() {
  return LeLc3Config({{u'\x40', 1, true}, {u'\x41', 2, true}});
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt::testing

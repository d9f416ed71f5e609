/*
 * Gives each test a fresh simulated sound card under a temporary path root, and converts between
 * typed samples and the raw bytes that drivers take. Tests derive from the fixture and use card_
 * to look at the devices a driver opens by number.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::testing {

// The UKT card as the stream drivers see it.
inline constexpr char kUktCard[] = R"xml(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="0" direction="playback"/>
  <pcm device="1" direction="playback"/>
  <pcm device="2" direction="playback"/>
  <pcm device="7" direction="playback"/>
  <pcm device="8" direction="capture" formats="S16_LE S24_3LE" channels="1-2" rates="8000-48000"/>
  <pcm device="9" direction="capture"/>
  <compress device="6"/>
  <control name="Mmap Record Gain" type="int" min="-300" max="0" value="0"/>
  <control name="MMAP Offload Enable" type="int" min="0" max="1" value="0"/>
  <control name="Compress Offload Gain (L and R)" type="int" count="2" min="0" max="16777216"/>
  <control name="Compress Offload Playback Rate" type="int" count="4" min="-2147483648" max="2147483647"/>
  <control name="Offload Position" type="byte" count="8"/>
  <control name="Offload Decoder Position" type="byte" count="8"/>
</sound_card>)xml";

// A temporary path root with the UKT card installed.
class UktCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    card_ = platform::sim::SoundCards::Install(kUktCard, &error);
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use card_ without a
    // null check.
    ASSERT_NE(card_, nullptr) << error;
  }
  // Removes the installed card so that none is left for the next test.
  void TearDown() override { platform::sim::SoundCards::Reset(); }

  // As a member it is built before SetUp and destroyed after TearDown, so the root outlives the
  // installed card.
  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
};

template <typename Sample>
std::vector<uint8_t> Bytes(const std::vector<Sample>& samples) {
  std::vector<uint8_t> bytes(samples.size() * sizeof(Sample));
  memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

template <typename Sample>
std::vector<Sample> Samples(const std::vector<uint8_t>& bytes) {
  // Division drops an incomplete last sample: 5 bytes read as int16_t give 2 samples.
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::testing

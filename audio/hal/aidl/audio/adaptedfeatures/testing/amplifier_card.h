/*
 * Supplies a simulated sound card description that lets tests exercise either amplifier family on
 * the same card.
 */
#pragma once

// A card with the amplifier controls of both codec families.
namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures::testing {

// Enum order matters: tests expect .5ms to be index 0 and 30ms index 6. The volumes start at 900
// and 150, away from the throttles' defaults of 817 and 110, so a restored value can be told from
// a default. The TAS ramp controls accept -1, so a wrongly written parse failure would show.
inline constexpr char kAmplifierCard[] = R"(<sound_card number="0" name="card">
  <control name="PCM Soft Ramp" type="enum" value="1ms">
    <enum>.5ms</enum><enum>1ms</enum><enum>2ms</enum><enum>4ms</enum><enum>8ms</enum>
    <enum>15ms</enum><enum>30ms</enum>
  </control>
  <control name="R PCM Soft Ramp" type="enum" value="1ms">
    <enum>.5ms</enum><enum>1ms</enum><enum>2ms</enum><enum>4ms</enum><enum>8ms</enum>
    <enum>15ms</enum><enum>30ms</enum>
  </control>
  <control name="Digital PCM Volume" type="int" min="0" max="1000" value="900"/>
  <control name="R Digital PCM Volume" type="int" min="0" max="1000" value="900"/>
  <control name="TAS25XX VOLUME_RAMP_RATE_LEFT" type="int" min="-1" max="250" value="250"/>
  <control name="TAS25XX VOLUME_RAMP_RATE_RIGHT" type="int" min="-1" max="250" value="250"/>
  <control name="TAS25XX PLAYBACK_VOLUME_LEFT" type="int" min="0" max="200" value="150"/>
  <control name="TAS25XX PLAYBACK_VOLUME_RIGHT" type="int" min="0" max="200" value="150"/>
</sound_card>)";

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures::testing

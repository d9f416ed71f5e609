#pragma once

#include <aidl/android/media/audio/common/AudioDeviceDescription.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace host::framework {

// As the audio framework would: finds the equaliser among the effects of
// IFactory/default, creates it on the primary output (speaker), starts it,
// sets `preset` and prints the block the simulated UKT DSP received. Ends
// with the effect stopped, closed and destroyed. False when any step fails.
bool RunEqualizerSession(FILE* out, int preset, std::string* error);

// The spatializer effect of IFactory/default as the framework's spatializer
// thread drives it: created on output `io_handle` for `devices` with a 5.1
// track, opened with 5.1 input and stereo output (the binaural renderer in
// the service) and started. Feeds it `blocks` blocks of 480 frames, a tone
// per 5.1 channel (kSpatializerToneHz), calls `on_block` with each 5.1
// block and appends the effect's stereo output to `binaural`. Ends with the
// effect stopped, closed and destroyed. False (with `error`) when a step fails.
// Tones where the head shadows well: front left, front right, centre, LFE,
// surround left, surround right.
inline constexpr double kSpatializerToneHz[6] = {3000, 2500, 1000, 60, 2000, 1500};
inline constexpr int kSpatializerBlockFrames = 480;
bool RunSpatializerEffect(
    FILE* out, int32_t io_handle,
    const std::vector<::aidl::android::media::audio::common::AudioDeviceDescription>& devices,
    int blocks, const std::function<bool(const std::vector<float>&)>& on_block,
    std::vector<float>* binaural, std::string* error);

}  // namespace host::framework

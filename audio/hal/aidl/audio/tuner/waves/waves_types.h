/*
 * Brings the tuner's `InstanceId` into the Waves namespace and declares the fold postures, with a
 * function that gives their text form.
 */
#pragma once

#include <cstdint>
#include <string>

#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

using tuner::InstanceId;

// Posture of a foldable device.
enum class FoldedType : int32_t { kClose = 0, kClamshell = 1, kOpen = 2, kUnknown = 3 };
std::string GetFoldedTypeString(FoldedType type);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves

/*
 * Defines the interface through which the factory handles effect libraries alike, whether they are
 * loaded from a file or drive the DSP. The factory calls Initialize once, reads the descriptors if
 * it succeeded, and later routes creation and destruction here by UUID.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/IEffect.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

// An effect library of the factory: its descriptors and how to create and
// destroy its effects.
class Library {
 public:
  using Descriptor = ::aidl::android::hardware::audio::effect::Descriptor;
  using IEffect = ::aidl::android::hardware::audio::effect::IEffect;
  using AudioUuid = ::aidl::android::media::audio::common::AudioUuid;

  explicit Library(std::string name) : name_(std::move(name)) {}
  virtual ~Library() = default;
  virtual void Dump(const utils::dumpsys::DumpsysInfo& info) = 0;
  // On false the factory discards the library without reading its descriptors.
  virtual bool Initialize() = 0;
  // Empty on failure.
  virtual std::shared_ptr<IEffect> CreateEffect(const AudioUuid& uuid) = 0;
  // False means the effect was not destroyed.
  virtual bool DestroyEffect(std::shared_ptr<IEffect> effect) = 0;
  virtual const std::vector<Descriptor>& GetDescriptors() const = 0;

  std::string_view name() const { return name_; }

 private:
  const std::string name_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect

#pragma once

#include <aidl/android/hardware/audio/effect/Descriptor.h>
#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <aidl/android/hardware/audio/effect/Parameter.h>
#include <aidl/android/media/audio/common/AudioDeviceDescription.h>
#include <aidl/android/media/audio/common/AudioUuid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/hal/aidl/audio/tuner/dsp_mode_listener.h"
#include "audio/hal/aidl/effect/effect_processor.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

using ::aidl::android::hardware::audio::effect::Descriptor;
using ::aidl::android::hardware::audio::effect::Flags;
using ::aidl::android::hardware::audio::effect::Parameter;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioUuid;

// "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x" for a six-byte node, the
// node as a list otherwise.
std::string ToString(const AudioUuid& uuid);
// The reverse of ToString for six-byte nodes; anything that does not give
// all ten fields is the all-zero UUID with an empty node.
AudioUuid UuidFromString(std::string_view text);

Descriptor::Identity BuildIdentity(const char* type, const char* uuid, const char* proxy);
Descriptor::Identity BuildIdentity(const AudioUuid& type, const char* uuid, const char* proxy);
Descriptor BuildDescriptor(const Descriptor::Identity& identity, const Flags& flags,
                           const std::string& name, const std::string& implementor,
                           const Descriptor::Capability& capability);
// The flags of an insert effect tunnelled to the DSP: volume control,
// offload and device indication, bypassable.
Flags DspFlags(Flags::Insert insert);

// An effect served by the offload library: keeps what the framework told it
// and owns the processor that carries its packed block. No lock: the
// wrapper serialises the framework's calls, the offload library its
// notifications.
class OffloadEffect {
 public:
  OffloadEffect(std::string_view name, const Descriptor& descriptor)
      : name_(name), descriptor_(descriptor) {}
  virtual ~OffloadEffect() = default;

  virtual void Dump(const utils::dumpsys::DumpsysInfo& info) const;
  virtual std::optional<Parameter::Specific> GetSpecific(const Parameter::Id& id) = 0;
  virtual bool SetSpecific(const Parameter::Specific& specific) = 0;
  // The packed block, owned by the effect; null for effects without one.
  virtual const void* PackParameters() = 0;
  virtual bool Initialize() { return true; }
  virtual bool SetVolumeStereo(const Parameter::VolumeStereo& volume);
  // Fills the reply's queue descriptors; false when the queues cannot be
  // set up. Effects without queues leave the reply as it is.
  virtual bool FillQueueDescriptors(
      ::aidl::android::hardware::audio::effect::IEffect::OpenEffectReturn*) {
    return true;
  }
  virtual void OnUseCaseStatusChanged(const std::string&, bool) {}
  virtual void OnDspModeChanged(audio::tuner::DspMode) {}

  bool Start();
  bool Stop();
  // Hands the packed block to the processor when it changed (or `force`).
  bool Invalidate(bool force);
  bool SetCommonInfo(const Parameter::Common& common);
  bool SetDevices(const std::vector<AudioDeviceDescription>& devices);
  bool SetOffloadThreadAttached(bool attached);

  void set_processor(std::unique_ptr<EffectProcessor> processor) {
    processor_ = std::move(processor);
  }
  void set_interface_version(int32_t version) { interface_version_ = version; }
  const Descriptor& descriptor() const { return descriptor_; }
  std::string_view name() const { return name_; }
  bool started() const { return started_; }
  const std::vector<AudioDeviceDescription>& devices() const { return devices_; }
  const Parameter::Common& common() const { return common_; }
  const Parameter::VolumeStereo& volume_stereo() const { return volume_stereo_; }
  bool offload_thread_attached() const { return offload_thread_attached_; }

 private:
  const std::string_view name_;
  const Descriptor descriptor_;
  int32_t interface_version_ = 0;
  bool started_ = false;
  std::unique_ptr<EffectProcessor> processor_;
  Parameter::Common common_;
  std::vector<AudioDeviceDescription> devices_;
  bool offload_thread_attached_ = false;
  Parameter::VolumeStereo volume_stereo_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

/*
 * Keeps the state common to offloaded effects and forwards it to their processor. Setters store a
 * value first and, where the packed block may depend on it, call Invalidate. That asks the derived
 * effect for its block through PackParameters and sends it when forced or when the processor sees
 * a difference. The free functions build the descriptors that effects are constructed with and
 * convert UUIDs to and from text.
 */
#include "audio/hal/aidl/effect/offload_effect.h"

#include <android-base/logging.h>

#include <cstdio>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {
constexpr char kTag[] = "EHal::OffloadEffect";
}  // namespace

std::string ToString(const AudioUuid& uuid) {
  // Large enough even if the four leading fields each print as eight digits: 32 + 4 dashes + 12
  // node digits + the terminator is 49.
  char text[64];
  if (uuid.node.size() == 6) {
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x",
                  uuid.timeLow, uuid.timeMid, uuid.timeHiAndVersion, uuid.clockSeq, uuid.node[0],
                  uuid.node[1], uuid.node[2], uuid.node[3], uuid.node[4], uuid.node[5]);
    return text;
  }
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-", uuid.timeLow, uuid.timeMid,
                uuid.timeHiAndVersion, uuid.clockSeq);
  return text + ::aidl::audio_internal::ToString(uuid.node);
}

AudioUuid UuidFromString(std::string_view text) {
  // sscanf needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  unsigned int fields[4] = {};
  unsigned int node[6] = {};
  char rest = 0;
  const int n = std::sscanf(copy.c_str(), "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x%c",
                            &fields[0], &fields[1], &fields[2], &fields[3], &node[0], &node[1],
                            &node[2], &node[3], &node[4], &node[5], &rest);
  // sscanf returns the number of fields converted, or a negative value for empty text, so this
  // covers both partial and absent input.
  if (n < 10) return AudioUuid{};
  AudioUuid uuid;
  uuid.timeLow = static_cast<int32_t>(fields[0]);
  uuid.timeMid = static_cast<int32_t>(fields[1]);
  uuid.timeHiAndVersion = static_cast<int32_t>(fields[2]);
  uuid.clockSeq = static_cast<int32_t>(fields[3]);
  for (unsigned int byte : node) uuid.node.push_back(static_cast<uint8_t>(byte));
  return uuid;
}

// A null uuid gives a default AudioUuid, while a null proxy leaves the optional unset, and Dump
// then prints no proxy line.
Descriptor::Identity BuildIdentity(const AudioUuid& type, const char* uuid, const char* proxy) {
  Descriptor::Identity identity;
  identity.type = type;
  identity.uuid = uuid != nullptr ? UuidFromString(uuid) : AudioUuid{};
  if (proxy != nullptr) identity.proxy = UuidFromString(proxy);
  return identity;
}

Descriptor::Identity BuildIdentity(const char* type, const char* uuid, const char* proxy) {
  return BuildIdentity(type != nullptr ? UuidFromString(type) : AudioUuid{}, uuid, proxy);
}

Descriptor BuildDescriptor(const Descriptor::Identity& identity, const Flags& flags,
                           const std::string& name, const std::string& implementor,
                           const Descriptor::Capability& capability) {
  Descriptor descriptor;
  descriptor.common.id = identity;
  descriptor.common.flags = flags;
  descriptor.common.name = name;
  descriptor.common.implementor = implementor;
  descriptor.capability = capability;
  return descriptor;
}

Flags DspFlags(Flags::Insert insert) {
  return {.type = Flags::Type::INSERT,
          .insert = insert,
          .volume = Flags::Volume::CTRL,
          .hwAcceleratorMode = Flags::HardwareAccelerator::TUNNEL,
          .offloadIndication = true,
          .deviceIndication = true,
          .bypass = true};
}

// The flag is set before Invalidate because PackParameters may read started() for its enable
// field; in the other order the old state would be sent. Without a processor this returns false,
// but the flag stays set.
bool OffloadEffect::Start() {
  started_ = true;
  return Invalidate(false);
}

bool OffloadEffect::Stop() {
  started_ = false;
  return Invalidate(false);
}

// True means that a processor was there, not that anything was sent: a null or unchanged block
// also gives true.
bool OffloadEffect::Invalidate(bool force) {
  if (processor_ == nullptr) {
    LOG(ERROR) << __func__ << " (" << name_ << "): no processor for " << name_;
    return false;
  }
  const void* block = PackParameters();
  // With `force` the comparison is skipped altogether. The block is tested for null first, since
  // neither processor call should get a null block from here.
  if (block != nullptr && (force || processor_->IsParameterChanged(block))) {
    processor_->SetParameters(block);
  }
  return true;
}

// The processor gets the interface version before the common parameters, so it is in place when
// SetCommon runs. set_processor does not replay either, so a processor has to be attached before
// this call to receive them.
bool OffloadEffect::SetCommonInfo(const Parameter::Common& common) {
  common_ = common;
  if (processor_ != nullptr) {
    processor_->set_interface_version(interface_version_);
    processor_->SetCommon(common);
  }
  return true;
}

// Stored before Invalidate so that a derived PackParameters can read devices(). The result is
// dropped, and a missing processor does not fail the call.
bool OffloadEffect::SetDevices(const std::vector<AudioDeviceDescription>& devices) {
  devices_ = devices;
  Invalidate(false);
  return true;
}

// Works like SetDevices, for effects whose block depends on the offload thread.
bool OffloadEffect::SetOffloadThreadAttached(bool attached) {
  offload_thread_attached_ = attached;
  Invalidate(false);
  return true;
}

// Stored without Invalidate, so a volume change by itself sends no block.
bool OffloadEffect::SetVolumeStereo(const Parameter::VolumeStereo& volume) {
  volume_stereo_ = volume;
  return true;
}

// Derived effects can call this first and add their own lines, as Equalizer does. It reads stored
// state alone and does not query the processor.
void OffloadEffect::Dump(const utils::dumpsys::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  const auto& common = descriptor_.common;
  Dumpsys(info, kTag) << "Descriptor:";
  const auto deeper = info.Deeper();
  Dumpsys(deeper, kTag) << "Name: " << common.name;
  Dumpsys(deeper, kTag) << "Implementor: " << common.implementor;
  Dumpsys(deeper, kTag) << "CPU Load: " << common.cpuLoad;
  Dumpsys(deeper, kTag) << "UUID: " << ToString(common.id.uuid);
  Dumpsys(deeper, kTag) << "Type: " << ToString(common.id.type);
  if (common.id.proxy.has_value()) Dumpsys(deeper, kTag) << "Proxy: " << ToString(*common.id.proxy);
  Dumpsys(deeper, kTag) << "Flags: " << common.flags.toString();
  Dumpsys(info, kTag) << "Common: " << common_.toString();
  Dumpsys(info, kTag) << "Devices: " << ::aidl::audio_internal::ToString(devices_);
  Dumpsys(info, kTag) << "Interface version: " << interface_version_;
  Dumpsys(info, kTag) << "Offload thread attached: " << (offload_thread_attached_ ? "true" : "false");
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

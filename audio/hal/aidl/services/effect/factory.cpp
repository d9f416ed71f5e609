/*
 * Builds the tables of available effects once and then answers binder calls from them. Initialize
 * adds the built-in libraries, those from the XML configuration and the offload library, in that
 * order, and then derives the processings from the collected descriptors. AddLibrary maps each
 * implementation UUID to the library that owns it, and createEffect and destroyEffect use that map
 * to pick the library that does the work. The query methods and Dump walk the same descriptor
 * list, so an effect whose UUID was skipped as a duplicate appears once, under its first library.
 */
#include "audio/hal/aidl/services/effect/factory.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

namespace {

constexpr char kTag[] = "ASvc::Factory";

using hal::effect::ToString;
using hal::effect::UuidFromString;
using ::aidl::android::media::audio::common::AudioSource;

// Turns the text UUIDs of a recipe into binary ones. An absent proxy stays absent instead of
// becoming a parsed empty UUID. Nothing is loaded here; that happens when AddLibrary calls
// Initialize.
std::unique_ptr<ExternalLibrary> MakeExternalLibrary(const ExternalLibrary::Info& info) {
  std::vector<std::pair<Factory::AudioUuid, std::optional<Factory::AudioUuid>>> uuids;
  for (const auto& [uuid, proxy] : info.uuids) {
    uuids.emplace_back(UuidFromString(uuid), proxy.has_value()
                                                 ? std::optional(UuidFromString(*proxy))
                                                 : std::nullopt);
  }
  return std::make_unique<ExternalLibrary>(info.name, std::move(uuids));
}

}  // namespace

const std::vector<ExternalLibrary::Info>& Factory::BuiltInLibraries() {
  // The list is built on the first call and deliberately never freed, so references to it stay
  // valid even while static objects are being destroyed at exit.
  static const auto* libraries = new std::vector<ExternalLibrary::Info>{
      {"libbundleaidl.so",
       {{"ce772f20-847d-11df-bb17-0002a5d5c51b", "c8e70ecd-48ca-456e-8a4f-0002a5d5c51b"},
        {"8631f300-72e2-11df-b57e-0002a5d5c51b", "14804144-a5ee-4d24-aa88-0002a5d5c51b"},
        {"1d4033c0-8557-11df-9f2d-0002a5d5c51b", "d3467faa-acc7-4d34-acaf-0002a5d5c51b"},
        {"119341a0-8469-11df-81f9-0002a5d5c51b", std::nullopt}}},
      {"libvisualizeraidl.so",
       {{"d069d9e0-8329-11df-9168-0002a5d5c51b", "1d0a1a53-7d5d-48f2-8e71-27fbd10d842c"}}},
      {"libdynamicsprocessingaidl.so",
       {{"e0e6539b-1781-7261-676f-6d7573696340", "dcf01474-8982-11ec-a8a3-0242ac120002"}}},
      {"libreverbaidl.so",
       {{"4a387fc0-8ab3-11df-8bad-0002a5d5c51b", std::nullopt},
        {"f29a1400-a3bb-11df-8ddc-0002a5d5c51b", std::nullopt},
        {"c7a511a0-a3bb-11df-860e-0002a5d5c51b", std::nullopt},
        {"172cdf00-a3bc-11df-a72f-0002a5d5c51b", std::nullopt}}},
      {"libdownmixaidl.so", {{"93f04452-e4fe-41cc-91f9-e475b6d1d69f", std::nullopt}}},
      {"libloudnessenhanceraidl.so", {{"fa415329-2034-4bea-b5dc-5b381c8d1e2c", std::nullopt}}},
      {"libhapticgeneratoraidl.so", {{"97c4acd1-8b82-4f2f-832e-c2fe5d7a9931", std::nullopt}}},
  };
  return *libraries;
}

bool Factory::Initialize(utils::ukt::UktTuningCommands& tuning, utils::mixer::Mixer& mixer) {
  // A missing or unparsable file leaves both maps empty, so LoadLibrariesFromXml returns nothing
  // and only the built-in and offload libraries are added.
  if (config_ == nullptr && ::platform::PathExists(kConfigPath)) {
    config_ = EffectConfig::Parse(kConfigPath);
    if (config_ != nullptr) {
      library_map_ = config_->libraryMap;
      effects_map_ = config_->effectsMap;
    }
  }
  // Order decides ownership: a built-in library registers its UUIDs before the XML ones, so an XML
  // entry repeating a built-in UUID is skipped in AddLibrary.
  for (const auto& info : BuiltInLibraries()) AddLibrary(MakeExternalLibrary(info));
  for (const auto& info : LoadLibrariesFromXml()) AddLibrary(MakeExternalLibrary(info));
  auto offload = std::make_unique<OffloadLibrary>(tuning, mixer);
  // Ownership moves into AddLibrary, which destroys a library that fails to initialise. The raw
  // pointer is therefore kept only if libraries_ grew; otherwise offload_library_ stays null, and
  // so do the accessors that return it.
  auto* raw = offload.get();
  const size_t before = libraries_.size();
  AddLibrary(std::move(offload));
  if (libraries_.size() > before) offload_library_ = raw;

  // Voice communication gets echo cancellation and noise suppression by default, as far as a
  // registered library offers them. The entry is added even when neither is found. This must
  // follow the AddLibrary calls, because the lookups search descriptors_.
  Processing voice;
  voice.type = Processing::Type::make<Processing::Type::source>(AudioSource::VOICE_COMMUNICATION);
  if (auto aec = FindDescriptorByTypeUuid(Descriptor::EFFECT_TYPE_UUID_AEC)) {
    voice.ids.push_back(*aec);
  }
  if (auto ns = FindDescriptorByTypeUuid(Descriptor::EFFECT_TYPE_UUID_NS)) {
    voice.ids.push_back(*ns);
  }
  processings_.push_back(std::move(voice));
  // Runs last because it extends the voice entry just added and resolves its UUIDs against the
  // complete descriptor list.
  AddProcessingsFromXml();
  return true;
}

std::vector<ExternalLibrary::Info> Factory::LoadLibrariesFromXml() const {
  std::vector<ExternalLibrary::Info> infos;
  // Each configured effect gives at most one info. It carries the UUIDs of all the effect's
  // libraries, paired with the same proxy, while the file to load comes from the last library's
  // name.
  for (const auto& [effect, libraries] : effects_map_) {
    if (libraries.libraries.empty()) continue;
    std::optional<std::string> proxy;
    if (libraries.proxyLibrary) proxy = ToString(libraries.proxyLibrary->uuid);
    ExternalLibrary::Info info;
    for (const auto& library : libraries.libraries) {
      info.uuids.emplace_back(ToString(library.uuid), proxy);
    }
    const std::string& name = libraries.libraries.back().name;
    auto it = library_map_.find(name);
    // A name without an entry in the library map has no file to load, so the whole effect is left
    // out.
    if (it == library_map_.end()) continue;
    const size_t slash = it->second.rfind('/');
    // ExternalLibrary puts its own folder in front of the name, so only the part after the last
    // slash is kept: "soundfx/libx.so" becomes "libx.so", and a plain "libx.so" is used as it is.
    info.name = slash == std::string::npos ? it->second : it->second.substr(slash + 1);
    LOG(INFO) << "loading from xml lib " << name << ": " << info.name;
    infos.push_back(std::move(info));
  }
  return infos;
}

// Resolves configured UUIDs to registered descriptors, in configuration order. A UUID that no
// library registered is silently omitted, so the result can be shorter than the list or empty.
std::vector<Factory::Descriptor> Factory::GetDescriptorsWithLibraries(
    const std::vector<EffectConfig::EffectLibraries>& list) const {
  std::vector<Descriptor> found;
  for (const auto& element : list) {
    for (const auto& library : element.libraries) {
      for (const auto& descriptor : descriptors_) {
        if (descriptor.common.id.uuid != library.uuid) continue;
        found.push_back(descriptor);
        // Only the copy in the result gets the configured proxy; the entry in descriptors_ keeps
        // its own.
        if (element.proxyLibrary) found.back().common.id.proxy = element.proxyLibrary->uuid;
        // AddLibrary keeps UUIDs unique in descriptors_, so there is no second match to look for.
        break;
      }
    }
  }
  return found;
}

void Factory::AddProcessingsFromXml() {
  if (config_ == nullptr) return;
  // A working copy, because config_ is const and matched types are removed as the loop goes.
  auto remaining = config_->processingMap;
  for (auto& processing : processings_) {
    auto it = remaining.find(processing.type);
    if (it == remaining.end()) continue;
    auto more = GetDescriptorsWithLibraries(it->second);
    processing.ids.insert(processing.ids.end(), more.begin(), more.end());
    // Removing the merged type keeps the second loop from adding it again as a separate
    // processing. With a configured VOICE_COMMUNICATION entry, its effects are appended after the
    // default ones and no new entry appears.
    remaining.erase(it);
  }
  for (const auto& [type, list] : remaining) {
    Processing processing{type, GetDescriptorsWithLibraries(list)};
    LOG(INFO) << "AddProcessingsFromXml adding " << type.toString() << ": "
              << processing.toString();
    processings_.push_back(std::move(processing));
  }
}

// Takes ownership in every case: a null library is ignored, and one that fails to initialise is
// destroyed on return, before anything points to it.
void Factory::AddLibrary(std::unique_ptr<Library> library) {
  if (library == nullptr || !library->Initialize()) return;
  for (const auto& descriptor : library->GetDescriptors()) {
    const std::string key = ToString(descriptor.common.id.uuid);
    // The first owner keeps the UUID. Replacing it would leave the descriptor list describing one
    // library while creation went to another.
    if (uuid_map_.count(key) != 0) {
      LOG(WARNING) << __func__ << ": skip duplicated UUID " << key;
      continue;
    }
    // The raw pointer stays valid after the move below, since moving a unique_ptr doesn't move the
    // library itself.
    uuid_map_[key] = library.get();
    descriptors_.push_back(descriptor);
  }
  // The library is kept even if all its UUIDs were duplicates; it then shows up in the dump but
  // receives no effects to create.
  libraries_.push_back(std::move(library));
}

// Looks up the owner by the text form of the UUID, the same form AddLibrary uses as key. Returns
// null for an unknown UUID; the factory keeps ownership of the result.
Library* Factory::GetLibrary(const AudioUuid& uuid) {
  const std::string key = ToString(uuid);
  auto it = uuid_map_.find(key);
  if (it == uuid_map_.end()) {
    LOG(ERROR) << __func__ << ": can't find library with UUID = " << key;
    return nullptr;
  }
  if (it->second == nullptr) {
    LOG(ERROR) << __func__ << ": library == nullptr";
    return nullptr;
  }
  return it->second;
}

// Several implementations can share a type, and the first registered one wins, so built-in
// libraries come before XML ones and those before offload. The result is a copy.
std::optional<Factory::Descriptor> Factory::FindDescriptorByTypeUuid(const AudioUuid& type) const {
  for (const auto& descriptor : descriptors_) {
    if (descriptor.common.id.type == type) return descriptor;
  }
  return std::nullopt;
}

::ndk::ScopedAStatus Factory::queryEffects(const std::optional<AudioUuid>& type,
                                           const std::optional<AudioUuid>& implementation,
                                           const std::optional<AudioUuid>& proxy,
                                           std::vector<Descriptor>* descriptors) {
  LOG(INFO) << __func__;
  if (type) LOG(INFO) << "filter type = " << ToString(*type);
  if (implementation) LOG(INFO) << "filter instance = " << ToString(*implementation);
  if (proxy) LOG(INFO) << "filter proxy = " << ToString(*proxy);
  // Filters combine with AND, and an absent filter accepts everything, so a call with none returns
  // the full list.
  for (const auto& descriptor : descriptors_) {
    const auto& id = descriptor.common.id;
    if (type && id.type != *type) continue;
    if (implementation && id.uuid != *implementation) continue;
    // An effect without a proxy can't match a proxy filter, and the check for one also guards the
    // dereference.
    if (proxy && (!id.proxy || *id.proxy != *proxy)) continue;
    descriptors->push_back(descriptor);
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Factory::queryProcessing(const std::optional<Processing::Type>& type,
                                              std::vector<Processing>* processings) {
  LOG(INFO) << __func__;
  if (type) LOG(INFO) << "filter type = " << type->toString();
  for (const auto& processing : processings_) {
    if (!type || processing.type == *type) processings->push_back(processing);
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Factory::createEffect(const AudioUuid& implementation,
                                           std::shared_ptr<IEffect>* effect) {
  // An implementation UUID that no library registered is the caller's error and is reported as an
  // illegal argument.
  Library* library = GetLibrary(implementation);
  if (library == nullptr) {
    LOG(ERROR) << __func__ << ": library == nullptr";
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  LOG(INFO) << __func__ << ": create effect from " << library->name();
  *effect = library->CreateEffect(implementation);
  LOG(INFO) << __func__ << ": effect " << effect->get();
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Factory::destroyEffect(const std::shared_ptr<IEffect>& handle) {
  if (handle == nullptr) {
    LOG(ERROR) << __func__ << ": handle == nullptr";
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  // The handle doesn't say which library made it, so its own descriptor supplies the UUID for the
  // lookup.
  Descriptor descriptor;
  (void)handle->getDescriptor(&descriptor);
  Library* library = GetLibrary(descriptor.common.id.uuid);
  if (library == nullptr) {
    LOG(ERROR) << __func__ << ": library == nullptr";
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  // By now the owner is known, so a refusal is reported as an illegal state, unlike the illegal
  // argument used for a null handle or unknown UUID.
  return library->DestroyEffect(handle)
             ? ::ndk::ScopedAStatus::ok()
             : ::ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
}

binder_status_t Factory::dump(int fd, const char** /*args*/, uint32_t /*num_args*/) {
  // Lets the stream-based dump helpers write straight to the caller's descriptor.
  utils::dumpsys::internal::FileDescriptorStreamBuffer buffer(fd);
  Dump(utils::DumpsysInfo{&buffer, 0, {}});
  return STATUS_OK;
}

void Factory::Dump(const utils::dumpsys::DumpsysInfo& info) {
  using utils::dumpsys::Dumpsys;
  Dumpsys(info, kTag) << "AIDL effects factory dump:";
  Dumpsys(info, kTag) << "Effects (" << descriptors_.size() << "):";
  // One nesting level shared by the effect entries and by the libraries' own dumps below.
  const auto entry = info.Deeper();
  for (const auto& descriptor : descriptors_) {
    const auto& id = descriptor.common.id;
    auto it = uuid_map_.find(ToString(id.uuid));
    if (it == uuid_map_.end() || it->second == nullptr) {
      Dumpsys(entry, kTag) << "library not found for " << ToString(id.uuid);
      continue;
    }
    Dumpsys(entry, kTag) << "Name: " << descriptor.common.name << " (" << it->second->name()
                         << ")";
    Dumpsys(entry, kTag) << "Implementor: " << descriptor.common.implementor;
    Dumpsys(entry, kTag) << "CPU Load: " << descriptor.common.cpuLoad;
    Dumpsys(entry, kTag) << "UUID: " << ToString(id.uuid);
    Dumpsys(entry, kTag) << "Type: " << ToString(id.type);
    if (id.proxy) Dumpsys(entry, kTag) << "Proxy: " << ToString(*id.proxy);
    Dumpsys(entry, kTag) << "Flags: " << descriptor.common.flags.toString();
    Dumpsys(entry, kTag) << "Capability: " << descriptor.capability.toString();
  }
  Dumpsys(info, kTag) << "Libraries (" << libraries_.size() << "):";
  for (const auto& library : libraries_) library->Dump(entry);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect

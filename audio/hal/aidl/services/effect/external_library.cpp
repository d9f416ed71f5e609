/*
 * Loads one effect shared object, looks up its entry points and asks it to describe each UUID it
 * was configured with. Initialize comes first: it fills the function pointers that CreateEffect
 * and DestroyEffect call through and the descriptors that Dump prints. An entry point reports
 * success as 0; other results are logged and turned into null, false or a skipped descriptor.
 */
#include "audio/hal/aidl/services/effect/external_library.h"

#include <android-base/logging.h>
#include <dlfcn.h>

#include "audio/hal/aidl/effect/offload_effect.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {

namespace {
constexpr char kTag[] = "ASvc::ExternalLibrary";
constexpr char kLibraryFolder[] = "/vendor/lib64/soundfx/";
using hal::effect::ToString;
}  // namespace

// The base class is initialised first and copies name, so moving the string into file_name_
// afterwards is harmless.
ExternalLibrary::ExternalLibrary(std::string name,
                                 std::vector<std::pair<AudioUuid, std::optional<AudioUuid>>> uuids)
    : Library(name), file_name_(std::move(name)), uuids_(std::move(uuids)) {}

// Effects from this library run code inside the loaded object, so they must be gone before the
// handle is closed.
ExternalLibrary::~ExternalLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool ExternalLibrary::Initialize() {
  const std::string path = std::string(kLibraryFolder) + file_name_;
  LOG(INFO) << __func__ << ": load " << path;
  handle_ = dlopen(platform::ResolvePath(path).c_str(), RTLD_LAZY);
  if (handle_ == nullptr) {
    LOG(ERROR) << __func__ << ": load failed";
    return false;
  }
  create_ = reinterpret_cast<CreateFunction>(dlsym(handle_, "createEffect"));
  destroy_ = reinterpret_cast<DestroyFunction>(dlsym(handle_, "destroyEffect"));
  query_ = reinterpret_cast<QueryFunction>(dlsym(handle_, "queryEffect"));
  // All three symbols are required. The log prints 1 for found and 0 for missing, so "1, 1, 0"
  // means queryEffect is absent. The handle stays open until the destructor.
  if (create_ == nullptr || destroy_ == nullptr || query_ == nullptr) {
    LOG(ERROR) << __func__ << ": missing some interface " << (create_ != nullptr) << ", "
               << (destroy_ != nullptr) << ", " << (query_ != nullptr);
    return false;
  }
  for (const auto& [uuid, proxy] : uuids_) {
    LOG(INFO) << __func__ << ": query uuid = " << ToString(uuid);
    Descriptor descriptor;
    const int32_t result = query_(&uuid, &descriptor);
    // A failed query drops only this UUID; the library still counts as initialised, even with no
    // descriptors left.
    if (result != 0) {
      LOG(ERROR) << __func__ << ": query failed " << result << " with " << ToString(uuid);
      continue;
    }
    LOG(INFO) << __func__ << ": got a descriptor for " << descriptor.common.name << ", set proxy "
              << (proxy.has_value() ? ToString(*proxy) : std::string("nullopt"));
    // The configured proxy replaces whatever the library reported, and nullopt clears it.
    descriptor.common.id.proxy = proxy;
    descriptors_.push_back(std::move(descriptor));
  }
  return true;
}

std::shared_ptr<ExternalLibrary::IEffect> ExternalLibrary::CreateEffect(const AudioUuid& uuid) {
  if (create_ == nullptr) {
    LOG(ERROR) << __func__ << ": create_ == nullptr";
    return nullptr;
  }
  // The library hands its effect back through this pointer, which is returned only when the result
  // is 0.
  std::shared_ptr<IEffect> effect;
  const int32_t result = create_(&uuid, &effect);
  if (result != 0) {
    LOG(ERROR) << __func__ << ": create failed " << result;
    return nullptr;
  }
  return effect;
}

bool ExternalLibrary::DestroyEffect(std::shared_ptr<IEffect> effect) {
  if (destroy_ == nullptr) {
    LOG(ERROR) << __func__ << ": destroy_ == nullptr";
    return false;
  }
  const int32_t result = destroy_(effect);
  if (result != 0) {
    LOG(ERROR) << __func__ << ": destroy failed " << result;
    return false;
  }
  return true;
}

void ExternalLibrary::Dump(const utils::dumpsys::DumpsysInfo& info) {
  using utils::dumpsys::Dumpsys;
  Dumpsys(info, kTag) << "Library (" << file_name_ << "):";
  Dumpsys(info, kTag) << "Descriptors (" << descriptors_.size() << "):";
  for (const auto& descriptor : descriptors_) {
    Dumpsys(info.Deeper(), kTag) << descriptor.common.name << ": "
                                 << ToString(descriptor.common.id.uuid);
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect

// Opens the vendor's parameter parser library, looks up its two entry points, takes one handle and
// sends each query through that handle's operation table. Initialize() has to succeed before
// GetTuningParameters() can answer. The member handle_ is set last, once the library has accepted
// the database folder, so a non-null handle_ means everything a query needs is in place.
#define LOG_TAG "AHal::ForteMedia::FvsamParser"

#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_parser.h"

#include <android-base/logging.h>
#include <dlfcn.h>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

FvsamParser::~FvsamParser() {
  // The handle goes back before dlclose(), because put_handle_ points to code inside the library.
  if (handle_ != nullptr && put_handle_ != nullptr) put_handle_(&handle_);
  if (library_ != nullptr) dlclose(library_);
}

void* FvsamParser::Load(const char* symbol) {
  void* address = dlsym(library_, symbol);
  if (address == nullptr) LOG(WARNING) << __func__ << ": Failed to load " << symbol;
  return address;
}

bool FvsamParser::LoadSymbolsToExternalHal() {
  get_handle_ = reinterpret_cast<fvsam_parser_get_handle_t>(Load("fvsam_parser_get_handle"));
  if (get_handle_ == nullptr) return false;
  put_handle_ = reinterpret_cast<fvsam_parser_put_handle_t>(Load("fvsam_parser_put_handle"));
  if (put_handle_ == nullptr) return false;
  LOG(INFO) << __func__ << ": Dlsym successfully.";
  return true;
}

bool FvsamParser::Initialize(const std::string& folder) {
  // Once the library is open, a later call only repeats the first outcome. A failed dlopen()
  // leaves library_ null, so that step can be tried again.
  if (library_ != nullptr) return handle_ != nullptr;
  // The vendor path, never one relative to the working folder.
  const std::string path = platform::ResolvePath(kLibraryPath);
  if (path.empty()) return false;
  library_ = dlopen(path.c_str(), RTLD_NOW);
  if (library_ == nullptr) return false;
  if (!LoadSymbolsToExternalHal()) return false;
  fvsam_parser_handle_t* handle = get_handle_();
  // Checking the operations here lets GetTuningParameters() call get_parameters with no check of
  // its own.
  if (handle == nullptr || handle->ops == nullptr || handle->ops->initialize == nullptr ||
      handle->ops->get_parameters == nullptr) {
    LOG(ERROR) << __func__ << ": fvsam_parser_get_handle gave no usable handle";
    if (handle != nullptr) put_handle_(&handle);
    return false;
  }
  if (handle->ops->initialize(handle, folder.c_str()) != 0) {
    LOG(ERROR) << __func__ << ": Failed to initialize handle. " << folder;
    // Given back through the local pointer; handle_ stays null, so the destructor does not return
    // it a second time.
    put_handle_(&handle);
    return false;
  }
  handle_ = handle;
  return true;
}

bool FvsamParser::GetTuningParameters(fvsam_param_mode_cfg_t* cfg, fvsam_param_info_t* info) const {
  if (handle_ == nullptr || cfg == nullptr || info == nullptr) return false;
  if (handle_->ops->get_parameters(handle_, cfg, info) != 0) return false;
  // The int{} casts print the uint8_t fields as numbers; streamed directly they would come out as
  // characters.
  LOG(INFO) << __func__ << ":valid tuning for config device: 0x" << std::hex << int{cfg->device_id}
            << std::dec << ",condition:" << int{cfg->condition}
            << ", direction:" << int{cfg->direction} << ", sample rate:" << cfg->sampling_rate
            << ", latency tx/rx: " << info->tx_latency_us / 1000 << "/"
            << info->rx_latency_us / 1000 << " ms"
            << ", mcps:" << info->mcps;
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia

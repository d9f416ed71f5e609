// Reads the tuning file into memory when constructed, has the parser index it, and later answers
// lookups by translating a tuning type into a parser key. Lookups do no file access.
#define LOG_TAG "StHal::UktSoundTriggerTuningManager"

#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_tuning_manager.h"

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/hal/aidl/soundtrigger/sound_trigger_adapter.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

constexpr uint32_t kDockedKey = 0x56;
constexpr uint32_t kDefaultKey = 0;
constexpr uint32_t kParameterDataType = 4;

}  // namespace

UktSoundTriggerTuningManager::UktSoundTriggerTuningManager(std::string path)
    : path_(std::move(path)) {
  // An empty path gives descriptor -1 and so takes the same exit as a failed open, with loaded_
  // left false.
  android::base::unique_fd fd(path_.empty() ? -1 : platform::OpenPath(path_, O_RDONLY));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    LOG(ERROR) << "UktSoundTriggerTuningManager: failed to open tuning file:" << path_;
    return;
  }
  // Sized once, before parsing; resizing it later could move the bytes that the parsed entries
  // refer to.
  image_.resize(static_cast<size_t>(st.st_size));
  size_t total = 0;
  // A single read may return fewer bytes than asked for, so reading continues until the image is
  // full, the file ends or an error occurs.
  while (total < image_.size()) {
    ssize_t n = read(fd.get(), image_.data() + total, image_.size() - total);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  if (total == image_.size()) {
    uint32_t version = 0;
    if (!parser_.ParseTuningBuffer(image_.data(), image_.size(), &version) || version != 1) {
      LOG(WARNING) << "UktSoundTriggerTuningManager: incorrect version of tuning file";
    }
  }
  loaded_ = true;
}

// Callers must not keep the returned entries longer than this object. An unsupported type gives an
// empty vector, which SendTuningToDsp treats as nothing to send.
std::vector<UktSoundTriggerTuningManager::TuningData> UktSoundTriggerTuningManager::GetTuningData(
    int tuning_type) const {
  if (!loaded_) {
    LOG(WARNING) << __func__ << ": Tuning file doesn't exist";
    return {};
  }
  switch (static_cast<TuningType>(tuning_type)) {
    case TuningType::Docked:
      return parser_.GetTuningDataVector(kDockedKey, kParameterDataType);
    case TuningType::Default:
      return parser_.GetTuningDataVector(kDefaultKey, kParameterDataType);
    default:
      LOG(WARNING) << __func__ << ": Tuning type is not support ";
      return {};
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

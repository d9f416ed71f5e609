// Chooses one microphone calibration file when the object is built, keeps its bytes in memory and
// sends them to the DSP on each online notice. The constructor does all the file work:
// UsesDefaultFile looks at the serial number, ReadTuningFile loads the chosen path, and the result
// stays in tuning_data_. OnSoundCardStateChanged then only replays those bytes through the
// adapter, so a later change of the property or the file has no effect on an existing object.
#define LOG_TAG "AHal::MicrophoneCompensation"

#include "audio/hal/aidl/audio/tuner/compensation/microphone_compensation.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/unique_fd.h>
#include <unistd.h>

#include <cctype>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation {

namespace {

// The cast matters because std::isdigit is undefined for a negative char.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int32_t MicrophoneCompensation::SerialNumberToDate(std::string_view serial) {
  if (serial.size() < 4 || !IsDigit(serial[2]) || !IsDigit(serial[3])) return 0;
  // For "4419" this is 1 * 10 + 9 = 19.
  return (serial[2] - '0') * 10 + (serial[3] - '0');
}

bool MicrophoneCompensation::UsesDefaultFile(std::string_view serial) {
  serial = serial.substr(0, 4);
  // A two-character serial such as "44" passes this check, but its date is 0, which lies outside
  // each range below.
  if (serial.size() < 2 || serial[0] != '4') return false;
  const int32_t date = SerialNumberToDate(serial);
  switch (serial[1]) {
    case '4':
      return date >= 19 && date <= 30;
    case '5':
      return date >= 1 && date <= 31;
    case '6':
      return date >= 1 && date <= 16;
    default:
      return false;
  }
}

std::optional<std::vector<uint8_t>> MicrophoneCompensation::ReadTuningFile(
    const std::string& device_path) {
  android::base::unique_fd fd(platform::OpenPath(device_path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  const off_t size = lseek(fd.get(), 0, SEEK_END);
  // A failed lseek gives -1 and is refused here too. The limit is checked before the buffer is
  // allocated.
  if (size < 1 || size > kMaxFileBytes || lseek(fd.get(), 0, SEEK_SET) != 0) return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size), 0);
  size_t done = 0;
  // read may return fewer bytes than asked for, so it continues at the offset reached; an end of
  // file before the measured size discards everything.
  while (done < data.size()) {
    const ssize_t n = TEMP_FAILURE_RETRY(read(fd.get(), data.data() + done, data.size() - done));
    if (n <= 0) return std::nullopt;  // short read
    done += static_cast<size_t>(n);
  }
  return data;
}

MicrophoneCompensation::MicrophoneCompensation(
    std::unique_ptr<MicrophoneCompensationAdapter> adapter)
    : adapter_(std::move(adapter)) {
  const std::string serial = android::base::GetProperty(kSerialNumberProperty, "").substr(0, 4);
  const std::string default_path = utils::Resources::GetFilePath(kResourceFolder, kDefaultFile);
  std::string path;
  if (UsesDefaultFile(serial)) {
    LOG(DEBUG) << __func__ << ": Try to apply default bin";
    path = default_path;
  } else if (platform::PathExists(kDeviceFile)) {
    path = kDeviceFile;
  } else {
    LOG(DEBUG) << __func__ << ": Tuning file doesn't exist, try to apply default bin";
    path = default_path;
  }
  if (path.empty() || !platform::PathExists(path)) {
    LOG(DEBUG) << __func__ << ": Default Tuning file doesn't exist, apply default value in dsp";
    return;
  }
  // A chosen file that is refused leaves tuning_data_ empty; the other path is not tried.
  if (auto data = ReadTuningFile(path)) {
    tuning_data_ = std::move(*data);
    LOG(DEBUG) << __func__ << ": applied compensation tuning";
  }
}

void MicrophoneCompensation::OnSoundCardStateChanged(bool online) {
  if (online) UpdateTuning();
}

void MicrophoneCompensation::UpdateTuning() {
  if (adapter_ == nullptr) return;
  // The data goes out before the module is switched on. Empty data skips the write, and a refused
  // write is only logged, so the module is switched on in each case.
  if (!tuning_data_.empty() &&
      !adapter_->WriteTuningBuffer(tuning_data_.data(), tuning_data_.size())) {
    LOG(WARNING) << __func__ << ": Tuning file is invalid to dsp, apply default value in dsp";
  }
  adapter_->SetModuleStatus(true);
}

void MicrophoneCompensation::Dump(const utils::DumpsysInfo& info) {
  utils::dumpsys::Dumpsys(info, LOG_TAG) << "Microphone Compensation";
  utils::dumpsys::Dumpsys(info.Deeper(), LOG_TAG) << "Tuning data size: " << tuning_data_size();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::compensation

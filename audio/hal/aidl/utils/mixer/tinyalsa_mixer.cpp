// Carries out control reads and writes through one tinyalsa mixer handle, guarded by a single
// mutex. A typical operation takes the lock, looks the control up by name through FindLocked(),
// checks type and size where they matter, then calls tinyalsa and turns its result into a bool or
// an optional. The lookup is repeated on each call, so no control pointer outlives the lock or the
// handle it came from. The mutex is not recursive: a method that holds it must not call another
// public method of the class.
#define LOG_TAG "AUtl::TinyalsaMixer"

#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"

#include <android-base/logging.h>
#include <tinyalsa/asoundlib.h>

namespace vendor::zorbel::quenlith::audio::hal::utils::mixer {

// In a destructor the call resolves to this class's own Close(), whatever class derives from it.
TinyalsaMixer::~TinyalsaMixer() { Close(); }

bool TinyalsaMixer::Open(int card) {
  std::lock_guard lock(mutex_);
  // The old handle is released before the new open, so a failed Open() leaves the mixer closed
  // rather than on the previous card.
  if (mixer_ != nullptr) mixer_close(mixer_);
  // A negative card is turned away here because the cast would make it a huge unsigned number: -1
  // would become 4294967295.
  mixer_ = card < 0 ? nullptr : mixer_open(static_cast<unsigned>(card));
  card_ = mixer_ != nullptr ? card : -1;
  if (mixer_ == nullptr) LOG(DEBUG) << __func__ << ": no mixer on card " << card;
  return mixer_ != nullptr;
}

void TinyalsaMixer::Close() {
  std::lock_guard lock(mutex_);
  if (mixer_ != nullptr) mixer_close(mixer_);
  // Clearing the pointer makes a second Close(), such as the destructor's, do nothing.
  mixer_ = nullptr;
  card_ = -1;
}

bool TinyalsaMixer::IsOpen() const {
  std::lock_guard lock(mutex_);
  return mixer_ != nullptr;
}

int TinyalsaMixer::card() const {
  std::lock_guard lock(mutex_);
  return card_;
}

std::optional<std::string> TinyalsaMixer::GetName() const {
  std::lock_guard lock(mutex_);
  if (mixer_ == nullptr) return std::nullopt;
  const char* name = mixer_get_name(mixer_);
  if (name == nullptr) return std::nullopt;
  // Copied while the lock is held, since the text belongs to the handle and another thread could
  // close that.
  return std::string(name);
}

// The caller must hold mutex_ and go on holding it while it uses the result. The caller argument
// is the public method's __func__, so the log names the operation that failed.
mixer_ctl* TinyalsaMixer::FindLocked(std::string_view name, const char* caller) const {
  if (mixer_ == nullptr) {
    LOG(ERROR) << caller << ": mixer is not open";
    return nullptr;
  }
  // tinyalsa needs a null-terminated string, which a string_view does not promise, hence the copy.
  mixer_ctl* ctl = mixer_get_ctl_by_name(mixer_, std::string(name).c_str());
  if (ctl == nullptr) LOG(ERROR) << caller << ": no control " << name;
  return ctl;
}

bool TinyalsaMixer::HasControl(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // Looks the control up directly instead of through FindLocked(), because absence is a normal
  // answer here and should not be logged as an error.
  return mixer_ != nullptr && mixer_get_ctl_by_name(mixer_, std::string(name).c_str()) != nullptr;
}

std::optional<int> TinyalsaMixer::GetNumValues(std::string_view name) const {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return std::nullopt;
  return static_cast<int>(mixer_ctl_get_num_values(ctl));
}

std::optional<int> TinyalsaMixer::GetIntegerValue(std::string_view name) const {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return std::nullopt;
  switch (mixer_ctl_get_type(ctl)) {
    case MIXER_CTL_TYPE_BOOL:
    case MIXER_CTL_TYPE_INT:
    case MIXER_CTL_TYPE_ENUM:
    case MIXER_CTL_TYPE_BYTE:  // the first byte, as tinyalsa reads it
      return mixer_ctl_get_value(ctl, 0);
    default:
      LOG(ERROR) << __func__ << ": " << name << " is not an integer control";
      return std::nullopt;
  }
}

bool TinyalsaMixer::SetIntegerValue(std::string_view name, int value) {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return false;
  const unsigned count = mixer_ctl_get_num_values(ctl);
  // Elements are written one at a time with no rollback: if element 1 of 2 fails, element 0 keeps
  // the new value although the call returns false.
  for (unsigned i = 0; i < count; ++i) {
    if (mixer_ctl_set_value(ctl, i, value) != 0) {
      LOG(ERROR) << __func__ << ": cannot set " << name << "[" << i << "] to " << value;
      return false;
    }
  }
  return true;
}

std::optional<std::vector<int>> TinyalsaMixer::GetIntegerArray(std::string_view name) const {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  // Byte controls are excluded because tinyalsa fills their arrays with single bytes, not ints,
  // and the vector below would hold packed data.
  if (ctl == nullptr || mixer_ctl_get_type(ctl) == MIXER_CTL_TYPE_BYTE) return std::nullopt;
  std::vector<int> values(mixer_ctl_get_num_values(ctl));
  if (values.empty() || mixer_ctl_get_array(ctl, values.data(), values.size()) != 0) {
    return std::nullopt;
  }
  return values;
}

bool TinyalsaMixer::SetIntegerArray(std::string_view name, const std::vector<int>& values) {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return false;
  // Fewer values than the control holds are accepted: for a control of 2, one or two values pass
  // this check, while none or three fail before anything is written.
  if (mixer_ctl_get_type(ctl) == MIXER_CTL_TYPE_BYTE || values.empty() ||
      values.size() > mixer_ctl_get_num_values(ctl) ||
      mixer_ctl_set_array(ctl, values.data(), values.size()) != 0) {
    LOG(ERROR) << __func__ << ": cannot set " << values.size() << " values of " << name;
    return false;
  }
  return true;
}

bool TinyalsaMixer::SetEnumValue(std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return false;
  if (mixer_ctl_set_enum_by_string(ctl, std::string(text).c_str()) != 0) {
    LOG(ERROR) << __func__ << ": cannot set " << name << " to " << text;
    return false;
  }
  return true;
}

std::optional<std::string> TinyalsaMixer::GetEnumValue(std::string_view name) const {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr || mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_ENUM) return std::nullopt;
  int index = mixer_ctl_get_value(ctl, 0);
  // A negative index is an error code from tinyalsa; casting it to unsigned would ask for an
  // absurdly large entry.
  const char* text = index < 0 ? nullptr : mixer_ctl_get_enum_string(ctl, static_cast<unsigned>(index));
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

bool TinyalsaMixer::GetByteArray(std::string_view name, void* buffer, size_t count) const {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return false;
  // The checks run left to right, so tinyalsa touches the buffer only once the pointer, type and
  // count have been accepted. The buffer must have room for count bytes.
  if (buffer == nullptr || mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_BYTE || count == 0 ||
      count > mixer_ctl_get_num_values(ctl) || mixer_ctl_get_array(ctl, buffer, count) != 0) {
    LOG(ERROR) << __func__ << ": cannot read " << count << " bytes of " << name;
    return false;
  }
  return true;
}

bool TinyalsaMixer::SetByteArray(std::string_view name, const void* bytes, size_t count) {
  std::lock_guard lock(mutex_);
  mixer_ctl* ctl = FindLocked(name, __func__);
  if (ctl == nullptr) return false;
  if (bytes == nullptr || mixer_ctl_get_type(ctl) != MIXER_CTL_TYPE_BYTE || count == 0 ||
      count > mixer_ctl_get_num_values(ctl) || mixer_ctl_set_array(ctl, bytes, count) != 0) {
    LOG(ERROR) << __func__ << ": cannot write " << count << " bytes of " << name;
    return false;
  }
  return true;
}

bool TinyalsaMixer::UpdateControls() {
  std::lock_guard lock(mutex_);
  // The handle stays open, so controls can be added without losing the card.
  return mixer_ != nullptr && mixer_add_new_ctls(mixer_) == 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::mixer

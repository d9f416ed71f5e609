// Tracks which port configurations are open on one mix port and which session slots they occupy. A
// SessionHolder drives the changes: Open adds its id to the open set, AcquireSession claims a free
// slot, the effect and track calls edit that slot, and destruction undoes what succeeded. The
// UseCase queries read the same set and slots under the same mutex. Methods ending in Locked
// expect the caller to hold that mutex; it is not recursive, so they must not call the public
// queries.
#define LOG_TAG "AHal::UseCase"

#include "audio/hal/aidl/audio/usecase/use_case.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortExt;

namespace {

// Limits outside 1 to kMaxOpenCount fall back to kMaxOpenCount: 0 and 25 both become 20, while 3
// stays 3.
size_t MaxOpenCount(const AudioPort& port) {
  const int32_t count = port.ext.get<AudioPortExt::Tag::mix>().maxOpenStreamCount;
  return count >= 1 && count <= static_cast<int32_t>(UseCase::kMaxOpenCount)
             ? static_cast<size_t>(count)
             : UseCase::kMaxOpenCount;
}

// Same fallback for slots: 0 or 12 becomes 10. The result never exceeds kMaxSessionCount, which
// keeps every index below session_count_ inside the sessions_ array.
int32_t SessionCount(const AudioPort& port) {
  const int32_t count = port.ext.get<AudioPortExt::Tag::mix>().maxActiveStreamCount;
  return count >= 1 && count <= UseCase::kMaxSessionCount ? count : UseCase::kMaxSessionCount;
}

}  // namespace

// port_ is declared first and so is initialized first; the other members must read port_, because
// the parameter has been moved from by then. name_ is a view into port_.name and stays valid
// because port_ is const and the object can't be copied or moved.
UseCase::UseCase(AudioPort port)
    : port_(std::move(port)),
      name_(port_.name),
      max_open_count_(MaxOpenCount(port_)),
      session_count_(SessionCount(port_)) {}

// Free slots hold -1, so a real port config id must never be -1, or a free slot would match.
int UseCase::GetAcquiredSessionLocked(int port_config_id) const {
  for (int32_t i = 0; i < session_count_; ++i) {
    if (sessions_[i].port_config_id == port_config_id) return i;
  }
  return -1;
}

int UseCase::GetAcquiredSession(int port_config_id) const {
  std::lock_guard lock(mutex_);
  return GetAcquiredSessionLocked(port_config_id);
}

bool UseCase::IsOpened(int port_config_id) const {
  std::lock_guard lock(mutex_);
  return opened_port_configs_.count(port_config_id) != 0;
}

bool UseCase::IsEffectAttached(int session, const std::string& effect) const {
  // session_count_ is const, so this check needs no lock; it has to precede the array access
  // below.
  if (!IsValidSession(session)) {
    LOG(ERROR) << __func__ << ": invalid session ID = " << session;
    return false;
  }
  std::lock_guard lock(mutex_);
  const auto& effects = sessions_[session].effects;
  return std::find(effects.begin(), effects.end(), effect) != effects.end();
}

bool UseCase::AnyOfTracksActive(int session) const {
  if (!IsValidSession(session)) {
    LOG(ERROR) << __func__ << ": invalid session ID = " << session;
    return false;
  }
  std::lock_guard lock(mutex_);
  return sessions_[session].active_tracks > 0;
}

bool UseCase::AnyOfPortConfigOpened() const {
  std::lock_guard lock(mutex_);
  return !opened_port_configs_.empty();
}

UseCase::SessionHolder::SessionHolder(UseCase& use_case, int32_t port_config_id)
    : use_case_(use_case), port_config_id_(port_config_id) {}

// The slot goes back before the port config is closed, each under its own lock, so another thread
// may briefly see the id open without a session. The flags limit the cleanup to what this holder
// obtained: if Open failed on a duplicate id, the other holder's entry stays.
UseCase::SessionHolder::~SessionHolder() {
  if (acquired_) ReleaseSession();
  if (opened_) Close();
}

bool UseCase::SessionHolder::Open() {
  std::lock_guard lock(use_case_.mutex_);
  auto& opened = use_case_.opened_port_configs_;
  if (opened.count(port_config_id_) != 0) {
    LOG(ERROR) << __func__ << ": " << port_config_id_ << " has already been opened";
    return false;
  }
  if (opened.size() >= use_case_.max_open_count_) {
    LOG(ERROR) << __func__ << ": try to open " << port_config_id_ << ", but " << use_case_.name_
               << " reaches the max open count " << use_case_.max_open_count_;
    return false;
  }
  opened.insert(port_config_id_);
  LOG(VERBOSE) << __func__ << ": " << use_case_.name_ << " open " << port_config_id_;
  opened_ = true;
  return true;
}

bool UseCase::SessionHolder::AcquireSession() {
  std::lock_guard lock(use_case_.mutex_);
  bool result = false;
  // A port config id may occupy one slot at most, whichever holder claimed it.
  if (use_case_.GetAcquiredSessionLocked(port_config_id_) != -1) {
    LOG(ERROR) << __func__ << ": has acquired a session for this port config "
               << port_config_id_;
  } else {
    for (int32_t i = 0; i < use_case_.session_count_; ++i) {
      if (use_case_.sessions_[i].port_config_id == -1) {
        use_case_.sessions_[i].port_config_id = port_config_id_;
        LOG(VERBOSE) << __func__ << ": acquired " << i << " for " << port_config_id_ << " from "
                     << use_case_.name_;
        result = true;
        break;
      }
    }
  }
  if (result) acquired_ = true;
  // Runs on failure too: the index becomes -1 when all slots are taken, or that of the existing
  // slot when the id already had one. Ownership is therefore told by acquired(), not by the index.
  session_index_ = use_case_.GetAcquiredSessionLocked(port_config_id_);
  return result;
}

void UseCase::SessionHolder::ReleaseSession() {
  std::lock_guard lock(use_case_.mutex_);
  if (!use_case_.IsValidSession(session_index_)) {
    LOG(ERROR) << __func__ << ": invalid session ID = " << session_index_;
    return;
  }
  Session& slot = use_case_.sessions_[session_index_];
  LOG(VERBOSE) << __func__ << ": release " << session_index_ << " for " << slot.port_config_id
               << " form " << use_case_.name_;
  // Marks the slot free and drops its effects and track count, so the next owner starts from an
  // empty state.
  slot = Session{};
}

void UseCase::SessionHolder::Close() {
  std::lock_guard lock(use_case_.mutex_);
  if (use_case_.opened_port_configs_.erase(port_config_id_) == 0) {
    LOG(ERROR) << __func__ << ": " << port_config_id_ << " is not opened";
    return;
  }
  LOG(VERBOSE) << __func__ << ": " << use_case_.name_ << " close " << port_config_id_;
}

// acquired() is tested first because a failed AcquireSession can leave a valid index to a slot
// this holder did not claim. The returned pointer may be used only while mutex_ is held.
UseCase::Session* UseCase::HeldSessionLocked(const SessionHolder& holder, const char* caller) {
  if (!holder.acquired()) {
    LOG(ERROR) << caller << ": session is not acquired";
    return nullptr;
  }
  if (!IsValidSession(holder.session_index())) {
    LOG(ERROR) << caller << ": invalid session ID = " << holder.session_index();
    return nullptr;
  }
  return &sessions_[holder.session_index()];
}

bool UseCase::SessionHolder::AddEffect(const std::string& effect) {
  std::lock_guard lock(use_case_.mutex_);
  Session* session = use_case_.HeldSessionLocked(*this, __func__);
  if (session == nullptr) return false;
  auto& effects = session->effects;
  // Adding an effect twice succeeds but keeps one entry, so a single RemoveEffect detaches it.
  if (std::find(effects.begin(), effects.end(), effect) != effects.end()) {
    LOG(INFO) << __func__ << ": " << effect << " has already been added";
    return true;
  }
  effects.push_back(effect);
  return true;
}

bool UseCase::SessionHolder::RemoveEffect(const std::string& effect) {
  std::lock_guard lock(use_case_.mutex_);
  Session* session = use_case_.HeldSessionLocked(*this, __func__);
  if (session == nullptr) return false;
  auto& effects = session->effects;
  auto it = std::find(effects.begin(), effects.end(), effect);
  if (it == effects.end()) {
    LOG(INFO) << __func__ << ": " << effect << " not found";
    return false;
  }
  effects.erase(it);
  return true;
}

// The count replaces the stored value instead of adding to it; AnyOfTracksActive then reports
// whether it is above zero.
bool UseCase::SessionHolder::SetActiveTracks(int32_t count) {
  std::lock_guard lock(use_case_.mutex_);
  Session* session = use_case_.HeldSessionLocked(*this, __func__);
  if (session == nullptr) return false;
  if (session->active_tracks != count) {
    LOG(DEBUG) << __func__ << ": update " << use_case_.name_ << " active tracks(" << count << ")";
    session->active_tracks = count;
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio

// Manages the sound-model clients on top of one DSP adapter: loading, detection, forced
// recognition, buffered capture, echo cancellation and dock or mic settings. Public calls take
// mutex_, record what is wanted in the clients and members, and send DSP commands only while
// dsp_online_ is set; when the DSP returns, PrepareDspOnline replays the recorded wishes. A
// control thread waits in select for DSP notifications and for pipe messages, which tell it to
// look at the clients again. Recognition callbacks are prepared under mutex_ but delivered after
// it is released. ReadBuffer and ReadTimestamp run without the mutex.
#define LOG_TAG "StHal::SoundTriggerHal"

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <android-base/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstring>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_adapter.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/ukt_utils/ukt_command_executor.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

using ::aidl::android::media::audio::common::AudioUsage;
using ::aidl::android::media::audio::common::Boolean;
using ::aidl::android::media::soundtrigger::SoundModelType;

namespace {

constexpr const char* kTag = "StHal::SoundTriggerHal";
constexpr int kHotword = static_cast<int>(EngineType::Hotword);
constexpr int kAmbient = static_cast<int>(EngineType::AmbientMusic);
constexpr int kAecCapability = 1;  // AudioCapabilities::ECHO_CANCELLATION
constexpr auto kDspRestartPause = std::chrono::milliseconds(100);
// Equals the play time of the capture driver's 1024-frame bulk at 16 kHz, so silence handed out
// after a failed read keeps roughly to the stream's pace.
constexpr auto kReadErrorPause = std::chrono::milliseconds(64);

const char* Bool(bool value) { return value ? "true" : "false"; }

bool IsSpeakerInterface(const std::string& name) {
  return name == "speaker" || name == "usb-dock" || name == "speaker-safe" ||
         name == "speaker-earpiece";
}

// Usages that count as audible playback for primary and haptic streams; ShouldEnableAec needs at
// least one such track on them.
bool IsWatchedUsage(AudioUsage usage) {
  return usage == AudioUsage::MEDIA || usage == AudioUsage::ALARM ||
         usage == AudioUsage::NOTIFICATION_TELEPHONY_RINGTONE || usage == AudioUsage::GAME ||
         usage == AudioUsage::ASSISTANT;
}

}  // namespace

SoundTriggerHal::SoundTriggerHal(Properties properties,
                                 std::unique_ptr<SoundTriggerAdapter> adapter,
                                 std::chrono::milliseconds dsp_recovery_wait)
    : properties_(std::move(properties)),
      adapter_(std::move(adapter)),
      dsp_recovery_wait_(dsp_recovery_wait) {}

SoundTriggerHal::~SoundTriggerHal() {
  {
    std::lock_guard lock(mutex_);
    LOG(INFO) << "~SoundTriggerHal: Enter";
    // The flag is set under mutex_, where the control thread reads it, and the message then wakes
    // its select, which has no timeout. If the thread has not created the pipe yet, the message is
    // lost but harmless: the thread checks exit_ before it first waits.
    exit_ = true;
    SendControlMessage();
  }
  // Joined outside the locked block, because the thread needs mutex_ to see exit_ and to close the
  // pipe; joining with the lock held would deadlock.
  if (control_thread_.joinable()) control_thread_.join();
  LOG(INFO) << "~SoundTriggerHal: Finished";
}

bool SoundTriggerHal::Initialize() {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__;
  // A repeated call keeps the existing thread. A new one blocks on mutex_ until this method
  // returns.
  if (!control_thread_.joinable()) {
    control_thread_ = std::thread(&SoundTriggerHal::ControlThreadLoop, this);
    if (pthread_setname_np(control_thread_.native_handle(), "SthalControl") != 0) {
      LOG(WARNING) << __func__ << ": set thread name failed";
    }
  }
  if (!dsp_online_) LOG(WARNING) << __func__ << ": initialized with dsp offline.";
  return true;
}

// Wakes the control thread so that it rebuilds its descriptor set from the current clients. Call
// it with mutex_ held, after the change the thread should see; the byte's value carries no
// meaning.
void SoundTriggerHal::SendControlMessage() {
  if (!pipe_.IsReady()) {
    LOG(ERROR) << __func__ << ": pipe reader doesn't exist";
    return;
  }
  if (!pipe_.Write(0)) LOG(ERROR) << __func__ << ": write failure due to " << errno;
}

// Each pass has three parts: choose the descriptors under mutex_, wait without it, then handle the
// event under it again. Only the callback and the restart pause come after the second unlock.
void SoundTriggerHal::ControlThreadLoop() {
  LOG(INFO) << __func__ << ": Enter";
  {
    std::lock_guard lock(mutex_);
    if (!pipe_.Init()) {
      LOG(ERROR) << __func__ << ": fail to create pipe";
      return;
    }
  }
  while (true) {
    fd_set read_set;
    // select overwrites the set with its result, so it is built anew on every pass.
    FD_ZERO(&read_set);
    int max_fd;
    int notification_fd = -1;
    {
      std::lock_guard lock(mutex_);
      if (exit_) break;
      FD_SET(pipe_.read_fd(), &read_set);
      max_fd = pipe_.read_fd();
      bool watch = false;
      // DSP notifications matter only while some client is detecting or forced; otherwise the
      // thread waits on the pipe alone.
      for (const auto& [handle, client] : clients_) {
        CHECK(client != nullptr) << __func__ << ": Abnormal client exists with handle: " << handle;
        watch |= client->started() || client->internal_force();
      }
      if (dsp_online_ && watch) {
        notification_fd = adapter_->GetNotificationFileDescriptor();
        // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set, so such a
        // descriptor is dropped and this pass listens to the pipe only.
        if (notification_fd < 0 || notification_fd >= FD_SETSIZE) {
          LOG(WARNING) << __func__ << ": Can't get notification fd.";
          notification_fd = -1;
        } else {
          FD_SET(notification_fd, &read_set);
          max_fd = std::max(max_fd, notification_fd);
        }
      } else {
        adapter_->ResetNotificationFileDescriptor();
      }
    }

    // Waits without a timeout and without mutex_, so other calls can proceed. A change to what
    // should be watched takes effect only after SendControlMessage ends this wait.
    const int ready = select(max_fd + 1, &read_set, nullptr, nullptr, nullptr);
    if (ready < 0) {
      const int error = errno;
      LOG(ERROR) << __func__ << ": select errno " << error;
      if (error == EAGAIN || error == EINTR) {
        LOG(WARNING) << __func__ << ": try to select again";
        continue;
      }
      LOG(ERROR) << __func__ << ": exit loop due to " << error;
      break;
    }
    if (ready == 0) continue;

    int read_result = 0;
    std::optional<PendingRecognition> recognition;
    {
      std::lock_guard lock(mutex_);
      // Drains every queued message, so that several updates cost one pass; the next pass reads
      // the client state itself.
      if (FD_ISSET(pipe_.read_fd(), &read_set)) {
        while (pipe_.Read().has_value()) LOG(INFO) << __func__ << ": get update command";
      }
      // dsp_online_ is tested again because the DSP may have gone offline while the thread waited
      // without the lock.
      if (notification_fd >= 0 && FD_ISSET(notification_fd, &read_set) && dsp_online_) {
        int type = static_cast<int>(EngineType::Unknown);
        std::string payload;
        read_result = adapter_->ReadDspNotification(&type, &payload);
        if (read_result == 0) {
          LOG(INFO) << __func__ << ": read trigger event with model type: " << type;
          SoundTriggerHalClient* target = nullptr;
          // The notification carries only an engine type, so the first started client of that type
          // receives it.
          for (const auto& [handle, client] : clients_) {
            if (client->started() && static_cast<int>(client->engine_type()) == type) {
              target = client.get();
              break;
            }
          }
          // The event of a client under internal force has been read off the descriptor by now and
          // is dropped without a callback, since no framework request caused it.
          if (target == nullptr) {
            LOG(WARNING) << __func__ << ": no started client for model type " << type;
          } else if (!target->internal_force()) {
            LOG(INFO) << __func__ << ": received " << toString(static_cast<EngineType>(type))
                      << " recognition with payload: " << payload;
            if (target->RequestCallbackProcessing() == 0) {
              // Copied now: the client may be unloaded before the callback runs.
              recognition = target->PrepareCallback(payload);
            } else {
              LOG(ERROR) << __func__ << ": requested CallbackProcessing failure from "
                         << toString(target->state());
            }
          }
        } else {
          LOG(ERROR) << __func__ << ": read trigger event failure: " << read_result;
        }
      }
    }
    // Runs with mutex_ released: a callback that called, say, StopRecognition on this thread would
    // otherwise lock a non-recursive mutex twice.
    if (recognition.has_value()) recognition->Deliver();
    // Without this pause a vanished DSP could make the loop spin on a descriptor that keeps
    // reporting ready. The sleep holds no lock, so OnSoundCardStateChanged can run meanwhile.
    if (read_result == -ENODEV) {
      LOG(WARNING) << __func__ << ": Wait for dsp interface when restarting.";
      std::this_thread::sleep_for(kDspRestartPause);
    }
  }
  // The pipe is closed under mutex_ because SendControlMessage checks and writes it under the same
  // lock; later messages find it not ready.
  std::lock_guard lock(mutex_);
  pipe_.DeInit();
  LOG(INFO) << __func__ << ": exit";
}

// Enters and returns with the lock held but drops it around the DSP query, so other calls are not
// blocked by a slow answer. Clients and dsp_online_ may have changed when it returns.
std::optional<LibraryArchitecture> SoundTriggerHal::QueryLibrary(
    std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  auto library = adapter_->GetLibraryArchitecture();
  lock.lock();
  return library;
}

// Asks the DSP for its library version, and when that fails waits once for the DSP to come back
// and asks a second time. Answers -EINVAL if the wait runs out or the second query fails;
// properties_ then keeps its earlier values.
int SoundTriggerHal::GetProperties(Properties* out) {
  std::unique_lock lock(mutex_);
  std::optional<LibraryArchitecture> library;
  if (dsp_online_) library = QueryLibrary(lock);
  if (!library.has_value()) {
    LOG(WARNING) << __func__ << ": Can't get information from DSP";
    dsp_online_ = false;
    // The wait releases the lock, which lets OnSoundCardStateChanged set dsp_online_ and notify.
    // The predicate guards against spurious wakeups and against a notification for going offline.
    online_cv_.wait_for(lock, dsp_recovery_wait_, [this] { return dsp_online_.load(); });
    if (!dsp_online_) {
      LOG(ERROR) << __func__ << ": DSP doesn't recovery correctly";
      return -EINVAL;
    }
    library = QueryLibrary(lock);
    if (!library.has_value()) {
      LOG(ERROR) << __func__ << ": Can't get information from DSP even it is online";
      return -EINVAL;
    }
  }
  properties_.version = static_cast<int32_t>(library->version);
  // Version 2 with architecture "abc" gives "2,abc".
  properties_.supportedModelArch = std::to_string(library->version) + "," + library->architecture;
  LOG(INFO) << __func__ << ": Library and architecture = " << properties_.supportedModelArch;
  if (out != nullptr) *out = properties_;
  return 0;
}

// Finds the lowest unused handle from first upward: with 1 and 3 taken, FreeHandle(1) gives 2.
// Models loaded by callers start at 1 and internal clients at 0.
int32_t SoundTriggerHal::FreeHandle(int32_t first) const {
  int32_t handle = first;
  while (clients_.count(handle) != 0) ++handle;
  return handle;
}

// The returned pointer is borrowed from clients_: use it only while holding mutex_ and until the
// client is erased.
SoundTriggerHalClient* SoundTriggerHal::FindClient(const char* caller, int32_t handle) const {
  auto it = clients_.find(handle);
  if (it != clients_.end()) return it->second.get();
  LOG(ERROR) << caller << ": client doesn't exist with handle " << handle;
  return nullptr;
}

// Forced recognition occupies the hotword engine, so an operation on a hotword client ends it
// first, while clients of other types pass straight through.
bool SoundTriggerHal::StopInternalForceFor(const char* caller, const SoundTriggerHalClient& client) {
  if (client.engine_type() != EngineType::Hotword || StopInternalForce() == 0) return true;
  LOG(ERROR) << caller << ": Failed to stop internal client";
  return false;
}

int SoundTriggerHal::LoadModel(const SoundModel& model, std::shared_ptr<Callback> callback,
                               int32_t* handle) {
  std::lock_guard lock(mutex_);
  const int32_t h = FreeHandle(1);
  // The lowest free handle doubles as the count check: with a maximum of 3, a fourth model would
  // get handle 4 and is refused.
  if (h > properties_.maxSoundModels) {
    LOG(ERROR) << __func__ << ": Loaded count " << h << " is over max number "
               << properties_.maxSoundModels;
    return -EINVAL;
  }
  // One model per vendor uuid: a second load of the same uuid is refused rather than replacing the
  // first.
  for (const auto& [existing, client] : clients_) {
    if (client->vendor_uuid() == model.vendorUuid) {
      LOG(ERROR) << __func__ << ": The model " << existing << " with uuid " << model.vendorUuid
                 << " is existed";
      return -EINVAL;
    }
  }
  // A keyphrase model needs the hotword engine, which a forced recognition may still hold.
  if (model.type == SoundModelType::KEYPHRASE && StopInternalForce() != 0) {
    LOG(ERROR) << __func__ << ": Failed to stop internal client";
    return -EINVAL;
  }
  auto client = SoundTriggerHalClient::Create(h, adapter_.get());
  if (client == nullptr) {
    LOG(ERROR) << __func__ << ": Invalid client with handle " << h;
    return -EINVAL;
  }
  SoundTriggerHalClient* raw = client.get();
  clients_[h] = std::move(client);
  // From here on a failure must take the client out of the map again, or its handle and uuid would
  // stay occupied.
  if (int r = raw->Initialize(model, std::move(callback)); r != 0) {
    LOG(ERROR) << __func__ << ": Client initializes failed.";
    clients_.erase(h);
    return r;
  }
  if (dsp_online_) {
    if (int r = raw->RequestLoadModel(); r != 0) {
      clients_.erase(h);
      LOG(ERROR) << __func__ << ": Load model failed with handle " << h;
      return r;
    }
  } else {
    LOG(WARNING) << __func__ << ": Dsp isn't ready, restore state for " << h;
  }
  // Also set while the DSP is offline: PrepareDspOnline loads the clients that carry this flag. No
  // control message follows, because a client that is merely loaded is not watched.
  raw->set_loaded(true);
  if (handle != nullptr) *handle = h;
  LOG(INFO) << __func__ << ": Loaded model with handle " << h;
  return 0;
}

int SoundTriggerHal::UnloadSoundModel(int32_t handle) {
  std::lock_guard lock(mutex_);
  SoundTriggerHalClient* client = FindClient(__func__, handle);
  if (client == nullptr || !StopInternalForceFor(__func__, *client)) return -EINVAL;
  // Done before the erase, because ProcessAecEvent finds the clients to switch off by walking
  // clients_.
  ProcessAecEvent(false);
  if (dsp_online_) {
    // On failure the client stays registered, so the caller can try the unload again with the same
    // handle.
    if (int r = client->RequestUnloadModel(); r != 0) {
      LOG(ERROR) << __func__ << ": unLoad model failed with handle " << handle;
      return r;
    }
  } else {
    LOG(WARNING) << __func__ << ": Dsp not ready, just release client";
  }
  LOG(INFO) << __func__ << ": Unload model with handle " << handle;
  clients_.erase(handle);
  SendControlMessage();
  return 0;
}

int SoundTriggerHal::StartRecognition(int32_t handle, int32_t /*device_handle*/, int32_t io_handle,
                                      const RecognitionConfig& config) {
  std::lock_guard lock(mutex_);
  SoundTriggerHalClient* client = FindClient(__func__, handle);
  if (client == nullptr || !StopInternalForceFor(__func__, *client)) return -EINVAL;
  // Config, started flag and io handle are stored before the DSP is asked. An offline start is
  // replayed from them later, StartBufferingByIoHandle matches on the io handle, and
  // ProcessAecEvent reads the config and the flag.
  client->recognition_config() = config;
  client->set_started(true);
  client->set_io_handle(io_handle);
  if (dsp_online_) {
    if (int r = client->RequestStartDetecting(); r != 0) {
      LOG(ERROR) << __func__ << ": request detection failure " << r;
      return r;
    }
  } else {
    LOG(WARNING) << __func__ << ": Dsp isn't ready, restore state for " << handle;
  }
  LOG(INFO) << __func__ << ": Started recognition of client " << handle << " with io_handle "
            << io_handle;
  // Comes after set_started, since ProcessAecEvent enables the eraser only for started hotword
  // clients.
  ProcessAecEvent(ShouldEnableAec());
  SendControlMessage();
  return 0;
}

int SoundTriggerHal::StopRecognition(int32_t handle) {
  std::lock_guard lock(mutex_);
  SoundTriggerHalClient* client = FindClient(__func__, handle);
  if (client == nullptr) return -EINVAL;
  if (!client->started()) {
    LOG(ERROR) << __func__ << ": client " << handle << " is not started yet.";
    return -EINVAL;
  }
  // Ending a forced recognition restarts detection for a client that is started; the
  // RequestLoadModel below then takes it out of detection.
  if (!StopInternalForceFor(__func__, *client)) return -EINVAL;
  ProcessAecEvent(false);
  if (dsp_online_) {
    // Stopping means going back to the loaded state: the model stays in the DSP, ready for another
    // start.
    if (int r = client->RequestLoadModel(); r != 0) {
      LOG(ERROR) << __func__ << ": Stops detection failure " << r;
      return r;
    }
  } else {
    LOG(WARNING) << __func__ << ": Dsp isn't ready, restore state for " << handle;
  }
  LOG(INFO) << __func__ << ": Stopped recognition of client " << handle;
  // Cleared only after the DSP has agreed, so a failed stop leaves the client started. Offline,
  // clearing it is the whole stop, as PrepareDspOnline will not restart the client.
  client->set_started(false);
  SendControlMessage();
  return 0;
}

// Offline requests are answered with 0 and dropped; unlike a load or start, they are not replayed
// when the DSP returns.
int SoundTriggerHal::ForceRecognitionEvent(int32_t handle) {
  std::lock_guard lock(mutex_);
  SoundTriggerHalClient* client = FindClient(__func__, handle);
  if (client == nullptr) return -EINVAL;
  if (!dsp_online_) {
    LOG(WARNING) << __func__ << ": Dsp isn't ready, ignore request for " << handle;
    return 0;
  }
  LOG(INFO) << __func__ << ": request force trigger for client: " << handle;
  if (int r = client->TriggerForceRecognition(); r != 0) {
    LOG(ERROR) << __func__ << ": Force trigger detection failure " << r;
    return r;
  }
  return 0;
}

// Starts a hotword capture that no detected keyphrase caused. It borrows the loaded hotword client
// when there is one, and otherwise creates an internal client that lives until StopInternalForce
// removes it.
int32_t SoundTriggerHal::InternalForceRecognition() {
  std::lock_guard lock(mutex_);
  if (!dsp_online_) {
    LOG(ERROR) << __func__ << ": Dsp isn't ready, ignore request";
    return -EINVAL;
  }
  int32_t handle = kNoHandle;
  for (const auto& [h, client] : clients_) {
    if (client->engine_type() != EngineType::Hotword) continue;
    // A hotword client that is delivering a recognition or already buffering must not be
    // interrupted, so the request is refused.
    if (client->state() == RuntimeState::CallbackProcessing ||
        client->state() == RuntimeState::Buffering) {
      LOG(ERROR) << __func__ << ": Hotword in progress, cannot do the request";
      return -EINVAL;
    }
    handle = h;
  }
  bool created = false;
  if (handle == kNoHandle) {
    // Searching from 0 leaves handles 1 and up to loaded models where possible.
    handle = FreeHandle(0);
    if (handle > properties_.maxSoundModels) {
      LOG(ERROR) << __func__ << ": Loaded count " << handle << " is over max number "
                 << properties_.maxSoundModels;
      return -EINVAL;
    }
    auto client = SoundTriggerHalClient::Create(handle, adapter_.get());
    // Marks the client as owned by the forced recognition, which tells StopInternalForce to unload
    // and erase it instead of returning it to detection.
    client->set_internal_client(true);
    client->set_engine_type(EngineType::Hotword);
    clients_[handle] = std::move(client);
    created = true;
    LOG(INFO) << __func__ << ": Started internal recognition of client " << handle;
  }
  auto it = clients_.find(handle);
  if (it == clients_.end() || it->second == nullptr) {
    LOG(ERROR) << __func__ << ": Client doesn't exist with handle " << handle;
    return -EINVAL;
  }
  SoundTriggerHalClient* client = it->second.get();
  if (int r = client->RequestInternalForceRecognition(); r != 0) {
    LOG(ERROR) << __func__ << ": Request internal reocognition failure " << r;
    // Only a client created in this call is removed; a borrowed one belongs to its loader and
    // stays.
    if (created) clients_.erase(handle);
    return r;
  }
  ProcessAecEvent(ShouldEnableAec());
  // Set only after the DSP accepted the request. The control thread watches notifications for such
  // a client, and StartBufferingByIoHandle finds it by this flag.
  client->set_internal_force(true);
  SendControlMessage();
  return 0;
}

// Needs mutex_ held by the caller and does not lock it. Answers 0 when nothing is forced, so
// LoadModel and the others can call it unconditionally.
int32_t SoundTriggerHal::StopInternalForce() {
  SoundTriggerHalClient* client = nullptr;
  for (const auto& [h, c] : clients_) {
    if (c->engine_type() == EngineType::Hotword && c->internal_force()) {
      client = c.get();
      break;
    }
  }
  if (client == nullptr) return 0;
  if (!dsp_online_) {
    SendControlMessage();
    return 0;
  }
  // Leaves the forced state first; from the loaded state the client can then be unloaded or sent
  // back to detecting.
  int r = client->RequestLoadModel();
  ProcessAecEvent(ShouldEnableAec());
  if (client->internal_client()) {
    // Copied because the erase below destroys the client.
    const int32_t handle = client->handle();
    r = client->RequestUnloadModel();
    LOG(INFO) << __func__ << ": Unload internal client with " << handle;
    clients_.erase(handle);
  } else {
    client->set_internal_force(false);
    // A borrowed client returns to what its loader asked for: detecting if it was started,
    // otherwise just loaded.
    if (client->started()) {
      r = client->RequestStartDetecting();
      ProcessAecEvent(ShouldEnableAec());
    }
  }
  if (r != 0) {
    LOG(ERROR) << __func__ << ": reset hotword model failure" << r;
    return r;
  }
  SendControlMessage();
  return 0;
}

// Moves the client behind a capture stream to buffering and answers its engine type, or -EINVAL. A
// forced stream is matched by the internal_force flag and ignores io_handle; a normal one needs a
// started client with the same io handle.
int32_t SoundTriggerHal::StartBufferingByIoHandle(int32_t io_handle, bool internal_force) {
  std::lock_guard lock(mutex_);
  for (const auto& [h, client] : clients_) {
    const bool match = internal_force ? client->internal_force()
                                      : client->started() && client->io_handle() == io_handle;
    if (!match) continue;
    // A client that is already buffering is refused, so two streams cannot read the same capture.
    // The first match decides; no further client is tried.
    if (client->state() != RuntimeState::Buffering && client->RequestStartBuffering() == 0) {
      return internal_force ? kHotword : static_cast<int32_t>(client->engine_type());
    }
    LOG(ERROR) << __func__ << ": request buffering from " << toString(client->state());
    return -EINVAL;
  }
  return -EINVAL;
}

// Takes no lock, so a blocking read does not hold up the other calls; dsp_online_ is atomic for
// this reason. Adapter errors become a full buffer of silence, which leaves -ENODEV to mean that
// the DSP is offline.
int32_t SoundTriggerHal::ReadBuffer(int32_t engine_type, char* buffer, unsigned size,
                                    int32_t channels) {
  if (!dsp_online_) {
    LOG(VERBOSE) << __func__ << ": Dsp isn't online, can't read the data.";
    return -ENODEV;
  }
  const int r = adapter_->ReadDspBuffer(engine_type, buffer, size, channels);
  if (r >= 0) return r;
  // A timed-out read has already used up time; other errors may return at once and are paced here.
  if (r != -ETIMEDOUT) std::this_thread::sleep_for(kReadErrorPause);
  memset(buffer, 0, size);
  return static_cast<int32_t>(size);
}

int64_t SoundTriggerHal::ReadTimestamp(int32_t engine_type) {
  return adapter_->ReadDspTimestamp(engine_type);
}

// Echo cancellation is wanted when playback reaches a speaker. Deep-buffer and offload count by
// routing alone, while primary and haptic also need a track of a watched usage: primary routed to
// the speaker with 0 active tracks gives false.
bool SoundTriggerHal::ShouldEnableAec() const {
  for (const WatchedUseCase& use_case : watched_) {
    if (!use_case.on_speaker) continue;
    const std::string_view name = use_case.name;
    if (name == "deep-buffer-playback" || name == "compress-offload-playback") return true;
    if ((name == "primary-playback" || name == "haptic-playback") && use_case.active_tracks > 0) {
      return true;
    }
  }
  return false;
}

// Brings the eraser of the hotword clients in line with enable. Needs mutex_ held. The aec_enabled
// flag of each client makes repeated calls harmless, because only a change sends commands.
void SoundTriggerHal::ProcessAecEvent(bool enable) {
  for (const auto& [h, client] : clients_) {
    if (client->engine_type() != EngineType::Hotword) continue;
    const bool with_neural = client->recognition_config().audioCapabilities == kAecCapability;
    if (enable) {
      if (!client->started() || client->aec_enabled()) continue;
      if (dsp_online_) {
        // The reference source is chosen before the eraser is switched on; on the way out the
        // eraser goes off first.
        adapter_->SetupReferenceSource(docked_);
        adapter_->SetupEraserInDsp(true);
        if (with_neural) adapter_->SetupNeuralAecInDsp(true);
        LOG(INFO) << __func__ << ": Eraser enabled ";
      }
      // The flag changes even while the DSP is offline; PrepareDspOnline clears it before deciding
      // again.
      client->set_aec_enabled(true);
    } else {
      if (!client->aec_enabled()) continue;
      if (dsp_online_) {
        adapter_->SetupEraserInDsp(false);
        adapter_->SetupReferenceSource(docked_);
        if (with_neural) adapter_->SetupNeuralAecInDsp(false);
        LOG(INFO) << __func__ << ": Eraser disabled ";
      }
      client->set_aec_enabled(false);
    }
  }
}

void SoundTriggerHal::OnRoutingGraphChanged(const audio::RoutingGraph& graph) {
  std::lock_guard lock(mutex_);
  // The graph is a full picture, so the routing flags are rebuilt from nothing; a use case without
  // a speaker edge ends up false.
  for (WatchedUseCase& use_case : watched_) use_case.on_speaker = false;
  for (const audio::Edge& edge : graph.edges) {
    if (!IsSpeakerInterface(edge.device_interface_name)) continue;
    for (WatchedUseCase& use_case : watched_) {
      if (edge.use_case == use_case.name) use_case.on_speaker = true;
    }
  }
  ProcessAecEvent(ShouldEnableAec());
}

void SoundTriggerHal::OnSourceMetadataChanged(
    std::string_view use_case, const services::core::StreamManagerInterface::SourceMetadata& metadata) {
  // ShouldEnableAec looks at track counts for these two use cases only, so metadata of other
  // streams is ignored before locking.
  if (use_case != "primary-playback" && use_case != "haptic-playback") return;
  std::lock_guard lock(mutex_);
  int32_t count = 0;
  for (const auto& track : metadata.tracks) count += IsWatchedUsage(track.usage) ? 1 : 0;
  for (WatchedUseCase& watched : watched_) {
    if (use_case == watched.name) watched.active_tracks = count;
  }
  LOG(INFO) << "ProcessStreamMetadata: active usage tracks: " << count;
  ProcessAecEvent(ShouldEnableAec());
}

int SoundTriggerHal::SendTuning() {
  return adapter_->SendTuningToDsp(
      static_cast<int>(docked_ ? TuningType::Docked : TuningType::Default));
}

void SoundTriggerHal::OnDockChargerConnected(bool docked) {
  std::lock_guard lock(mutex_);
  ProcessDockEvent(docked);
}

void SoundTriggerHal::ProcessDockEvent(bool docked) {
  if (docked == docked_) return;
  // Remembered before the online check, so a dock change during an outage reaches the DSP through
  // PrepareDspOnline.
  docked_ = docked;
  LOG(INFO) << __func__ << ": " << Bool(docked);
  if (!dsp_online_) return;
  adapter_->SetupReferenceSource(docked_);
  adapter_->NotifyDockStateToDsp(docked_);
  SendTuning();
}

const std::string& SoundTriggerHal::GetPrefix() const { return prefix_; }

std::optional<SoundTriggerHal::VendorParameter> SoundTriggerHal::GetParameter(
    const std::string& /*key*/) {
  return std::nullopt;
}

// Answers false for another key or for a parcel without a Boolean, and true even when the value is
// unchanged. An offline change is stored and sent when the DSP returns.
bool SoundTriggerHal::SetParameter(const VendorParameter& parameter) {
  if (parameter.id != kMicSwapKey) return false;
  std::optional<Boolean> value;
  if (parameter.ext.getParcelable(&value) != STATUS_OK || !value.has_value()) return false;
  std::lock_guard lock(mutex_);
  if (value->value != mic_swap_) {
    mic_swap_ = value->value;
    LOG(INFO) << "ProcessMicSwapEvent: " << Bool(mic_swap_);
    if (dsp_online_) adapter_->SetupMicSwapInDsp(mic_swap_);
  }
  return true;
}

void SoundTriggerHal::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": " << Bool(online);
  // Set before the branches, because ProcessAecEvent, called from PrepareDspOnline, sends commands
  // only when this is true.
  dsp_online_ = online;
  if (!online) {
    for (const auto& [h, client] : clients_) client->ResetRuntimeState();
  } else {
    PrepareDspOnline();
  }
  SendControlMessage();
  // Releases a GetProperties call that is waiting for the DSP to recover.
  online_cv_.notify_all();
}

// Brings a returning DSP to a known idle state and then replays the stored wishes: models,
// detection, mic swap, dock state, tuning and eraser. The order matters, and mutex_ must be held.
void SoundTriggerHal::PrepareDspOnline() {
  adapter_->SetupEraserInDsp(false);
  adapter_->SetupMicSwapInDsp(false);
  adapter_->SetupReferenceSource(false);
  adapter_->NotifyDockStateToDsp(false);
  // Both engines are stopped and unloaded whether or not a client uses them, so no earlier model
  // is left when the clients load theirs. The results are ignored.
  adapter_->StopDetectionInDsp(kHotword);
  adapter_->UnloadSoundModelFromDsp(kHotword);
  adapter_->StopDetectionInDsp(kAmbient);
  adapter_->UnloadSoundModelFromDsp(kAmbient);
  LOG(INFO) << __func__ << ": reset DSP condition after DSP connected.";
  for (const auto& [h, client] : clients_) {
    // Loading comes first, because detection starts from a loaded model.
    if (client->loaded()) client->RequestLoadModel();
    if (client->started()) client->RequestStartDetecting();
    // The DSP's eraser was just switched off: the flags follow, so that the
    // eraser is enabled again below where the routing asks for it.
    client->set_aec_enabled(false);
  }
  adapter_->SetupMicSwapInDsp(mic_swap_);
  adapter_->SetupReferenceSource(docked_);
  adapter_->NotifyDockStateToDsp(docked_);
  SendTuning();
  ProcessAecEvent(ShouldEnableAec());
}

void SoundTriggerHal::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kTag) << "is dsp online: " << dsp_online_.load();
  utils::Dumpsys(info, kTag) << "mic swap enabled: " << mic_swap_;
  utils::Dumpsys(info, kTag) << "docked: " << docked_;
  for (const auto& [h, client] : clients_) client->Dump(info);
}

// Values reported until GetProperties has an answer from the DSP, which replaces version and
// supportedModelArch. maxSoundModels is also the limit that LoadModel enforces.
SoundTriggerHal::Properties SoundTriggerHalBuilder::DefaultProperties() {
  SoundTriggerHal::Properties properties;
  properties.implementor = "Zorbel Tamsor team";
  properties.description = "Sound Trigger HAL";
  properties.version = 1;
  properties.uuid = "5703a778-91a0-482f-91b9-a7fed930f9ba";
  properties.supportedModelArch = "fusion";
  properties.maxSoundModels = 3;
  properties.maxKeyPhrases = 1;
  properties.maxUsers = 1;
  // Bits 1 and 8 together give 9.
  properties.recognitionModes = 9;  // VOICE_TRIGGER | GENERIC_TRIGGER
  properties.captureTransition = true;
  properties.maxBufferMs = 8000;
  properties.concurrentCapture = true;
  properties.triggerInEvent = false;
  properties.powerConsumptionMw = 0;
  properties.audioCapabilities = kAecCapability;
  return properties;
}

// Ownership nests: the adapter owns the executor and the tuning manager, and the back end owns the
// adapter. The control thread does not run until Initialize is called on the result.
std::unique_ptr<SoundTriggerHal> SoundTriggerHalBuilder::BuildSoundTriggerHal() {
  auto executor = std::make_unique<::zorbel::audio_utils::UktCommandExecutor>(
      "/dev/zuq-sound_trigger", O_RDWR | O_NONBLOCK, 4096);
  auto tuning = std::make_unique<UktSoundTriggerTuningManager>(
      utils::Resources::GetFilePath("ostrevan", "smartfeature.kqrt"));
  auto adapter = std::make_unique<UktSoundTriggerAdapter>(std::move(executor), std::move(tuning));
  return std::make_unique<SoundTriggerHal>(DefaultProperties(), std::move(adapter));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

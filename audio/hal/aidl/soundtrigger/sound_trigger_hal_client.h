#pragma once

#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHwCallback.h>
#include <aidl/android/media/soundtrigger/RecognitionConfig.h>
#include <aidl/android/media/soundtrigger/SoundModel.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "audio/hal/aidl/soundtrigger/runtime_state.h"
#include "audio/hal/aidl/soundtrigger/sound_trigger_adapter.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// A recognition ready to go to the framework: everything the callback needs,
// copied from the client, so that it can be delivered without the back end's
// mutex while the client itself may go away.
class PendingRecognition {
 public:
  using Callback = ::aidl::android::hardware::soundtrigger3::ISoundTriggerHwCallback;
  using Event = std::variant<::aidl::android::media::soundtrigger::PhraseRecognitionEvent,
                             ::aidl::android::media::soundtrigger::RecognitionEvent>;

  PendingRecognition(std::shared_ptr<Callback> callback, int32_t handle, Event event)
      : callback_(std::move(callback)), handle_(handle), event_(std::move(event)) {}

  // Calls the framework; its status is not checked.
  void Deliver() const;
  int32_t handle() const { return handle_; }
  const Event& event() const { return event_; }

 private:
  std::shared_ptr<Callback> callback_;
  int32_t handle_;
  Event event_;
};

// One sound model known to the back end: a framework model, or the internal
// hotword client of a forced capture. Keeps the model bytes, the framework
// callback, the recognition configuration and the runtime state through
// which every DSP command about the model goes. Used under the back end's
// mutex only.
class SoundTriggerHalClient {
 public:
  using SoundModel = ::aidl::android::media::soundtrigger::SoundModel;
  using RecognitionConfig = ::aidl::android::media::soundtrigger::RecognitionConfig;
  using Callback = ::aidl::android::hardware::soundtrigger3::ISoundTriggerHwCallback;

  static constexpr const char* kZeroUuid = "00000000-0000-0000-0000-000000000000";

  static std::unique_ptr<SoundTriggerHalClient> Create(int handle, SoundTriggerAdapter* adapter);
  SoundTriggerHalClient(int handle, SoundTriggerAdapter* adapter);
  ~SoundTriggerHalClient();

  // Reads the whole model (dataSize bytes) from its descriptor. 0, or -22
  // for an unknown model type, no data, a failed or short read.
  int Initialize(const SoundModel& model, std::shared_ptr<Callback> callback);
  bool set_engine_type(EngineType type);

  // 0 when the state machine made (or needed no) move, else -22.
  int RequestUnloadModel();
  int RequestLoadModel();
  int RequestStartDetecting();
  int RequestCallbackProcessing();
  int RequestStartBuffering();
  int RequestInternalForceRecognition();

  // Used by the states; destroys the current state object.
  void ChangeStateTo(RuntimeState state);
  // 0, -22 or the adapter's code.
  int TriggerForceRecognition();
  // Back to ModelUnloaded without a DSP command; the flags stay.
  void ResetRuntimeState();
  // The recognition event of a trigger with `payload`, or none for a client
  // without a valid model.
  std::optional<PendingRecognition> PrepareCallback(const std::string& payload) const;
  // PrepareCallback and Deliver in one go.
  void ExecuteCallback(const std::string& payload) const;
  void Dump(const utils::DumpsysInfo& info) const;

  int32_t handle() const { return handle_; }
  int32_t io_handle() const { return io_handle_; }
  void set_io_handle(int32_t io_handle) { io_handle_ = io_handle; }
  EngineType engine_type() const { return engine_type_; }
  bool loaded() const { return loaded_; }
  void set_loaded(bool loaded) { loaded_ = loaded; }
  bool started() const { return started_; }
  void set_started(bool started) { started_ = started; }
  bool aec_enabled() const { return aec_enabled_; }
  void set_aec_enabled(bool enabled) { aec_enabled_ = enabled; }
  bool internal_force() const { return internal_force_; }
  void set_internal_force(bool force) { internal_force_ = force; }
  bool internal_client() const { return internal_client_; }
  void set_internal_client(bool internal) { internal_client_ = internal; }
  int32_t model_type() const { return model_type_; }
  int32_t model_size() const { return model_size_; }
  const char* model_data() const { return model_data_.get(); }
  const std::string& uuid() const { return uuid_; }
  const std::string& vendor_uuid() const { return vendor_uuid_; }
  const RecognitionConfig& recognition_config() const { return config_; }
  RecognitionConfig& recognition_config() { return config_; }
  RuntimeState state() const { return state_->state(); }

 private:
  int32_t handle_;
  int32_t io_handle_ = 0;
  EngineType engine_type_ = EngineType::Unknown;
  bool loaded_ = false;
  bool started_ = false;
  bool aec_enabled_ = false;
  bool internal_force_ = false;
  bool internal_client_ = false;
  int32_t model_type_ = -1;
  int32_t model_size_ = 0;
  std::string uuid_ = kZeroUuid;
  std::string vendor_uuid_ = kZeroUuid;
  std::unique_ptr<char[]> model_data_;
  std::shared_ptr<Callback> callback_;
  std::unique_ptr<RuntimeStateBase> state_;
  SoundTriggerAdapter* const adapter_;
  RecognitionConfig config_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

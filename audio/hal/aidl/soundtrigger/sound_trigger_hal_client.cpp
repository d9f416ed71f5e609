// Holds one sound model's data and turns requests about it into runtime-state moves and triggers
// into framework events. Initialize fills the model fields from a descriptor; the Request methods
// then hand the client to its current state object, which can replace itself through
// ChangeStateTo. When a recognition arrives, PrepareCallback combines the payload with the stored
// model type and recognition configuration into a PendingRecognition, and Deliver passes that to
// the framework callback. Nothing here takes a lock, so callers must serialise access to a client,
// while a PendingRecognition owns its data and can be delivered after the lock is released.
#define LOG_TAG "StHal::Client"

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal_client.h"

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <android-base/logging.h>
#include <errno.h>
#include <unistd.h>

#include <new>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioConfig;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::PcmType;
using ::aidl::android::media::soundtrigger::PhraseRecognitionEvent;
using ::aidl::android::media::soundtrigger::RecognitionEvent;
using ::aidl::android::media::soundtrigger::RecognitionStatus;
using ::aidl::android::media::soundtrigger::SoundModelType;

namespace {

constexpr const char* kTag = "StHal::Client";
constexpr int32_t kCaptureRate = 16000;

// A number outside the named types is printed as digits, so a dump still shows it: 7 gives "7".
std::string ModelTypeName(int32_t type) {
  switch (type) {
    case static_cast<int32_t>(SoundModelType::KEYPHRASE):
      return "KEYPHRASE";
    case static_cast<int32_t>(SoundModelType::GENERIC):
      return "GENERIC";
    case static_cast<int32_t>(SoundModelType::INVALID):
      return "INVALID";
    default:
      return std::to_string(type);
  }
}

AudioConfig CaptureConfig(int32_t layout) {
  AudioConfig config;
  config.base.sampleRate = kCaptureRate;
  config.base.channelMask = AudioChannelLayout::make<AudioChannelLayout::layoutMask>(layout);
  config.base.format = AudioFormatDescription{AudioFormatType::PCM, PcmType::INT_16_BIT, ""};
  return config;
}

}  // namespace

// A client without a framework callback drops the event silently. The variant has two
// alternatives, so an event that is not a phrase event must be the plain one and std::get matches.
void PendingRecognition::Deliver() const {
  if (callback_ == nullptr) return;
  if (const auto* phrase = std::get_if<PhraseRecognitionEvent>(&event_)) {
    callback_->phraseRecognitionCallback(handle_, *phrase);
  } else {
    callback_->recognitionCallback(handle_, std::get<RecognitionEvent>(event_));
  }
}

std::unique_ptr<SoundTriggerHalClient> SoundTriggerHalClient::Create(int handle,
                                                                     SoundTriggerAdapter* adapter) {
  LOG(INFO) << __func__ << ": with handle: " << handle;
  return std::make_unique<SoundTriggerHalClient>(handle, adapter);
}

// state_ is declared before adapter_ and is therefore initialised first. It has to be built from
// the constructor parameter, because the member adapter_ holds no value yet at that point.
SoundTriggerHalClient::SoundTriggerHalClient(int handle, SoundTriggerAdapter* adapter)
    : handle_(handle),
      state_(RuntimeStateBase::Make(RuntimeState::ModelUnloaded, adapter)),
      adapter_(adapter) {}

SoundTriggerHalClient::~SoundTriggerHalClient() = default;

// Works on locals until the model has been read in full and writes the members at the end. A
// failed call therefore leaves the client's earlier model, type and callback as they were.
int SoundTriggerHalClient::Initialize(const SoundModel& model, std::shared_ptr<Callback> callback) {
  EngineType type;
  switch (model.type) {
    case SoundModelType::KEYPHRASE:
      type = EngineType::Hotword;
      break;
    case SoundModelType::GENERIC:
      type = EngineType::AmbientMusic;
      break;
    default:
      LOG(ERROR) << __func__ << ": Invalid SoundModelType : " << toString(model.type);
      return -EINVAL;
  }
  // Rejects negative sizes as well as zero before the value is used as an array length.
  if (model.dataSize < 1) {
    LOG(ERROR) << __func__ << ": No model data";
    return -EINVAL;
  }
  // The nothrow form returns null when memory runs out, so a huge dataSize ends in an error code
  // instead of an exception.
  std::unique_ptr<char[]> data(new (std::nothrow) char[model.dataSize]());
  if (data == nullptr) {
    LOG(ERROR) << __func__ << ": no memory for " << model.dataSize << " bytes";
    return -EINVAL;
  }
  // The descriptor may be a pipe: read until the whole model came or it ends.
  ssize_t total = 0;
  // Each read asks for the remaining bytes only, which keeps it inside the buffer. With dataSize
  // 1000 and reads of 600 and 400, the loop ends at 1000; if the descriptor ends after 600, total
  // stays 600 and the length check below refuses the model.
  while (total < model.dataSize) {
    const ssize_t n = read(model.data.get(), data.get() + total, model.dataSize - total);
    // A signal interrupted the read before any data came; total is unchanged, so the same request
    // is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // total doubles as the error carrier: a negative value here means a failed read, and saving
      // errno at once keeps later calls from overwriting it.
      total = -errno;
      break;
    }
    if (n == 0) break;
    total += n;
  }
  LOG(INFO) << __func__ << ": model size: " << total;
  if (total < 0) {
    LOG(ERROR) << __func__ << ": read model data failure: " << total;
    return -EINVAL;
  }
  if (total != model.dataSize) {
    // A truncated model must never reach the DSP.
    LOG(ERROR) << __func__ << ": short model read: " << total << " of " << model.dataSize;
    return -EINVAL;
  }
  engine_type_ = type;
  model_size_ = static_cast<int32_t>(total);
  model_data_ = std::move(data);
  uuid_ = model.uuid;
  vendor_uuid_ = model.vendorUuid;
  model_type_ = static_cast<int32_t>(model.type);
  callback_ = std::move(callback);
  return 0;
}

// Sets the engine without a model, where Initialize derives it from the model type. Values outside
// 0 to 3 are refused and the old engine stays.
bool SoundTriggerHalClient::set_engine_type(EngineType type) {
  if (static_cast<int32_t>(type) < 0 || static_cast<int32_t>(type) > 3) {
    LOG(ERROR) << __func__ << ": Invalid EngineType: " << static_cast<int32_t>(type);
    return false;
  }
  engine_type_ = type;
  return true;
}

// As in the other Request methods, the current state decides whether the move is allowed and what
// it involves. Any non-zero result is folded into -EINVAL, so the detailed code is lost to the
// caller.
int SoundTriggerHalClient::RequestUnloadModel() {
  return state_->ToUnloadState(this) == 0 ? 0 : -EINVAL;
}
int SoundTriggerHalClient::RequestLoadModel() {
  return state_->ToLoadState(this) == 0 ? 0 : -EINVAL;
}
int SoundTriggerHalClient::RequestStartDetecting() {
  return state_->ToDetecting(this) == 0 ? 0 : -EINVAL;
}
int SoundTriggerHalClient::RequestCallbackProcessing() {
  return state_->ToCallbackProcessing(this) == 0 ? 0 : -EINVAL;
}
int SoundTriggerHalClient::RequestStartBuffering() {
  return state_->ToBuffering(this) == 0 ? 0 : -EINVAL;
}
int SoundTriggerHalClient::RequestInternalForceRecognition() {
  return state_->ToInternalForceRecognition(this) == 0 ? 0 : -EINVAL;
}

// The assignment destroys the old state object, which may be the very one whose method is calling.
// Such a method must not touch its own members after this returns. The log line comes first
// because it still needs the old state.
void SoundTriggerHalClient::ChangeStateTo(RuntimeState state) {
  LOG(INFO) << __func__ << ": client " << handle_ << " transits from "
            << toString(state_->state()) << " to " << toString(state);
  state_ = RuntimeStateBase::Make(state, adapter_);
}

// Sends the trigger without changing the runtime state. Unlike the Request methods, it passes the
// adapter's error code on unchanged.
int SoundTriggerHalClient::TriggerForceRecognition() {
  switch (state_->state()) {
    // A recognition is already under way, so the request counts as fulfilled and no second trigger
    // is sent.
    case RuntimeState::CallbackProcessing:
      LOG(INFO) << __func__ << ": The client is already processing a recognition";
      return 0;
    case RuntimeState::StartDetecting:
      if (int r = adapter_->TriggerForceRecognition(static_cast<int>(engine_type_)); r != 0) {
        LOG(ERROR) << __func__ << ": failure due to " << r;
        return r;
      }
      return 0;
    default:
      LOG(ERROR) << __func__ << ": Can't trigger force recognition when state: "
                 << toString(state_->state());
      return -EINVAL;
  }
}

// Bypasses the current state object, so no unload or stop is requested. loaded_ and started_ can
// afterwards be true while the state says ModelUnloaded.
void SoundTriggerHalClient::ResetRuntimeState() {
  state_ = RuntimeStateBase::Make(RuntimeState::ModelUnloaded, adapter_);
}

// Builds the event from copies and leaves the client unchanged. The payload becomes the event data
// byte for byte, including any zero bytes.
std::optional<PendingRecognition> SoundTriggerHalClient::PrepareCallback(
    const std::string& payload) const {
  RecognitionEvent common;
  common.status = RecognitionStatus::SUCCESS;
  common.data.assign(payload.begin(), payload.end());
  if (model_type_ == static_cast<int32_t>(SoundModelType::KEYPHRASE)) {
    common.type = SoundModelType::KEYPHRASE;
    // For a keyphrase, capture is offered only if the recognition configuration asked for it; a
    // generic model below offers it regardless.
    common.captureAvailable = config_.captureRequested;
    common.audioConfig = CaptureConfig(AudioChannelLayout::LAYOUT_STEREO);
    PhraseRecognitionEvent event;
    event.common = std::move(common);
    // The phrase extras are echoed from the configuration, not taken from the payload.
    event.phraseExtras = config_.phraseRecognitionExtras;
    return PendingRecognition(callback_, handle_, std::move(event));
  }
  if (model_type_ == static_cast<int32_t>(SoundModelType::GENERIC)) {
    common.type = SoundModelType::GENERIC;
    common.captureAvailable = true;
    common.audioConfig = CaptureConfig(AudioChannelLayout::LAYOUT_MONO);
    return PendingRecognition(callback_, handle_, std::move(common));
  }
  LOG(WARNING) << "ExecuteCallback: Invalid model information.";
  return std::nullopt;
}

// Delivers on the calling thread, so a lock held by the caller stays held during the framework
// call. Use PrepareCallback and a later Deliver to avoid that.
void SoundTriggerHalClient::ExecuteCallback(const std::string& payload) const {
  if (auto recognition = PrepareCallback(payload)) recognition->Deliver();
}

void SoundTriggerHalClient::Dump(const utils::DumpsysInfo& info) const {
  using utils::Dumpsys;
  // Two nested levels: fields sit below the client line, details below the model and configuration
  // headings.
  const utils::DumpsysInfo fields = info.Deeper();
  const utils::DumpsysInfo details = fields.Deeper();
  Dumpsys(info, kTag) << "Client: " << handle_;
  Dumpsys(fields, kTag) << "Io handle: " << io_handle_;
  Dumpsys(fields, kTag) << "Engine type: " << toString(engine_type_);
  Dumpsys(fields, kTag) << "Client loaded: " << loaded_;
  Dumpsys(fields, kTag) << "Client started: " << started_;
  Dumpsys(fields, kTag) << "Aec enabled: " << aec_enabled_;
  Dumpsys(fields, kTag) << "Model info: ";
  Dumpsys(details, kTag) << "SoundModel type: " << ModelTypeName(model_type_);
  Dumpsys(details, kTag) << "SoundModel size: " << model_size_;
  Dumpsys(details, kTag) << "SoundModel uuid: " << uuid_;
  Dumpsys(details, kTag) << "SoundModel vendor uuid: " << vendor_uuid_;
  Dumpsys(fields, kTag) << "Runtime state: " << toString(state_->state());
  Dumpsys(fields, kTag) << "Recognition config: ";
  Dumpsys(details, kTag) << config_.toString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

// Sends rotation, volume and fold type to the Waves library for the loudspeaker, and passes
// runtime tuning commands through to it. The setters only store values; Deliver sends the whole
// set as one sequence that ends in a flush. The library reaches the DSP by calling back into
// WriteCallback, which finds this object through the context pointer given at initialization.
// Without a controller, deliveries do nothing and runtime commands fail.
#define LOG_TAG "AHal::WavesNxDeliver"

#include "audio/hal/aidl/audio/tuner/transaural/waves_nx_deliver.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural {

namespace {

constexpr InstanceId kInstance = InstanceId::kLoudspeaker;
}  // namespace

WavesNxDeliver::WavesNxDeliver(std::unique_ptr<waves::WavesHalWrapper> controller,
                               std::unique_ptr<PlaybackTuningAdapter<InstanceId>> adapter)
    : controller_(std::move(controller)), adapter_(std::move(adapter)) {
  if (controller_ == nullptr) return;
  const std::string preset = utils::Resources::GetFilePath("waves", "waves_preset_nx.mps");
  const std::string config = utils::Resources::GetFilePath("waves", "waves_config_nx.ini");
  // The library keeps this object as callback context, so it must stay at the same address. The
  // adapter is already set at this point, which matters if the library writes during
  // initialization.
  if (!controller_->Initialize(WriteCallback, this, preset, "", config)) {
    LOG(ERROR) << "WavesNxDeliver: failed to initialize mahal controller " << preset << ", "
               << config;
  }
  bool ok = false;
  // These two versions are read once and kept for Dump. The DSP's own version is left to Deliver.
  // A failed read only logs a warning.
  halcontroller_version_ =
      waves::ControllerOwner::ReadVersion(*controller_, kInstance, "halcontroller", &ok);
  if (!ok) LOG(WARNING) << "WavesNxDeliver: failed to get halcontroller version.";
  algfx_version_ = waves::ControllerOwner::ReadVersion(*controller_, kInstance, "algfx", &ok);
  if (!ok) LOG(WARNING) << "WavesNxDeliver: failed to get algfx version";
}

uint32_t WavesNxDeliver::WriteCallback(void*, uint32_t instance, const char* data, uint32_t size,
                                       char* reply, uint32_t* reply_size, void* context) {
  // A null context gives 1 here but 0 in the notifier callback, where 0 goes with no data having
  // been handled.
  if (context == nullptr) return 1;
  auto* self = static_cast<WavesNxDeliver*>(context);
  return waves::ControllerOwner::WriteToDsp(self->adapter_.get(), instance, data, size, reply,
                                            reply_size);
}

uint32_t WavesNxDeliver::NotifierCallback(void*, const char* data, uint32_t size, void* context) {
  if (context == nullptr) return 0;
  return static_cast<WavesNxDeliver*>(context)->owner_.DispatchNotifierData(data, size);
}

void WavesNxDeliver::Deliver() {
  if (controller_ == nullptr) return;
  // A reset noted by the owner is carried out on the next delivery, before any data goes out, by
  // registering a null callback.
  if (owner_.TakeNotifierReset()) controller_->RegisterNotifier(kInstance, nullptr);
  // The flag is cleared only after a successful read, so a failed one is tried again on each
  // delivery until it works. The delivery itself goes on either way.
  if (dsp_version_to_read_) {
    bool ok = false;
    std::string version = waves::ControllerOwner::ReadVersion(*controller_, kInstance, "dsp", &ok);
    if (ok) {
      dsp_version_ = std::move(version);
      dsp_version_to_read_ = false;
    }
  }
  // This must come before the data calls, so that the values wait for the Flush at the end and
  // take effect together.
  if (!controller_->WaitForFlush(kInstance)) {
    LOG(WARNING) << __func__ << ": failed to set wait for flush";
    return;
  }
  // A wake-up is sent only when one is pending; the check stops at the flag otherwise and the
  // library is not called.
  if (dsp_wakeup_pending_ && !controller_->OnDspWakeup(kInstance)) {
    LOG(WARNING) << __func__ << ": failed to set dsp wake up";
    return;
  }
  if (!controller_->SetData(kInstance, 1, &rotation_, sizeof(rotation_))) {
    LOG(WARNING) << __func__ << ": failed to set orientation";
    return;
  }
  // SetData takes a raw pointer and a size, so the type decides the bytes sent. The volume goes as
  // a double and the fold type below as a 32-bit integer.
  const double volume = max_volume_;
  if (!controller_->SetData(kInstance, 0, &volume, sizeof(volume))) {
    LOG(WARNING) << __func__ << ": failed to set volume";
    return;
  }
  const auto folded = static_cast<int32_t>(folded_type_);
  // Unlike the steps before it, a failure here only warns, so rotation and volume are still
  // flushed.
  if (!controller_->SetData(kInstance, 261, &folded, sizeof(folded))) {
    LOG(WARNING) << __func__ << ": failed to set custom data";
  }
  if (!controller_->Flush(kInstance)) {
    LOG(WARNING) << __func__ << ": failed to flush tuning data";
    return;
  }
  // Cleared only after the flush worked. If any earlier step returned, the wake-up stays pending
  // and the next delivery sends it again.
  dsp_wakeup_pending_ = false;
  LOG(INFO) << __func__ << ": rotation: " << rotation_
            << android::base::StringPrintf(", max_volume:%f", max_volume_)
            << ", folded type :" << waves::GetFoldedTypeString(folded_type_);
}

bool WavesNxDeliver::WriteBuffer(const void* request, size_t size) {
  if (controller_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid tuning adapter.";
    return false;
  }
  // The notifier callback is passed along because a runtime command can lead the owner to register
  // it with the library.
  return owner_.WriteRuntimeCommand(*controller_, request, size, NotifierCallback);
}

bool WavesNxDeliver::WriteReadBuffer(const void* request, size_t size, void* reply,
                                     size_t& reply_size) {
  if (controller_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid tuning adapter.";
    return false;
  }
  // The reply size is a reference, so the owner can change the caller's value.
  return owner_.ReadRuntimeCommand(*controller_, request, size, reply, reply_size);
}

void WavesNxDeliver::Dump(const utils::DumpsysInfo& info, const char* section) {
  utils::Dumpsys(info, section) << "WavesNx: " << this;
  const utils::DumpsysInfo inner = info.Deeper();
  utils::Dumpsys(inner, section) << "mahalcontroller: " << halcontroller_version_;
  // This text comes from the first delivery that could read it, so a dump taken before then shows
  // no version from the DSP.
  utils::Dumpsys(inner, section) << "UKT: " << dsp_version_;
  utils::Dumpsys(inner, section) << "AlgFx: " << algfx_version_;
  utils::Dumpsys(inner, section) << "rotation: " << rotation_ << ", volume: " << max_volume_
                                 << ", folded type: " << waves::GetFoldedTypeString(folded_type_);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/runtime_tuning_interface.h"
#include "audio/hal/aidl/audio/tuner/tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/waves/controller_owner.h"
#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural {

using waves::FoldedType;

// Feeds the Waves Nx effect of the speaker instance through its own Waves
// controller. Deliver, Reset and the setters run under the owning
// transaural tuner's mutex; the runtime tuning calls come from the vendor
// extension's threads and are serialised by locks of their own.
class WavesNxDeliver : public RuntimeTuningInterface {
 public:
  static constexpr int32_t kTuningId = 20088;

  // Initialises the controller; a failure is logged and the object stays
  // usable (every controller call then answers false).
  WavesNxDeliver(std::unique_ptr<waves::WavesHalWrapper> controller,
                 std::unique_ptr<PlaybackTuningAdapter<InstanceId>> adapter);
  ~WavesNxDeliver() override = default;

  void Deliver();
  // The next Deliver wakes the DSP instance first.
  void Reset() { dsp_wakeup_pending_ = true; }
  void Dump(const utils::DumpsysInfo& info, const char* section);

  void set_rotation(uint32_t degrees) { rotation_ = degrees; }
  void set_max_volume(float volume) { max_volume_ = volume; }
  void set_folded_type(FoldedType type) { folded_type_ = type; }

  bool WriteBuffer(const void* request, size_t size) override;
  bool WriteReadBuffer(const void* request, size_t size, void* reply, size_t& reply_size) override;
  int32_t TuningId() const override { return kTuningId; }
  void ResetNotifier() override { owner_.ResetNotifier(); }
  bool ShouldNotify() const override { return true; }
  void set_listeners(std::vector<RuntimeTuningListener*> listeners) override {
    owner_.set_listeners(std::move(listeners));
  }

 private:
  static uint32_t WriteCallback(void* handle, uint32_t instance, const char* data, uint32_t size,
                                char* reply, uint32_t* reply_size, void* context);
  static uint32_t NotifierCallback(void* handle, const char* data, uint32_t size, void* context);

  uint32_t rotation_ = 0;
  float max_volume_ = 0.0f;
  FoldedType folded_type_ = FoldedType::kUnknown;
  const std::unique_ptr<waves::WavesHalWrapper> controller_;
  const std::unique_ptr<PlaybackTuningAdapter<InstanceId>> adapter_;
  waves::ControllerOwner owner_;
  std::string halcontroller_version_;
  std::string algfx_version_;
  std::string dsp_version_;
  bool dsp_version_to_read_ = true;
  bool dsp_wakeup_pending_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural

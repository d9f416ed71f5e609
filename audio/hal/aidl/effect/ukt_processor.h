#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/hal/aidl/effect/effect_processor.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Sends an effect's packed block to the UKT DSP at {14, 0, Output} as
// parameter id + payload size + payload, from a thread of its own. The
// thread looks for a pending block every `period` (150 ms), so blocks set
// within one period reach the DSP once, as the latest. SetParameters never
// waits for the DSP except behind a send in progress. A failed send is
// logged and dropped.
class UktProcessor : public EffectProcessor {
 public:
  static constexpr std::chrono::milliseconds kSendPeriod{150};
  static constexpr utils::ukt::UktTuningCommands::Address kAddress{
      14, 0, utils::ukt::UktTuningCommands::AddressType::kOutput};

  UktProcessor(int32_t parameter_id, int32_t payload_size, utils::ukt::UktTuningCommands& tuning,
               const std::string& name, std::chrono::milliseconds period = kSendPeriod);
  ~UktProcessor() override;

  bool Initialize() override;
  bool IsParameterChanged(const void* block) override;
  bool SetParameters(const void* block) override;
  bool SetCommon(const ::aidl::android::hardware::audio::effect::Parameter::Common&) override {
    return true;
  }

 private:
  void Run();
  void StopThread();

  const int32_t parameter_id_;
  const int32_t payload_size_;
  utils::ukt::UktTuningCommands& tuning_;
  const std::string name_;
  const std::chrono::milliseconds period_;
  const size_t buffer_size_;
  std::mutex mutex_;
  std::unique_ptr<uint8_t[]> buffer_;  // id, size, payload
  uint8_t* payload_ = nullptr;
  bool pending_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
  std::condition_variable condition_;
  bool running_ GUARDED_BY(mutex_) = false;
  bool exit_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect

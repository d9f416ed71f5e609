#include "host/bluetooth/extension_scenario.h"

#include <aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSounding.h>
#include <android-base/stringprintf.h>
#include <android/binder_manager.h>

#include <random>

#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"
#include "platform/binder/binder_testing.h"

namespace host {
namespace {

namespace ranging = ::aidl::android::hardware::bluetooth::ranging;

class PrintingSessionCallback : public ranging::BnBluetoothChannelSoundingSessionCallback {
 public:
  explicit PrintingSessionCallback(std::function<void(const std::string&)> print)
      : print_(std::move(print)) {}
  ::ndk::ScopedAStatus onOpened(ranging::Reason) override { return Say("session opened"); }
  ::ndk::ScopedAStatus onOpenFailed(ranging::Reason) override { return Say("session open failed"); }
  ::ndk::ScopedAStatus onResult(const ranging::RangingResult& result) override {
    return Say(android::base::StringPrintf("distance %.2f m, confidence %d", result.resultMeters,
                                           result.confidenceLevel));
  }
  ::ndk::ScopedAStatus onClose(ranging::Reason) override { return Say("session closed"); }
  ::ndk::ScopedAStatus onCloseFailed(ranging::Reason) override { return Say("close failed"); }

 private:
  ::ndk::ScopedAStatus Say(const std::string& text) {
    print_("channel sounding: " + text);
    return ::ndk::ScopedAStatus::ok();
  }
  std::function<void(const std::string&)> print_;
};

}  // namespace

void RunExtensionScenario(const std::function<void(const std::string&)>& print) {
  for (const std::string& name : platform::binder::RegisteredServices()) {
    print("service: " + name);
  }
  const std::string instance = std::string(ranging::IBluetoothChannelSounding::descriptor) + "/default";
  auto cs = ranging::IBluetoothChannelSounding::fromBinder(
      ::ndk::SpAIBinder(AServiceManager_checkService(instance.c_str())));
  if (cs == nullptr) {
    print("channel sounding: no service");
    return;
  }
  auto callback = ::ndk::SharedRefBase::make<PrintingSessionCallback>(print);
  std::shared_ptr<ranging::IBluetoothChannelSoundingSession> session;
  ranging::BluetoothChannelSoundingParameters parameters;
  parameters.aclHandle = 0x0040;
  if (!cs->openSession(parameters, callback, &session).isOk() || session == nullptr) return;
  std::mt19937 rng(3);
  bluetooth_hal::channel_sounding::synthetic::SyntheticProcedure procedure;
  procedure.distance_m = 3.0;
  procedure.snr_db = 30.0;
  print("channel sounding: procedure of a peer 3.00 m away");
  (void)session->writeRawData(MakeRawData(procedure, rng));
  (void)session->close(ranging::Reason::LOCAL_STACK_REQUEST);
}

}  // namespace host

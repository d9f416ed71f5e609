/*
 * Plays two outside users of the Bluetooth service against the simulated controller and reports
 * what each one sees as text lines through the caller's print function. One path acts as a
 * framework client: it lists the registered services, opens a ranging session and writes one
 * synthetic procedure, while the answers come back through the session callback. The other path is
 * a socket client that checks one frame in each direction, retrying because the daemon and the
 * controller work on their own time. Neither path returns a verdict, so a failed step shows only
 * in the printed text or in its absence.
 */
#include "host/bluetooth/extension_scenario.h"

#include <aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSounding.h>
#include <android-base/stringprintf.h>
#include <android/binder_manager.h>

#include <android-base/unique_fd.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"
#include "platform/binder/binder_testing.h"
#include "platform/paths/path_resolver.h"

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
  // Own copy of the function, because the callback is reference counted and the session may hold
  // it longer than the call that created it.
  std::function<void(const std::string&)> print_;
};

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += android::base::StringPrintf("%02x", byte);
  }
  return text;
}

// Retries `step` every 50 ms for up to 3 s.
template <typename Step>
bool Retry(Step step) {
  // The 3 s are sleeping time only; the time spent in `step` comes on top. A step that itself
  // waits 50 ms can stretch the loop to about 6 s.
  for (int i = 0; i < 60; ++i) {
    if (step()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace

void RunThreadScenario(platform::sim::SimBtController& controller,
                       const std::function<void(const std::string&)>& print) {
  const std::string path =
      platform::ResolvePath("/data/vendor/bluetooth/thread_dispatcher_socket");
  android::base::unique_fd client;
  const bool connected = Retry([&] {
    // Each attempt starts with a fresh socket, and reset closes the one from the attempt before.
    // SOCK_SEQPACKET keeps message borders, so one recv below returns one whole frame.
    client.reset(socket(AF_UNIX, SOCK_SEQPACKET, 0));
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The structure is zeroed and the copy stops one byte short, so the path stays
    // null-terminated; a longer path would be cut.
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return connect(client.get(), reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) == 0;
  });
  if (!connected) {
    print("thread: no dispatcher socket");
    return;
  }
  print("thread: Thread HAL connected to /data/vendor/bluetooth/thread_dispatcher_socket");
  // Five header bytes come before the payload, and the fourth holds the payload length: 3 here, 2
  // in `expected` below.
  const Bytes down{0x70, 0x00, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03};
  Bytes got(64);
  // The daemon takes the client shortly after it connects.
  const bool received = Retry([&] {
    // Sent again on each try, since a frame sent before the daemon has taken the client would not
    // reach it. The controller may therefore send several copies, of which the first to arrive is
    // read.
    controller.SendToHost(down);
    struct pollfd p {client.get(), POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return false;
    const ssize_t n = recv(client.get(), got.data(), got.size(), 0);
    if (n <= 0) return false;
    // Shrunk only on success, so a failed try leaves the full 64 bytes of room for the next one.
    got.resize(static_cast<size_t>(n));
    return true;
  });
  print("thread: controller sent [" + Hex(down) + "], client received [" +
        (received ? Hex(got) : "nothing") + "]");
  const Bytes up{0x11, 0x22};
  send(client.get(), up.data(), up.size(), MSG_NOSIGNAL);
  // The client sends the bare payload 11 22, so the header must have been added on the way to the
  // controller.
  const Bytes expected{0x70, 0x00, 0x00, 0x02, 0x00, 0x11, 0x22};
  const bool arrived = Retry([&] {
    // Searches the whole list on each try, so other traffic before or after the frame does not
    // matter; only an exact match counts.
    for (const auto& packet : controller.Received()) {
      if (packet == expected) return true;
    }
    return false;
  });
  print("thread: client sent [" + Hex(up) + "], controller received [" +
        (arrived ? Hex(expected) : "nothing") + "]");
}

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
  // A fixed seed gives the same random sequence on each run.
  std::mt19937 rng(3);
  bluetooth_hal::channel_sounding::synthetic::SyntheticProcedure procedure;
  // The true distance, to be compared with the distance line that onResult prints.
  procedure.distance_m = 3.0;
  procedure.snr_db = 30.0;
  print("channel sounding: procedure of a peer 3.00 m away");
  (void)session->writeRawData(MakeRawData(procedure, rng));
  (void)session->close(ranging::Reason::LOCAL_STACK_REQUEST);
}

}  // namespace host

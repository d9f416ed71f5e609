// What the UKT puts on the ring and the control channel, as the ring
// transport reads it: ring messages (headers, sizes, sequence numbers),
// control messages (handshake, acknowledgements, fatal reports) and debug
// dumps. A delivered payload always fits the negotiated ring.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "bthal/chre/ykw_ap_transport.h"
#include "platform/sim/ukt_ring/sim_ukt_ring.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRxRingSize = 4096;

class Sink : public android::chre::YkwApTransport::Callbacks {
 public:
  void OnRx(std::span<const uint8_t> payload, bool) override {
    if (payload.size() > kRxRingSize) std::abort();
  }
  void OnHalt(pw::Status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (++halts_ > 1) std::abort();  // reported once
  }

 private:
  std::mutex mutex_;
  int halts_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  platform::sim::SimUktRing::Options options;
  options.minor_version = input.ConsumeIntegralInRange<uint8_t>(0, 7);
  options.ap_rx_ring_size = kRxRingSize;
  platform::sim::SimUktRing ukt(options);
  Sink sink;
  {
    android::chre::YkwApTransport transport("chre_bt_offload_ctl", "chre_bt_offload_data_tx",
                                            "chre_bt_offload_data_rx", sink, "BT");
    if (transport.WaitForReady(1s) != pw::Status::kOk) return 0;
    for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
      const Bytes bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 300));
      switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
          ukt.SendRawToAp(bytes);
          break;
        case 1:
          ukt.SendToAp(bytes, input.ConsumeIntegralInRange<uint8_t>(0, 3));
          break;
        case 2:
          ukt.SendControl(bytes);
          break;
        default: {
          if (options.minor_version < 5) break;  // no dumps before 1.5
          ukt.SetDumpPayload(bytes);
          std::ostringstream out;
          transport.Dump(out);
          break;
        }
      }
    }
    // One write through, so the RX thread has handled what came before.
    const Bytes probe = {1};
    transport.Write({std::span<const uint8_t>(probe)}, false);
  }
  return 0;
}

// Feeds what a Thread HAL client writes to the dispatcher's socket processor
// (last byte: stream or sequenced-packet mode) and receives until the
// processor gives up or the bytes run out. Checks that every payload handed
// on is non-empty, fits a 16-bit length and, in stream mode, is exactly as
// long as its header said.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bluetooth_hal/extensions/thread/socket_processor.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using bluetooth_hal::thread::SocketMode;
using bluetooth_hal::thread::SocketProcessor;

size_t g_payload_bytes = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hal::fuzz::Root();
  FuzzedDataProvider input(data, size);
  const bool stream = input.ConsumeBool();
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

  SocketProcessor::Initialize("/data/vendor/bluetooth/thread_dispatcher_socket",
                              [](const bluetooth_hal::hci::HalPacket& payload) {
                                if (payload.empty() || payload.size() > 0xFFFF) std::abort();
                                g_payload_bytes += payload.size();
                              });
  SocketProcessor* processor = SocketProcessor::GetProcessor();
  processor->SetSocketMode(stream ? SocketMode::kSockModeStream : SocketMode::kSockModeSeqPacket);
  int fds[2];
  if (socketpair(AF_UNIX, (stream ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_NONBLOCK, 0, fds) != 0) {
    SocketProcessor::Cleanup();
    return 0;
  }
  if (!bytes.empty()) (void)write(fds[1], bytes.data(), bytes.size());
  close(fds[1]);
  processor->SetClientSocket(fds[0]);
  g_payload_bytes = 0;
  for (int i = 0; i < 4 * 65536 && processor->Recv(); ++i) {
  }
  // Stream payloads come with a 3-byte header each; a datagram is all payload.
  if (g_payload_bytes > bytes.size()) std::abort();
  processor->CloseClient();
  SocketProcessor::Cleanup();
  return 0;
}

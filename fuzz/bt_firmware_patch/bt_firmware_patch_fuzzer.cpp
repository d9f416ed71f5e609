// The firmware loader's patch-file readers (record by record up to the launch
// RAM record, or in fixed-size chunks; packet by packet or accumulated) over
// arbitrary files, checked against a plain model of each file's packets.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bluetooth_hal/config/firmware_config_loader.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using bluetooth_hal::config::DataPacket;
using bluetooth_hal::config::FirmwareConfigLoaderImpl;
using bluetooth_hal::transport::TransportType;
using Bytes = std::vector<uint8_t>;

constexpr char kFolder[] = "/vendor/firmware/fuzz/";

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Expected {
  std::vector<Bytes> packets;
  std::vector<bool> last;
  bool stops = false;  // reading ends here (an empty file in chunk mode)
};

// Records: opcode (2 bytes, little endian), length, parameters; a cut record
// ends the file, the launch RAM record ends it as its last packet.
void ModelRecords(const Bytes& file, uint16_t launch_opcode, Expected* out) {
  size_t at = 0;
  while (at + 3 <= file.size()) {
    const size_t length = file[at + 2];
    if (at + 3 + length > file.size()) return;
    Bytes packet{0x01};
    packet.insert(packet.end(), file.begin() + at, file.begin() + at + 3 + length);
    const bool launch = (file[at] | (file[at + 1] << 8)) == launch_opcode;
    out->packets.push_back(packet);
    out->last.push_back(launch);
    if (launch) return;
    at += 3 + length;
  }
}

void ModelChunks(const Bytes& file, size_t chunk, Expected* out) {
  if (file.empty()) {
    out->stops = true;
    return;
  }
  for (size_t at = 0; at < file.size(); at += chunk) {
    const size_t end = std::min(file.size(), at + chunk);
    out->packets.emplace_back(file.begin() + at, file.begin() + end);
    out->last.push_back(end == file.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& root = hal::fuzz::Root();
  FuzzedDataProvider input(data, size);
  const bool chunks = input.ConsumeBool();
  const bool accumulate = input.ConsumeBool();
  const size_t chunk_size = input.ConsumeIntegralInRange<size_t>(1, 1024);
  const uint16_t launch_opcode = input.ConsumeBool() ? 0xFC4E : input.ConsumeIntegral<uint16_t>();
  const int file_count = input.ConsumeIntegralInRange(1, 3);

  std::string names;
  Expected expected;
  for (int i = 0; i < file_count; ++i) {
    const std::string name = "patch" + std::to_string(i) + ".hcd";
    Bytes file = i + 1 == file_count
                     ? input.ConsumeRemainingBytes<uint8_t>()
                     : input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 4096));
    // Where an empty file ends the stream depends on accumulation; the
    // packet-by-packet model covers it.
    if (chunks && accumulate && file.empty()) file.push_back(0);
    root.WriteFile(std::string(kFolder) + name, std::string(file.begin(), file.end()));
    names += (i ? ", \"" : "\"") + name + "\"";
    if (expected.stops) continue;
    if (chunks) {
      ModelChunks(file, chunk_size, &expected);
    } else {
      ModelRecords(file, launch_opcode, &expected);
    }
  }

  const std::string method =
      chunks ? R"("fixed_size_reading": {"chunk_size": )" + std::to_string(chunk_size) + "}"
             : R"("command_based_reading": {"launch_ram_opcode": )" +
                   std::to_string(launch_opcode) + "}";
  const std::string config = std::string(R"({"firmware_configs": [{"transport_type": 1, )") +
                             R"("firmware_folder_name": ")" + kFolder + R"(", )" +
                             R"("firmware_file_name": [)" + names + "], " +
                             R"("firmware_data_loading_type": ")" +
                             (accumulate ? "ACCUMULATED_BUFFER" : "PACKET_BY_PACKET") + R"(", )" +
                             method + "}]}";
  FirmwareConfigLoaderImpl loader([] { return TransportType::kUartH4; });
  Check(loader.LoadConfigFromString(config));
  Check(loader.SelectFirmwareConfiguration(TransportType::kUartH4));
  loader.ResetFirmwareDataLoadingState();

  Bytes got_bytes;
  Bytes want_bytes;
  size_t got_last = 0;
  size_t want_last = 0;
  size_t index = 0;
  for (size_t calls = 0; calls < expected.packets.size() + 2; ++calls) {
    const std::optional<DataPacket> packet = loader.GetNextFirmwareData();
    if (!packet.has_value()) break;
    const Bytes& bytes = packet->GetPacket().bytes();
    Check(!bytes.empty());
    if (!accumulate) {
      // Packet by packet: exactly the model's packets and end markers.
      Check(index < expected.packets.size());
      Check(bytes == expected.packets[index]);
      Check(packet->IsLast() == expected.last[index]);
    } else {
      Check(bytes.size() <= FirmwareConfigLoaderImpl::kMaxAccumulatedBufferSize);
    }
    ++index;
    got_bytes.insert(got_bytes.end(), bytes.begin(), bytes.end());
    got_last += packet->IsLast();
  }
  for (size_t i = 0; i < expected.packets.size(); ++i) {
    want_bytes.insert(want_bytes.end(), expected.packets[i].begin(), expected.packets[i].end());
    want_last += expected.last[i];
  }
  // Nothing lost, nothing repeated, every file end marked once.
  Check(got_bytes == want_bytes);
  Check(got_last == want_last);
  return 0;
}

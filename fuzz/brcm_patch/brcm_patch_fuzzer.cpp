// The Broadcom provisioner's .hcd reader over arbitrary files, record by
// record and in batches, checked against a plain model of the file's records.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bthal/bluetooth_hal/chip/broadcom/brcm_patch_reader.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using bluetooth_hal::chip::BrcmPatchReader;
using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Whole records as H4 commands, up to and with Launch RAM; whether it came.
std::vector<Bytes> ModelRecords(const uint8_t* data, size_t size, bool* launched) {
  std::vector<Bytes> records;
  *launched = false;
  size_t at = 0;
  while (at + 3 <= size && at + 3 + data[at + 2] <= size) {
    const size_t length = 3 + data[at + 2];
    Bytes record{0x01};
    record.insert(record.end(), data + at, data + at + length);
    records.push_back(record);
    if ((data[at] | (data[at + 1] << 8)) == BrcmPatchReader::kLaunchRamOpcode) {
      *launched = true;
      break;
    }
    at += length;
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      hal::fuzz::Root().WriteFile("/vendor/firmware/brcm/BCM.hcd",
                                  std::string(reinterpret_cast<const char*>(data), size));
  bool launched = false;
  const std::vector<Bytes> records = ModelRecords(data, size, &launched);

  BrcmPatchReader reader;
  Check(reader.Open(path));
  std::vector<Bytes> packets;
  while (auto packet = reader.NextPacket()) packets.push_back(packet->bytes());
  // Record by record: every whole record; a cut one ends the data.
  Check(packets == records);
  Check(!reader.NextPacket().has_value());

  Check(reader.Open(path));
  Bytes batched;
  Bytes last_batch;
  while (auto batch = reader.NextBatch()) {
    Check(!batch->bytes().empty());
    Check(batch->size() <= BrcmPatchReader::kMaxBatchSize);
    batched.insert(batched.end(), batch->bytes().begin(), batch->bytes().end());
    last_batch = batch->bytes();
  }
  Bytes all;
  for (const Bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  if (launched) {
    // Everything arrives, Launch RAM in a batch of its own.
    Check(batched == all);
    Check(last_batch == records.back());
  } else {
    // Without Launch RAM the data ends with nothing: a prefix arrives.
    Check(batched.size() <= all.size() && std::equal(batched.begin(), batched.end(), all.begin()));
  }
  return 0;
}

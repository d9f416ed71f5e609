// Run-time tuning requests from the host tool, as the ForteMedia tuner gets
// them: the parser accepts exactly the requests whose size field describes
// the bytes after the header, and the tuner hands its adapter only payloads
// that lie inside the request and replies that fit the caller's room.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/hal/aidl/audio/tuner/fortemedia/fortemedia.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/runtime_tuning_request.h"
#include "fuzz/support/fuzz_support.h"

namespace fm = vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia;
using vendor::zorbel::quenlith::audio::hal::audio::tuner::TelephonyTuningAdapter;

namespace {

// Touches every byte it is given (ASan finds reads outside the request)
// and answers bulk reads with up to its room.
class CheckingAdapter : public TelephonyTuningAdapter {
 public:
  explicit CheckingAdapter(size_t answer) : answer_(answer) {}
  bool SetBulk(const void* data, size_t size) override { return Touch(data, size); }
  bool SetGetBulk(const void* data, size_t size, void* reply, size_t& reply_size) override {
    Touch(data, size);
    reply_size = std::min(reply_size, answer_);
    std::memset(reply, 0x5a, reply_size);
    return true;
  }
  bool GetBulk(void*, size_t&) override { return false; }
  bool SetParameter(int, int) override { return true; }
  bool GetParameter(int, int& value) override {
    value = 7;
    return true;
  }
  bool WriteUpLinkTuningBuffer(const void*, size_t) override { return false; }
  bool WriteDownLinkTuningBuffer(const void*, size_t) override { return false; }
  bool WriteConfiguration(int, int, int, int) override { return false; }
  bool WriteVolumeTable(const void*, size_t, uint32_t, uint32_t) override { return false; }
  bool SetMcps(int) override { return false; }

 private:
  bool Touch(const void* data, size_t size) {
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data),
                              static_cast<const uint8_t*>(data) + size);
    return !copy.empty() || size == 0;
  }
  const size_t answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t answer = input.ConsumeIntegralInRange<size_t>(0, 20000);
  const size_t room = input.ConsumeIntegralInRange<size_t>(0, 64);
  // The rest is the request, in a buffer of its own size so that any read
  // past it is seen (the sizes above come from the end of the input).
  const std::vector<uint8_t> request = input.ConsumeRemainingBytes<uint8_t>();

  const auto parsed = fm::ParseTuningRequest(request.data(), request.size());
  if (parsed.has_value()) {
    if (request.size() < fm::TuningRequest::kHeaderSize ||
        parsed->payload_size != request.size() - fm::TuningRequest::kHeaderSize ||
        parsed->payload != request.data() + fm::TuningRequest::kHeaderSize) {
      std::abort();
    }
  } else if (request.size() >= fm::TuningRequest::kHeaderSize) {
    uint32_t declared = 0;
    std::memcpy(&declared, request.data() + 8, sizeof(declared));
    if (declared == request.size() - fm::TuningRequest::kHeaderSize) std::abort();
  }

  fm::ForteMedia tuner(nullptr, nullptr, std::make_unique<CheckingAdapter>(answer), nullptr,
                       nullptr);
  tuner.WriteBuffer(request.data(), request.size());
  std::vector<uint8_t> reply(room);
  size_t reply_size = room;
  if (tuner.WriteReadBuffer(request.data(), request.size(), reply.data(), reply_size) &&
      reply_size > room) {
    std::abort();
  }
  return 0;
}

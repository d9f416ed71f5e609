// A PCM stream assembled as the module opens one (queues, real stream over
// the tinyalsa PCM driver on a simulated card, worker set), with the
// framework's side of the queues for driving bursts.
#pragma once

#include <aidl/android/hardware/audio/core/StreamDescriptor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/services/core/stream/workers.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {
class FakeStreamRouter;
class FakeStreamManager;
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing

namespace stream_burst {

using Command = ::aidl::android::hardware::audio::core::StreamDescriptor::Command;
using Reply = ::aidl::android::hardware::audio::core::StreamDescriptor::Reply;
using StreamState = ::aidl::android::hardware::audio::core::StreamDescriptor::State;

// 48 kHz stereo 16-bit; one burst is one driver period of 960 frames.
constexpr int kRate = 48000;
constexpr int kFrameBytes = 4;
constexpr int kPeriodFrames = 960;
constexpr int kBurstBytes = kFrameBytes * kPeriodFrames;

// One playback or capture stream on card 0 of a temporary path root, with
// the simulated PCM device unpaced (the hardware takes or delivers every
// frame at once). Route activation and the stream manager are fakes that
// always succeed.
//
// Open() builds and starts everything; the client methods are then called
// from one thread, the framework's. Bursts allocate nothing on the client
// side: buffers are sized at construction. Destruction stops the workers.
class BurstStream {
 public:
  enum class Direction { kPlayback, kCapture };

  explicit BurstStream(Direction direction);
  ~BurstStream();
  BurstStream(const BurstStream&) = delete;
  BurstStream& operator=(const BurstStream&) = delete;

  // Card, driver, stream, queues and workers; false (logged) on any failure.
  bool Open();
  // Moves the stream from standby to active and bursts until replies carry
  // a known position (playback: once the periodic worker has set the
  // latency from the linked device), as in the steady state of a stream.
  bool StartStreaming();

  // One command written and its reply read, with a time-out of 5 s; false
  // when either side of the exchange failed.
  bool Call(const Command& command, Reply& reply);
  // One burst round trip: playback writes a burst's bytes to the data queue
  // first, capture reads the delivered bytes afterwards. False when the
  // exchange failed or the reply does not account for the whole burst.
  bool Burst(Reply& reply);
  bool Burst() {
    Reply reply;
    return Burst(reply);
  }
  // Forgets what the simulated device recorded (its storage is kept).
  void ClearRecorded();

  platform::sim::PcmDevice& device() { return *device_; }

 private:
  const Direction direction_;
  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  platform::sim::PcmDevice* device_ = nullptr;
  std::unique_ptr<vendor::zorbel::quenlith::audio::hal::audio::Stream> stream_;
  std::unique_ptr<vendor::zorbel::quenlith::audio::hal::services::core::testing::FakeStreamRouter>
      router_;
  std::unique_ptr<vendor::zorbel::quenlith::audio::hal::services::core::testing::FakeStreamManager>
      manager_;
  std::unique_ptr<vendor::zorbel::quenlith::audio::hal::services::core::Workers> workers_;
  // The framework's side, opened from the stream's descriptor.
  using Queues = vendor::zorbel::quenlith::audio::hal::services::core::Queues;
  std::unique_ptr<Queues::CommandMQ> command_queue_;
  std::unique_ptr<Queues::ReplyMQ> reply_queue_;
  std::unique_ptr<Queues::DataMQ> data_queue_;
  std::vector<int8_t> data_;
  const Command burst_command_;
};

}  // namespace stream_burst

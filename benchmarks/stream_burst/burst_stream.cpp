// Assembles a real audio stream over a simulated sound card and then plays the client on its three
// message queues. Open() works from the card through driver and stream to queues and workers,
// because each step needs the one before; the workers get the service ends of the queues and the
// client ends stay here. StartStreaming() needs a successful Open() and leaves the stream in the
// state in which bursts are measured. Each burst is one command and one reply in lockstep, with
// the audio bytes passing through the data queue before the command for playback and after the
// reply for capture.
#define LOG_TAG "BurstStream"

#include "benchmarks/stream_burst/burst_stream.h"

#include <android-base/logging.h>

#include <unistd.h>

#include <string>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_manager.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_router.h"

namespace stream_burst {
namespace {

namespace core = vendor::zorbel::quenlith::audio::hal::services::core;
namespace hal_audio = vendor::zorbel::quenlith::audio::hal::audio;
using Tag = Command::Tag;

// Both numbers must match the device attributes in kCard, where 1 plays and 2 captures.
constexpr int kPlaybackDevice = 1;
constexpr int kCaptureDevice = 2;
constexpr int32_t kPortConfigId = 42;
constexpr int32_t kDeviceConfigId = 43;
constexpr int32_t kLatencyMs = 20;
constexpr int kMaxStartBursts = 500;  // 10 s of bursts at most for the latency
constexpr int32_t kSession = 0;
constexpr int64_t kTimeoutNs = 5'000'000'000;
constexpr char kPlaybackName[] = "primary-playback";
constexpr char kCaptureName[] = "mic-capture";
constexpr char kCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="1" direction="playback" formats="S16_LE"/>
  <pcm device="2" direction="capture" formats="S16_LE"/>
</sound_card>)";

}  // namespace

BurstStream::BurstStream(Direction direction)
    : direction_(direction),
      router_(std::make_unique<core::testing::FakeStreamRouter>()),
      manager_(std::make_unique<core::testing::FakeStreamManager>()),
      data_(kBurstBytes, 0),
      burst_command_(Command::make<Tag::burst>(kBurstBytes)) {
  router_->default_latency = kLatencyMs;
  // The cast wraps the ramp into a signed byte: 0, 37, 74, 111, then 148 becomes -108. As 37 is
  // odd, the pattern repeats only after 256 bytes.
  for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<int8_t>(i * 37);
}

BurstStream::~BurstStream() {
  // The workers hold references to the stream, the router and the manager, so they go first. The
  // explicit resets are needed because members would otherwise be destroyed after this body, and
  // thus after SoundCards::Reset().
  workers_.reset();
  command_queue_.reset();
  reply_queue_.reset();
  data_queue_.reset();
  stream_.reset();
  card_.reset();
  platform::sim::SoundCards::Reset();
}

bool BurstStream::Open() {
  std::string error;
  card_ = platform::sim::SoundCards::Install(kCard, &error);
  if (card_ == nullptr) {
    LOG(ERROR) << __func__ << ": no simulated card: " << error;
    return false;
  }
  const bool playback = direction_ == Direction::kPlayback;
  // Not owned: the pointer refers into the card and is good only while card_ keeps it.
  device_ = &card_->Pcm(playback ? kPlaybackDevice : kCaptureDevice, playback);
  device_->SetPacing(platform::sim::Pacing::kImmediate);

  const hal_audio::AlsaPcmDeviceConfig config{
      playback, playback ? kPlaybackDevice : kCaptureDevice, 2, kRate, kPeriodFrames, 4,
      hal_audio::PcmType::INT_16_BIT};
  auto driver = std::make_unique<hal_audio::TinyalsaPcmDriverOperations>(0, config);
  if (playback) {
    stream_ = std::make_unique<hal_audio::OutputStream>(kPlaybackName, std::move(driver));
  } else {
    stream_ = std::make_unique<hal_audio::InputStream>(kCaptureName, std::move(driver));
  }
  stream_->set_port_config_id(kPortConfigId);

  core::Queues queues;
  if (!queues.InitializeMessageQueues(stream_->GetFrameSize(), stream_->GetBulkSize())) {
    LOG(ERROR) << __func__ << ": invalid queues";
    return false;
  }
  // Burst() moves its whole buffer in one call, so the queue must hold 960 frames of 4 bytes,
  // which is 3840 bytes.
  if (queues.data_queue()->getQuantumCount() != static_cast<size_t>(kBurstBytes)) {
    LOG(ERROR) << __func__ << ": data queue of " << queues.data_queue()->getQuantumCount()
               << " bytes, expected one burst of " << kBurstBytes;
    return false;
  }
  core::Queues::StreamDescriptor descriptor;
  // The descriptor has to be taken before the queues are moved into the workers below.
  queues.FillStreamDescriptor(descriptor);
  // Passing false keeps the read and write positions already in the shared memory instead of
  // resetting them.
  command_queue_ = std::make_unique<core::Queues::CommandMQ>(descriptor.command, false);
  reply_queue_ = std::make_unique<core::Queues::ReplyMQ>(descriptor.reply, false);
  data_queue_ = std::make_unique<core::Queues::DataMQ>(
      descriptor.audio.get<core::Queues::StreamDescriptor::AudioBuffer::fmq>(), false);
  if (!command_queue_->isValid() || !reply_queue_->isValid() || !data_queue_->isValid()) {
    LOG(ERROR) << __func__ << ": the client cannot open the stream's queues";
    return false;
  }
  workers_ = std::make_unique<core::Workers>(std::string(stream_->name()), *stream_, *router_,
                                             *router_, *manager_, std::move(queues), kSession);
  const bool initialized =
      playback ? workers_->InitializeOutput(nullptr, nullptr) : workers_->InitializeInput();
  // The ids are set before any worker runs. A failed initialization is caught just below, where it
  // also keeps StartAllWorkers() from being called.
  workers_->SetLinkedConfigIds({kDeviceConfigId});
  if (!initialized || !workers_->StartAllWorkers()) {
    LOG(ERROR) << __func__ << ": workers did not start";
    return false;
  }
  return true;
}

bool BurstStream::StartStreaming() {
  Reply reply;
  // The start command leads only to IDLE; it is the first burst that must bring the stream to
  // ACTIVE.
  if (!Call(Command::make<Tag::start>(), reply) || reply.state != StreamState::IDLE) {
    LOG(ERROR) << __func__ << ": start did not reach IDLE";
    return false;
  }
  // The periodic worker sets the latency once the stream has started; until
  // then playback positions are unknown.
  for (int i = 0; i < kMaxStartBursts; ++i) {
    if (!Burst(reply) || reply.state != StreamState::ACTIVE) {
      LOG(ERROR) << __func__ << ": burst failed";
      return false;
    }
    if (reply.observable.frames >= 0) return true;
    // The card is unpaced, so without this sleep all the attempts could be used up before the
    // periodic worker has run.
    usleep(20'000);
  }
  LOG(ERROR) << __func__ << ": no known position after " << kMaxStartBursts << " bursts";
  return false;
}

bool BurstStream::Call(const Command& command, Reply& reply) {
  // Each half has its own time-out, so a call can take up to twice kTimeoutNs.
  return command_queue_->writeBlocking(&command, 1, kTimeoutNs) &&
         reply_queue_->readBlocking(&reply, 1, kTimeoutNs);
}

bool BurstStream::Burst(Reply& reply) {
  core::Queues::DataMQ* data = data_queue_.get();
  const bool playback = direction_ == Direction::kPlayback;
  // The bytes must be in the queue before the command that tells the worker to take them. This
  // write does not wait: it fails if the previous burst has not been drained.
  if (playback && !data->write(data_.data(), data_.size())) return false;
  if (!Call(burst_command_, reply) || reply.status != 0 || reply.fmqByteCount != kBurstBytes) {
    return false;
  }
  // Reading also empties the queue, which makes room for the next captured burst.
  return playback || data->read(data_.data(), data_.size());
}

void BurstStream::ClearRecorded() {
  // For capture this does nothing, so callers can run it after each burst in either direction.
  if (direction_ == Direction::kPlayback) device_->ClearRecorded();
}

}  // namespace stream_burst

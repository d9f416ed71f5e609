/*
 * Supplies the fakes and builders that tests need to run a stream without audio hardware. The
 * control fakes log the arguments they receive and answer according to public flags, so a test can
 * check both what was asked and how a refusal is handled. MakeOpenStreamParts joins a driver, a
 * stream, its queues and its workers in the order they depend on each other and starts the
 * workers; the outcome is in the started field. MixPort and OpenSession prepare the use case side.
 */
#pragma once

#include <aidl/android/hardware/audio/core/MmapBufferDescriptor.h>
#include <aidl/android/media/audio/common/AudioPlaybackRate.h>
#include <aidl/android/media/audio/common/AudioPort.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "audio/hal/aidl/audio/stream/compress_offload_interface.h"
#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/microphone_control_interface.h"
#include "audio/hal/aidl/audio/stream/mmap_stream_interface.h"
#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/audio/stream/volume_control_interface.h"
#include "audio/hal/aidl/audio/usecase/use_case.h"
#include "audio/hal/aidl/services/core/stream/periodic_worker.h"
#include "audio/hal/aidl/services/core/stream/queues.h"
#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_manager.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_router.h"
#include "audio/hal/aidl/services/core/stream/workers.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// A driver that takes and gives every byte at once.
class FakeStreamDriver : public audio::DriverOperations {
 public:
  // MakeOpenStreamParts sizes the queues from these two constants. One burst is 480 frames of 4
  // bytes, or 1920 bytes.
  static constexpr int kFrameSize = 4;
  static constexpr int kFrames = 480;

  bool Start() override { return true; }
  bool Stop() override { return true; }
  int Write(uint8_t*, int size) override { return size; }
  // Reports a full read without touching the buffer, so a test that checks captured bytes needs a
  // driver that fills it.
  int Read(uint8_t*, int size) override { return size; }
  bool GetPosition(int64_t& frames, int64_t& time_ns) override {
    frames = 0;
    time_ns = 0;
    return true;
  }
  int GetBulkSize() override { return kFrames; }
  int GetFrameSize() override { return kFrameSize; }
  std::string ToYaml() override { return "Fake: driver\n"; }
};

// Records every volume list it is given; refuses them when `accept` is off.
class FakeVolumeControl : public audio::VolumeControlInterface {
 public:
  // A refused list is still added to calls, but current keeps its value: with accept off, setting
  // {0.5} returns false and GetVolume() still gives {1.0, 1.0}.
  bool SetVolume(const std::vector<float>& volumes) override {
    std::lock_guard lock(mutex_);
    calls.push_back(volumes);
    if (accept) current = volumes;
    return accept;
  }
  std::vector<float> GetVolume() override {
    std::lock_guard lock(mutex_);
    return current;
  }

  bool accept = true;
  // The mutex is private, so a test reads this list directly and should do so only when no
  // SetVolume call can be running.
  std::vector<std::vector<float>> calls;
  std::vector<float> current = {1.0f, 1.0f};

 private:
  std::mutex mutex_;
};

// Holds microphone settings in plain fields without a lock, so the test and the code it tests must
// not use it at the same time. Direction and zoom are empty until they are set.
class FakeMicrophoneControl : public audio::MicrophoneControlInterface {
 public:
  using MicrophoneDynamicInfo = ::aidl::android::media::audio::common::MicrophoneDynamicInfo;

  std::vector<MicrophoneDynamicInfo> GetActiveMicrophones() override { return microphones; }
  std::optional<MicrophoneDirection> GetDirection() override { return direction; }
  void SetDirection(MicrophoneDirection value) override { direction = value; }
  std::optional<float> GetZoom() override { return zoom; }
  bool SetZoom(float value) override {
    // Logged before the flag is checked: with accept_zoom off, SetZoom(2.0) adds 2.0 to zooms,
    // returns false and leaves zoom as it was.
    zooms.push_back(value);
    if (!accept_zoom) return false;
    zoom = value;
    return true;
  }

  std::vector<MicrophoneDynamicInfo> microphones;
  std::optional<MicrophoneDirection> direction;
  std::optional<float> zoom;
  bool accept_zoom = true;
  std::vector<float> zooms;
};

// Logs metadata and rates before answering with the matching flag, so refused calls are visible
// too. SetPlaybackRate does not look at rate_supported; a test can therefore detect a rate that
// was sent although support was denied.
class FakeCompressOffload : public audio::CompressOffloadInterface {
 public:
  using AudioPlaybackRate = ::aidl::android::media::audio::common::AudioPlaybackRate;

  bool SetPlaybackMetadata(int delay_frames, int padding_frames) override {
    metadata.push_back({delay_frames, padding_frames});
    return accept_metadata;
  }
  bool IsSettingPlaybackRateSupported() override { return rate_supported; }
  bool SetPlaybackRate(const AudioPlaybackRate& rate) override {
    rates.push_back(rate);
    return accept_rate;
  }

  bool accept_metadata = true;
  bool rate_supported = true;
  bool accept_rate = true;
  std::vector<std::pair<int, int>> metadata;
  std::vector<AudioPlaybackRate> rates;
};

// Offers neither a shared buffer nor a position, which exercises the failure paths of its callers.
class FakeMmapStream : public audio::MmapStreamInterface {
 public:
  std::optional<SharedBuffer> CreateSharedBuffer() override { return std::nullopt; }
  bool GetHardwarePosition(int64_t&, int64_t&) override { return false; }
};

// A mix port for a UseCase of its own (one stream, one session).
inline ::aidl::android::media::audio::common::AudioPort MixPort(std::string name, bool input) {
  using namespace ::aidl::android::media::audio::common;
  AudioPort port;
  port.id = 7;
  port.name = std::move(name);
  // The tag of the flags union is what makes the port an input or an output; the value 0 sets no
  // flag bits.
  port.flags = input ? AudioIoFlags::make<AudioIoFlags::Tag::input>(0)
                     : AudioIoFlags::make<AudioIoFlags::Tag::output>(0);
  AudioPortMixExt mix;
  mix.maxOpenStreamCount = 1;
  mix.maxActiveStreamCount = 1;
  port.ext = AudioPortExt::make<AudioPortExt::Tag::mix>(mix);
  return port;
}

// An opened session holder with its slot, as the module hands it to a stream.
inline std::unique_ptr<audio::UseCase::SessionHolder> OpenSession(audio::UseCase& use_case,
                                                                  int32_t port_config_id) {
  auto holder = std::make_unique<audio::UseCase::SessionHolder>(use_case, port_config_id);
  // The holder must be opened before a session is acquired, and a failed Open() skips the second
  // call. On either failure the holder is destroyed here and the caller gets null.
  if (!holder->Open() || !holder->AcquireSession()) return nullptr;
  return holder;
}

// A stream and its running workers, assembled as the module does it.
struct OpenStreamParts {
  // Declared before workers so that it is destroyed after them: the workers are built on a
  // reference to this stream.
  std::unique_ptr<audio::Stream> stream;
  std::unique_ptr<Workers> workers;
  // The queues were made and the workers initialised and all started.
  bool started = false;
};

// `mmap` gives the stream an MMAP buffer (over a pipe) instead of a data queue;
// `recorder` is handed to the burst command at initialisation; `driver` replaces
// the FakeStreamDriver (it must have the same frame size and burst).
template <typename StreamT>
OpenStreamParts MakeOpenStreamParts(std::string_view use_case, FakeStreamRouter& router,
                                    StreamManagerInterface& manager, bool mmap = false,
                                    std::unique_ptr<utils::PcmRecorder> recorder = nullptr,
                                    std::unique_ptr<audio::DriverOperations> driver = nullptr) {
  // Any StreamT other than InputStream is set up as an output.
  constexpr bool kInput = std::is_same_v<StreamT, audio::InputStream>;
  Queues queues;
  bool queued;
  if (mmap) {
    int fds[2];
    // If the pipe cannot be made, the result has null stream and workers and started is false, so
    // a test should check started before using the parts.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    ::close(fds[1]);
    ::aidl::android::hardware::audio::core::MmapBufferDescriptor descriptor;
    // The descriptor now owns the read end and closes it, so there is no close for fds[0] here.
    descriptor.sharedMemory.fd.set(fds[0]);
    // Room for two bursts of 1920 bytes, 3840 in all.
    descriptor.sharedMemory.size = 4096;
    descriptor.burstSizeFrames = FakeStreamDriver::kFrames;
    queued = queues.InitializeMessageQueues(FakeStreamDriver::kFrameSize,
                                            FakeStreamDriver::kFrames, descriptor);
  } else {
    queued = queues.InitializeMessageQueues(FakeStreamDriver::kFrameSize,
                                            FakeStreamDriver::kFrames);
  }
  OpenStreamParts parts;
  if (driver == nullptr) driver = std::make_unique<FakeStreamDriver>();
  parts.stream = std::make_unique<StreamT>(use_case, std::move(driver));
  // Set before the workers exist, so none of them can see the stream without its id.
  parts.stream->set_port_config_id(42);
  parts.workers = std::make_unique<Workers>(std::string(use_case), *parts.stream, router, router,
                                            manager, std::move(queues), 0);
  // Has to come before the initialisation below, which passes the recorder on to the burst
  // command.
  parts.workers->SetRecorder(std::move(recorder));
  bool initialized;
  if constexpr (kInput) {
    initialized = parts.workers->InitializeInput();
  } else {
    initialized = parts.workers->InitializeOutput(nullptr, nullptr);
  }
  // StartAllWorkers() stands first so that it runs even if the queues or the initialisation
  // failed; started is then false although workers may be running.
  parts.started = parts.workers->StartAllWorkers() && initialized && queued;
  return parts;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing

#pragma once

#include <android-base/thread_annotations.h>
#include <tinycompress/tinycompress.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/compress_offload_interface.h"
#include "audio/hal/aidl/audio/stream/controllable_interface.h"
#include "audio/hal/aidl/audio/stream/drain_interface.h"
#include "audio/hal/aidl/audio/stream/driver_operations.h"
#include "audio/hal/aidl/audio/stream/volume_control_interface.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Playback through the ALSA compressed-offload interface (tinycompress) on a
// compress device of the UKT card: writing, DSP positions, draining,
// pause/resume/flush, hardware volume, gapless metadata and playback rate.
//
// Threads: writes, positions, start/stop and pause/resume/flush come from
// the stream's command worker; the drain operations from its async worker;
// volume, metadata and rate from binder threads. The driver mutex guards
// every field. The blocking tinycompress calls (wait, partial drain, drain)
// run with the mutex released so that pause, flush and close can reach the
// device meanwhile; the using count lets close and flush wait (at most
// 500 ms) for them to return. Lock order: driver mutex, then pause mutex.
class TinycompressDriverOperations : public DriverOperations,
                                     public DrainInterface,
                                     public ControllableInterface,
                                     public VolumeControlInterface,
                                     public CompressOffloadInterface {
 public:
  static constexpr char kGainControl[] = "Compress Offload Gain (L and R)";
  static constexpr char kPlaybackRateControl[] = "Compress Offload Playback Rate";
  static constexpr char kPositionControl[] = "Offload Position";
  static constexpr char kDecoderPositionControl[] = "Offload Decoder Position";
  static constexpr char kMmapOffloadEnableControl[] = "MMAP Offload Enable";
  static constexpr char kPcmFragmentCountProperty[] =
      "vendor.zorbel.quenlith.audio.hal.pcm_fragment_count";
  static constexpr std::chrono::milliseconds kWaitTimeout{500};

  // `format` is a compressed encoding's MIME type or a PCM type name. Opens
  // nothing.
  TinycompressDriverOperations(utils::mixer::Mixer& mixer, int card, int device,
                               std::string format, int channels, int sample_rate, int bit_rate);
  ~TinycompressDriverOperations() override = default;

  static bool IsSettingPlaybackRateSupported(utils::mixer::Mixer& mixer);

  // DriverOperations (Start and Stop belong to the concrete drivers).
  void Dump(const utils::DumpsysInfo& info) override;
  // Bytes accepted (at most the free room), -19 when closed.
  int Write(uint8_t* buffer, int size) override;
  bool GetPosition(int64_t& frames, int64_t& time_ns) override;
  int GetBulkSize() override;
  int GetFrameSize() override;
  std::string ToYaml() override;

  // DrainInterface
  int32_t WaitForBuffer() override;
  int32_t Drain() override;
  int32_t PartialDrain() override;
  int32_t WaitForEndOfStream() override;

  // ControllableInterface
  bool Pause() override;
  bool Resume() override;
  bool Flush() override;

  // VolumeControlInterface: [left, right]; one value sets both.
  bool SetVolume(const std::vector<float>& gains) override;
  std::vector<float> GetVolume() override;

  // CompressOffloadInterface
  bool SetPlaybackMetadata(int delay_frames, int padding_frames) override;
  bool IsSettingPlaybackRateSupported() override;
  bool SetPlaybackRate(const ::aidl::android::media::audio::common::AudioPlaybackRate& rate) override;

  const snd_codec& codec() const { return codec_; }
  const compr_config& compress_config() const { return config_; }
  static std::string CodecToString(const snd_codec& codec);
  static std::string ConfigToString(const compr_config& config);

 protected:
  // Raises the using count for the life of the object; lowered under the
  // driver mutex, with the using condition signalled.
  class UsingScope;

  bool OpenCompressLocked() REQUIRES(mutex_);
  void CloseCompress();
  bool IsReadyLocked() const REQUIRES(mutex_);
  void DumpFields(const utils::DumpsysInfo& info);
  void PutYamlFields(utils::dumpsys::YamlMapping& yaml) REQUIRES(mutex_);

  utils::mixer::Mixer& mixer_;
  std::mutex mutex_;
  std::atomic<int32_t> using_count_{0};
  std::condition_variable using_condition_;
  const int card_;
  const int device_;
  const std::string format_;
  const int channels_;
  const int sample_rate_;
  const int bit_rate_;
  int32_t encoder_delay_ GUARDED_BY(mutex_) = 0;
  int32_t encoder_padding_ GUARDED_BY(mutex_) = 0;
  snd_codec codec_ = {};
  compr_config config_ = {};
  bool metadata_pending_ GUARDED_BY(mutex_) = false;
  compr_gapless_mdata gapless_metadata_ GUARDED_BY(mutex_) = {};
  struct compress* compress_ GUARDED_BY(mutex_) = nullptr;
  bool positions_reset_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> paused_{false};
  int64_t total_written_ GUARDED_BY(mutex_) = 0;
  std::atomic<float> gain_left_{0.0f};
  std::atomic<float> gain_right_{0.0f};
  // Speed and pitch as float bit patterns, time-stretch and fallback modes.
  std::array<int64_t, 4> playback_rate_ GUARDED_BY(mutex_) = {1065353216, 1065353216, 0, 0};
  std::mutex pause_mutex_;
  std::condition_variable pause_condition_;

 private:
  bool SendGaplessMetadataLocked() REQUIRES(mutex_);
  bool SendVolumesLocked() REQUIRES(mutex_);
  bool SendPlaybackRateLocked() REQUIRES(mutex_);
  void ResetOffloadPositionLocked() REQUIRES(mutex_);
  // Logs under |operation| (the caller's name).
  void WaitForUsersLocked(std::unique_lock<std::mutex>& lock, bool debug, const char* operation)
      REQUIRES(mutex_);
};

// "compress-offload-playback": encoded audio written in bursts; end of track
// and end of stream go through the drain operations.
class OffloadDriverOperations : public TinycompressDriverOperations {
 public:
  using TinycompressDriverOperations::TinycompressDriverOperations;
  ~OffloadDriverOperations() override;

  // Turns MMAP offload mode off and opens the device.
  bool Start() override;
  // Closes the device; always true.
  bool Stop() override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio

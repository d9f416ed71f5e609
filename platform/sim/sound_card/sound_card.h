#pragma once

#include <android-base/thread_annotations.h>
#include <time.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sound_card/compress_device.h"

// A simulated ALSA sound card: mixer controls with types and values, and PCM
// devices that record what is written and play back what a test queued.
//
// Cards are described by small XML files of our own under the path root,
// "/sim/sound_cards/*.xml", one card per file:
//
//   <sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
//     <pcm device="2" direction="playback" formats="S16_LE S32_LE"
//          channels="1-8" rates="8000-192000" periods="2-1024"/>
//     <pcm device="5" direction="capture" tone_hz="1000"/>
//     <compress device="6"/>
//     <control name="USB Mode" type="enum" value="Off">
//       <enum>Off</enum><enum>On</enum>
//     </control>
//     <control name="Mmap Record Gain" type="int" min="-300" max="0" value="0"/>
//     <control name="A2DP Encoder Parameters" type="byte" count="18"/>
//     <proc name="ukt_audio_state">1</proc>
//   </sound_card>
//
// Tests and the tinyalsa stand-in share the cards through SoundCards; all
// objects are thread-safe.
namespace platform::sim {

enum class ControlType { kBool, kInt, kEnum, kByte };
const char* ToString(ControlType type);

// ALSA sample formats by their ALSA format index.
enum class SampleFormat : int {
  kS8 = 0,
  kS16Le = 2,
  kS24Le = 6,
  kS32Le = 10,
  kFloatLe = 14,
  kS24_3Le = 32,
};
std::optional<SampleFormat> SampleFormatFromName(std::string_view name);
int BytesPerSample(SampleFormat format);

class SoundCard;

// One mixer control. Integer, boolean and enumerated controls hold `count`
// integers (an enumerated value is the index of its text); byte controls
// hold `count` bytes.
class MixerControl {
 public:
  struct Description {
    std::string name;
    ControlType type = ControlType::kInt;
    int count = 1;
    int64_t min = 0;
    int64_t max = 0;
    std::vector<std::string> enum_texts;
    std::vector<int64_t> initial;  // one value repeated, or one per element
    std::vector<uint8_t> initial_bytes;
  };

  explicit MixerControl(Description description);

  const std::string& name() const { return description_.name; }
  ControlType type() const { return description_.type; }
  int count() const { return description_.count; }
  int64_t min() const { return description_.min; }
  int64_t max() const { return description_.max; }
  const std::vector<std::string>& enum_texts() const { return description_.enum_texts; }

  // Value of element `index` (0 when out of range).
  int64_t Value(int index = 0) const;
  std::vector<int64_t> Values() const;
  // Text of an enumerated control's current value ("" for other types).
  std::string Text(int index = 0) const;
  std::vector<uint8_t> Bytes() const;
  // Number of successful writes since the card was made.
  int WriteCount() const;

  // Writes from tests or the tinyalsa stand-in. False (value unchanged) for
  // an index, value or text out of range, or when writes are set to fail.
  bool Set(int64_t value, int index = 0);
  bool SetText(std::string_view text, int index = 0);
  bool SetValues(const std::vector<int64_t>& values);
  bool SetBytes(const std::vector<uint8_t>& bytes);
  // Test hook: later writes fail until cleared.
  void FailWrites(bool fail);

 private:
  bool CheckValueLocked(int64_t value) const REQUIRES(mutex_);

  const Description description_;
  mutable std::mutex mutex_;
  std::vector<int64_t> values_ GUARDED_BY(mutex_);
  std::vector<uint8_t> bytes_ GUARDED_BY(mutex_);
  int write_count_ GUARDED_BY(mutex_) = 0;
  bool fail_writes_ GUARDED_BY(mutex_) = false;
};

// How the simulated hardware pointer moves once a PCM runs.
enum class Pacing {
  kImmediate,  // hardware takes (or delivers) every frame at once
  kRealTime,   // hardware moves with CLOCK_MONOTONIC at the stream's rate
  kManual,     // hardware moves only when a test calls Advance()
};

// One PCM device of a card (one direction). At most one client has it open.
class PcmDevice {
 public:
  struct Description {
    int device = 0;
    bool playback = true;
    std::vector<SampleFormat> formats = {SampleFormat::kS16Le, SampleFormat::kS24Le,
                                         SampleFormat::kS32Le, SampleFormat::kFloatLe,
                                         SampleFormat::kS24_3Le};
    unsigned channels_min = 1, channels_max = 8;
    unsigned rate_min = 8000, rate_max = 192000;
    unsigned periods_min = 1, periods_max = 1024;
    unsigned period_size_min = 1, period_size_max = 65536;
    double tone_hz = 0;  // capture: sine tone delivered when no data is queued
  };

  // What a client opened the device with.
  struct OpenConfig {
    unsigned channels = 2;
    unsigned rate = 48000;
    unsigned period_size = 480;
    unsigned period_count = 4;
    SampleFormat format = SampleFormat::kS16Le;
    bool mmap = false;
    unsigned frame_bytes() const { return channels * BytesPerSample(format); }
    unsigned buffer_frames() const { return period_size * period_count; }
  };

  enum class Op { kOpen, kPrepare, kStart, kWrite, kRead, kTimestamp };

  PcmDevice(int card, Description description);
  ~PcmDevice();

  const Description& description() const { return description_; }
  int device() const { return description_.device; }
  bool playback() const { return description_.playback; }
  // "pcmC<card>D<device>p" or "...c".
  std::string NodeName() const;

  // --- Test side ---
  // Every byte written by playback clients since the last ClearRecorded()
  // (MMAP playback: every byte the hardware pointer passed).
  std::vector<uint8_t> Recorded() const;
  size_t RecordedFrames() const;
  void ClearRecorded();
  // Playback keeps no record while off (on by default): for timing the
  // client side alone.
  void SetRecording(bool on);
  // Writes the record as a RIFF WAVE file at a host path, in the layout of
  // the last open (also after the client closed the device).
  bool SaveWav(const std::string& host_path) const;
  // Capture data handed to readers before any tone or silence.
  void QueueCapture(const std::vector<uint8_t>& bytes);
  void SetTone(double hz);
  void SetPacing(Pacing pacing);
  // Manual pacing: moves the hardware pointer by `frames` (playback: not
  // past what was written, except for MMAP streams).
  void Advance(unsigned frames);
  // The next call of `op` fails with -`error` (one shot).
  void FailNext(Op op, int error);
  // An unavailable device refuses to open (ENODEV).
  void SetAvailable(bool available);
  // Playback: the DSP's path to another card's PCM (a USB accessory). Frames
  // written here are also written to `sink`, converted to its sample format
  // and channel count, while the sink runs at the same rate. Null clears it.
  void ForwardTo(std::shared_ptr<PcmDevice> sink);
  bool IsOpen() const;
  bool IsRunning() const;
  int OpenCount() const;
  std::optional<OpenConfig> open_config() const;
  uint64_t HardwareFrames() const;

  // --- Driver side (the tinyalsa stand-in) ---
  // Negative errno on failure.
  int Open(const OpenConfig& config);
  void Close();
  int Prepare();
  int Start();
  int Stop();
  // Interleaved transfers of whole frames; frames done or negative errno.
  int Write(const void* data, unsigned frames);
  int Read(void* data, unsigned frames);
  // Available frames (playback: room; capture: data) and the time the
  // hardware pointer had its current value.
  int GetTimestamp(unsigned* avail, timespec* tstamp);
  long Delay();
  // MMAP: the shared buffer, its file descriptor, the hardware pointer in
  // frames since start, and the client's committed frames.
  void* MmapArea() const;
  int MmapFd() const;
  int GetHardwarePointer(unsigned* hw_ptr, timespec* tstamp);
  int MmapAvail();
  int MmapCommit(unsigned frames);
  unsigned AppendPosition() const;  // client pointer modulo the buffer

 private:
  int TakeFailureLocked(Op op) REQUIRES(mutex_);
  void StartRunningLocked() REQUIRES(mutex_);
  void UpdateHardwareLocked() REQUIRES(mutex_);
  void MoveHardwareLocked(uint64_t target) REQUIRES(mutex_);
  void FillCaptureLocked(uint8_t* out, size_t bytes) REQUIRES(mutex_);
  timespec TimestampLocked() const REQUIRES(mutex_);
  // Real-time pacing: when the hardware pointer reaches `hw_frames`.
  int64_t FrameTimeLocked(uint64_t hw_frames) const REQUIRES(mutex_);
  uint64_t AvailLocked() const REQUIRES(mutex_);

  const int card_;
  const Description description_;
  mutable std::mutex mutex_;
  std::condition_variable moved_;
  bool available_ GUARDED_BY(mutex_) = true;
  Pacing pacing_ GUARDED_BY(mutex_) = Pacing::kImmediate;
  std::optional<OpenConfig> config_ GUARDED_BY(mutex_);
  std::optional<OpenConfig> recorded_config_ GUARDED_BY(mutex_);  // of the last open
  int open_count_ GUARDED_BY(mutex_) = 0;
  bool prepared_ GUARDED_BY(mutex_) = false;
  bool running_ GUARDED_BY(mutex_) = false;
  uint64_t appl_ GUARDED_BY(mutex_) = 0;  // frames written / read by the client
  uint64_t hw_ GUARDED_BY(mutex_) = 0;    // frames taken / delivered by hardware
  int64_t start_ns_ GUARDED_BY(mutex_) = 0;
  timespec hw_time_ GUARDED_BY(mutex_) = {};
  std::vector<uint8_t> recorded_ GUARDED_BY(mutex_);
  bool recording_ GUARDED_BY(mutex_) = true;
  std::deque<uint8_t> capture_queue_ GUARDED_BY(mutex_);
  double tone_hz_ GUARDED_BY(mutex_) = 0;
  uint64_t tone_frame_ GUARDED_BY(mutex_) = 0;
  std::vector<std::pair<Op, int>> failures_ GUARDED_BY(mutex_);
  std::weak_ptr<PcmDevice> forward_ GUARDED_BY(mutex_);
  int mmap_fd_ GUARDED_BY(mutex_) = -1;
  void* mmap_area_ GUARDED_BY(mutex_) = nullptr;
  size_t mmap_bytes_ GUARDED_BY(mutex_) = 0;
};

// One simulated card.
class SoundCard {
 public:
  struct Description {
    int number = 0;
    std::string id;          // short id, as in /proc/asound/cards
    std::string mixer_name;  // the mixer's name
    std::vector<PcmDevice::Description> pcms;
    std::vector<CompressDevice::Description> compresses;
    std::vector<MixerControl::Description> controls;
    std::vector<std::pair<std::string, std::string>> proc_files;
  };

  explicit SoundCard(Description description);

  int number() const { return description_.number; }
  const std::string& id() const { return description_.id; }
  const std::string& mixer_name() const { return description_.mixer_name; }
  const Description& description() const { return description_; }

  // The control of that name; stops the process when absent (tests only).
  MixerControl& Control(std::string_view name);
  MixerControl* FindControl(std::string_view name);
  // Controls in card order; a snapshot (controls may be added later).
  std::vector<std::shared_ptr<MixerControl>> Controls() const;
  // Adds a control at run time (as a driver loading firmware does); false
  // when the name is taken.
  bool AddControl(MixerControl::Description description);

  PcmDevice& Pcm(int device, bool playback);
  PcmDevice* FindPcm(int device, bool playback);
  std::shared_ptr<PcmDevice> SharedPcm(int device, bool playback);

  // Compressed-offload devices; Compress() stops the process when absent.
  CompressDevice& Compress(int device);
  std::shared_ptr<CompressDevice> SharedCompress(int device);

 private:
  const Description description_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<MixerControl>> controls_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<PcmDevice>> pcms_;
  std::vector<std::shared_ptr<CompressDevice>> compresses_;
};

// Parses one card description. On error returns null and sets `error` to a
// text naming the file and the element.
std::shared_ptr<SoundCard> ParseSoundCard(std::string_view xml, std::string_view file_name,
                                          std::string* error);

// The cards of the current path root. Cards are loaded from
// "/sim/sound_cards/*.xml" on first use for a root; files that do not parse
// are logged and skipped.
class SoundCards {
 public:
  static constexpr const char* kFolder = "/sim/sound_cards";

  // The card of that number under the current root, or null.
  static std::shared_ptr<SoundCard> Get(int number);
  static std::vector<std::shared_ptr<SoundCard>> All();
  // Writes the description under the root, adds the card and its
  // /dev/snd and /proc/asound files. Null (with `error`) when it does not
  // parse or the number is taken.
  static std::shared_ptr<SoundCard> Install(std::string_view xml, std::string* error = nullptr);
  // Removes a card (as on unplug) with its files; open handles stay valid.
  static bool Remove(int number);
  // Forgets the cards of the current root; the next use loads them again.
  static void Reset();
};

}  // namespace platform::sim

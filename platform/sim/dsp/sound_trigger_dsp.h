#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The simulated UKT DSP's sound-trigger nodes under the path root:
//   "/dev/zuq-sound_trigger"         command node (the executor stand-in hands
//                                    each command to Execute())
//   "/dev/zuq-model_data"            FIFO: model bytes written by the service
//   "/dev/zuq-hotword_notification"  FIFO: 40-byte notification records
//   "/dev/zuq-hotword_pcm", "/dev/zuq-ambient_pcm"  FIFOs: captured audio
//   "/sys/devices/platform/17000000.ukt/ukt_clock_and_kernel_boottime"
// A test or the host runner owns one per path root: construction registers
// it for the current root, Install() creates the nodes and destruction
// removes them. The object keeps the other end of every FIFO open, so queued
// bytes survive the service's per-read opens. Thread-safe.
namespace platform::sim {

class SoundTriggerDsp {
 public:
  static constexpr const char* kCommandNode = "/dev/zuq-sound_trigger";
  static constexpr const char* kModelNode = "/dev/zuq-model_data";
  static constexpr const char* kNotificationNode = "/dev/zuq-hotword_notification";
  static constexpr const char* kHotwordPcmNode = "/dev/zuq-hotword_pcm";
  static constexpr const char* kAmbientPcmNode = "/dev/zuq-ambient_pcm";
  static constexpr const char* kClockFile =
      "/sys/devices/platform/17000000.ukt/ukt_clock_and_kernel_boottime";

  struct ModelChunk {
    uint16_t command_id = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;  // what the model node held when the command came
  };

  // Bound to the current path root.
  SoundTriggerDsp();
  ~SoundTriggerDsp();
  SoundTriggerDsp(const SoundTriggerDsp&) = delete;
  SoundTriggerDsp& operator=(const SoundTriggerDsp&) = delete;

  // Runs a command sent to the command node at `host_path`: -ENODEV when no
  // installed object serves it.
  static int ExecuteAt(std::string_view host_path, uint8_t* buffer, size_t size);

  // Creates the nodes under the path root this object belongs to.
  bool Install();
  void Remove();
  bool installed() const;

  // Runs one command in place (a reply overwrites `buffer`): 0 or a
  // negative errno. Offline: -ENODEV.
  int Execute(uint8_t* buffer, size_t size);

  // --- Test side ---
  // Every command as sent, header included.
  std::vector<std::vector<uint8_t>> Commands() const;
  std::vector<uint16_t> CommandIds() const;
  void ClearCommands();
  std::vector<ModelChunk> ModelChunks() const;
  // Offline: every command fails with -ENODEV.
  void SetOnline(bool online);
  // The next command with `id` fails with -error (one shot).
  void FailNext(uint16_t id, int error);
  void SetLibrary(uint32_t version, std::string architecture);
  void SetTimestampTicks(uint64_t ticks);
  // Writes "<ticks> <boottime ns>" to the clock file (or `text` as is).
  bool SetClock(uint64_t dsp_ticks, uint64_t boottime_ns);
  bool SetClockText(const std::string& text);
  // Writes one notification record {0,0,0,0, id (LE), 0,0, text...} (40 bytes).
  bool Notify(uint16_t id, std::string_view text = "");
  // Writes raw bytes to the notification FIFO.
  bool NotifyRaw(const std::vector<uint8_t>& bytes);
  bool Hotword() { return Notify(0xf1); }
  // Audio the next reads of the channel return; false when the FIFO is full.
  bool QueueHotwordAudio(const std::vector<uint8_t>& bytes);
  bool QueueAmbientAudio(const std::vector<uint8_t>& bytes);
  // Which engine types have a model loaded and detection started.
  bool ModelLoaded(int engine_type) const;
  bool Detecting(int engine_type) const;

 private:
  std::string HostPath(const char* device_path) const { return root_ + device_path; }
  void CloseFdsLocked() REQUIRES(mutex_);
  bool WriteAll(int fd, const uint8_t* bytes, size_t size);

  std::string root_;  // host path of "/", without the trailing slash
  mutable std::mutex mutex_;
  bool installed_ GUARDED_BY(mutex_) = false;
  bool online_ GUARDED_BY(mutex_) = true;
  int model_fd_ GUARDED_BY(mutex_) = -1;
  int notification_fd_ GUARDED_BY(mutex_) = -1;
  int hotword_fd_ GUARDED_BY(mutex_) = -1;
  int ambient_fd_ GUARDED_BY(mutex_) = -1;
  std::vector<std::vector<uint8_t>> commands_ GUARDED_BY(mutex_);
  std::vector<ModelChunk> chunks_ GUARDED_BY(mutex_);
  std::map<uint16_t, int> fail_next_ GUARDED_BY(mutex_);
  uint32_t library_version_ GUARDED_BY(mutex_) = 3;
  std::string architecture_ GUARDED_BY(mutex_) = "ukt-hotword";
  uint64_t timestamp_ticks_ GUARDED_BY(mutex_) = 0;
  std::map<int, bool> loaded_ GUARDED_BY(mutex_);
  std::map<int, bool> detecting_ GUARDED_BY(mutex_);
};

}  // namespace platform::sim

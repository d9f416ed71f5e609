#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/hal/aidl/soundtrigger/sound_trigger_adapter.h"
#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_tuning_manager.h"
#include "platform/ukt_utils/ukt_command_executor.h"
#include "platform/ukt_utils/ukt_file.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// The sound-trigger adapter of the always-on UKT DSP. Commands are
// fixed-layout little-endian buffers on "/dev/zuq-sound_trigger":
//   u8 0, u8 sequence, u16 size (header included), u16 id, u16 0, payload.
// Model bytes go to "/dev/zuq-model_data" in 16 KiB chunks, each followed by
// a command with its offset; hotword notifications are 40-byte records read
// from "/dev/zuq-hotword_notification"; audio comes from the hotword (16-bit
// stereo) and ambient (8-bit mu-law) channel nodes.
//
// Commands are serialised by the command mutex; the model upload holds the
// model-data mutex for its whole length. ReadDspBuffer/ReadDspTimestamp are
// called by one capture stream at a time and allocate nothing.
class UktSoundTriggerAdapter : public SoundTriggerAdapter {
 public:
  static constexpr size_t kModelChunkSize = 16384;
  static constexpr size_t kNotificationSize = 40;
  static constexpr size_t kNotificationPayloadSize = 32;
  static constexpr size_t kAmbientBufferSize = 1024;
  static constexpr size_t kHotwordBufferSize = 4096;

  UktSoundTriggerAdapter(std::unique_ptr<::zorbel::audio_utils::UktCommandExecutor> executor,
                         std::unique_ptr<UktSoundTriggerTuningManager> tuning_manager);
  ~UktSoundTriggerAdapter() override;

  std::optional<LibraryArchitecture> GetLibraryArchitecture() override;
  int LoadSoundModelToDsp(int engine_type, int size, const char* data) override;
  int StartDetectionInDsp(int engine_type) override;
  int StopDetectionInDsp(int engine_type) override;
  int UnloadSoundModelFromDsp(int engine_type) override;
  int TriggerForceRecognition(int engine_type) override;
  int ReadDspBuffer(int engine_type, char* buffer, unsigned size, int channel_count) override;
  int GetNotificationFileDescriptor() override;
  int ReadDspNotification(int* engine_type, std::string* payload) override;
  int SetupEraserInDsp(bool enable) override;
  int NotifyDockStateToDsp(bool docked) override;
  int SetupMicSwapInDsp(bool enable) override;
  int SetupReferenceSource(bool docked) override;
  void ResetNotificationFileDescriptor() override;
  int SendTuningToDsp(int tuning_type) override;
  int InternalHotwordRecognition(unsigned value) override;
  int SetupNeuralAecInDsp(bool enable) override;
  int64_t ReadDspTimestamp(int engine_type) override;

  // G.711 mu-law byte to a 16-bit linear sample.
  static int16_t MuLawToLinear(uint8_t value);

 private:
  struct CommandIds {
    uint16_t hotword;
    uint16_t ambient;
    uint16_t ambient_break;
  };
  static constexpr uint16_t kNoCommand = 0;

  // The id for the engine type; kNoCommand for a type without one.
  static uint16_t CommandFor(const CommandIds& ids, int engine_type);
  // Builds the command header (taking the next sequence number) into `buffer`.
  static void BuildHeader(uint8_t* buffer, uint16_t size, uint16_t id);
  int SendCommand(uint8_t* buffer, size_t size);
  int SendSimpleCommand(uint16_t id);
  int SendValueCommand(uint16_t id, int32_t value);
  int DoModelAction(const CommandIds& ids, int engine_type);
  int WriteSoundModelData(int engine_type, int size, const char* data);
  // Reads exactly `size` bytes of a channel node into `buffer`; 0 or the
  // error that ended the read.
  int ReadChannel(const char* node, uint8_t* buffer, size_t size);
  void ReadHotwordTimestamp();

  std::mutex command_mutex_;
  std::mutex model_data_mutex_;
  const std::unique_ptr<::zorbel::audio_utils::UktCommandExecutor> executor_
      GUARDED_BY(command_mutex_);
  // Created, used and reset by the back end's control thread (under its mutex).
  std::unique_ptr<::zorbel::audio_utils::File> notification_file_;
  const std::unique_ptr<UktSoundTriggerTuningManager> tuning_manager_;
  std::atomic<int64_t> hotword_timestamp_{-1};
  std::atomic<bool> timestamp_fetched_{false};
  uint8_t ambient_buffer_[kAmbientBufferSize] = {};
  uint8_t hotword_buffer_[kHotwordBufferSize] = {};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

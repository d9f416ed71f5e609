#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// The kind of a sound model, shared by the back end, its clients, the DSP
// adapter and the capture driver.
enum class EngineType : int32_t {
  Unknown = 0,
  Hotword = 1,
  AmbientMusic = 2,
  AmbientMusicBreak = 3,
};
const char* toString(EngineType type);

// DSP tuning sets.
enum class TuningType : int32_t {
  Unknown = 0,
  Default = 1,
  Docked = 2,
};
const char* toString(TuningType type);

struct LibraryArchitecture {
  uint32_t version = 0;
  std::string architecture;
};

// The DSP below the sound-trigger back end. Results are 0 or a negative
// errno unless stated. The back end issues every command under its mutex;
// ReadDspBuffer and ReadDspTimestamp come from one capture stream at a time
// without it.
class SoundTriggerAdapter {
 public:
  virtual ~SoundTriggerAdapter() = default;

  virtual std::optional<LibraryArchitecture> GetLibraryArchitecture() = 0;
  virtual int LoadSoundModelToDsp(int engine_type, int size, const char* data) = 0;
  virtual int StartDetectionInDsp(int engine_type) = 0;
  virtual int StopDetectionInDsp(int engine_type) = 0;
  virtual int UnloadSoundModelFromDsp(int engine_type) = 0;
  virtual int TriggerForceRecognition(int engine_type) = 0;
  // Bytes delivered or a negative errno.
  virtual int ReadDspBuffer(int engine_type, char* buffer, unsigned size, int channel_count) = 0;
  // -1 when there is none.
  virtual int GetNotificationFileDescriptor() = 0;
  virtual int ReadDspNotification(int* engine_type, std::string* payload) = 0;
  virtual int SetupEraserInDsp(bool enable) = 0;
  virtual int NotifyDockStateToDsp(bool docked) = 0;
  virtual int SetupMicSwapInDsp(bool enable) = 0;
  virtual int SetupReferenceSource(bool docked) = 0;
  virtual void ResetNotificationFileDescriptor() = 0;
  virtual int SendTuningToDsp(int tuning_type) = 0;
  virtual int InternalHotwordRecognition(unsigned value) = 0;
  virtual int SetupNeuralAecInDsp(bool enable) = 0;
  // Nanoseconds on the boot-time clock.
  virtual int64_t ReadDspTimestamp(int engine_type) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger

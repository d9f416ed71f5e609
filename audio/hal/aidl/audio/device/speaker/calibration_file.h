#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

inline constexpr char kCalibrationFile[] = "/mnt/vendor/persist/audio/speaker.cal";
inline constexpr char kTasTuningFile[] = "/vendor/firmware/ti_sp_tuning.bin";

// Opens a device file and reads at most `max_bytes` from its start.
// Missing: kMissing; unreadable: kError; else the bytes and the file's size.
enum class FileRead { kOk, kMissing, kError };
FileRead ReadFilePrefix(std::string_view device_path, size_t max_bytes, std::string* bytes,
                        uint64_t* size);

// CS35L41/CS35L43 calibration: 24-byte records of six little-endian words,
// one per amplifier in index order.
struct CirrusCalibration {
  uint32_t cal_r = 0;
  uint32_t cal_status = 0;
  uint32_t cal_checksum = 0;
  uint32_t cal_ambient = 0;
  uint32_t amp_pcm_gain = 0;
  uint32_t digital_pcm_gain = 0;
};
inline constexpr size_t kCirrusRecordBytes = 24;
// `file_size` is the whole file's size, `bytes` its start. Refuses a size
// that is not a multiple of 24 or fewer than `speaker_count` records, with
// the reason in `error`.
std::optional<std::vector<CirrusCalibration>> ParseCirrusCalibration(std::string_view bytes,
                                                                     uint64_t file_size,
                                                                     int speaker_count,
                                                                     std::string* error);

// TAS25xx calibration: an 8-byte header, then 12-byte records {re, temperature
// (both x 2^19), done}; exactly `speaker_count` records are expected.
struct TasCalibration {
  uint32_t re = 0;
  uint32_t temperature = 0;
  uint32_t done = 0;
};
inline constexpr size_t kTasHeaderBytes = 8;
inline constexpr size_t kTasRecordBytes = 12;
inline constexpr size_t kTasMaxRecordBytes = 80;
std::optional<std::vector<TasCalibration>> ParseTasCalibration(std::string_view bytes,
                                                               int speaker_count,
                                                               std::string* error);

// TAS25xx tuning file: at byte 72 a 16-byte header {profiles, per-profile
// bytes (low 16 bits) | channels (top 8 bits), ...}, then one block per
// channel (at most 2) of per-profile bytes / channels (1 to 4096).
struct TasTuning {
  uint32_t profiles = 0;
  int channels = 0;
  int per_profile_bytes = 0;
  int block_size = 0;
  std::vector<std::string_view> blocks;  // views into the parsed bytes
};
inline constexpr size_t kTasTuningHeaderOffset = 72;
inline constexpr size_t kTasTuningHeaderBytes = 16;
inline constexpr int kTasMaxBlockBytes = 4096;
inline constexpr size_t kTasTuningMaxBytes =
    kTasTuningHeaderOffset + kTasTuningHeaderBytes + 2 * kTasMaxBlockBytes;
// `warnings` collects what was corrected (a channel count above 2).
std::optional<TasTuning> ParseTasTuning(std::string_view bytes, std::string* error,
                                        std::vector<std::string>* warnings);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker

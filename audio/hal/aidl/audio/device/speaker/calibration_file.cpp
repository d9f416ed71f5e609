/*
 * Loads the start of a calibration or tuning file into memory and decodes it into records of
 * 32-bit words. ReadFilePrefix does the file access and reports the bytes read together with the
 * full file size; the parsers then work on memory alone. A parser that refuses its input returns
 * an empty optional and puts the reason in error, so a caller gets either a complete result or
 * none. TasTuning is the exception on ownership: its blocks point into the caller's buffer, which
 * must outlive them.
 */
#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {

namespace {

// Copies four bytes in host byte order; memcpy is used because the offset need not be aligned for
// a uint32_t. There is no bounds check, so callers must first make sure that offset + 4 lies
// within the bytes.
uint32_t Word(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

}  // namespace

FileRead ReadFilePrefix(std::string_view device_path, size_t max_bytes, std::string* bytes,
                        uint64_t* size) {
  const int fd = platform::OpenPath(device_path, O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as a missing file; another open failure, such as denied permission, is an
  // error.
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kError;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileRead::kError;
  }
  *size = static_cast<uint64_t>(st.st_size);
  // With max_bytes 96 and a 240-byte file, 96 bytes are read while *size stays 240.
  bytes->assign(std::min<uint64_t>(*size, max_bytes), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    // A read interrupted by a signal has moved no data, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Drops the zero padding after a short read, so that the parsers' length checks see what was
  // really read.
  bytes->resize(done);
  close(fd);
  return FileRead::kOk;
}

std::optional<std::vector<CirrusCalibration>> ParseCirrusCalibration(std::string_view bytes,
                                                                     uint64_t file_size,
                                                                     int speaker_count,
                                                                     std::string* error) {
  // Tests the whole file's size because bytes may be cut at the read limit: 48 passes, 50 is
  // refused. An empty file passes here and fails the record count below if speakers are expected.
  if (file_size % kCirrusRecordBytes != 0) {
    *error = "invalid file size " + std::to_string(file_size);
    return std::nullopt;
  }
  std::vector<CirrusCalibration> records;
  // Records beyond speaker_count are ignored, so a 96-byte file with two speakers gives the first
  // two of its four records.
  for (size_t offset = 0; static_cast<int>(records.size()) < speaker_count &&
                          offset + kCirrusRecordBytes <= bytes.size();
       offset += kCirrusRecordBytes) {
    records.push_back({Word(bytes, offset), Word(bytes, offset + 4), Word(bytes, offset + 8),
                       Word(bytes, offset + 12), Word(bytes, offset + 16),
                       Word(bytes, offset + 20)});
  }
  if (static_cast<int>(records.size()) < speaker_count) {
    *error = "read calibration data size not match " + std::to_string(records.size()) + " vs " +
             std::to_string(speaker_count);
    return std::nullopt;
  }
  return records;
}

std::optional<std::vector<TasCalibration>> ParseTasCalibration(std::string_view bytes,
                                                               int speaker_count,
                                                               std::string* error) {
  if (bytes.size() < kTasHeaderBytes) {
    *error = "read calibration header failed! err = " + std::to_string(bytes.size());
    return std::nullopt;
  }
  // The 80-byte cap is no multiple of 12, so longer data can never match below; six records (72
  // bytes) are the most that can be accepted.
  const std::string_view data =
      bytes.substr(kTasHeaderBytes, std::min(bytes.size() - kTasHeaderBytes, kTasMaxRecordBytes));
  if (data.empty()) {
    *error = "read calibration data failed! err = 0";
    return std::nullopt;
  }
  // The sign is tested first, since a negative count cast to size_t would become a huge number.
  if (speaker_count < 0 || data.size() != kTasRecordBytes * static_cast<size_t>(speaker_count)) {
    *error = "read size not match " + std::to_string(data.size()) +
             " != " + std::to_string(kTasRecordBytes * std::max(speaker_count, 0));
    return std::nullopt;
  }
  std::vector<TasCalibration> records;
  for (size_t offset = 0; offset + kTasRecordBytes <= data.size(); offset += kTasRecordBytes) {
    records.push_back({Word(data, offset), Word(data, offset + 4), Word(data, offset + 8)});
  }
  return records;
}

std::optional<TasTuning> ParseTasTuning(std::string_view bytes, std::string* error,
                                        std::vector<std::string>* warnings) {
  if (bytes.size() < kTasTuningHeaderOffset) {
    *error = "fseek errno = " + std::to_string(EINVAL);
    return std::nullopt;
  }
  const std::string_view rest = bytes.substr(kTasTuningHeaderOffset);
  if (rest.size() < kTasTuningHeaderBytes) {
    *error = "fread size not match " + std::to_string(rest.size()) + " vs 16";
    return std::nullopt;
  }
  TasTuning tuning;
  tuning.profiles = Word(rest, 0);
  const uint32_t sizes = Word(rest, 4);
  // For example, 0x02000400 means 1024 bytes per profile and 2 channels, hence blocks of 512
  // bytes.
  tuning.per_profile_bytes = static_cast<int>(sizes & 0xFFFF);
  tuning.channels = static_cast<int>(sizes >> 24);
  // Zero channels would divide by zero; the block size 0 set instead is refused below.
  tuning.block_size = tuning.channels == 0 ? 0 : tuning.per_profile_bytes / tuning.channels;
  // The block size keeps the value derived from the stored count: 4 channels sharing 4096 bytes
  // give 1024-byte blocks, of which the first two are used.
  if (tuning.channels > 2) {
    warnings->push_back("invalid speaker number " + std::to_string(tuning.channels));
    tuning.channels = 2;
  }
  if (tuning.block_size < 1 || tuning.block_size > kTasMaxBlockBytes) {
    *error = "invalid profile data size " + std::to_string(tuning.block_size);
    return std::nullopt;
  }
  const std::string_view blocks = rest.substr(kTasTuningHeaderBytes);
  for (int channel = 0; channel < tuning.channels; ++channel) {
    const size_t offset = static_cast<size_t>(channel) * tuning.block_size;
    // The comparison keeps the unsigned subtraction from wrapping when the offset lies past the
    // end.
    const size_t available = offset < blocks.size() ? blocks.size() - offset : 0;
    if (available < static_cast<size_t>(tuning.block_size)) {
      *error = "fread size not match " + std::to_string(available) + " vs " +
               std::to_string(tuning.block_size);
      return std::nullopt;
    }
    tuning.blocks.push_back(blocks.substr(offset, tuning.block_size));
  }
  return tuning;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker

/*
 * Feeds the calibration and tuning parsers byte strings built in memory and compares the parsed
 * fields and the exact error text with tables of cases. Words and Tuning lay out the bytes, so the
 * sizes in the expected messages follow from their arguments. Only the last test reads files,
 * under a temporary root, to check how ReadFilePrefix reports absence, failure and truncation.
 */
#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {
namespace {

// Copies the words in host byte order, four bytes each.
std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes(words.size() * 4, '\0');
  size_t offset = 0;
  for (uint32_t word : words) {
    memcpy(bytes.data() + offset, &word, 4);
    offset += 4;
  }
  return bytes;
}

TEST(CalibrationFileTest, CirrusRecordsAreCheckedBySizeAndCount) {
  const std::string two = Words({0x26CA, 1, 2, 3, 4, 5, 0x27E2, 6, 7, 8, 9, 10});
  // `size` is the length of the whole file and `bytes` the part that was read, so the two can
  // differ. A record is six words or 24 bytes: 36 bytes is one and a half records and is refused
  // by size, while 24 bytes is a valid size but one record short of two.
  const struct {
    std::string bytes;
    uint64_t size;
    int count;
    size_t records;
    const char* error;
  } kCases[] = {
      {two, two.size(), 2, 2, ""},
      {two, two.size(), 1, 1, ""},
      {two.substr(0, 36), 36, 2, 0, "invalid file size 36"},
      {two.substr(0, 24), 24, 2, 0, "read calibration data size not match 1 vs 2"},
      {"", 0, 2, 0, "read calibration data size not match 0 vs 2"},
      // A longer file only gives its first records to the reader.
      {two, 240, 2, 2, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.count << " amplifiers");
    std::string error;
    auto records = ParseCirrusCalibration(c.bytes, c.size, c.count, &error);
    EXPECT_EQ(records.has_value(), c.records > 0);
    EXPECT_EQ(error, c.error);
    if (records.has_value()) {
      ASSERT_EQ(records->size(), c.records);
      EXPECT_EQ((*records)[0].cal_r, 0x26CAu);
      EXPECT_EQ((*records)[0].digital_pcm_gain, 5u);
    }
  }
}

// A record is three words or 12 bytes and follows 8 header bytes. The 20-byte case therefore
// leaves 12 bytes where two amplifiers need 24. Unlike the Cirrus parser, this one also refuses
// surplus records.
TEST(CalibrationFileTest, TasRecordsNeedExactlyOnePerAmplifier) {
  const std::string header = "TICAL\0\1\0";
  const std::string two = std::string(header.data(), 8) + Words({100, 200, 1, 300, 400, 1});
  const struct {
    std::string bytes;
    int count;
    bool ok;
    const char* error;
  } kCases[] = {
      {two, 2, true, ""},
      {two, 1, false, "read size not match 24 != 12"},
      {two.substr(0, 20), 2, false, "read size not match 12 != 24"},
      {two.substr(0, 8), 2, false, "read calibration data failed! err = 0"},
      {two.substr(0, 5), 2, false, "read calibration header failed! err = 5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    std::string error;
    auto records = ParseTasCalibration(c.bytes, c.count, &error);
    EXPECT_EQ(records.has_value(), c.ok);
    EXPECT_EQ(error, c.error);
    if (records.has_value()) {
      EXPECT_EQ((*records)[1].re, 300u);
    }
  }
}

// Builds 72 zero bytes, four header words and a body. The second word holds the channel count in
// its top byte and the profile size below it. Body byte i has the value i, so the first byte of a
// block tells the offset it was cut from.
std::string Tuning(uint32_t channels, uint32_t per_profile, size_t body) {
  std::string bytes(72, '\0');
  bytes += Words({3, (channels << 24) | per_profile, 0, 0});
  for (size_t i = 0; i < body; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(CalibrationFileTest, TasTuningHeaderAndBlocks) {
  // The block size is the profile size divided by the channels: 64 / 2 = 32. With three channels,
  // 96 / 3 = 32 still uses the stated count, and only then are the channels cut to 2. A 40-byte
  // body fills one block and leaves 8 of 32 for the second; cutting at 80 leaves 8 of the 16
  // header bytes.
  const struct {
    std::string bytes;
    int channels;
    int block;
    const char* error;
    const char* warning;
  } kCases[] = {
      {Tuning(2, 64, 64), 2, 32, "", ""},
      {Tuning(1, 40, 40), 1, 40, "", ""},
      {Tuning(3, 96, 96), 2, 32, "", "invalid speaker number 3"},
      {Tuning(2, 10000, 0), 0, 0, "invalid profile data size 5000", ""},
      {Tuning(0, 64, 64), 0, 0, "invalid profile data size 0", ""},
      {Tuning(2, 64, 40), 0, 0, "fread size not match 8 vs 32", ""},
      {Tuning(2, 64, 0).substr(0, 80), 0, 0, "fread size not match 8 vs 16", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    std::string error;
    std::vector<std::string> warnings;
    auto tuning = ParseTasTuning(c.bytes, &error, &warnings);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(warnings.empty() ? "" : warnings[0], std::string(c.warning));
    if (*c.error == '\0') {
      ASSERT_TRUE(tuning.has_value());
      EXPECT_EQ(tuning->profiles, 3u);
      EXPECT_EQ(tuning->channels, c.channels);
      EXPECT_EQ(tuning->block_size, c.block);
      ASSERT_EQ(tuning->blocks.size(), static_cast<size_t>(c.channels));
      // With two blocks of 32 the last one starts at body byte 32; a single block starts at 0.
      EXPECT_EQ(tuning->blocks.back()[0], static_cast<char>((c.channels - 1) * c.block));
    }
  }
}

TEST(CalibrationFileTest, ReadFilePrefixTellsMissingFromUnreadable) {
  platform::testing::TempRoot root;
  std::string bytes;
  uint64_t size = 0;
  EXPECT_EQ(ReadFilePrefix(kCalibrationFile, 96, &bytes, &size), FileRead::kMissing);
  // A directory at the path exists but can't be read as a file, which must not pass for a missing
  // calibration.
  root.MakeDir(kCalibrationFile);
  EXPECT_EQ(ReadFilePrefix(kCalibrationFile, 96, &bytes, &size), FileRead::kError);
  root.WriteFile(kTasTuningFile, std::string(300, 'x'));
  ASSERT_EQ(ReadFilePrefix(kTasTuningFile, 100, &bytes, &size), FileRead::kOk);
  // The size is that of the whole file even though the limit of 100 cut the bytes.
  EXPECT_EQ(size, 300u);
  EXPECT_EQ(bytes.size(), 100u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker

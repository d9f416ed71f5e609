#include <stdio.h>

#include <string>
#include <vector>

#include <android-base/file.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <gtest/gtest.h>

#include "platform/paths/testing/temp_root.h"
#include "platform/zc2_utils/md5.h"
#include "platform/zc2_utils/zc2_log.h"

namespace {

std::string Hex(const uint8_t digest[16]) {
  std::string out;
  for (int i = 0; i < 16; ++i) out += android::base::StringPrintf("%02x", digest[i]);
  return out;
}

std::string Md5Chunked(const std::string& data, size_t chunk) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  for (size_t pos = 0; pos < data.size(); pos += chunk) {
    MD5Update(&ctx, data.data() + pos, std::min(chunk, data.size() - pos));
  }
  uint8_t digest[16];
  MD5Final(digest, &ctx);
  return Hex(digest);
}

TEST(Md5Test, KnownDigests) {
  struct Case {
    std::string text;
    std::string md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Md5Chunked(c.text, 7), c.md5);
    EXPECT_EQ(Md5Chunked(c.text, 1000), c.md5);
  }
}

// Any chunking of a fixture that crosses block and padding boundaries matches md5sum.
TEST(Md5Test, MatchesMd5sumOnFixture) {
  std::string data;
  for (int i = 0; i < 70000; ++i) data.push_back(char((i * 131 + i / 7) & 0xff));
  TemporaryFile file;
  ASSERT_TRUE(android::base::WriteStringToFd(data, file.fd));
  FILE* pipe = popen(("md5sum " + std::string(file.path)).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
  pclose(pipe);
  std::string expected(line, 32);
  for (size_t chunk : {1u, 55u, 56u, 63u, 64u, 65u, 4096u, 70000u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Md5Chunked(data, chunk), expected);
  }
}

TEST(Zc2LogTest, ReadLogLevelAndCreateFile) {
  platform::testing::TempRoot root;
  root.MakeDir("/data/vendor/media");
  int oldSev = gMinLogSev;
  android::base::SetProperty("vendor.zc2.log.level", "4");
  android::base::SetProperty("vendor.zc2.log.buffers", "0xe");
  readLogLevel();
  EXPECT_EQ(gMinLogSev, 4);
  EXPECT_EQ(gLogBuffers, 0xeu);
  android::base::SetProperty("vendor.zc2.log.level", "junk");
  readLogLevel();
  EXPECT_EQ(gMinLogSev, 4);

  FILE* f = createFile("md5in", 7, "txt", "w");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  std::string content;
  EXPECT_TRUE(android::base::ReadFileToString(root.HostPath("/data/vendor/media/zc2_md5in_7.txt"),
                                              &content));
  EXPECT_EQ(content, "x");
  android::base::SetProperty("vendor.zc2.log.level", "");
  android::base::SetProperty("vendor.zc2.log.buffers", "");
  gMinLogSev = oldSev;
  gLogBuffers = 0;
}

}  // namespace

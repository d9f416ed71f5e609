/*
 * Tests the pruning of old files on a temporary tree. SetUp() builds four files of known age and
 * one directory, each test calls DeleteOldestFiles() with a different prefix and keep count, and
 * Remaining() lists what survived.
 */
#include "bluetooth_hal/util/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::os {
namespace {

namespace fs = std::filesystem;
constexpr char kDir[] = "/data/vendor/ssrdump/coredump";

class DeleteOldestFilesTest : public ::testing::Test {
 protected:
  // Files written in this order get increasing modification times.
  void SetUp() override {
    // Ages run from 10 minutes for coredump_bt_1.bin down to 7 for coredump_bt_3.bin. Explicit
    // times are needed because files written in quick succession could share a timestamp.
    int age = 10;
    for (const char* name : {"coredump_bt_1.bin", "coredump_bt_2.bin", "other_1.bin",
                             "coredump_bt_3.bin"}) {
      const std::string path = std::string(kDir) + "/" + name;
      root_.WriteFile(path, name);
      fs::last_write_time(platform::ResolvePath(path),
                          fs::file_time_type::clock::now() - std::chrono::minutes(age--));
    }
    // A directory whose name matches the prefix; the tests expect it to survive and not to use up
    // a keep slot.
    fs::create_directories(platform::ResolvePath(std::string(kDir) + "/coredump_bt_dir"));
  }

  std::vector<std::string> Remaining() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(platform::ResolvePath(kDir))) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration order is unspecified, so the names are sorted before comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::testing::TempRoot root_;
};

TEST_F(DeleteOldestFilesTest, KeepsTheNewestMatchingFiles) {
  // Three regular files match, so keeping two removes only the oldest, coredump_bt_1.bin;
  // other_1.bin lacks the prefix.
  DeleteOldestFiles(kDir, "coredump_bt_", 2);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"coredump_bt_2.bin", "coredump_bt_3.bin",
                                                   "coredump_bt_dir", "other_1.bin"}));
}

TEST_F(DeleteOldestFilesTest, KeepZeroRemovesEveryMatch) {
  DeleteOldestFiles(kDir, "coredump_bt_", 0);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"coredump_bt_dir", "other_1.bin"}));
}

TEST_F(DeleteOldestFilesTest, WithoutPrefixAllRegularFilesCount) {
  // Without a prefix other_1.bin counts too: of four files only the newest, 7 minutes old, stays.
  DeleteOldestFiles(kDir, std::nullopt, 1);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"coredump_bt_3.bin", "coredump_bt_dir"}));
}

TEST_F(DeleteOldestFilesTest, MoreToKeepThanExistRemovesNothing) {
  DeleteOldestFiles(kDir, "coredump_bt_", 10);
  // Five is the four files plus the directory.
  EXPECT_EQ(Remaining().size(), 5u);
  DeleteOldestFiles("/data/vendor/missing", "x", 0);  // never fails
}

}  // namespace
}  // namespace bluetooth_hal::os

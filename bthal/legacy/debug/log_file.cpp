/*
 * Formats local-time stamps and creates, rotates, removes and closes text log files. The stamp
 * functions without arguments pass the current time to the overloads that take a time point. Paths
 * arrive as device paths and go through ResolvePath just before the system call, while log
 * messages keep the device path. CreateLogFile uses FileExists and RenameFile to move an existing
 * log aside before it opens the new one.
 */
#include "bthal/legacy/debug/log_file.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth {
namespace {

// localtime_r fills a tm owned by the caller, so threads formatting at the same time do not share
// localtime's static buffer.
tm LocalTime(std::chrono::system_clock::time_point now) {
  const time_t seconds = std::chrono::system_clock::to_time_t(now);
  tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

std::string log_message_timestamp() { return log_message_timestamp(std::chrono::system_clock::now()); }

std::string log_message_timestamp(std::chrono::system_clock::time_point now) {
  const tm local = LocalTime(now);
  // The remainder of the milliseconds since the epoch: 1234567 ms gives 567. It uses the same time
  // point as the seconds, so the two parts belong together.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch()).count() % 1000;
  return android::base::StringPrintf("%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min,
                                     local.tm_sec, static_cast<int>(millis));
}

std::string record_create_timestamp() {
  return record_create_timestamp(std::chrono::system_clock::now());
}

std::string record_create_timestamp(std::chrono::system_clock::time_point now) {
  const tm local = LocalTime(now);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return android::base::StringPrintf("%d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec);
}

namespace os {

// Tests by opening for reading, so a file that exists but cannot be read counts as absent, as does
// a path that resolves to nothing.
bool FileExists(const std::string& path) {
  const std::string host = platform::ResolvePath(path);
  FILE* file = host.empty() ? nullptr : fopen(host.c_str(), "re");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

// An existing file at the destination is replaced, which is how CreateLogFile drops the older
// generation.
bool RenameFile(const std::string& from, const std::string& to) {
  if (rename(platform::ResolvePath(from).c_str(), platform::ResolvePath(to).c_str()) != 0) {
    LOG(ERROR) << "unable to rename file from '" << from << "' to '" << to
               << "', error: " << strerror(errno);
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  if (remove(platform::ResolvePath(path).c_str()) != 0) {
    LOG(ERROR) << "unable to remove file '" << path << "', error: " << strerror(errno);
    return false;
  }
  return true;
}

void CreateLogFile(const std::string& path, std::ofstream& stream) {
  LOG(INFO) << "CreateLogFile: log_file_path:" << path;
  const std::string last = path + ".last";
  if (FileExists(path)) {
    // ENOENT is expected at the first rotation, when no ".last" file exists yet.
    if (chmod(platform::ResolvePath(last).c_str(), 0644) != 0 && errno != ENOENT) {
      LOG(ERROR) << "CreateLogFile: unable to change file permissions " << last;
    }
    if (!RenameFile(path, last)) {
      LOG(ERROR) << "Unabled to rename existing snoop log from \"" << path << "\" to \"" << last
                 << "\"";
    }
  } else {
    LOG(INFO) << "Previous log file \"" << path << "\" does not exist, skip renaming";
  }
  const std::string host = platform::ResolvePath(path);
  // Must come after the rename, since trunc empties whatever is still at this path.
  stream.open(host, std::ios::out | std::ios::trunc);
  if (chmod(host.c_str(), 0644) != 0) {
    LOG(ERROR) << "CreateLogFile: unable to change file permissions " << path;
  }
  if (!stream.is_open()) {
    LOG(ERROR) << "CreateLogFile" << ": Unable to open bqr energy log at \"" << path
               << "\", error: \"" << strerror(errno) << "\"";
    return;
  }
  // The header line has no zero padding, unlike record_create_timestamp: 2024-1-5_9-3-7.
  const tm local = LocalTime(std::chrono::system_clock::now());
  stream << local.tm_year + 1900 << "-" << local.tm_mon + 1 << "-" << local.tm_mday << "_"
         << local.tm_hour << "-" << local.tm_min << "-" << local.tm_sec << "\n";
  stream.flush();
}

}  // namespace os
}  // namespace android::hardware::bluetooth

namespace bluetooth_hal::os {

void CloseLogFileStream(std::ofstream& stream) {
  // Closing a stream that is not open would set its failbit, so that case returns early.
  if (!stream.is_open()) return;
  stream.flush();
  stream.close();
}

}  // namespace bluetooth_hal::os

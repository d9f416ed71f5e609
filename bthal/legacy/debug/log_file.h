#pragma once

#include <chrono>
#include <fstream>
#include <string>

namespace android::hardware::bluetooth {

// HH:MM:SS:mmm of the local time.
std::string log_message_timestamp();
std::string log_message_timestamp(std::chrono::system_clock::time_point now);
// YYYY-MM-DD_HH-MM-SS of the local time.
std::string record_create_timestamp();
std::string record_create_timestamp(std::chrono::system_clock::time_point now);

namespace os {

// Text log files that keep one previous generation as path + ".last". Paths
// are device paths (resolved under the path root).
void CreateLogFile(const std::string& path, std::ofstream& stream);
bool FileExists(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);

}  // namespace os
}  // namespace android::hardware::bluetooth

namespace bluetooth_hal::os {

// Flushes and closes an open stream; a failed close marks it failed.
void CloseLogFileStream(std::ofstream& stream);

}  // namespace bluetooth_hal::os

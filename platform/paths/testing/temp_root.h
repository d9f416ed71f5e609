#pragma once

#include <string>
#include <string_view>

namespace platform::testing {

// A temporary folder used as the path root for the lifetime of the object.
// Restores the previous root and removes the folder on destruction.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a device path under this root.
  std::string HostPath(std::string_view device_path) const;
  // Creates a file (and its folders) at a device path; returns the host path.
  std::string WriteFile(std::string_view device_path, std::string_view content) const;
  std::string MakeDir(std::string_view device_path) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace platform::testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ukt_utils/ukt_file.h"

namespace zorbel::audio_utils {

// Sends fixed-layout commands to a UKT command node and takes the reply in
// the same buffer. Not thread-safe; the owner serialises its calls.
class UktCommandExecutor {
 public:
  UktCommandExecutor(std::string path, int flags, size_t reply_size);

  bool Open(int attempts, int wait_us);
  void Close();
  // Runs one command of `size` bytes; the reply overwrites the buffer.
  // 0 or a negative errno (-ENODEV when the node is not open).
  int Execute(void* buffer, size_t size);

 private:
  File node_;
  std::vector<uint8_t> reply_;
};

// The UKT DSP clock (19.2 MHz) in nanoseconds.
int64_t ukt_ticks_to_nanoseconds(uint64_t ticks);

}  // namespace zorbel::audio_utils

#include "platform/ukt_utils/ukt_command_executor.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "platform/paths/path_resolver.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"

namespace zorbel::audio_utils {

UktCommandExecutor::UktCommandExecutor(std::string path, int flags, size_t reply_size)
    : node_(std::move(path), flags), reply_(reply_size, 0) {}

bool UktCommandExecutor::Open(int attempts, int wait_us) { return node_.Open(attempts, wait_us); }

void UktCommandExecutor::Close() { node_.Close(); }

int UktCommandExecutor::Execute(void* buffer, size_t size) {
  if (node_.fd() < 0) return -ENODEV;
  if (buffer == nullptr || size == 0 || size > reply_.size()) return -EINVAL;
  // The node takes the command and answers in the reply buffer; on the host
  // the simulated DSP behind the node's path runs it.
  std::fill(reply_.begin(), reply_.end(), 0);
  memcpy(reply_.data(), buffer, size);
  const int result = platform::sim::SoundTriggerDsp::ExecuteAt(
      platform::ResolvePath(node_.path()), reply_.data(), size);
  if (result == 0) memcpy(buffer, reply_.data(), size);
  return result;
}

int64_t ukt_ticks_to_nanoseconds(uint64_t ticks) {
  // 19.2 MHz: 625/12 ns per tick, split to stay inside 64 bits.
  return static_cast<int64_t>((ticks / 12) * 625 + (ticks % 12) * 625 / 12);
}

}  // namespace zorbel::audio_utils

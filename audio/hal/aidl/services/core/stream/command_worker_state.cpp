// Writes the log line of a state, reading the thread name through the worker reference, so the
// worker must still exist when it runs.
#define LOG_TAG "ASvc::CommandWorker"

#include "audio/hal/aidl/services/core/stream/command_worker_state.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

void CommandWorkerState::LogCommand(android::base::LogSeverity severity,
                                    const Command& command) const {
  LOG(severity) << worker_.thread_name() << ": " << command.toString() << " in " << name_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core

/*
 * Defines the state that IEffect::getState reports and the commands that IEffect::command accepts,
 * each with a text form.
 */
#pragma once

#include <cstdint>
#include <string>

namespace aidl::android::hardware::audio::effect {

enum class State : int8_t { INIT = 0, IDLE = 1, PROCESSING = 2 };
inline std::string toString(State state) {
  switch (state) {
    case State::INIT: return "INIT";
    case State::IDLE: return "IDLE";
    case State::PROCESSING: return "PROCESSING";
  }
  // Reached only for a value outside the enum, such as 3, which prints as its number.
  return std::to_string(static_cast<int>(state));
}

enum class CommandId : int32_t { START = 0, STOP = 1, RESET = 2 };
inline std::string toString(CommandId id) {
  switch (id) {
    case CommandId::START: return "START";
    case CommandId::STOP: return "STOP";
    case CommandId::RESET: return "RESET";
  }
  return std::to_string(static_cast<int>(id));
}

}  // namespace aidl::android::hardware::audio::effect

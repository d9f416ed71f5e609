/*
 * Splits a packed status word by its version bits and expands its 7-bit fields through a mask
 * table into one flag per microphone. GetState() refills a single held state, so a reference from
 * an earlier call shows the newest word. ToString() turns that state into text.
 */
#include "audio/hal/aidl/audio/tuner/fortemedia/microphone_interpreter.h"

#include <android-base/logging.h>

#include <sstream>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

namespace {

// Microphones marked by each bit of a 7-bit field, as a bit mask.
constexpr uint8_t kMicrophonesOfBit[7] = {0b001, 0b010, 0b100, 0b011, 0b110, 0b101, 0b111};

// Flags are only set, so overlapping bits add up: field 0x09 has bits 0 and 3 and marks
// microphones 0 and 1.
void Mark(uint32_t field, std::array<bool, 3>& microphones) {
  for (int bit = 0; bit < 7; ++bit) {
    if ((field & (1u << bit)) == 0) continue;
    for (int microphone = 0; microphone < 3; ++microphone) {
      if (kMicrophonesOfBit[bit] & (1u << microphone)) microphones[microphone] = true;
    }
  }
}

void Append(std::ostringstream& out, const std::array<bool, 3>& flags) {
  for (bool flag : flags) out << (flag ? "true" : "false") << ", ";
}

}  // namespace

std::string MicrophoneInterpreter::State::ToString() const {
  std::ostringstream out;
  out << "BreakArray: {";
  Append(out, broken);
  out << "}, DegradedArray: {";
  Append(out, degraded);
  out << "}, ams: 0x" << std::hex << ams_count;
  return out.str();
}

const MicrophoneInterpreter::State& MicrophoneInterpreter::GetState(uint32_t word) {
  // Mark() clears nothing, so the old flags must go first; an invalid version returns this empty
  // state.
  state_ = State{};
  const uint32_t version = word >> 30;
  if (version >= 2) {
    // Logged without the tuner's tag.
    LOG(WARNING) << "GetState: invalid version " << version;
    return state_;
  }
  // Word 0x40030201 is version 1: microphone 0 broken, microphone 1 degraded, AMS count 3.
  Mark(word & 0x7f, state_.broken);
  Mark(version == 0 ? (word >> 16) & 0x7f : (word >> 8) & 0x7f, state_.degraded);
  if (version == 1) state_.ams_count = static_cast<int32_t>((word >> 16) & 0xff);
  return state_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

// Decodes the ForteMedia module's microphone status word (parameter
// 0x62000000): bits 31..30 version (0 or 1; 2 and 3 are invalid), bits 0..6
// the broken field, the degraded field in bits 16..22 (version 0) or 8..14
// (version 1), and in version 1 the AMS count in bits 16..23. Each field
// bit marks microphones of the three-microphone array. Not thread-safe.
class MicrophoneInterpreter {
 public:
  struct State {
    std::array<bool, 3> broken = {false, false, false};
    std::array<bool, 3> degraded = {false, false, false};
    int32_t ams_count = 0;
    // "BreakArray: {true, false, false, }, DegradedArray: {..}, ams: 0x3".
    std::string ToString() const;
    bool operator==(const State&) const = default;
  };

  // Overwrites the held state with the decoded word and returns it.
  const State& GetState(uint32_t word);

 private:
  State state_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia

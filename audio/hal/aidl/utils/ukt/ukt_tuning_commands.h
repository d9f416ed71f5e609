#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vendor::zorbel::quenlith::audio::hal::utils::ukt {

// Tuning commands to the UKT DSP. Calls are serialised; each answers
// success. Virtual so that tests can stand in for the DSP.
class UktTuningCommands {
 public:
  enum class Direction : uint8_t { kOutput = 0, kInput = 1 };
  struct Address {
    uint8_t block = 0;
    uint8_t component = 0;
    Direction direction = Direction::kOutput;
  };

  virtual ~UktTuningCommands() = default;

  virtual bool SetParameter(const Address& address, uint32_t parameter_id, int32_t value);
  virtual bool GetParameter(const Address& address, uint32_t parameter_id, int& value);
  virtual bool SetParameterBulk(const Address& address, const void* bytes, size_t size);

 private:
  std::mutex mutex_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::ukt

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::utils::ukt {

// Tuning commands to the UKT DSP: parameter writes and reads and opaque byte
// blocks to one processing module each. One instance per process (the audio
// environment's); calls come from any thread and are serialised here. Each
// answers success; a failure is logged and never retried. Virtual so that
// tests can stand in for the DSP.
class UktTuningCommands {
 public:
  enum class AddressType : int32_t { kOutput = 0, kInput = 1 };
  using Direction = AddressType;
  struct Address {
    uint8_t block = 0;
    uint8_t component = 0;
    AddressType type = AddressType::kOutput;
    // "Address {block id = 19, component id = 3, type = Output}".
    std::string ToString() const;
  };

  virtual ~UktTuningCommands() = default;

  virtual bool SetParameter(const Address& address, uint32_t parameter_id, int32_t value);
  virtual bool GetParameter(const Address& address, uint32_t parameter_id, int& value);
  virtual bool SetParameterBulk(const Address& address, const void* bytes, size_t size);
  // Sends `request` and copies the reply into `reply`: `reply_size` holds
  // the room on entry and the bytes written on return. A reply longer than
  // the room fails.
  virtual bool SetGetParameterBulk(const Address& address, const void* request,
                                   size_t request_size, void* reply, size_t& reply_size);
  // A command to the whole DSP side of `type`.
  virtual bool SendCommonCommand(AddressType type, int command);

 private:
  std::mutex mutex_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::ukt

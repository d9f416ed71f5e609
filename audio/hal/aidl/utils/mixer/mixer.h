#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::utils::mixer {

// Access to the ALSA mixer controls of one sound card, by control name.
// Every operation answers success as bool or an optional value, and fails
// (false / empty) when the mixer is not open or the control is absent.
// Implementations serialise their own access.
class Mixer {
 public:
  virtual ~Mixer() = default;

  virtual bool Open(int card) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The card's mixer name.
  virtual std::optional<std::string> GetName() const = 0;

  virtual bool HasControl(std::string_view name) const = 0;
  virtual std::optional<int> GetNumValues(std::string_view name) const = 0;
  // First element of an integer, boolean, enumerated or byte control.
  virtual std::optional<int> GetIntegerValue(std::string_view name) const = 0;
  // Every element takes the value.
  virtual bool SetIntegerValue(std::string_view name, int value) = 0;
  virtual std::optional<std::vector<int>> GetIntegerArray(std::string_view name) const = 0;
  // Elements from the first on; no more than the control holds.
  virtual bool SetIntegerArray(std::string_view name, const std::vector<int>& values) = 0;
  // Sets an enumerated control by its value text.
  virtual bool SetEnumValue(std::string_view name, std::string_view text) = 0;
  virtual std::optional<std::string> GetEnumValue(std::string_view name) const = 0;
  // The first `count` bytes of a byte control.
  virtual bool GetByteArray(std::string_view name, void* buffer, size_t count) const = 0;
  virtual bool SetByteArray(std::string_view name, const void* bytes, size_t count) = 0;
  // Picks up controls the driver added since the mixer was opened.
  virtual bool UpdateControls() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::mixer

/*
 * Stands in for a sound card's mixer in unit tests: each operation of the interface is a gMock
 * method that a test gives expectations and actions. A call with no action set returns gMock's
 * default for its type, false for bool and empty for an optional, which is how the interface
 * reports a mixer that is not open.
 */
#pragma once

#include <gmock/gmock.h>

#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::mixer::testing {

class MockMixer : public Mixer {
 public:
  MOCK_METHOD(bool, Open, (int card), (override));
  MOCK_METHOD(void, Close, (), (override));
  MOCK_METHOD(bool, IsOpen, (), (const, override));
  MOCK_METHOD(std::optional<std::string>, GetName, (), (const, override));
  MOCK_METHOD(bool, HasControl, (std::string_view name), (const, override));
  MOCK_METHOD(std::optional<int>, GetNumValues, (std::string_view name), (const, override));
  MOCK_METHOD(std::optional<int>, GetIntegerValue, (std::string_view name), (const, override));
  MOCK_METHOD(bool, SetIntegerValue, (std::string_view name, int value), (override));
  MOCK_METHOD(std::optional<std::vector<int>>, GetIntegerArray, (std::string_view name),
              (const, override));
  MOCK_METHOD(bool, SetIntegerArray, (std::string_view name, const std::vector<int>& values),
              (override));
  MOCK_METHOD(bool, SetEnumValue, (std::string_view name, std::string_view text), (override));
  MOCK_METHOD(std::optional<std::string>, GetEnumValue, (std::string_view name),
              (const, override));
  // The default action leaves the buffer untouched, so a test that needs bytes must supply an
  // action that fills it and returns true.
  MOCK_METHOD(bool, GetByteArray, (std::string_view name, void* buffer, size_t count),
              (const, override));
  MOCK_METHOD(bool, SetByteArray, (std::string_view name, const void* bytes, size_t count),
              (override));
  MOCK_METHOD(bool, UpdateControls, (), (override));
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::mixer::testing

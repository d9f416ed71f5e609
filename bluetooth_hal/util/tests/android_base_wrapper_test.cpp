/*
 * Checks the real wrapper's number parsing and property access, then the override mechanism. The
 * parsing test runs a table of inputs through one loop, comparing the value on success and errno
 * on failure. The property test writes, reads back and finally swaps the process wrapper in and
 * out.
 */
#include "bluetooth_hal/util/android_base_wrapper.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace bluetooth_hal::util {
namespace {

TEST(AndroidBaseWrapperTest, ParseUint) {
  struct Case {
    const char* text;
    uint8_t max;
    bool ok;
    uint8_t value;
    int error;
  };
  // Range errors and syntax errors differ: "32" is a valid number but exceeds its limit of 31,
  // giving ERANGE, while "12ab" has trailing text and gives EINVAL. Leading spaces are accepted.
  const Case cases[] = {
      {"0x1f", 255, true, 31, 0},  {"0X1F", 255, true, 31, 0}, {"31", 255, true, 31, 0},
      {"  7", 255, true, 7, 0},    {" 300", 255, false, 0, ERANGE},
      {"32", 31, false, 0, ERANGE}, {"-1", 255, false, 0, EINVAL},
      {"12ab", 255, false, 0, EINVAL}, {"", 255, false, 0, EINVAL},
  };
  AndroidBaseWrapper& wrapper = AndroidBaseWrapper::GetWrapper();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t value = 0;
    // Cleared so that an error left by an earlier case cannot satisfy the errno check below.
    errno = 0;
    EXPECT_EQ(wrapper.ParseUint(c.text, &value, c.max), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(errno, c.error);
    }
  }
  // A null output pointer is allowed, which lets a caller validate text without storing the
  // number.
  EXPECT_TRUE(wrapper.ParseUint("5", nullptr, 255));
}

TEST(AndroidBaseWrapperTest, PropertiesAndSubstitution) {
  AndroidBaseWrapper& real = AndroidBaseWrapper::GetWrapper();
  EXPECT_TRUE(real.SetProperty("bluetooth.test.flag", "true"));
  EXPECT_TRUE(real.GetBoolProperty("bluetooth.test.flag", false));
  EXPECT_EQ(real.GetProperty("bluetooth.test.absent", "dflt"), "dflt");

  struct Fixed : AndroidBaseWrapper {
    std::string GetProperty(const std::string&, const std::string&) override { return "fixed"; }
  } fixed;
  AndroidBaseWrapper::SetWrapperForTesting(&fixed);
  EXPECT_EQ(AndroidBaseWrapper::GetWrapper().GetProperty("any", ""), "fixed");
  // The override lives on this test's stack, so it must be removed before the test returns.
  AndroidBaseWrapper::SetWrapperForTesting(nullptr);
  EXPECT_EQ(&AndroidBaseWrapper::GetWrapper(), &real);
}

}  // namespace
}  // namespace bluetooth_hal::util

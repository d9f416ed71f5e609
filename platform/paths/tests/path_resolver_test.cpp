/*
 * Checks path mapping with a table of inputs, the order in which the root is chosen, and real file
 * access inside a temporary root. The root is process-wide state, so the tests set or clear it
 * themselves.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace platform {
namespace {

TEST(PathResolverTest, MapsAbsolutePathsUnderTheRoot) {
  // The trailing slash checks that joining doesn't produce a double one.
  SetPathRoot("/sandbox/root/");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/vendor/etc/a.xml", "/sandbox/root/vendor/etc/a.xml"},
      {"/dev//snd/./pcmC0D0p", "/sandbox/root/dev/snd/pcmC0D0p"},
      {"/data/vendor/x/../y", "/sandbox/root/data/vendor/y"},
      {"/proc/asound/", "/sandbox/root/proc/asound/"},
      {"/", "/sandbox/root/"},
      {"/..", ""},
      {"/vendor/../../etc/passwd", ""},
      {"relative/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // For example, "/data/vendor/x/../y" drops "x" and gives "/sandbox/root/data/vendor/y", while
    // a path that climbs out gives "".
    EXPECT_EQ(ResolvePath(c.in), c.out);
  }
  // Clears the root so that later tests in this process don't inherit it.
  SetPathRoot("");
}

TEST(PathResolverTest, DefaultsToTheEnvironmentThenSlash) {
  SetPathRoot("");
  // Set after the root was cleared, which shows that the variable is read at lookup time.
  setenv("HAL_ROOT", "/r", 1);
  EXPECT_EQ(ResolvePath("/dev/x"), "/r/dev/x");
  unsetenv("HAL_ROOT");
  EXPECT_EQ(ResolvePath("/dev/x"), "/dev/x");
  EXPECT_EQ(PathRoot(), "/");
}

TEST(PathResolverTest, TempRootOpensFilesInsideTheSandbox) {
  testing::TempRoot root;
  root.WriteFile("/vendor/etc/hello.txt", "hi");
  std::string content;
  ASSERT_TRUE(ReadPathToString("/vendor/etc/hello.txt", &content));
  EXPECT_EQ(content, "hi");
  EXPECT_TRUE(PathExists("/vendor/etc"));
  EXPECT_FALSE(PathExists("/vendor/etc/missing"));
  // The leading ".." is refused during resolution, so EINVAL comes from OpenPath() and no file is
  // opened.
  int fd = OpenPath("/../vendor/etc/hello.txt", O_RDONLY);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, EINVAL);
  fd = OpenPath("/vendor/etc/hello.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(WriteStringToPath("/vendor/etc/hello.txt", "bye"));
  ASSERT_TRUE(ReadPathToString("/vendor/etc/hello.txt", &content));
  EXPECT_EQ(content, "bye");
}

}  // namespace
}  // namespace platform

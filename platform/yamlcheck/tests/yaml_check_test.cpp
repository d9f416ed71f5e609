#include "platform/yamlcheck/yaml_check.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

constexpr char kDump[] = R"(Module
    === YAML START (good) ===
    Name: primary
    Streams:
      - Id: 1
    === YAML END (good) ===
  Mic muted: false
  === YAML START (bad) ===
  PCM processors: - Name: downmix
  === YAML END (bad) ===
)";

TEST(YamlCheckTest, FindsSectionsWithoutTheDumpIndentation) {
  const auto sections = YamlSections(kDump);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "good");
  EXPECT_EQ(sections[0].text, "Name: primary\nStreams:\n  - Id: 1\n");
  EXPECT_EQ(FindYamlSection(kDump, "bad"), "PCM processors: - Name: downmix\n");
  EXPECT_EQ(FindYamlSection(kDump, "absent"), std::nullopt);
}

TEST(YamlCheckTest, ReportsTheSectionAndLineThatDoNotParse) {
  EXPECT_TRUE(ParsesAsYaml(*FindYamlSection(kDump, "good")));
  const ::testing::AssertionResult bad = YamlSectionsParse(kDump);
  ASSERT_FALSE(bad);
  EXPECT_NE(std::string(bad.message()).find("YAML section \"bad\""), std::string::npos)
      << bad.message();
  EXPECT_NE(std::string(bad.message()).find("at line 1: PCM processors: - Name: downmix"),
            std::string::npos)
      << bad.message();
  EXPECT_FALSE(YamlSectionsParse("no sections", {"stream-manager"}));
  EXPECT_FALSE(ParsesAsYaml("a: 1\n---\nb: 2\n"));  // one document per section
}

TEST(YamlCheckTest, ReadsScalarsAlongAPath) {
  const std::string text = "Stream manager:\n  Streams:\n    - Name: primary\n      Rate: \"a: b\"\n";
  EXPECT_EQ(YamlScalar(text, {"Stream manager", "Streams", "0", "Name"}), "primary");
  EXPECT_EQ(YamlScalar(text, {"Stream manager", "Streams", "0", "Rate"}), "a: b");
  EXPECT_EQ(YamlScalar(text, {"Stream manager", "Streams"}), std::nullopt);  // a collection
  EXPECT_EQ(YamlScalar(text, {"Stream manager", "Streams", "1", "Name"}), std::nullopt);
  EXPECT_EQ(YamlScalar("a: - b", {"a"}), std::nullopt);  // not YAML
}

}  // namespace
}  // namespace platform::testing

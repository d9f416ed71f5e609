#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Test helpers that check dump text with a real YAML parser (yaml-cpp).
//
//   EXPECT_TRUE(platform::testing::ParsesAsYaml(text));
//   EXPECT_TRUE(platform::testing::YamlSectionsParse(dump, {"stream-manager"}));
namespace platform::testing {

// One "=== YAML START (name) ===" ... "=== YAML END (name) ===" block of a
// dump: its name and its lines, without the indentation of the START line.
struct YamlSection {
  std::string name;
  std::string text;
};

// Every YAML block of `dump`, in order. A block without its END line runs to
// the end of the dump.
std::vector<YamlSection> YamlSections(std::string_view dump);
// The first block called `name`, if any.
std::optional<std::string> FindYamlSection(std::string_view dump, std::string_view name);

// Success when `text` is one well-formed YAML document; otherwise the
// parser's message with the offending line.
::testing::AssertionResult ParsesAsYaml(const std::string& text);
// The scalar at `path` in the YAML `text` (mapping keys, or indexes "0",
// "1", ... into sequences), as the parser reads it; nullopt when the text
// does not parse or the path leads nowhere or to a collection.
std::optional<std::string> YamlScalar(const std::string& text,
                                      const std::vector<std::string>& path);
// Success when `dump` holds every block named in `required` and every block
// it holds parses; the failure names the block.
::testing::AssertionResult YamlSectionsParse(std::string_view dump,
                                             const std::vector<std::string>& required = {});

}  // namespace platform::testing

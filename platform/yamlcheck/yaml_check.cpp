#include "platform/yamlcheck/yaml_check.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>

namespace platform::testing {
namespace {

constexpr std::string_view kStart = "=== YAML START (";
constexpr std::string_view kEnd = "=== YAML END (";
constexpr std::string_view kClose = ") ===";

// The name of a marker line ("   === YAML START (x) ==="), when it is one.
std::optional<std::string> MarkerName(std::string_view line, std::string_view marker,
                                      size_t* indent) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  line.remove_prefix(first);
  if (!line.starts_with(marker) || !line.ends_with(kClose)) return std::nullopt;
  if (indent != nullptr) *indent = first;
  return std::string(line.substr(marker.size(), line.size() - marker.size() - kClose.size()));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::vector<YamlSection> YamlSections(std::string_view dump) {
  std::vector<YamlSection> sections;
  std::optional<YamlSection> open;
  size_t indent = 0;
  for (std::string_view line : Lines(dump)) {
    if (!open) {
      if (auto name = MarkerName(line, kStart, &indent)) open = YamlSection{*name, ""};
      continue;
    }
    if (auto name = MarkerName(line, kEnd, nullptr); name && *name == open->name) {
      sections.push_back(std::move(*open));
      open.reset();
      continue;
    }
    // Dump lines carry the section's indentation before the YAML's own.
    const size_t spaces = std::min(indent, line.find_first_not_of(' '));
    line.remove_prefix(std::min(spaces, line.size()));
    open->text.append(line).append("\n");
  }
  if (open) sections.push_back(std::move(*open));
  return sections;
}

std::optional<std::string> FindYamlSection(std::string_view dump, std::string_view name) {
  for (YamlSection& section : YamlSections(dump)) {
    if (section.name == name) return std::move(section.text);
  }
  return std::nullopt;
}

::testing::AssertionResult ParsesAsYaml(const std::string& text) {
  try {
    const std::vector<YAML::Node> documents = YAML::LoadAll(text);
    if (documents.size() > 1) {
      return ::testing::AssertionFailure() << documents.size() << " YAML documents in:\n" << text;
    }
  } catch (const YAML::Exception& e) {
    const std::vector<std::string_view> lines = Lines(text);
    std::string where;
    if (e.mark.line >= 0 && static_cast<size_t>(e.mark.line) < lines.size()) {
      where = "\n  at line " + std::to_string(e.mark.line + 1) + ": " +
              std::string(lines[static_cast<size_t>(e.mark.line)]);
    }
    return ::testing::AssertionFailure() << "not YAML: " << e.msg << where << "\nin:\n" << text;
  }
  return ::testing::AssertionSuccess();
}

std::optional<std::string> YamlScalar(const std::string& text,
                                      const std::vector<std::string>& path) {
  try {
    YAML::Node node = YAML::Load(text);
    for (const std::string& step : path) {
      if (node.IsSequence()) {
        const size_t index = std::stoul(step);
        if (index >= node.size()) return std::nullopt;
        node = node[index];
      } else if (node.IsMap() && node[step]) {
        node = node[step];
      } else {
        return std::nullopt;
      }
    }
    if (!node.IsScalar()) return std::nullopt;
    return node.Scalar();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

::testing::AssertionResult YamlSectionsParse(std::string_view dump,
                                             const std::vector<std::string>& required) {
  const std::vector<YamlSection> sections = YamlSections(dump);
  for (const std::string& name : required) {
    if (std::none_of(sections.begin(), sections.end(),
                     [&](const YamlSection& section) { return section.name == name; })) {
      return ::testing::AssertionFailure() << "no YAML section \"" << name << "\" in:\n" << dump;
    }
  }
  for (const YamlSection& section : sections) {
    ::testing::AssertionResult result = ParsesAsYaml(section.text);
    if (!result) {
      return ::testing::AssertionFailure()
             << "YAML section \"" << section.name << "\": " << result.message();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace platform::testing

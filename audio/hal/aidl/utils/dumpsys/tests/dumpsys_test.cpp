/*
 * Checks dump output and YAML rendering by writing into in-memory buffers or a pipe and comparing
 * the text that arrives. The dump tests combine a buffer, an indentation and a filter in a
 * DumpsysInfo, then stream through temporary Dumpsys objects, whose line is complete with its
 * newline once the statement ends. The YAML tests fill mappings and sequences, compare their
 * layout, and feed rendered text to yaml-cpp to confirm that the values survive the round trip.
 */
#include <android-base/file.h>
#include <android-base/strings.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  auto lines = android::base::Split(text, "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(DumpsysTest, IndentationIsCappedAt44Spaces) {
  std::stringbuf out;
  DumpsysInfo info{&out, 60, {}};
  Dumpsys(info, "AHal::Router") << "x";
  EXPECT_EQ(out.str(), std::string(44, ' ') + "x\n");
  out.str("");
  // The cap applies when a line is written, not to the stored indentation: 60 - 58 leaves 2
  // spaces, whereas starting from a stored 44 would have gone below zero.
  Dumpsys(info.Deeper(-58), "AHal::Router") << "y" << 3;
  EXPECT_EQ(out.str(), "  y3\n");
  out.str("");
  // A negative indentation counts as none.
  Dumpsys(DumpsysInfo{&out, -5, {}}, nullptr) << "z";
  EXPECT_EQ(out.str(), "z\n");
}

TEST(DumpsysTest, FilterKeepsSectionsWithAMatchingPrefix) {
  std::stringbuf out;
  DumpsysInfo info{&out, 0, {"AHal::Router"}};
  Dumpsys(info, "AHal::Router") << "router";
  Dumpsys(info, "AHal::PortRouteManager") << "ports";
  // Sections with an empty or null tag pass even though the filter names another prefix.
  Dumpsys(info, "") << "untagged";
  Dumpsys(info, nullptr) << "null";
  EXPECT_EQ(out.str(), "router\nuntagged\nnull\n");
  // A section that is filtered out gets the shared null buffer, so callers can stream into it
  // without checking the filter first.
  EXPECT_EQ(Dumpsys::GetStreamBuffer(info, "AHal::PortRouteManager"),
            &internal::NullStreamBuffer::Instance());
  info.filter = {"AHal::"};
  EXPECT_EQ(Dumpsys::GetStreamBuffer(info, "AHal::PortRouteManager"), &out);
}

TEST(DumpsysTest, EachLineIsOneWriteOnTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  internal::FileDescriptorStreamBuffer buffer(fds[1]);
  DumpsysInfo info{&buffer, 2, {}};
  Dumpsys(info, "S") << "hello " << 42;
  // The write end must be closed before reading, or ReadFdToString would wait for an end of file
  // that does not come.
  close(fds[1]);
  std::string text;
  ASSERT_TRUE(android::base::ReadFdToString(fds[0], &text));
  close(fds[0]);
  EXPECT_EQ(text, "  hello 42\n");

  internal::FileDescriptorStreamBuffer closed(-1);
  // A failed write reports 0 characters taken, while the null buffer below claims all 3, so a
  // stream on top of it does not go into an error state.
  EXPECT_EQ(closed.sputn("abc", 3), 0);
  EXPECT_EQ(internal::NullStreamBuffer::Instance().sputn("abc", 3), 3);
}

TEST(DumpsysTest, SplitCutsLongTextAfterCommas) {
  std::string text;
  // Each piece is 38 letters plus ", ", 40 characters in all. Three pieces (120) fit the limit of
  // 150 and a fourth (160) does not, so 400 characters become lines of 120, 120, 120 and 40.
  for (int i = 0; i < 10; ++i) text += std::string(38, static_cast<char>('a' + i)) + ", ";
  ASSERT_EQ(text.size(), 400u);
  std::stringbuf out;
  DumpsysInfo info{&out, 0, {}};
  Dumpsys::Split(info, text, "S", "> ");
  auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 4u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // Continuation lines repeat the prefix and add four spaces.
    const std::string head = i == 0 ? "> " : ">     ";
    ASSERT_EQ(lines[i].substr(0, head.size()), head);
    std::string body = lines[i].substr(head.size());
    EXPECT_LE(body.size(), 150u);
    if (i + 1 < lines.size()) {
      EXPECT_EQ(body.substr(body.size() - 2), ", ");
    }
    joined += body;
  }
  // Joining the bodies must give the input back exactly, which shows that no character is lost or
  // doubled at a cut, including the space after a comma.
  EXPECT_EQ(joined, text);
}

TEST(DumpsysTest, SplitWithoutCommasCutsAtTheLimitAndHonoursTheFilter) {
  std::stringbuf out;
  DumpsysInfo info{&out, 0, {"Other"}};
  Dumpsys::Split(info, std::string(300, 'x'), "S", "");
  EXPECT_EQ(out.str(), "");
  info.filter.clear();
  Dumpsys::Split(info, std::string(300, 'x'), "S", "");
  auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(150, 'x'));
  // The four spaces of a continuation line count towards the limit of 150, which leaves 146 for
  // text: 300 = 150 + 146 + 4.
  EXPECT_EQ(lines[1], "    " + std::string(146, 'x'));
  EXPECT_EQ(lines[2], "    " + std::string(4, 'x'));
}

TEST(YamlTest, PutConvertsValuesAndRefusesEmptyText) {
  YamlMapping mapping;
  EXPECT_FALSE(mapping.Put("empty", std::string()));
  // One trailing newline is trimmed before the emptiness check, so a lone newline is refused like
  // empty text.
  EXPECT_FALSE(mapping.Put("newline", "\n"));
  EXPECT_TRUE(mapping.Put("flag", false));
  EXPECT_TRUE(mapping.Put("int", -3));
  EXPECT_TRUE(mapping.Put("long long", 1LL << 40));
  EXPECT_TRUE(mapping.Put("float", 0.5f));
  EXPECT_TRUE(mapping.Put("text", std::string_view("a b")));
  EXPECT_TRUE(mapping.Put("yaml", Yaml{"x: 1\n"}));
  YamlSequence sequence;
  EXPECT_TRUE(sequence.Put(1));
  EXPECT_TRUE(sequence.Put("two"));
  // The sequence is rendered to text at this point; entries added to it later would not show up in
  // the mapping.
  EXPECT_TRUE(mapping.Put("seq", sequence));
  EXPECT_EQ(mapping.ToString(),
            "flag: false\nint: -3\nlong long: 1099511627776\nfloat: 0.500000\ntext: a b\n"
            "yaml:\n  x: 1\nseq:\n  - 1\n  - two\n");
  EXPECT_EQ(sequence.ToString(true), "[1, two]\n");
  EXPECT_EQ(YamlMapping().ToString(), "{}\n");
}

// Whatever the values hold, the rendered text is YAML that gives them back.
TEST(YamlTest, RenderedTextParsesBackToTheValues) {
  YamlSequence one_processor;
  one_processor.Put(Yaml{"Name: downmix\nChannels: 2\n"});
  // Rendered as "- Name: downmix", this sequence is a single line, yet it still has to go below
  // its key.
  YamlSequence one_line_item;
  one_line_item.Put(Yaml{"Name: downmix"});
  struct Case {
    const char* name;
    YamlMapping mapping;
    const char* key;
    std::string expected;  // the scalar under `key`; empty to only check it parses
  };
  // Taking the value by copy turns string literals into const char*, so these cases go through
  // that overload of ToValueString.
  auto mapping = [](const std::string& key, auto value) {
    YamlMapping m;
    m.Put(key, value);
    return m;
  };
  const Case cases[] = {
      {"one-item list", mapping("PCM processors", one_processor), "PCM processors", ""},
      {"one-line item", mapping("PCM processors", one_line_item), "PCM processors", ""},
      {"colon in text", mapping("Rate", "AudioPlaybackRate{speed: 1.5}"), "Rate",
       "AudioPlaybackRate{speed: 1.5}"},
      {"bracketed text", mapping("Created", "[Fri Dec 18 01:31:21 2026]"), "Created",
       "[Fri Dec 18 01:31:21 2026]"},
      {"quotes and hash", mapping("Text", "say \"hi\" #1\\"), "Text", "say \"hi\" #1\\"},
      {"leading dash", mapping("Text", "- x"), "Text", "- x"},
      {"negative number", mapping("Gain", -3), "Gain", "-3"},
      {"multi-line text", mapping("Log", "a: 1\n  b: [2"), "Log", "a: 1\n  b: [2\n"},
      {"literal block", mapping("Log", LiteralBlock("12:00 command Command{start: Void{}}\n#2")),
       "Log", "12:00 command Command{start: Void{}}\n#2\n"},
      {"indented literal", mapping("Log", LiteralBlock("  x\ny")), "Log", "  x\ny\n"},
      {"empty literal", mapping("Log", LiteralBlock("")), "Log", ""},
      {"tagged folded", mapping("Last command", Yaml{"!aidl >\nCommand{burst: 3840}"}),
       "Last command", "Command{burst: 3840}\n"},
      {"comment first", mapping("Stream", Yaml{"# note\nName: x"}), "Stream", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.mapping.ToString();
    // Adds the rendered YAML to the failure message, next to the name of the case.
    SCOPED_TRACE(text);
    YAML::Node node;
    ASSERT_NO_THROW(node = YAML::Load(text));
    ASSERT_TRUE(node[c.key]);
    if (!c.expected.empty()) {
      EXPECT_EQ(node[c.key].as<std::string>(), c.expected);
    }
  }
  // A one-item list goes below its key, not on its line.
  EXPECT_EQ(mapping("PCM processors", one_processor).ToString(),
            "PCM processors:\n  - Name: downmix\n    Channels: 2\n");

  // Sequences and flow style alike.
  YamlSequence sequence;
  sequence.Put("a, b: c");
  sequence.Put(Yaml{"# first\nName: x"});
  sequence.Put(LiteralBlock("line 1\nline: 2"));
  // The first item needs quotes because of its ": ", the second starts with a comment and so goes
  // below its dash, and the third is a literal block, which reads back with a final newline.
  const YAML::Node items = YAML::Load(sequence.ToString());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].as<std::string>(), "a, b: c");
  EXPECT_EQ(items[1]["Name"].as<std::string>(), "x");
  EXPECT_EQ(items[2].as<std::string>(), "line 1\nline: 2\n");
  YamlMapping flow;
  flow.Put("Diff(us)", 5);
  // The comma and brackets would be plain text in block style, but in flow style they force
  // quotes.
  flow.Put("Text", "a, [b]");
  const YAML::Node parsed = YAML::Load(flow.ToString(true));
  EXPECT_EQ(parsed["Text"].as<std::string>(), "a, [b]");
  EXPECT_EQ(parsed["Diff(us)"].as<int>(), 5);
}

TEST(YamlTest, ScopeWritesOneDumpLinePerYamlLine) {
  std::stringbuf out;
  // The filter matches nothing here, but the scope writes with a null tag, so its lines still come
  // out.
  DumpsysInfo info{&out, 2, {"Filtered"}};
  YamlScope::Dump(info, "stream", Yaml{"a: 1\nb: 2\n"});
  EXPECT_EQ(out.str(),
            "  === YAML START (stream) ===\n  a: 1\n  b: 2\n  === YAML END (stream) ===\n");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys

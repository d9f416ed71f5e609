/*
 * Turns lists of words into a command id plus the arguments behind it, and checks which word is
 * taken as the command. The local Build lends the words as C strings to CommandArgument::Build,
 * whose optional result is empty when no word fits. The tests then compare the id and arguments,
 * and probe the limits on count, length and bad input.
 */
#include "audio/hal/aidl/services/module/command_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::services::module {
namespace {

std::optional<CommandArgument> Build(const std::vector<std::string>& words) {
  std::vector<const char*> args;
  for (const auto& word : words) args.push_back(word.c_str());
  return CommandArgument::Build(args.data(), static_cast<int32_t>(args.size()));
}

// A word that does not fit is skipped and the search goes on: in "foo log x" the match is "log",
// leaving "x". "record" needs more than one argument here, so "record x" gives nothing.
TEST(CommandArgumentTest, FirstFittingCommandWins) {
  const struct {
    std::vector<std::string> words;
    int32_t id;  // -1: none
    std::vector<std::string_view> arguments;
  } kCases[] = {
      {{"tags", "a", "b"}, CommandArgument::kTags, {"a", "b"}},
      {{"tags"}, CommandArgument::kTags, {}},
      {{"record", "x"}, -1, {}},
      {{"record", "log", "x"}, CommandArgument::kRecord, {"log", "x"}},
      {{"foo", "log", "x"}, CommandArgument::kLog, {"x"}},
      {{"exit", "log", "x"}, CommandArgument::kLog, {"x"}},
      {{"dump_from_audioserver"}, CommandArgument::kDumpFromAudioserver, {}},
      {{"sensor_mock_data", "1", "2"}, CommandArgument::kSensorMockData, {"1", "2"}},
      {{"Tags", "a"}, -1, {}},
      {{"tag", "a"}, -1, {}},
      {{}, -1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0] + " +" + std::to_string(c.words.size()));
    auto command = Build(c.words);
    if (c.id < 0) {
      EXPECT_FALSE(command.has_value());
      continue;
    }
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->id, c.id);
    EXPECT_EQ(command->arguments, c.arguments);
  }
}

TEST(CommandArgumentTest, OnlySixteenArgumentsOfAtMost128CharactersAreRead) {
  std::vector<std::string> words(16, "x");
  words.push_back("tags");
  EXPECT_FALSE(Build(words).has_value());

  // "tags" first: the 17th and later never become arguments.
  words[0] = "tags";
  words.push_back("late");
  auto command = Build(words);
  ASSERT_TRUE(command.has_value());
  // Sixteen words are read and "tags" is one of them, which leaves 15.
  EXPECT_EQ(command->arguments.size(), 15u);

  auto longer = Build({"tags", std::string(200, 'a')});
  ASSERT_TRUE(longer.has_value());
  // The arguments are views and the words were temporaries, gone by now, so just the length is
  // looked at: 200 is cut to 128.
  EXPECT_EQ(longer->arguments[0].size(), CommandArgument::kMaxArgumentLength);
  EXPECT_FALSE(CommandArgument::Build(nullptr, 3).has_value());
  const char* one[] = {"tags"};
  EXPECT_FALSE(CommandArgument::Build(one, -1).has_value());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::module

/*
 * Turns values into YAML text and writes such text to a dump. Put in the mapping and sequence
 * classes converts a value with ToValueString, trims one newline and notes whether the result is a
 * finished node or a scalar. ToString later lays the entries out: nodes are pasted as they stand,
 * while scalars are left plain, quoted or made into literal blocks. Because nested containers are
 * rendered when they are put in, the renderers handle nothing but text and need no recursion.
 */
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

#include <android-base/strings.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {
namespace internal {

std::string ToValueString(const std::string& value) { return value; }
std::string ToValueString(std::string_view value) { return std::string(value); }
// Null gives empty text, which Put then refuses, so a null string leaves no entry.
std::string ToValueString(const char* value) { return value != nullptr ? value : ""; }
std::string ToValueString(int value) { return std::to_string(value); }
std::string ToValueString(long value) { return std::to_string(value); }
std::string ToValueString(long long value) { return std::to_string(value); }
std::string ToValueString(unsigned int value) { return std::to_string(value); }
std::string ToValueString(unsigned long value) { return std::to_string(value); }
std::string ToValueString(unsigned long long value) { return std::to_string(value); }
std::string ToValueString(bool value) { return value ? "true" : "false"; }
std::string ToValueString(float value) { return std::to_string(value); }
std::string ToValueString(double value) { return std::to_string(value); }
std::string ToValueString(const Yaml& value) { return value.text; }
// An empty mapping renders as "{}", not as empty text, so Put accepts it and the key stays
// visible.
std::string ToValueString(const YamlMapping& value) { return value.ToString(); }
std::string ToValueString(const YamlSequence& value) { return value.ToString(); }

std::string TrimOneNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace internal

namespace {

bool MultiLine(std::string_view text) { return text.find('\n') != std::string_view::npos; }

// Each line of `text`, indented by `indent`.
std::string IndentLines(std::string_view text, std::string_view indent) {
  std::string out;
  for (const auto& line : android::base::Split(std::string(text), "\n")) {
    out += indent;
    out += line;
    out += '\n';
  }
  return out;
}

// Whether `text` can stand as a plain (unquoted) scalar: no indicator at its
// start, no ": " or " #" inside, no line breaks or control characters; in
// flow style also none of ",[]{}".
bool IsPlainSafe(std::string_view text, bool flow) {
  // A parser strips outer blanks from a plain scalar, and a trailing colon would turn "Rate:" into
  // a key.
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.back() == ':') {
    return false;
  }
  const char first = text.front();
  if (std::string_view("[]{},#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
  // These characters are indicators only when a blank or the end follows: "-3" stays plain, "- x"
  // and "-" need quotes.
  if ((first == '-' || first == '?' || first == ':') && (text.size() == 1 || text[1] == ' ')) {
    return false;
  }
  // The blank matters in both patterns: "12:00" and "a#1" can stay plain.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) {
    return false;
  }
  for (const char c : text) {
    // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative, which would make them
    // look like control characters where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    if (flow && std::string_view(",[]{}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string DoubleQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Two hex digits, high half first: byte 0x1b becomes \x1b.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Scalar(std::string_view text, bool flow) {
  return IsPlainSafe(text, flow) ? std::string(text) : DoubleQuoted(text);
}

// "|", ">", "|-", ">+2" ..., optionally after a tag ("!aidl >"): the header
// line of a block scalar whose content follows on the next lines.
bool IsBlockScalarHeader(std::string_view line) {
  if (!line.empty() && line.front() == '!') {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    line.remove_prefix(space + 1);
  }
  if (line.empty() || (line.front() != '|' && line.front() != '>')) return false;
  line.remove_prefix(1);
  // At most an indentation digit and a chomping sign may follow, so ">+2" is a header and ">hello"
  // is not. Scalars that begin with these characters have been quoted by then and cannot be
  // mistaken for one.
  return line.size() <= 2 && line.find_first_not_of("+-123456789") == std::string_view::npos;
}

// A one-line node that may follow its key on the same line: a flow
// collection, a quoted or plain scalar; not a block mapping or sequence.
bool IsInlineNode(std::string_view line) {
  if (line.empty()) return false;
  const char first = line.front();
  // This has to come before the search for ": ", since "{a: 1}" contains it and may still follow
  // its key.
  if (first == '[' || first == '{' || first == '"' || first == '\'') return true;
  // After a key on the same line, "# note" would be read as a comment and leave the key without a
  // value.
  if (first == '#' || line == "-" || line.starts_with("- ") || line.back() == ':') return false;
  return line.find(": ") == std::string_view::npos;
}

// A value, node or scalar, as the node text the block renderers lay out.
std::string BlockNode(const internal::Value& value) {
  if (value.node) return value.text;
  if (MultiLine(value.text)) return LiteralBlock(value.text).text;
  return Scalar(value.text, /*flow=*/false);
}

}  // namespace

Yaml LiteralBlock(std::string_view text) {
  std::string body = internal::TrimOneNewline(std::string(text));
  // Two quotes stand for empty content, so Put still accepts the entry.
  if (body.empty()) return Yaml{"\"\""};
  // Content that starts with blanks needs its indentation stated.
  return Yaml{std::string(body.front() == ' ' ? "|2" : "|") + "\n" + body};
}

std::string YamlMapping::ToString(bool flow) const {
  if (entries_.empty()) return "{}\n";
  std::string out;
  if (flow) {
    out = "{";
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i != 0) out += ", ";
      const auto& [key, value] = entries_[i];
      out += Scalar(key, true) + ": " + (value.node ? value.text : Scalar(value.text, true));
    }
    return out + "}\n";
  }
  for (const auto& [key, value] : entries_) {
    const std::string node = BlockNode(value);
    const size_t newline = node.find('\n');
    // This is a view into node, which therefore has to outlive it. Without a newline the length is
    // npos and the view covers the whole text.
    const std::string_view first = std::string_view(node).substr(0, newline);
    out += Scalar(key, false) + ":";
    // A block scalar header must stay on the key's line with its content below, so it is handled
    // before the other layouts: "Log: |", then the indented lines.
    if (IsBlockScalarHeader(first)) {
      out += " " + std::string(first) + "\n";
      if (newline != std::string::npos) out += IndentLines(node.substr(newline + 1), "  ");
    } else if (newline == std::string::npos && IsInlineNode(first)) {
      out += " " + node + "\n";
    } else {
      // Block mappings, block sequences and nodes that open with a comment start on the line after
      // the key.
      out += "\n" + IndentLines(node, "  ");
    }
  }
  return out;
}

std::string YamlSequence::ToString(bool flow) const {
  if (entries_.empty()) return "[]\n";
  std::string out;
  if (flow) {
    out = "[";
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i != 0) out += ", ";
      out += entries_[i].node ? entries_[i].text : Scalar(entries_[i].text, true);
    }
    return out + "]\n";
  }
  for (const internal::Value& value : entries_) {
    const std::string node = BlockNode(value);
    const size_t newline = node.find('\n');
    // Reading the front is valid because Put refuses empty text and BlockNode turns the rest into
    // at least one character.
    if (node.front() == '#') {
      // A leading comment cannot share the entry's line.
      out += "-\n" + IndentLines(node, "  ");
    } else {
      out += "- " + node.substr(0, newline) + "\n";
      // Two spaces line the remaining lines up with the text after "- ", so "Name: x\nChannels: 2"
      // stays one mapping. Block scalars need no case of their own here.
      if (newline != std::string::npos) out += IndentLines(node.substr(newline + 1), "  ");
    }
  }
  return out;
}

void YamlScope::Dump(const DumpsysInfo& info, const std::string& name, const Yaml& text) {
  Dumpsys(info, nullptr) << "=== YAML START (" << name << ") ===";
  std::string body = internal::TrimOneNewline(text.text);
  // Splitting an empty text gives one empty piece, which would print a blank line between the
  // markers.
  if (!body.empty()) {
    for (const auto& line : android::base::Split(body, "\n")) Dumpsys(info, nullptr) << line;
  }
  Dumpsys(info, nullptr) << "=== YAML END (" << name << ") ===";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys

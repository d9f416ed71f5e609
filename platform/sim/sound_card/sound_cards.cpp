// Turns XML card descriptions into sound card objects and keeps them in one process-wide table,
// grouped by path root. The first lookup under a root scans its folder, parses each XML file and
// writes matching files under /dev/snd and /proc/asound; later lookups use the table. Installing
// or removing a card changes the table, the stored XML and those files together. The public
// SoundCards calls hold one mutex from start to end, so table and files change as one step for
// other callers in the process.
#define LOG_TAG "SimSoundCard"

#include <android-base/logging.h>
#include <android-base/parseint.h>
#include <android-base/strings.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/paths/path_resolver.h"
#include "platform/sim/sound_card/sound_card.h"

namespace platform::sim {
namespace {

// Reads a card description; every failure becomes one error text.
class Parser {
 public:
  explicit Parser(std::string_view file) : file_(file) {}

  // Stops at the first problem. A parser object serves one call, because the error text stays in
  // it.
  std::shared_ptr<SoundCard> Parse(std::string_view xml, std::string* error) {
    // NOERROR and NOWARNING keep libxml2 from printing to stderr, since the problem is reported
    // through the error text instead; NONET forbids fetching anything over the network.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), file_.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
      // The last error is read before any other libxml2 call can replace it. Its message usually
      // ends in a newline, which Trim removes.
      const xmlError* e = xmlGetLastError();
      *error = file_ + ": not well-formed XML" +
               (e != nullptr ? ": line " + std::to_string(e->line) + ": " +
                                   android::base::Trim(e->message ? e->message : "")
                             : std::string());
      return nullptr;
    }
    SoundCard::Description card;
    bool ok = ParseCard(xmlDocGetRootElement(doc), &card);
    // The tree can be freed before the result is checked: the description and the error text hold
    // copies of their strings, not pointers into the document.
    xmlFreeDoc(doc);
    if (!ok) {
      *error = error_;
      return nullptr;
    }
    return std::make_shared<SoundCard>(std::move(card));
  }

 private:
  static std::string Name(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

  // Nullopt means the attribute is absent, while an attribute written as "" gives an empty string;
  // callers rely on the difference to keep defaults. xmlGetProp returns an allocated copy, so it
  // is freed here once the text is copied.
  static std::optional<std::string> Attr(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
  }

  // Joins the text of the node and its descendants, with entities resolved and white space kept as
  // written.
  static std::string Content(xmlNodePtr node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  }

  // "<control name="X">" for messages.
  static std::string Describe(xmlNodePtr node) {
    std::string text = "<" + Name(node);
    // Only attributes that identify an element are shown, for example <pcm device="2"
    // direction="playback">, so a message does not repeat long format or value lists.
    for (const char* key : {"number", "name", "device", "direction"}) {
      if (auto value = Attr(node, key)) text += std::string(" ") + key + "=\"" + *value + "\"";
    }
    return text + ">";
  }

  // Records the message and returns false, so a caller can write "return Fail(...)" and each level
  // passes the false upwards. The result reads like "file:12: <pcm device="2">: no formats".
  bool Fail(xmlNodePtr node, const std::string& what) {
    error_ = file_ + ":" + std::to_string(xmlGetLineNo(node)) + ": " + Describe(node) + ": " + what;
    return false;
  }

  bool Int(xmlNodePtr node, const char* key, int64_t* out, bool required = false) {
    auto text = Attr(node, key);
    // An absent optional attribute counts as success and leaves *out alone, so the caller must set
    // the default first, as ParseControl does with a count of 1.
    if (!text) return required ? Fail(node, std::string("missing attribute \"") + key + "\"") : true;
    if (!android::base::ParseInt(android::base::Trim(*text), out)) {
      return Fail(node, std::string("attribute \"") + key + "\" is not an integer: \"" + *text + "\"");
    }
    return true;
  }

  // Accepts "8000-192000" or a single number: "48000" splits into one part, which is both front
  // and back, so min and max become 48000. "-5" fails because its first part is empty. The outputs
  // are written only after both ends are valid and in order; an absent attribute keeps the
  // defaults.
  bool Range(xmlNodePtr node, const char* key, unsigned* min, unsigned* max) {
    auto text = Attr(node, key);
    if (!text) return true;
    auto parts = android::base::Split(*text, "-");
    unsigned lo = 0, hi = 0;
    if (parts.size() > 2 || !android::base::ParseUint(android::base::Trim(parts[0]), &lo) ||
        !android::base::ParseUint(android::base::Trim(parts.back()), &hi) || lo > hi) {
      return Fail(node, std::string("attribute \"") + key + "\" is not a range: \"" + *text + "\"");
    }
    *min = lo;
    *max = hi;
    return true;
  }

  bool ParseCard(xmlNodePtr root, SoundCard::Description* card) {
    if (root == nullptr || Name(root) != "sound_card") {
      // There may be no root node here to take a line number from, so the message is built without
      // Fail.
      error_ = file_ + ": root element must be <sound_card>";
      return false;
    }
    int64_t number = -1;
    // The range is checked on the 64-bit value, before the cast to int could change it.
    if (!Int(root, "number", &number, true)) return false;
    if (number < 0 || number > 31) return Fail(root, "card number out of range 0..31");
    card->number = static_cast<int>(number);
    card->mixer_name = Attr(root, "name").value_or("");
    card->id = Attr(root, "id").value_or("card" + std::to_string(number));
    for (xmlNodePtr node = root->children; node != nullptr; node = node->next) {
      // Line breaks and indentation between elements are text nodes and XML comments are nodes
      // too, so both are passed over; an unknown element is an error.
      if (node->type != XML_ELEMENT_NODE) continue;
      const std::string name = Name(node);
      bool ok = true;
      if (name == "pcm") {
        ok = ParsePcm(node, card);
      } else if (name == "compress") {
        ok = ParseCompress(node, card);
      } else if (name == "control") {
        ok = ParseControl(node, card);
      } else if (name == "proc") {
        auto file = Attr(node, "name");
        // The name is later appended to the card's folder under /proc/asound. A slash, "." or ".."
        // would make the path point at something other than a file directly in that folder.
        if (!file || file->empty() || file->find('/') != std::string::npos ||
            *file == "." || *file == "..") {
          return Fail(node, "needs a plain file name in \"name\"");
        }
        card->proc_files.emplace_back(*file, Content(node));
      } else {
        ok = Fail(node, "unknown element");
      }
      if (!ok) return false;
    }
    return true;
  }

  bool ParsePcm(xmlNodePtr node, SoundCard::Description* card) {
    PcmDevice::Description pcm;
    int64_t device = -1;
    if (!Int(node, "device", &device, true)) return false;
    if (device < 0 || device > 255) return Fail(node, "device number out of range 0..255");
    pcm.device = static_cast<int>(device);
    std::string direction = Attr(node, "direction").value_or("");
    if (direction != "playback" && direction != "capture") {
      return Fail(node, "\"direction\" must be playback or capture");
    }
    pcm.playback = direction == "playback";
    if (auto formats = Attr(node, "formats")) {
      // A given list replaces the default formats instead of adding to them.
      pcm.formats.clear();
      for (const auto& f : android::base::Split(*formats, " ,")) {
        // Split cuts at every space and comma, so "S16_LE, S32_LE" yields an empty part between
        // the two names.
        if (f.empty()) continue;
        auto format = SampleFormatFromName(f);
        if (!format) return Fail(node, "unknown format \"" + f + "\"");
        pcm.formats.push_back(*format);
      }
      if (pcm.formats.empty()) return Fail(node, "no formats");
    }
    if (!Range(node, "channels", &pcm.channels_min, &pcm.channels_max) ||
        !Range(node, "rates", &pcm.rate_min, &pcm.rate_max) ||
        !Range(node, "periods", &pcm.periods_min, &pcm.periods_max) ||
        !Range(node, "period_sizes", &pcm.period_size_min, &pcm.period_size_max)) {
      return false;
    }
    if (auto tone = Attr(node, "tone_hz")) {
      int64_t hz = 0;
      // Whole hertz only: "1000" is accepted and "440.5" is refused.
      if (!android::base::ParseInt(*tone, &hz, int64_t{0}, int64_t{96000})) {
        return Fail(node, "\"tone_hz\" must be 0..96000");
      }
      pcm.tone_hz = static_cast<double>(hz);
    }
    for (const auto& other : card->pcms) {
      // A device number may appear twice on a card, once for playback and once for capture, since
      // the two are separate PCM devices with their own nodes.
      if (other.device == pcm.device && other.playback == pcm.playback) {
        return Fail(node, "duplicate PCM device");
      }
    }
    card->pcms.push_back(std::move(pcm));
    return true;
  }

  bool ParseCompress(xmlNodePtr node, SoundCard::Description* card) {
    int64_t device = -1;
    if (!Int(node, "device", &device, true)) return false;
    if (device < 0 || device > 255) return Fail(node, "device number out of range 0..255");
    for (const auto& other : card->compresses) {
      // Unlike PCMs, compress devices have no direction here, so the number alone must be unique.
      if (other.device == device) return Fail(node, "duplicate compress device");
    }
    card->compresses.push_back({static_cast<int>(device)});
    return true;
  }

  // The order matters: type, count and limits or texts must be known before "value" is read,
  // because ParseValues checks against them. The control joins the card only when everything has
  // passed.
  bool ParseControl(xmlNodePtr node, SoundCard::Description* card) {
    MixerControl::Description control;
    auto name = Attr(node, "name");
    if (!name || name->empty()) return Fail(node, "missing attribute \"name\"");
    control.name = *name;
    // Controls are looked up by name, so a name may occur once per card.
    for (const auto& other : card->controls) {
      if (other.name == control.name) return Fail(node, "duplicate control name");
    }
    const std::string type = Attr(node, "type").value_or("");
    if (type == "bool") {
      control.type = ControlType::kBool;
      // The minimum stays at its default of 0, giving 0..1 for bool and, below, 0..255 for byte.
      control.max = 1;
    } else if (type == "int") {
      control.type = ControlType::kInt;
    } else if (type == "enum") {
      control.type = ControlType::kEnum;
    } else if (type == "byte") {
      control.type = ControlType::kByte;
      control.max = 255;
    } else {
      return Fail(node, "\"type\" must be bool, int, enum or byte, not \"" + type + "\"");
    }
    int64_t count = 1;
    if (!Int(node, "count", &count)) return false;
    if (count < 1 || count > 65536) return Fail(node, "\"count\" must be 1..65536");
    control.count = static_cast<int>(count);
    // Only int controls read their limits from the XML. With neither attribute given both stay 0,
    // and then 0 is the only value accepted.
    if (control.type == ControlType::kInt) {
      if (!Int(node, "min", &control.min) || !Int(node, "max", &control.max)) return false;
      if (control.min > control.max) return Fail(node, "\"min\" is greater than \"max\"");
    }
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      if (Name(child) != "enum" || control.type != ControlType::kEnum) {
        return Fail(child, "unexpected element in " + Describe(node));
      }
      control.enum_texts.push_back(Content(child));
    }
    if (control.type == ControlType::kEnum) {
      if (control.enum_texts.empty()) return Fail(node, "enumerated control without <enum> texts");
      // Values are indexes into the texts, so two texts give a maximum of 1. The empty case was
      // refused above, which keeps the maximum from becoming -1.
      control.max = static_cast<int64_t>(control.enum_texts.size()) - 1;
    }
    if (auto value = Attr(node, "value")) {
      if (!ParseValues(node, *value, &control)) return false;
    }
    card->controls.push_back(std::move(control));
    return true;
  }

  // Fills the initial value from the "value" attribute: an index for enum controls, a list of
  // numbers for the other types.
  bool ParseValues(xmlNodePtr node, const std::string& text, MixerControl::Description* control) {
    if (control->type == ControlType::kEnum) {
      const auto& texts = control->enum_texts;
      // The match is exact, including case and spaces. With the texts Off and On, "On" gives index
      // 1; if a text is repeated, the first one wins.
      auto it = std::find(texts.begin(), texts.end(), text);
      if (it == texts.end()) return Fail(node, "value \"" + text + "\" is not one of its texts");
      control->initial = {static_cast<int64_t>(it - texts.begin())};
      return true;
    }
    std::vector<int64_t> values;
    for (const auto& part : android::base::Split(text, " ,")) {
      if (part.empty()) continue;
      int64_t v = 0;
      if (!android::base::ParseInt(part, &v, control->min, control->max)) {
        return Fail(node, "value \"" + part + "\" is not an integer in " +
                              std::to_string(control->min) + ".." + std::to_string(control->max));
      }
      values.push_back(v);
    }
    // For a count of 2, "0, 5" gives two values and "1 2 3" is refused. A string of only
    // separators gives none and is refused too.
    if (values.empty() || values.size() > static_cast<size_t>(control->count)) {
      return Fail(node, "\"value\" needs 1.." + std::to_string(control->count) + " values");
    }
    if (control->type == ControlType::kByte) {
      // Each value was parsed within 0..255, so narrowing to a byte loses nothing.
      control->initial_bytes.assign(values.begin(), values.end());
    } else {
      control->initial = values;
    }
    return true;
  }

  // An owned copy, because libxml2 needs a null-terminated name and a string_view does not promise
  // one.
  std::string file_;
  std::string error_;
};

// The mutex guards the whole table. A root that has an entry counts as loaded, even when its map
// of cards is empty.
struct Registry {
  std::mutex mutex;
  // Cards per path root.
  std::map<std::string, std::map<int, std::shared_ptr<SoundCard>>> roots;
};

Registry& GetRegistry() {
  // Created once on first use and never destroyed, so it remains usable by code that runs during
  // static destruction at exit.
  static Registry* registry = new Registry;
  return *registry;
}

std::string CardFile(int number) {
  return std::string(SoundCards::kFolder) + "/card" + std::to_string(number) + ".xml";
}

// The host path is needed only to create the parent folders; the write itself takes the device
// path. Nothing is written when the path resolves to an empty string. A failure is logged and not
// returned, so callers carry on.
void WriteFile(const std::string& device_path, const std::string& content) {
  std::string host = ResolvePath(device_path);
  if (host.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
  if (!WriteStringToPath(device_path, content)) {
    LOG(WARNING) << __func__ << ": cannot write " << device_path;
  }
}

void RemoveFile(const std::string& device_path, bool recursive = false) {
  std::string host = ResolvePath(device_path);
  if (host.empty()) return;
  // Errors go into ec and are dropped, so a file that is already gone does not stop a removal.
  std::error_code ec;
  if (recursive) {
    std::filesystem::remove_all(host, ec);
  } else {
    std::filesystem::remove(host, ec);
  }
}

// /proc/asound/cards as the kernel writes it (one two-line entry per card).
void WriteCardsList(const std::map<int, std::shared_ptr<SoundCard>>& cards) {
  std::string text;
  for (const auto& [number, card] : cards) {
    char line[256];
    // The number, brackets and padded id take 22 columns, and the second line is indented to
    // match. An id over 15 characters is not cut but shifts the rest; an entry longer than the
    // buffer is truncated.
    snprintf(line, sizeof(line), "%2d [%-15s]: %s - %s\n                      %s\n", number,
             card->id().c_str(), card->id().c_str(), card->mixer_name().c_str(),
             card->mixer_name().c_str());
    text += line;
  }
  // Reached when the last card has been removed.
  if (text.empty()) text = "--- no soundcards ---\n";
  WriteFile("/proc/asound/cards", text);
}

// Device nodes are empty files and only their names carry information. Playback device 2 of card 0
// becomes /dev/snd/pcmC0D2p, with its details in /proc/asound/card0/pcm2p/info.
void WriteCardFiles(const SoundCard& card) {
  const SoundCard::Description& description = card.description();
  const std::string proc = "/proc/asound/card" + std::to_string(card.number());
  WriteFile(proc + "/id", card.id() + "\n");
  for (const auto& [name, content] : description.proc_files) WriteFile(proc + "/" + name, content);
  WriteFile("/dev/snd/controlC" + std::to_string(card.number()), "");
  for (const auto& pcm : description.pcms) {
    const std::string node = "pcmC" + std::to_string(card.number()) + "D" +
                             std::to_string(pcm.device) + (pcm.playback ? "p" : "c");
    WriteFile("/dev/snd/" + node, "");
    WriteFile(proc + "/pcm" + std::to_string(pcm.device) + (pcm.playback ? "p" : "c") + "/info",
              "card: " + std::to_string(card.number()) + "\ndevice: " + std::to_string(pcm.device) +
                  "\nstream: " + (pcm.playback ? "PLAYBACK" : "CAPTURE") + "\n");
  }
  for (const auto& compress : description.compresses) {
    WriteFile("/dev/snd/comprC" + std::to_string(card.number()) + "D" +
                  std::to_string(compress.device),
              "");
  }
}

void RemoveCardFiles(const SoundCard& card) {
  RemoveFile("/proc/asound/card" + std::to_string(card.number()), true);
  RemoveFile("/dev/snd/controlC" + std::to_string(card.number()));
  std::string host = ResolvePath("/dev/snd");
  std::error_code ec;
  // The closing "D" ends the card number, so removing card 1 does not match pcmC10D0p of card 10.
  const std::string prefix = "pcmC" + std::to_string(card.number()) + "D";
  const std::string compress_prefix = "comprC" + std::to_string(card.number()) + "D";
  for (const auto& entry : std::filesystem::directory_iterator(host, ec)) {
    std::string name = entry.path().filename();
    if (android::base::StartsWith(name, prefix) ||
        android::base::StartsWith(name, compress_prefix)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

// Cards of the current root, loading them on first use. Holds the lock.
std::map<int, std::shared_ptr<SoundCard>>& CardsLocked(Registry& registry) {
  // The caller must hold registry.mutex for as long as it uses the returned reference, because
  // Reset() erases the map it points to.
  const std::string root = PathRoot();
  auto it = registry.roots.find(root);
  if (it != registry.roots.end()) return it->second;
  // The entry is made before the scan, so a root with no folder or no valid card is also
  // remembered as loaded and is not scanned again until Reset().
  auto& cards = registry.roots[root];
  std::string folder = ResolvePath(SoundCards::kFolder);
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // With the error code overload, a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".xml") files.push_back(entry.path());
  }
  // Directory order is unspecified. Sorting makes the load repeatable and decides which file wins
  // when two describe the same card number: the first by path.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string xml;
    std::string device_path = std::string(SoundCards::kFolder) + "/" + file.filename().string();
    if (!ReadPathToString(device_path, &xml)) {
      LOG(ERROR) << __func__ << ": cannot read " << device_path;
      continue;
    }
    std::string error;
    auto card = ParseSoundCard(xml, device_path, &error);
    if (card == nullptr) {
      LOG(ERROR) << __func__ << ": " << error;
      continue;
    }
    if (cards.count(card->number()) != 0) {
      LOG(ERROR) << __func__ << ": " << device_path << ": card " << card->number()
                 << " is described twice";
      continue;
    }
    cards[card->number()] = card;
    // The /dev/snd and /proc/asound files of cards found on disk are made here, as a side effect
    // of the first lookup under the root.
    WriteCardFiles(*card);
  }
  // Without cards, an existing /proc/asound/cards is left as it is.
  if (!cards.empty()) WriteCardsList(cards);
  return cards;
}

}  // namespace

std::shared_ptr<SoundCard> ParseSoundCard(std::string_view xml, std::string_view file_name,
                                          std::string* error) {
  std::string ignored;
  // The parser writes through the pointer without checking it, so a null one is replaced by a
  // local string.
  return Parser(file_name).Parse(xml, error != nullptr ? error : &ignored);
}

std::shared_ptr<SoundCard> SoundCards::Get(int number) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto& cards = CardsLocked(registry);
  auto it = cards.find(number);
  // The caller gets shared ownership, so the card outlives the lock and a later Remove() or
  // Reset().
  return it == cards.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<SoundCard>> SoundCards::All() {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<std::shared_ptr<SoundCard>> all;
  // The map is keyed by number, so cards come out in ascending order.
  for (const auto& [number, card] : CardsLocked(registry)) all.push_back(card);
  return all;
}

std::shared_ptr<SoundCard> SoundCards::Install(std::string_view xml, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  // Existing cards are loaded before the new XML is written. The number check therefore covers
  // cards on disk, and the scan cannot pick up the new file and take the number first.
  auto& cards = CardsLocked(registry);
  auto card = ParseSoundCard(xml, "(installed card)", error);
  if (card == nullptr) return nullptr;
  if (cards.count(card->number()) != 0) {
    *error = "card " + std::to_string(card->number()) + " is already installed";
    return nullptr;
  }
  // Storing the XML lets the card be loaded again after Reset(). Nothing is written until parsing
  // and the number check have both passed.
  WriteFile(CardFile(card->number()), std::string(xml));
  cards[card->number()] = card;
  WriteCardFiles(*card);
  WriteCardsList(cards);
  return card;
}

bool SoundCards::Remove(int number) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto& cards = CardsLocked(registry);
  auto it = cards.find(number);
  if (it == cards.end()) return false;
  // The card's files go first because erasing the entry invalidates the iterator and may destroy
  // the card.
  RemoveCardFiles(*it->second);
  RemoveFile(CardFile(number));
  cards.erase(it);
  WriteCardsList(cards);
  return true;
}

void SoundCards::Reset() {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  // Only the table entry goes; files on disk stay. The next lookup builds new card objects from
  // the XML, so control values and recordings start afresh, while pointers handed out earlier
  // still refer to the old objects.
  registry.roots.erase(PathRoot());
}

}  // namespace platform::sim

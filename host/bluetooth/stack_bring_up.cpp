/*
 * Runs the opening HCI commands of a Bluetooth stack over a sender given by the caller and turns
 * the replies into readable text. The commands go through one local helper that checks status and
 * length, so the code after it can index a reply without further bounds checks. Byte 0 of a reply
 * is the status, hence payload offsets start at 1. Any failed command ends in an empty result, but
 * replies are gathered in groups, so the rest of a group is still sent after one of them fails.
 */
#include "host/bluetooth/stack_bring_up.h"

#include <android-base/stringprintf.h>

#include <utility>

namespace host::bluetooth {
namespace {

using android::base::StringPrintf;

constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kSetEventMask = 0x0C01;
constexpr uint16_t kReadLocalVersion = 0x1001;
constexpr uint16_t kReadLocalSupportedCommands = 0x1002;
constexpr uint16_t kReadLocalSupportedFeatures = 0x1003;
constexpr uint16_t kReadBufferSize = 0x1005;
constexpr uint16_t kReadBdAddr = 0x1009;
constexpr uint16_t kLeSetEventMask = 0x2001;
constexpr uint16_t kLeReadBufferSize = 0x2002;
constexpr uint16_t kLeReadLocalSupportedFeatures = 0x2003;
constexpr uint16_t kLeReadResolvingListSize = 0x202A;
constexpr uint16_t kLeReadMaximumDataLength = 0x202F;
constexpr uint16_t kLeReadNumberOfSupportedAdvertisingSets = 0x203B;
constexpr uint16_t kLeReadBufferSizeV2 = 0x2060;

// Where Read Local Supported Commands marks a command: (octet, bit).
constexpr std::pair<int, int> kLeReadBufferSizeV2Bit = {41, 5};

// Little endian: bytes 34 12 give 0x1234. There is no bounds check, so offset + 1 must lie inside
// the reply.
uint16_t Le16(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Bit 38 with first_byte 1 lands in byte 1 + 38 / 8 = 5, bit 6. A bit past the end of the mask
// counts as clear.
bool Bit(const Bytes& mask, size_t first_byte, int bit) {
  const size_t index = first_byte + static_cast<size_t>(bit / 8);
  return index < mask.size() && ((mask[index] >> (bit % 8)) & 1);
}

// Stops at the end of the data when count reaches past it.
std::string Hex(const Bytes& bytes, size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    text += StringPrintf("%s%02x", text.empty() ? "" : " ", bytes[i]);
  }
  return text;
}

// The version number indexes the table: 12 gives 5.3, while 14 is past the end and is shown as
// 0x0e.
std::string CoreVersion(uint8_t version) {
  static const char* const kNames[] = {"1.0b", "1.1", "1.2", "2.0", "2.1", "3.0", "4.0",
                                       "4.1",  "4.2", "5.0", "5.1", "5.2", "5.3", "5.4"};
  return version < std::size(kNames) ? kNames[version] : StringPrintf("0x%02x", version);
}

// Names of the set bits among `names` (bit number, name) of a feature mask
// whose first feature byte is at `first_byte`.
std::string Named(const Bytes& mask, size_t first_byte,
                  std::initializer_list<std::pair<int, const char*>> names) {
  std::string text;
  for (const auto& [bit, name] : names) {
    if (Bit(mask, first_byte, bit)) text += std::string(text.empty() ? "" : ", ") + name;
  }
  return text.empty() ? "none of note" : text;
}

}  // namespace

std::optional<ControllerInfo> RunStackBringUp(
    const CommandSender& send, const std::function<void(const std::string&)>& print) {
  // Sends and checks the status and the length of the return parameters.
  auto call = [&](const char* name, uint16_t opcode, const Bytes& parameters,
                  size_t length) -> std::optional<Bytes> {
    // The tests run from no reply to bad status to short reply, since each needs the one before
    // it. An empty reply has no status byte and is shown as 0xff. The length excludes the status,
    // so 8 demands at least 9 bytes.
    std::optional<Bytes> reply = send(opcode, parameters);
    if (!reply) {
      print(StringPrintf("stack: no reply to %s", name));
    } else if (reply->empty() || (*reply)[0] != 0x00) {
      print(StringPrintf("stack: %s failed, status 0x%02x", name, reply->empty() ? 0xff : (*reply)[0]));
      reply.reset();
    } else if (reply->size() < 1 + length) {
      print(StringPrintf("stack: %s reply too short (%zu bytes)", name, reply->size()));
      reply.reset();
    }
    return reply;
  };

  ControllerInfo info;
  if (!call("HCI Reset", kReset, {}, 0)) return std::nullopt;

  const auto version = call("Read Local Version Information", kReadLocalVersion, {}, 8);
  if (!version) return std::nullopt;
  const Bytes& v = *version;
  // The manufacturer sits at bytes 5 and 6, before the LMP subversion at 7 and 8, although the
  // text prints them the other way round.
  info.version = StringPrintf(
      "Bluetooth %s (HCI 0x%02x revision 0x%04x), LMP %s subversion 0x%04x, manufacturer 0x%04x",
      CoreVersion(v[1]).c_str(), v[1], Le16(v, 2), CoreVersion(v[4]).c_str(), Le16(v, 7),
      Le16(v, 5));

  const auto commands = call("Read Local Supported Commands", kReadLocalSupportedCommands, {}, 64);
  const auto lmp = call("Read Local Supported Features", kReadLocalSupportedFeatures, {}, 8);
  const auto address = call("Read BD_ADDR", kReadBdAddr, {}, 6);
  const auto buffers = call("Read Buffer Size", kReadBufferSize, {}, 7);
  if (!commands || !lmp || !address || !buffers) return std::nullopt;
  // The address arrives lowest byte first, so bytes 2 and 1 are the last two in written order. The
  // other four stay masked.
  info.address = StringPrintf("XX:XX:XX:XX:%02X:%02X", (*address)[2], (*address)[1]);
  info.lmp_features = Hex(*lmp, 1, 8) + ": " +
                      Named(*lmp, 1,
                            {{2, "encryption"}, {5, "role switch"}, {7, "sniff"},
                             {25, "EDR 2 Mb/s"}, {26, "EDR 3 Mb/s"}, {31, "eSCO"},
                             {38, "LE"}, {51, "secure simple pairing"}});
  // Checked ahead of the LE commands below, which such a controller could not answer usefully.
  if (!Bit(*lmp, 1, 38)) {
    print("stack: the controller has no LE");
    return std::nullopt;
  }

  // Every event but the few the stack leaves off, and the LE meta events it uses.
  if (!call("Set Event Mask", kSetEventMask, {0xFF, 0xFF, 0xFB, 0xFF, 0x07, 0xF8, 0xBF, 0x3D}, 0) ||
      !call("LE Set Event Mask", kLeSetEventMask, {0x7F, 0x1A, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00},
            0)) {
    return std::nullopt;
  }

  // LE Read Buffer Size [v2] when the controller marks it, for ISO buffers.
  const bool v2 = Bit(*commands, 1 + static_cast<size_t>(kLeReadBufferSizeV2Bit.first),
                      kLeReadBufferSizeV2Bit.second);
  // The octet number counts from the start of the command mask, so octet 41 is reply byte 42. Both
  // forms put the LE ACL length at bytes 1 and 2 and the count at byte 3; the ISO values at bytes
  // 4 to 6 exist in v2 alone.
  const auto le_buffers = v2 ? call("LE Read Buffer Size [v2]", kLeReadBufferSizeV2, {}, 6)
                             : call("LE Read Buffer Size", kLeReadBufferSize, {}, 3);
  const auto le = call("LE Read Local Supported Features", kLeReadLocalSupportedFeatures, {}, 8);
  const auto sets = call("LE Read Number of Supported Advertising Sets",
                         kLeReadNumberOfSupportedAdvertisingSets, {}, 1);
  const auto resolving = call("LE Read Resolving List Size", kLeReadResolvingListSize, {}, 1);
  const auto data_length = call("LE Read Maximum Data Length", kLeReadMaximumDataLength, {}, 8);
  if (!le_buffers || !le || !sets || !resolving || !data_length) return std::nullopt;

  const Bytes& b = *buffers;
  const Bytes& lb = *le_buffers;
  // The reply holds ACL length at 1, SCO length in the single byte 3, ACL count at 4 and SCO count
  // at 6.
  info.buffers = StringPrintf("ACL %u bytes x %u, SCO %u bytes x %u, LE ACL %u bytes x %u",
                              Le16(b, 1), Le16(b, 4), b[3], Le16(b, 6), Le16(lb, 1), lb[3]);
  if (v2) info.buffers += StringPrintf(", ISO %u bytes x %u", Le16(lb, 4), lb[6]);
  info.le_features = Hex(*le, 1, 8) + ": " +
                     Named(*le, 1,
                           {{0, "encryption"}, {5, "data length extension"}, {6, "LL privacy"},
                            {8, "2M PHY"}, {11, "Coded PHY"}, {12, "extended advertising"},
                            {13, "periodic advertising"}, {28, "CIS central"},
                            {29, "CIS peripheral"}, {30, "isochronous broadcaster"}});
  const Bytes& d = *data_length;
  info.le_capabilities = StringPrintf(
      "%u advertising sets, resolving list %u, data length tx %u bytes/%u us rx %u bytes/%u us",
      (*sets)[1], (*resolving)[1], Le16(d, 1), Le16(d, 3), Le16(d, 5), Le16(d, 7));
  return info;
}

}  // namespace host::bluetooth

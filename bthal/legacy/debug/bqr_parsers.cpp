// Decodes the controller's binary quality events into readable log lines.
// updateControllerCapability stores the version the controller reports, and the link quality, RF
// statistics and health parsers use that shared value to choose offsets and minimum sizes or to
// refuse an event. The vendor-specific entry points look at byte 4 instead and pass the event on
// to a more specialised parser. Multi-byte fields are little-endian and are read at fixed offsets
// without bounds checks, so each parser compares the event's size with its highest offset first.
#define LOG_TAG "bthal.bqr"

#include "bthal/legacy/debug/bqr_parsers.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <algorithm>
#include <atomic>

#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"

namespace android::hardware::bluetooth::V1_1::velkhost::bqr {
namespace {

using android::base::StringPrintf;
using Event = std::vector<uint8_t>;

// Until a capability event arrives, link quality events are read with the oldest layout. Atomic,
// so a parser on another thread sees a whole value.
std::atomic<uint16_t> g_version{0x0100};

// Readers of fields the caller has checked lie inside the event.
uint16_t U16(const Event& e, size_t at) { return static_cast<uint16_t>(e[at] | e[at + 1] << 8); }
// Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
// The bytes 78 56 34 12 give 0x12345678.
uint32_t U32(const Event& e, size_t at) {
  return static_cast<uint32_t>(e[at]) | static_cast<uint32_t>(e[at + 1]) << 8 |
         static_cast<uint32_t>(e[at + 2]) << 16 | static_cast<uint32_t>(e[at + 3]) << 24;
}
// A byte of 0xC4 reads as -60.
int S8(const Event& e, size_t at) { return static_cast<int8_t>(e[at]); }

enum class Layout { kV100, kV102, kV103, kV104, kV105 };

// Versions between and beyond the known ones still get a layout: 0x0101 is read as kV102 and
// 0x0106 as kV105.
Layout LayoutOf(uint16_t version) {
  if (version <= 0x0100) return Layout::kV100;
  if (version <= 0x0102) return Layout::kV102;
  if (version == 0x0103) return Layout::kV103;
  if (version == 0x0104) return Layout::kV104;
  return Layout::kV105;
}

struct Field {
  // Carries its own leading comma and colon, because Fields adds no separators.
  const char* label;
  size_t offset;
  int width;  // bytes: 1 unsigned, -1 signed, 2 or 4
};

// Does no size check: the caller must ensure that the offset plus the width of each field lies
// inside the event. A width other than -1, 1 or 2 is read as four bytes.
std::string Fields(const Event& e, std::initializer_list<Field> fields) {
  std::string text;
  for (const Field& f : fields) {
    text += f.label;
    switch (f.width) {
      case -1: text += std::to_string(S8(e, f.offset)); break;
      case 1: text += std::to_string(e[f.offset]); break;
      case 2: text += std::to_string(U16(e, f.offset)); break;
      default: text += std::to_string(U32(e, f.offset)); break;
    }
  }
  return text;
}

// The bytes up to offset 50 are read alike in each layout. After that the counters move: TxTotal
// sits at 51 in kV102 but at 58 from kV103 on, where failedCount takes byte 57. The highest byte
// read is 87, far below the minimum sizes checked by ParseLinkQualityRelatedEvt.
std::string LinkQualityGeneric(const Event& e, Layout layout) {
  std::string text = QualityReportIdToString(e[3]) + ", " + PacketTypeToString(e[4]) +
                     StringPrintf(", Handle: 0x%04x", U16(e, 5)) +
                     StringPrintf(", %s", e[7] == 0 ? "Central" : "Peripheral ");
  text += Fields(e, {{", PwLv: ", 8, -1}, {", RSSI: ", 9, -1}, {", SNR: ", 10, 1},
                     {", UnusedCh: ", 11, 1}, {", UnidealCh: ", 12, 1}, {", ReTx: ", 19, 4},
                     {", NoRX: ", 23, 4}, {", NAK: ", 27, 4}, {", FlowOff: ", 35, 4},
                     {", OverFlow: ", 43, 4}, {", UndFlow: ", 47, 4}});
  switch (layout) {
    case Layout::kV100:
      break;
    case Layout::kV102:
      text += Fields(e, {{", TxTotal: ", 51, 4}, {", TxUnAcked: ", 55, 4},
                         {", TxFlushed: ", 59, 4}, {", TxLastSubEvent: ", 63, 4},
                         {", CRCError: ", 67, 4}, {", RxDuplicate: ", 71, 4}});
      break;
    case Layout::kV103:
    case Layout::kV104:
    case Layout::kV105:
      text += Fields(e, {{", failedCount: ", 57, 1}, {", TxTotal: ", 58, 4},
                         {", TxUnAcked: ", 62, 4}, {", TxFlushed: ", 66, 4},
                         {", TxLastSubEvent: ", 70, 4}, {", CRCError: ", 74, 4},
                         {", RxDuplicate: ", 78, 4}});
      if (layout != Layout::kV103) {
        text += Fields(e, {{", RxUnreceived: ", 82, 4}, {", coex_info_mask: ", 86, 2}});
      }
      break;
  }
  return text;
}

std::string LinkQualityVendor(const Event& e, Layout layout) {
  struct Shape {
    size_t vendor;
    size_t quality;  // 0: none
  };
  // Start of the vendor block and of the three link quality bytes. Ten bytes are read from the
  // vendor start, so kV100 ends at 187 + 9 = 196, which exactly fits the 197-byte minimum.
  // Changing an offset here means checking the minimum in ParseLinkQualityRelatedEvt too.
  Shape shape{};
  switch (layout) {
    case Layout::kV100: shape = {187, 0}; break;
    case Layout::kV102: shape = {151, 229}; break;
    case Layout::kV103: shape = {142, 220}; break;
    case Layout::kV104:
    case Layout::kV105: shape = {148, 226}; break;
  }
  const size_t v = shape.vendor;
  std::string text = QualityReportIdToString(e[3]) + StringPrintf(", Handle: 0x%04x", U16(e, 5));
  text += Fields(e, {{", RSSI_C0: ", v, -1}, {", RSSI_C1: ", v + 1, -1},
                     {", TxPw_C0: ", v + 2, -1}, {", ReTxPw_C0: ", v + 3, -1},
                     {", TxPw_C1: ", v + 4, -1}, {", ReTxPw_C1: ", v + 5, -1}});
  text += StringPrintf(", BFTx: 0x%02x, BFReTx: 0x%02x, DivTx: 0x%02x, DivReTx: 0x%02x",
                       e[v + 6], e[v + 7], e[v + 8], e[v + 9]);
  if (shape.quality != 0) {
    const size_t q = shape.quality;
    text += StringPrintf(", Overall_link_quality: %u, Tx_link_quality: %u, Rx_link_quality: %u",
                         e[q], e[q + 1], e[q + 2]);
  }
  // These fixed offsets belong to a vendor block that starts at 148: its last byte is 157, and the
  // packet totals follow at 158.
  if (layout == Layout::kV104 || layout == Layout::kV105) {
    text += Fields(e, {{", TotalTx_pkts: ", 158, 4}, {", TotalTx_pkts_c0: ", 162, 4},
                       {", TotalTx_pkts_c1: ", 166, 4}, {", TotalTx_pkts_epa: ", 170, 4},
                       {", TotalTx_pkts_beamforming: ", 174, 4}});
  }
  if (layout == Layout::kV105) {
    text += Fields(e, {{", agc_gain_c0: ", 178, 1}, {", agc_gain_c1: ", 179, 1},
                       {", digi_agc_gain_c0: ", 180, 1}, {", digi_agc_gain_c1: ", 181, 1}});
  }
  return text;
}

void ParseHRModeStatisticLog(const Event& e) {
  // The names are in the order of the counters in the event. Counter k lies at 7 + 4 * k, so the
  // 24 names cover bytes 7 to 102.
  static constexpr const char* kCounters[] = {
      "rx_null_cnt", "rx_poll_cnt", "rx_dm1_cnt", "tx_null_cnt", "tx_poll_cnt", "tx_dm1_cnt",
      "rx_hr_2dh1",  "rx_hr_4dh1",  "rx_hr_8dh1", "rx_hr_2dh3",  "rx_hr_4dh3",  "rx_hr_8dh3",
      "rx_hr_2dh5",  "rx_hr_4dh5",  "rx_hr_8dh5", "tx_hr_2dh1",  "tx_hr_4dh1",  "tx_hr_8dh1",
      "tx_hr_2dh3",  "tx_hr_4dh3",  "tx_hr_8dh3", "tx_hr_2dh5",  "tx_hr_4dh5",  "tx_hr_8dh5"};
  if (e.size() <= 138) {
    LOG(ERROR) << "ParseHRModeStatisticLog" << ": Invalid length of HR Mode statistic specific event!";
    return;
  }
  std::string text = "ParseHRModeStatisticLog: Vendor Specific quality event: HR Mode statistic" +
                     StringPrintf(", Handle: 0x%04x", U16(e, 5));
  for (size_t k = 0; k < std::size(kCounters); ++k) {
    text += StringPrintf(", %s: %d", kCounters[k], static_cast<int>(U32(e, 7 + 4 * k)));
  }
  LOG(WARNING) << text;
}

void ParseA2DPLatencyMeasurement(const Event& e) {
  // The header holds the packet count in byte 7 and the base timestamp in bytes 8 to 11. An entry
  // is four 16-bit values, each scaled by 0.625, so a raw 16 is logged as 10.000.
  constexpr size_t kHeader = 12, kEntry = 8;
  if (e.size() < kHeader) {
    LOG(ERROR) << "ParseA2DPLatencyMeasurement" << ": Invalid length of A2DP latency event!";
    return;
  }
  const int count = e[7];
  LOG(WARNING) << "ParseA2DPLatencyMeasurement"
               << ": Vendor Specific Trace Event: A2DP Latency Measurement"
               << StringPrintf(", Handle: 0x%04x", U16(e, 5))
               << StringPrintf(", Num_Packets_Logged: %d, Base_Timestamp: %d", count,
                               static_cast<int>(U32(e, 8)));
  // Only the entries the event holds.
  const int present = std::min<int>(count, static_cast<int>((e.size() - kHeader) / kEntry));
  // The count comes from the event and may exceed its data: with 40 bytes and a count of 5, (40 -
  // 12) / 8 leaves 3 entries to print.
  if (present < count) {
    LOG(WARNING) << "ParseA2DPLatencyMeasurement"
                 << StringPrintf(": only %d of %d packets in the event", present, count);
  }
  // Keeps the averages below from dividing by zero.
  if (present == 0) return;
  double first_tx = 0, first_ack = 0, final_tx = 0;
  for (int i = 0; i < present; ++i) {
    const size_t at = kHeader + kEntry * i;
    const double values[4] = {U16(e, at) * 0.625, U16(e, at + 2) * 0.625, U16(e, at + 4) * 0.625,
                              U16(e, at + 6) * 0.625};
    first_tx += values[1];
    first_ack += values[2];
    final_tx += values[3];
    LOG(WARNING) << "ParseA2DPLatencyMeasurement"
                 << StringPrintf(": Packet[%d/%d], Packet_Entry_Time_Offset: %3.3f,"
                                 "First_Packet_Transmit_Delay: %3.3f, First_Packet_Ack_Delay: "
                                 "%3.3f,Final_Packet_Transmit_Delay: %3.3f",
                                 i + 1, count, values[0], values[1], values[2], values[3]);
  }
  LOG(WARNING) << "ParseA2DPLatencyMeasurement"
               << StringPrintf(": Average, Packet_num: %d, First_Packet_Transmit_Delay_avg: "
                               "%3.3f, First_Packet_Ack_Delay_avg: %3.3f, "
                               "Final_Packet_Transmit_Delay_avg: %3.3f",
                               present, first_tx / present, first_ack / present,
                               final_tx / present);
}

struct Column {
  // The heading lines are separate literals in ParsePerPacketLogging, so a column added or moved
  // in a table must be changed there as well.
  const char* name;
  size_t byte;
  int shift;
  int bits;  // 8 with shift 0 and a signed flag reads the whole byte signed
  bool is_signed;
  int width;
};

// Columns of a 7-byte record. Byte 3 is shared by six of them: 0x45 gives ANT 1, ConnMode 2,
// PktDelay 0, AFH 0, LQ_Good 1 and LQ_Bad 0.
constexpr Column kPplV3[] = {
    {"C0RSSI", 0, 0, 8, true, 8},       {"C1RSSI", 1, 0, 8, true, 8},
    {"TxReTx", 2, 0, 1, false, 8},      {"Channel", 2, 1, 7, false, 8},
    {"ANT", 3, 0, 1, false, 6},         {"ConnMode", 3, 1, 3, false, 8},
    {"PktDelay", 3, 4, 1, false, 8},    {"AFH", 3, 5, 1, false, 6},
    {"LQ_Good", 3, 6, 1, false, 8},     {"LQ_Bad", 3, 7, 1, false, 8},
    {"RxPacket", 4, 0, 5, false, 8},    {"TxP", 5, 0, 6, false, 6},
    {"AntDivState", 5, 6, 2, false, 13}, {"ClockOffset", 6, 0, 8, false, 6},
};

// Same record length, different bit fields: a byte 3 of 0xB6 gives ePA 2, BFModeA 5 and ConnMode
// 5. Byte 6 has no column but still counts towards the record length.
constexpr Column kPplV1[] = {
    {"C0_RSSI_dBm", 0, 0, 8, true, 13},   {"C1_RSSI_dBm", 1, 0, 8, true, 13},
    {"TxReTx", 2, 0, 1, false, 8},        {"Channel", 2, 1, 7, false, 8},
    {"ePA", 3, 0, 2, false, 8},           {"BFModeA", 3, 2, 3, false, 8},
    {"ConnMode", 3, 5, 3, false, 8},      {"DivMode", 4, 0, 2, false, 8},
    {"TxP_dBm", 4, 2, 6, false, 8},       {"AvailChThresh", 5, 2, 1, false, 13},
    {"RxMRCMode", 5, 3, 2, false, 13},    {"PktDelayed", 5, 7, 1, false, 8},
};

// The caller must pass a row count for which first + 7 * rows does not exceed the event's size;
// nothing is checked here.
template <size_t N>
std::string PplRows(const Event& e, size_t first, size_t rows, const Column (&columns)[N]) {
  constexpr size_t kRecord = 7;
  std::string text;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* record = e.data() + first + kRecord * r;
    for (const Column& c : columns) {
      const uint8_t byte = record[c.byte];
      // A signed column takes the whole byte and ignores shift and bits. Otherwise the field is
      // shifted down and masked: Channel in a byte of 0x4F is (0x4F >> 1) & 0x7F = 39.
      const int value = c.is_signed ? static_cast<int8_t>(byte)
                                    : (byte >> c.shift) & ((1 << c.bits) - 1);
      text += uint8ToStringAlign(value, c.width);
    }
    text += " \n";
  }
  return text;
}

}  // namespace

uint16_t BqrVersion() { return g_version.load(); }

// Changes just the parsers' version; unlike updateControllerCapability it does not inform
// BtBqrEnergyRecoder.
void SetBqrVersionForTesting(uint16_t version) { g_version = version; }

void updateControllerCapability(const std::vector<uint8_t>& event) {
  // The version fills bytes 14 and 15, so 16 bytes are needed; a shorter event leaves the previous
  // version in force. The log prints it in decimal, 0x0105 as 261.
  if (event.size() <= 15) return;
  const uint16_t version = U16(event, 14);
  g_version = version;
  BtBqrEnergyRecoder::SetBqrVersion(version);
  LOG(INFO) << "vendor capability supported version: " << version;
}

// Short names are padded to 11 characters to keep log columns aligned; "LE Audio Choppy" is
// longer. Ids without a case, such as 5 and 6, give "Invalid".
std::string QualityReportIdToString(uint8_t id) {
  switch (id) {
    case 1: return "Monitoring ";
    case 2: return "Appro LSTO ";
    case 3: return "A2DP Choppy";
    case 4: return "SCO Choppy ";
    case 7: return "LE Audio Choppy";
    default: return "Invalid    ";
  }
}

// Three separate number ranges, each indexed from its first value: 1 to 28, 32 to 41 and 81 to 85.
// Thus 16 is "DM1", 34 is "4DH5" and 81 is "ISO", while 0 and the gaps give "UnKnown ". Inserting
// a name shifts the meaning of the later numbers in its range.
std::string PacketTypeToString(uint8_t type) {
  static constexpr const char* kClassic[] = {
      "ID",  "NULL", "POLL", "FHS",  "HV1",  "HV2", "HV3", "DV",  "EV3",
      "EV4", "EV5",  "2EV3", "2EV5", "3EV3", "3EV5", "DM1", "DH1", "DM3",
      "DH3", "DM5",  "DH5",  "AUX1", "2DH1", "2DH3", "2DH5", "3DH1", "3DH3", "3DH5"};
  if (type >= 1 && type <= std::size(kClassic)) return kClassic[type - 1];
  static constexpr const char* kHighRate[] = {"4DH1", "4DH3", "4DH5", "8DH1", "8DH3",
                                              "8DH5", "4EV3", "4EV5", "8EV3", "8EV5"};
  if (type >= 32 && type < 32 + std::size(kHighRate)) return kHighRate[type - 32];
  static constexpr const char* kLe[] = {"ISO", "1M_PHY", "2M_PHY", "CODED_S2", "CODED_S8"};
  if (type >= 81 && type < 81 + std::size(kLe)) return kLe[type - 81];
  return "UnKnown ";
}

// Eight 4-bit counts packed into one word, lowest bits first: 0x21 gives ACL_1:1, ACL_2:2 and zero
// for the rest.
std::string TxBufQueueCountToString(uint32_t counts) {
  static constexpr const char* kLabels[] = {"ACL_1:", " ACL_2:", " Le_1:",  " Le_2:",
                                            " isoc_1:", " isoc_2:", " BIS:", " RSVD:"};
  std::string text;
  for (size_t i = 0; i < std::size(kLabels); ++i) {
    text += kLabels[i] + std::to_string((counts >> (4 * i)) & 0xF);
  }
  return text;
}

std::string uint8ToStringAlign(int value, int width) {
  std::string text = std::to_string(value);
  // Longer text is kept whole. The comparison also protects the unsigned subtraction, which would
  // wrap to a huge padding length if the text were wider than the column.
  if (static_cast<int>(text.size()) < width) text.append(width - text.size(), ' ');
  return text;
}

void ParseLinkQualityRelatedEvt(const std::vector<uint8_t>& event) {
  // Read once, so both log lines use the same layout even if the version changes meanwhile.
  const Layout layout = LayoutOf(BqrVersion());
  size_t minimum = 248;
  if (layout == Layout::kV100) minimum = 197;
  if (layout == Layout::kV103) minimum = 242;
  // The minimum covers the highest offset the two formatters read for the layout, which is what
  // makes their unchecked reads valid. A short event is dropped, with a warning just for kV105.
  if (event.size() < minimum) {
    if (layout == Layout::kV105) {
      LOG(WARNING) << "ParseLinkQualityRelatedEvt"
                   << ": Invalid length of BqrLinkQualityEvent:" << event.size()
                   << ": Expect length:" << 248;
    }
    return;
  }
  LOG(WARNING) << "ParseLinkQualityRelatedEvt"
               << (layout == Layout::kV105 ? ": Generic ParametersV7: " : ": Generic Parameters: ")
               << LinkQualityGeneric(event, layout);
  LOG(WARNING) << "ParseLinkQualityRelatedEvt" << ": Vendor Parameters: "
               << LinkQualityVendor(event, layout);
}

void ParseVendorSpecificQualityEvt(const std::vector<uint8_t>& event) {
  // Byte 4 selects the report kind, so five bytes must exist before it is read; the chosen parser
  // checks its own larger size.
  if (event.size() < 5) {
    LOG(ERROR) << "ParseVendorSpecificQualityEvt" << ": Invalid length of BQR vendor specific event!";
    return;
  }
  if (event[4] == 1) {
    ParseHRModeStatisticLog(event);
    return;
  }
  LOG(ERROR) << "ParseVendorSpecificQualityEvt" << ": Invalid vendor specific quality id";
}

void ParseVendorSpecificTraceEvt(const std::vector<uint8_t>& event) {
  if (event.size() < 5) {
    LOG(ERROR) << "ParseVendorSpecificTraceEvt" << ": Invalid length of BQR vendor specific event!";
    return;
  }
  switch (event[4]) {
    // Both ids lead to the same parser, which tells the record formats apart by the version in
    // byte 7.
    case 4:
    case 5:
      ParsePerPacketLogging(event);
      return;
    case 0:
      ParseA2DPLatencyMeasurement(event);
      return;
    default:
      LOG(ERROR) << "ParseVendorSpecificTraceEvt" << ": Invalid vendor report id:"
                 << static_cast<char>(event[4]);
  }
}

void ParsePerPacketLogging(const std::vector<uint8_t>& event) {
  const size_t size = event.size();
  if (size < 8) {
    LOG(WARNING) << "ParsePerPacketLogging" << "packet.size() error %d" << size;
    return;
  }
  const uint8_t version = event[7];
  // The unary plus turns a uint8_t into an int; without it the stream would print a character.
  LOG(INFO) << "ParsePerPacketLogging" << ": PPL Event:" << " sub_event: " << +event[2]
            << ", quality_report_id: " << +event[3] << ", conn_handle: " << U16(event, 5)
            << ", version: " << +version << ", packet size: " << size;
  if (version == 3) {
    // Rows start at byte 13, so 20 bytes hold the first whole one; the test also stops size - 13
    // from wrapping for smaller events. An incomplete last row is ignored: 30 bytes give 17 / 7 =
    // 2 rows.
    const size_t rows = size < 20 ? 0 : (size - 13) / 7;
    LOG(INFO) << "C0RSSI  C1RSSI  TxReTx  Channel ANT  ConnMode PktDelay AFH  LQ_Good LQ_Bad "
                 "RxPacket TxP   AntDivState  ClockOffset\n"
              << PplRows(event, 13, rows, kPplV3);
  } else if (version == 1) {
    // This format has to fill the event exactly after its 8-byte header: 22 bytes give two rows,
    // while 23 are rejected. Other versions get just the summary line above.
    if ((size - 8) % 7 != 0) {
      LOG(WARNING) << "ParsePerPacketLogging" << "PPL packet size error: " << size;
      return;
    }
    LOG(INFO) << "C0_RSSI_dBm C1_RSSI_dBm TxReTx Channel   ePA  BFModeA ConnMode DivMode TxP_dBm "
                 "AvailChThresh RxMRCMode  PktDelayed\n"
              << PplRows(event, 8, (size - 8) / 7, kPplV1);
  }
}

void ParseUartDumpEvt(const std::vector<uint8_t>& event) {
  constexpr size_t kChunk = 22;
  if (event.size() < 24) {
    LOG(WARNING) << "ParseUartDumpEvt" << "packet.size() error %d" << event.size();
    return;
  }
  LOG(INFO) << "ParseUartDumpEvt" << ": UART Dump Event:" << "last_pks_idx: " << +event[4]
            << StringPrintf(", direction: %s", event[5] == 0 ? "Tx" : "Rx")
            << ", last_wake_timestamp: " << U32(event, 8)
            << ", last_flowon_timestamp: " << U32(event, 12)
            << ", last_rw_complete_timestamp: " << U32(event, 16) << ", seq_num: " << +event[20]
            << ", chunk_size: " << +event[21];
  // The chunk as far as the event holds it.
  const size_t end = std::min(event.size(), kChunk + event[21]);
  // The length in byte 21 may exceed what arrived: for a length of 10 in a 28-byte event, the end
  // is 28 instead of 32 and six bytes are printed, in decimal.
  std::string raw = "UART Raw data:";
  for (size_t i = kChunk; i < end; ++i) raw += std::to_string(event[i]) + " ";
  LOG(INFO) << raw;
}

void ParseAdvanceRFStatsEvt(const std::vector<uint8_t>& event) {
  const uint16_t version = BqrVersion();
  size_t above = 0;
  uint8_t extension = 0;
  // The version must match exactly here, so 0x0106 is refused although LayoutOf would map it to
  // kV105. The limit is the offset of the last byte read: 112 ends the queue counts at 109, and 84
  // ends the last RSSI_Delta field at 81.
  if (version == 0x0105) {
    above = 112;
    extension = 2;
  } else if (version == 0x0104) {
    above = 84;
    extension = 1;
  } else {
    LOG(WARNING) << "ParseAdvanceRFStatsEvt" << " not support version:" << version;
    return;
  }
  if (event.size() <= above) {
    LOG(WARNING) << "ParseAdvanceRFStatsEvt" << "packet.size() error %d" << event.size();
    return;
  }
  // The extension id must agree with the version, 2 for 0x0105 and 1 for 0x0104, because the id
  // tells which fields follow.
  if (event[4] != extension) {
    LOG(WARNING) << "ParseAdvanceRFStatsEvt" << ": Advance RF Stats: Invalid Extension Info ID";
    return;
  }
  std::string text = "ParseAdvanceRFStatsEvt: Advance RF Stats: Time Period:" +
                     std::to_string(U32(event, 5)) + " ms" +
                     ", Extension id: " + std::to_string(event[4]);
  text += Fields(event, {{", TW_Pw_iPA_BF: ", 9, 4}, {", TW_Pw_ePA_BF: ", 13, 4},
                         {", TW_Pw_iPA_Div: ", 17, 4}, {", TW_Pw_ePA_Div: ", 21, 4},
                         {", RSSI_Chain_>-50: ", 25, 4}, {", RSSI_Chain_-50_-55: ", 29, 4},
                         {", RSSI_Chain_-55_-60: ", 33, 4}, {", RSSI_Chain_-60_-65: ", 37, 4},
                         {", RSSI_Chain_-65_-70: ", 41, 4}, {", RSSI_Chain_-70_-75: ", 45, 4},
                         {", RSSI_Chain_-75_-80: ", 49, 4}, {", RSSI_Chain_-80_-85: ", 53, 4},
                         {", RSSI_Chain_-85_-90: ", 57, 4}, {", RSSI_Chain_<-90: ", 61, 4},
                         {", RSSI_Delta_<2: ", 65, 4}, {", RSSI_Delta_2_5: ", 69, 4},
                         {", RSSI_Delta_5_8: ", 73, 4}, {", RSSI_Delta_8_11: ", 77, 4},
                         {", RSSI_Delta_>11: ", 81, 4}});
  if (version == 0x0105) {
    text += Fields(event, {{", Ant_Switch_Count: ", 85, 4}, {", Re_Tx_iPA_BF: ", 89, 4},
                           {", Re_Tx_ePA_BF: ", 93, 4}, {", Re_Tx_iPA_Div: ", 97, 4},
                           {", Re_Tx_ePA_Div: ", 101, 4}, {", Ch_Cnt_good: ", 105, 1},
                           {", Ch_Cnt_OK: ", 106, 1}, {", Ch_Cnt_Bad: ", 107, 1},
                           {", Ch_Cnt_Verybad: ", 108, 1}});
    // One 32-bit word holding eight small counts, so it goes through TxBufQueueCountToString
    // rather than Fields.
    text += ", TX_Buf_Que_Cnt: " + TxBufQueueCountToString(U32(event, 109));
  }
  LOG(INFO) << text;
}

void ParseControllerHealthMonitorEvt(const std::vector<uint8_t>& event) {
  constexpr uint16_t kExpected = 0x0105;
  constexpr size_t kSize = 50;
  const uint16_t version = BqrVersion();
  // Later versions pass this test and are read with the same offsets; just older ones are refused.
  if (version < kExpected) {
    LOG(INFO) << StringPrintf("Error: Vdr BQR supp ver(%d) not as expect ver(%d)!!", version,
                              kExpected);
    return;
  }
  if (event.size() < kSize) {
    LOG(INFO) << StringPrintf("Error: reced evt size(%zu) not as expect size(%lu)!!",
                              event.size(), static_cast<unsigned long>(kSize));
    return;
  }
  // The arguments follow the format text, not the offsets: reset_ts and cur_ts come from 32 and
  // 36, before the wake timestamps at 24 and 28. The last byte read is 49, matching the 50-byte
  // minimum.
  LOG(INFO) << StringPrintf(
      "pk_ct_to_ctrl: %d, pk_ct_to_host: %d, last_pk_len_to_host: %d,last_pk_len_to_ctrl: %d, "
      "bt_wake_cnt: %d, host_wake_cnt: %d, reset_ts: %d,cur_ts: %d, last_bt_wake_ts: %d, "
      "last_host_wake_ts: %d, watchdog_exp: %d,coex_mask: %d, links_br_edr_le: %d, "
      "links_br_edr_sniff: %d, links_cis: %d,sco_active: %d",
      U16(event, 4), U16(event, 8), U16(event, 12), U16(event, 14), U16(event, 16),
      U16(event, 20), U16(event, 32), U16(event, 36), U16(event, 24), U16(event, 28),
      U16(event, 40), U16(event, 44), event[46], event[47], event[48], event[49]);
}

std::vector<uint8_t> GetBqrV6Cmd(BqrCmdScenario scenario) {
  // The parameter block always has 19 bytes, and those not set below stay zero. A scenario other
  // than kBqrCmdEnable produces the removal command.
  std::vector<uint8_t> params(19, 0);
  if (scenario == kBqrCmdEnable) {
    params[0] = 0x00;  // add
    params[1] = 0x10;  // root inflammation only
  } else {
    params[0] = 0x02;  // remove all
  }
  return params;
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost::bqr

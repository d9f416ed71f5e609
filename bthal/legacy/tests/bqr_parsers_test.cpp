/*
 * Checks the BQR event parsers through the log lines they write, because the parsers return
 * nothing. A test builds a mostly zero event with a few known bytes, selects a BQR version, runs
 * one parser and compares the captured lines with the expected count and text fragments. The
 * version is shared by the whole process and decides which lengths and layouts a parser accepts,
 * so it is set before each parse and put back after each test. The last two tests call the text
 * helpers directly and feed in a capability event that changes the version.
 */
#include "bthal/legacy/debug/bqr_parsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bthal/legacy/debug/bt_bqr_energy_recorder.h"
#include "platform/logcapture/log_capture.h"

namespace android::hardware::bluetooth::V1_1::velkhost::bqr {
namespace {

using Bytes = std::vector<uint8_t>;

// A quality report of `size` bytes from the event code: FF len 58 id ...
struct Report {
  // The size must be at least 3, because the first three bytes are written unconditionally. A size
  // of exactly 3 gives an event without a report id. The length byte leaves out the event code and
  // itself, so 248 bytes store 246, and sizes above 257 would no longer fit in it.
  Report(uint8_t id, size_t size) : bytes(size, 0) {
    bytes[0] = 0xFF;
    bytes[1] = static_cast<uint8_t>(size - 2);
    bytes[2] = 0x58;
    if (size > 3) bytes[3] = id;
  }
  // Writes the low `width` bytes of the value, least significant first: Set(5, 0x0ABC, 2) stores
  // BC at offset 5 and 0A at offset 6. The offset counts from the event code, and the whole field
  // must lie inside the size given to the constructor, since nothing here grows the vector or
  // checks the index. The width may be at most 4, the size of the value. Returning the report lets
  // calls be chained.
  Report& Set(size_t offset, uint32_t value, int width = 1) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  Bytes bytes;
};

// One table row: an event, the version it is parsed under and the log it must produce. The line
// count is exact, so 0 with no texts means that the parser has to stay silent. The texts only
// prove presence; that something is absent needs a separate check.
struct Case {
  const char* name;
  uint16_t version;
  void (*parser)(const Bytes&);
  Bytes event;
  size_t lines;
  std::vector<std::string> texts;  // each within one of the lines
};

class BqrParsersTest : public ::testing::Test {
 protected:
  // The version outlives the fixture object, so without this reset a test would start with
  // whatever version the previous one left behind.
  void TearDown() override { SetBqrVersionForTesting(0x0100); }

  // The parser's lines under the "bthal.bqr" tag.
  std::vector<std::string> Lines(uint16_t version, const std::function<void()>& parse) {
    SetBqrVersionForTesting(version);
    // Cleared after the version is set and just before the parser runs, so the result holds only
    // what this parse logged, even when one test calls this many times.
    capture_.Clear();
    parse();
    std::vector<std::string> lines;
    for (const auto& entry : capture_.Entries()) {
      if (entry.tag == "bthal.bqr") lines.push_back(entry.message);
    }
    return lines;
  }

  // Uses EXPECT checks throughout, so a failing row does not stop the rows after it, and the trace
  // names the row that failed. The lines are joined with a line feed after each one; a text that
  // ends in a line feed therefore also pins the end of its line.
  void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto lines = Lines(c.version, [&] { c.parser(c.event); });
      std::string all;
      for (const auto& line : lines) all += line + "\n";
      EXPECT_EQ(lines.size(), c.lines) << all;
      for (const std::string& text : c.texts) {
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
      }
    }
  }

  platform::testing::LogCapture capture_;
};

TEST_F(BqrParsersTest, LinkQualityLayouts) {
  // Each field gets a distinct value so that a wrong offset shows up in the text. Negative
  // readings are stored as two's complement bytes: -60 becomes 196 and must be printed as -60
  // again. The mask 0x0102 is expected in decimal, as 258.
  const Report full = Report(1, 248)
                          .Set(4, 26)
                          .Set(5, 0x0ABC, 2)
                          .Set(7, 1)
                          .Set(9, static_cast<uint8_t>(-60))
                          .Set(19, 70000, 4)
                          .Set(86, 0x0102, 2)
                          .Set(148, static_cast<uint8_t>(-45))
                          .Set(154, 0x5A)
                          .Set(158, 123456, 4)
                          .Set(181, 7)
                          .Set(226, 90);
  // The sizes sit on both sides of the limits. Under 0x0100, 196 bytes log nothing and 197 give
  // two lines, one generic and one vendor. A 242-byte event is parsed under 0x0103 but ignored
  // under 0x0104, while 0x0105 answers 247 bytes with a warning instead of silence. A comma after
  // an expected number keeps a longer number from matching.
  const std::vector<Case> cases = {
      {"0x0100 below its minimum", 0x0100, ParseLinkQualityRelatedEvt, Report(1, 196).bytes, 0, {}},
      {"0x0100 at its minimum", 0x0100, ParseLinkQualityRelatedEvt, Report(1, 197).bytes, 2,
       {"ParseLinkQualityRelatedEvt: Generic Parameters: Monitoring , UnKnown , Handle: 0x0000, "
        "Central, PwLv: 0",
        "ParseLinkQualityRelatedEvt: Vendor Parameters: Monitoring , Handle: 0x0000, RSSI_C0: 0",
        "DivReTx: 0x00"}},
      {"0x0103 parses 242 bytes", 0x0103, ParseLinkQualityRelatedEvt, Report(3, 242).bytes, 2,
       {"A2DP Choppy", ", failedCount: 0, TxTotal: 0", ", Overall_link_quality: 0"}},
      {"0x0104 ignores 242 bytes", 0x0104, ParseLinkQualityRelatedEvt, Report(3, 242).bytes, 0, {}},
      {"0x0105 warns below 248", 0x0105, ParseLinkQualityRelatedEvt, Report(1, 247).bytes, 1,
       {"ParseLinkQualityRelatedEvt: Invalid length of BqrLinkQualityEvent:247: Expect length:248"}},
      {"0x0105 full", 0x0105, ParseLinkQualityRelatedEvt, full.bytes, 2,
       {"ParseLinkQualityRelatedEvt: Generic ParametersV7: Monitoring , 3DH1, Handle: 0x0abc, "
        "Peripheral , PwLv: 0, RSSI: -60,",
        ", ReTx: 70000,", ", RxUnreceived: 0, coex_info_mask: 258",
        "Vendor Parameters: Monitoring , Handle: 0x0abc, RSSI_C0: -45,", "BFTx: 0x5a",
        ", Overall_link_quality: 90,", ", TotalTx_pkts: 123456,", ", digi_agc_gain_c1: 7"}},
      {"0x0106 reads as 0x0105", 0x0106, ParseLinkQualityRelatedEvt, full.bytes, 2,
       {"Generic ParametersV7"}},
      {"0x0102 layout", 0x0102, ParseLinkQualityRelatedEvt,
       Report(2, 248).Set(4, 29).Set(51, 5, 4).Set(151, 0xFB).bytes, 2,
       {"Appro LSTO , UnKnown , Handle", ", UndFlow: 0, TxTotal: 5,", "RSSI_C0: -5,",
        "Vendor Parameters: Appro LSTO , Handle: 0x0000"}},
      {"LE audio report id", 0x0104, ParseLinkQualityRelatedEvt, Report(7, 248).bytes, 2,
       {"Generic Parameters: LE Audio Choppy, ", ", TotalTx_pkts_beamforming: 0"}},
  };
  ExpectCases(cases);
  // Gains only from 0x0105, link quality never under 0x0100.
  auto lines = Lines(0x0104, [&] { ParseLinkQualityRelatedEvt(full.bytes); });
  // A fatal check, because lines[1] is read next and would be out of range if the parser had
  // logged less.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].find("agc_gain"), std::string::npos);
  lines = Lines(0x0100, [&] { ParseLinkQualityRelatedEvt(Report(1, 197).bytes); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].find("link_quality"), std::string::npos);
  EXPECT_EQ(lines[0].find("TxTotal"), std::string::npos);
}

TEST_F(BqrParsersTest, VendorQualityTraceUartRfAndHealthReports) {
  // A 12-byte header followed by two 8-byte records at offsets 12 and 20. Raw times count in steps
  // of 0.625, so 16 reads as 10.000. The averages cover both records: acknowledgement delay (10 +
  // 5) / 2 = 7.500 and final transmit delay (20 + 5) / 2 = 12.500.
  Report a2dp = Report(0x20, 12 + 16).Set(4, 0).Set(5, 0x0102, 2).Set(7, 2).Set(8, 1000, 4);
  a2dp.Set(12, 16, 2).Set(14, 8, 2).Set(16, 16, 2).Set(18, 32, 2);  // 10.0, 5.0, 10.0, 20.0
  a2dp.Set(22, 8, 2).Set(24, 8, 2).Set(26, 8, 2);                   // 0, 5.0, 5.0, 5.0
  // The four-byte queue field at 109 ends exactly at byte 113, so this is the shortest event
  // accepted under 0x0105; the row with 112 bytes expects an error.
  Report rf = Report(9, 113).Set(4, 2).Set(5, 500, 4).Set(81, 9, 4).Set(108, 3).Set(109, 0x4321, 4);
  // The flag at offset 49 is the last byte of the 50-byte event, which shows that the parser reads
  // to the very end. The same bytes are used under 0x0104, where only the version can be the
  // reason for the rejection.
  Report health = Report(0x0B, 50).Set(4, 11, 2).Set(32, 7, 2).Set(24, 5, 2).Set(49, 1);
  // Several rows claim more data than they carry. The 20-byte latency event announces 200 packets
  // but has room for one after its header, so four lines are expected: header, notice, packet and
  // average over 1. The 24-byte UART event announces a chunk of 200 but holds two bytes from
  // offset 22, so just 9 and 8 are dumped. RF stats need extension id 1 under 0x0104 and 2 under
  // 0x0105; 0x0103 and 0x0106 are refused.
  const std::vector<Case> cases = {
      {"HR statistic of 138 bytes", 0x0105, ParseVendorSpecificQualityEvt,
       Report(0x10, 138).Set(4, 1).bytes, 1,
       {"ParseHRModeStatisticLog: Invalid length of HR Mode statistic specific event!"}},
      {"HR statistic of 139 bytes", 0x0105, ParseVendorSpecificQualityEvt,
       Report(0x10, 139).Set(4, 1).Set(5, 0x22, 2).Set(7, 4, 4).Set(99, 9, 4).bytes, 1,
       {"ParseHRModeStatisticLog: Vendor Specific quality event: HR Mode statistic, Handle: "
        "0x0022, rx_null_cnt: 4, rx_poll_cnt: 0",
        ", tx_hr_8dh5: 9"}},
      {"other vendor quality id", 0x0105, ParseVendorSpecificQualityEvt,
       Report(0x10, 139).Set(4, 2).bytes, 1,
       {"ParseVendorSpecificQualityEvt: Invalid vendor specific quality id"}},
      {"short vendor quality", 0x0105, ParseVendorSpecificQualityEvt, Report(0x10, 4).bytes, 1,
       {"Invalid length of BQR vendor specific event!"}},
      {"trace id 2", 0x0105, ParseVendorSpecificTraceEvt, Report(0x20, 6).Set(4, 2).bytes, 1,
       {std::string("ParseVendorSpecificTraceEvt: Invalid vendor report id:\x02")}},
      {"A2DP latency", 0x0105, ParseVendorSpecificTraceEvt, a2dp.bytes, 4,
       {"ParseA2DPLatencyMeasurement: Vendor Specific Trace Event: A2DP Latency Measurement, "
        "Handle: 0x0102, Num_Packets_Logged: 2, Base_Timestamp: 1000",
        ": Packet[1/2], Packet_Entry_Time_Offset: 10.000,First_Packet_Transmit_Delay: 5.000, "
        "First_Packet_Ack_Delay: 10.000,Final_Packet_Transmit_Delay: 20.000",
        ": Average, Packet_num: 2, First_Packet_Transmit_Delay_avg: 5.000, "
        "First_Packet_Ack_Delay_avg: 7.500, Final_Packet_Transmit_Delay_avg: 12.500"}},
      {"A2DP latency without packets", 0x0105, ParseVendorSpecificTraceEvt,
       Report(0x20, 12).Set(4, 0).bytes, 1, {"Num_Packets_Logged: 0"}},
      // Entry counts and headers the event does not hold are never read.
      {"A2DP header cut short", 0x0105, ParseVendorSpecificTraceEvt,
       Report(0x20, 11).Set(4, 0).Set(7, 1).bytes, 1,
       {"ParseA2DPLatencyMeasurement: Invalid length of A2DP latency event!"}},
      {"A2DP count beyond the event", 0x0105, ParseVendorSpecificTraceEvt,
       Report(0x20, 20).Set(4, 0).Set(7, 200).bytes, 4,
       {"Num_Packets_Logged: 200", "only 1 of 200 packets", "Packet[1/200]", "Packet_num: 1"}},
      {"UART dump", 0x0105, ParseUartDumpEvt,
       Report(0x15, 26).Set(4, 7).Set(5, 1).Set(8, 100, 4).Set(20, 3).Set(21, 4).Set(22, 0xAA)
           .Set(25, 1).bytes,
       2,
       {"ParseUartDumpEvt: UART Dump Event:last_pks_idx: 7, direction: Rx, last_wake_timestamp: "
        "100, last_flowon_timestamp: 0, last_rw_complete_timestamp: 0, seq_num: 3, chunk_size: 4",
        "UART Raw data:170 0 0 1 "}},
      {"UART chunk size beyond the event", 0x0105, ParseUartDumpEvt,
       Report(0x15, 24).Set(21, 200).Set(22, 9).Set(23, 8).bytes, 2, {"UART Raw data:9 8 \n"}},
      {"short UART dump", 0x0105, ParseUartDumpEvt, Report(0x15, 23).bytes, 1,
       {"ParseUartDumpEvtpacket.size() error %d23"}},
      {"RF stats 0x0105", 0x0105, ParseAdvanceRFStatsEvt, rf.bytes, 1,
       {"ParseAdvanceRFStatsEvt: Advance RF Stats: Time Period:500 ms, Extension id: 2, "
        "TW_Pw_iPA_BF: 0",
        ", RSSI_Delta_>11: 9, Ant_Switch_Count: 0", ", Ch_Cnt_Verybad: 3, TX_Buf_Que_Cnt: ACL_1:1 "}},
      {"RF stats 0x0105 too short", 0x0105, ParseAdvanceRFStatsEvt, Report(9, 112).Set(4, 2).bytes,
       1, {"ParseAdvanceRFStatsEvtpacket.size() error %d112"}},
      {"RF stats 0x0104", 0x0104, ParseAdvanceRFStatsEvt, Report(10, 85).Set(4, 1).bytes, 1,
       {", RSSI_Delta_>11: 0"}},
      {"RF stats wrong extension", 0x0104, ParseAdvanceRFStatsEvt, Report(10, 85).Set(4, 2).bytes,
       1, {"ParseAdvanceRFStatsEvt: Advance RF Stats: Invalid Extension Info ID"}},
      {"RF stats 0x0103", 0x0103, ParseAdvanceRFStatsEvt, rf.bytes, 1,
       {"ParseAdvanceRFStatsEvt not support version:259"}},
      {"RF stats 0x0106", 0x0106, ParseAdvanceRFStatsEvt, rf.bytes, 1,
       {"ParseAdvanceRFStatsEvt not support version:262"}},
      {"health under 0x0104", 0x0104, ParseControllerHealthMonitorEvt, health.bytes, 1,
       {"Error: Vdr BQR supp ver(260) not as expect ver(261)!!"}},
      {"short health", 0x0105, ParseControllerHealthMonitorEvt, Report(0x0B, 49).bytes, 1,
       {"Error: reced evt size(49) not as expect size(50)!!"}},
      {"health", 0x0105, ParseControllerHealthMonitorEvt, health.bytes, 1,
       {"pk_ct_to_ctrl: 11, pk_ct_to_host: 0,", "reset_ts: 7,cur_ts: 0, last_bt_wake_ts: 5,",
        "links_cis: 0,sco_active: 1"}},
  };
  ExpectCases(cases);
}

TEST_F(BqrParsersTest, PerPacketLoggingTables) {
  // The table is one message after the event line; the log splits it at
  // its line feeds, so it is joined again here.
  auto table = [](const std::vector<std::string>& lines) -> std::string {
    // Both table layouts have a heading that starts with C0, so a second line with another start
    // is an error message and gives an empty text.
    if (lines.size() < 2 || !lines[1].starts_with("C0")) return "";
    std::string text = lines[1];
    for (size_t i = 2; i < lines.size(); ++i) text += "\n" + lines[i];
    return text;
  };
  // The heading and each row end in a line feed, so the rows are the line feeds minus one: a
  // heading alone gives 0, and one row gives 2 - 1 = 1.
  auto table_rows = [&](const std::vector<std::string>& lines) -> int {
    const std::string text = table(lines);
    return text.empty() ? -1 : static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
  };
  struct Row {
    const char* name;
    uint8_t version;
    size_t size;
    int rows;  // -1: no table
  };
  // Records are 7 bytes long in both versions, but v3 starts them at offset 13 and v1 at offset 8.
  // For v3 a partial record is dropped: 26 - 13 = 13 gives one row, 27 - 13 = 14 gives two. For v1
  // the rest must divide evenly: 22 - 8 = 14 gives two rows, while 23 - 8 = 15 gives no table at
  // all.
  const Row kRows[] = {
      {"v3, 26 bytes", 3, 26, 1}, {"v3, 27 bytes", 3, 27, 2},  {"v3, 19 bytes", 3, 19, 0},
      {"v1, 22 bytes", 1, 22, 2}, {"v1, 23 bytes", 1, 23, -1}, {"v2", 2, 40, -1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // Byte 4 carries the id that makes the trace parser hand the event to per-packet logging; the
    // direct calls further down bypass that choice.
    const Report report = Report(0x20, r.size).Set(4, 4).Set(5, 0x0040, 2).Set(7, r.version);
    const auto lines = Lines(0x0105, [&] { ParseVendorSpecificTraceEvt(report.bytes); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ParsePerPacketLogging: PPL Event: sub_event: 88, quality_report_id: 32, "
                        "conn_handle: 64, version: " + std::to_string(r.version) +
                            ", packet size: " + std::to_string(r.size));
    EXPECT_EQ(table_rows(lines), r.rows);
  }
  EXPECT_EQ(Lines(0x0105, [] { ParsePerPacketLogging(Report(0x20, 23).Set(7, 1).bytes); }).back(),
            "ParsePerPacketLoggingPPL packet size error: 23");
  EXPECT_EQ(Lines(0x0105, [] { ParsePerPacketLogging(Report(0x20, 7).bytes); }).back(),
            "ParsePerPacketLoggingpacket.size() error %d7");

  // One v3 record: RSSI -60 and -1, TxReTx 1 with channel 39, byte 3 all ones,
  // RxPacket 17, TxP 5 with AntDivState 2, ClockOffset 200.
  Report v3 = Report(0x20, 20).Set(4, 5).Set(7, 3);
  // Byte 15 holds TxReTx in bit 0 and the channel above it, so 39 and 1 are packed as 79. In 0x85
  // the low six bits are TxP 5 and the top two are AntDivState 2. The clock offset 200 must stay
  // positive, unlike the RSSI bytes.
  v3.Set(13, 0xC4).Set(14, 0xFF).Set(15, 39 << 1 | 1).Set(16, 0xFF).Set(17, 17).Set(18, 0x85)
      .Set(19, 200);
  EXPECT_EQ(table(Lines(0x0105, [&] { ParsePerPacketLogging(v3.bytes); })),
            "C0RSSI  C1RSSI  TxReTx  Channel ANT  ConnMode PktDelay AFH  LQ_Good LQ_Bad RxPacket "
            "TxP   AntDivState  ClockOffset\n"
            "-60     -1      1       39      1     7       1       1     1       1       17      "
            "5     2            200    \n");
  // One v1 record: ePA 3, BFModeA 5, ConnMode 6, DivMode 2, TxP_dBm 12,
  // AvailChThresh 1, RxMRCMode 3, PktDelayed 1.
  Report v1 = Report(0x20, 15).Set(4, 4).Set(7, 1);
  // Byte 11 packs ePA in bits 0-1, BFModeA in bits 2-4 and ConnMode in bits 5-7, giving 0xD7. Byte
  // 12 has DivMode in its low two bits and TxP_dBm above them. 0xF6 is read as signed, hence -10.
  v1.Set(8, 0xF6).Set(9, 0x05).Set(10, 0).Set(11, 6 << 5 | 5 << 2 | 3).Set(12, 12 << 2 | 2)
      .Set(13, 0x80 | 3 << 3 | 1 << 2);
  EXPECT_EQ(table(Lines(0x0105, [&] { ParsePerPacketLogging(v1.bytes); })),
            "C0_RSSI_dBm C1_RSSI_dBm TxReTx Channel   ePA  BFModeA ConnMode DivMode TxP_dBm "
            "AvailChThresh RxMRCMode  PktDelayed\n"
            "-10          5            0       0       3       5       6       2       12      1"
            "            3            1        \n");
}

TEST_F(BqrParsersTest, TextsAndHelpers) {
  EXPECT_EQ(QualityReportIdToString(2), "Appro LSTO ");
  EXPECT_EQ(QualityReportIdToString(7), "LE Audio Choppy");
  EXPECT_EQ(QualityReportIdToString(5), "Invalid    ");
  // The codes lie on the edges of the known ranges, such as 28 and 29, 41 and 42 or 85 and 86,
  // where a shifted table entry would show first.
  const std::pair<uint8_t, const char*> kTypes[] = {
      {1, "ID"},     {25, "2DH5"},   {26, "3DH1"},    {28, "3DH5"},     {29, "UnKnown "},
      {32, "4DH1"},  {41, "8EV5"},   {42, "UnKnown "}, {81, "ISO"},     {85, "CODED_S8"},
      {86, "UnKnown "}, {0, "UnKnown "}};
  // The plus sign promotes the uint8_t to int, so a failure prints the code as a number and not as
  // a character.
  for (const auto& [type, name] : kTypes) EXPECT_EQ(PacketTypeToString(type), name) << +type;
  EXPECT_EQ(uint8ToStringAlign(-60, 8), "-60     ");
  // The width is a minimum: shorter text is padded on the right, and longer text is kept whole.
  EXPECT_EQ(uint8ToStringAlign(123456, 3), "123456");
  // Each queue count takes four bits, the lowest first, so 0x4321 reads as 1, 2, 3, 4 and the
  // upper four queues are 0.
  EXPECT_EQ(TxBufQueueCountToString(0x4321),
            "ACL_1:1 ACL_2:2 Le_1:3 Le_2:4 isoc_1:0 isoc_2:0 BIS:0 RSVD:0");
  EXPECT_EQ(GetBqrV6Cmd(kBqrCmdEnable),
            Bytes({0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GetBqrV6Cmd(kBqrCmdDisable), Bytes({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0}));
}

TEST_F(BqrParsersTest, CapabilitySetsTheVersionForTheProcess) {
  // Command Complete of 0xFD53: 0E len credits 53 FD status ..., version at 14.
  Bytes capability(16, 0);
  capability[0] = 0x0E;
  capability[3] = 0x53;
  capability[4] = 0xFD;
  capability[14] = 0x04;
  capability[15] = 0x01;
  SetBqrVersionForTesting(0x0100);
  // One byte short, so the high byte of the version is absent and the version set before must
  // survive.
  updateControllerCapability(Bytes(capability.begin(), capability.end() - 1));
  EXPECT_EQ(BqrVersion(), 0x0100);
  updateControllerCapability(capability);
  EXPECT_EQ(BqrVersion(), 0x0104);
  // The recorder keeps a version too, and the same capability event has to update it.
  EXPECT_EQ(BtBqrEnergyRecoder::BqrVersion(), 0x0104);
  EXPECT_TRUE(capture_.Contains("vendor capability supported version: 260"));
  // TearDown does not call the recorder's setter, so its version is put back here. The checks
  // above are non-fatal, which means this line is reached even when one of them fails.
  BtBqrEnergyRecoder::SetBqrVersion(0);
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost::bqr

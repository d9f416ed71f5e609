/*
 * Checks how a firmware loader picks the configuration entry for a transport, builds set-up
 * command packets from it and turns patch files into a stream of packets. The tests load JSON put
 * together by small helpers, reset the loader, then drain it and compare sizes, bytes and
 * last-packet marks, in that order. Patch files live under a temporary root, and a wrapper around
 * the read call injects interruptions and errors. The final test uses the process-wide loader and
 * switches the transport beneath it.
 */
#include "bluetooth_hal/config/firmware_config_loader.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::config {
namespace {

using transport::TransportType;
using Bytes = std::vector<uint8_t>;

// Matches the transport_type of 101 that Entry writes, so the fixture's loader, which is told this
// transport is in use, selects those entries.
constexpr TransportType kVendorUart = static_cast<TransportType>(101);

// One patch record: opcode (little-endian), length, parameters.
Bytes Record(uint16_t opcode, const Bytes& parameters) {
  // The low opcode byte goes first, so 0xFC4C becomes 4C FC. The length is one byte, so parameters
  // must not exceed 255 bytes; 256 would be written as 0.
  Bytes bytes = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                 static_cast<uint8_t>(parameters.size())};
  bytes.insert(bytes.end(), parameters.begin(), parameters.end());
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The sequence repeats only after 256 bytes, so swapped, dropped or repeated chunks show up in a
// comparison. With chunks of 200, the first starts with 1 and the second with 200 * 7 + 1 = 1401,
// which is 121 as a byte.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

std::string Config(const std::string& transport_entries) {
  return R"({"firmware_configs": [)" + transport_entries + "]}";
}

// The fixed part ends in a comma, so body must hold at least one member. The folder is the one
// WritePatch writes to.
std::string Entry(const std::string& body) {
  return R"({"transport_type": 101, "firmware_folder_name": "/vendor/firmware/brcm/", )" + body +
         "}";
}

// Reads that are interrupted every other call, or fail when exactly
// `fail_size` bytes are asked for.
class FlakyReads : public util::SystemCallWrapper {
 public:
  explicit FlakyReads(bool interrupt, size_t fail_size = 0)
      : interrupt_(interrupt), fail_size_(fail_size) {
    // Reads made through the wrapper reach this object until the destructor takes it out again, so
    // it must stay alive while the loader is drained.
    SetWrapperForTesting(this);
  }
  ~FlakyReads() override { SetWrapperForTesting(nullptr); }

  ssize_t Read(int fd, void* buf, size_t count) override {
    // The counter starts at 0, so the first call fails, the second goes through, the third fails,
    // and so on.
    if (interrupt_ && (calls_++ % 2 == 0)) {
      errno = EINTR;
      return -1;
    }
    // The match is on the requested count, so one kind of read can fail while others work: with a
    // fail_size of 1, reads of 200 bytes still succeed. A fail_size of 0 turns this off.
    if (fail_size_ != 0 && count == fail_size_) {
      errno = EIO;
      return -1;
    }
    return util::SystemCallWrapper::Read(fd, buf, count);
  }

 private:
  const bool interrupt_;
  const size_t fail_size_;
  size_t calls_ = 0;
};

class FirmwareConfigLoaderTest : public ::testing::Test {
 protected:
  void WritePatch(const std::string& name, const Bytes& bytes) {
    root_.WriteFile("/vendor/firmware/brcm/" + name, std::string(bytes.begin(), bytes.end()));
  }
  // Every packet until the loader has nothing more (at most 1000).
  std::vector<DataPacket> Drain() {
    std::vector<DataPacket> packets;
    // The cap turns a loader that never reports its end into a failed size check instead of a
    // hanging test.
    while (packets.size() < 1000) {
      auto packet = loader_.GetNextFirmwareData();
      if (!packet.has_value()) break;
      packets.push_back(std::move(*packet));
    }
    return packets;
  }

  // Members are built in this order and destroyed in reverse, so the root and the log capture are
  // in place before the loader and outlast it.
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  FirmwareConfigLoaderImpl loader_{[] { return kVendorUart; }};
};

// Two entries name transport 101 and the later one wins as a whole; nothing of the earlier entry
// is merged into it.
TEST_F(FirmwareConfigLoaderTest, SelectsTheLastEntryOfTheTransportAndBuildsSetupPackets) {
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(
      Entry(R"("firmware_file_name": ["old.hcd"], "launch_ram_delay_ms": 7)") + "," +
      Entry(R"("firmware_file_name": ["a.hcd", "b.hcd"], "chip_id": 196,
               "setup_commands": {"hci_reset": [1, 3, 12, 0],
                                  "hci_read_chip_id": [1, 121, 252, 511]})"))));
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 2u);
  // The selected entry gives neither delay, so both getters return defaults, 50 and 250. The 7 ms
  // of the earlier entry is gone.
  EXPECT_EQ(loader_.GetLoadMiniDrvDelayMs(), 50u);
  EXPECT_EQ(loader_.GetLaunchRamDelayMs(), 250u);
  EXPECT_EQ(loader_.GetFirmwareFolderName(), "/vendor/firmware/brcm/");

  auto reset = loader_.GetSetupCommandPacket(SetupCommandType::kReset);
  ASSERT_TRUE(reset.has_value());
  EXPECT_EQ(reset->get().GetPacket(), (hci::HalPacket{0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(reset->get().GetKind(), FirmwarePacket::Kind::kSetupCommand);
  auto chip_id = loader_.GetSetupCommandPacket(SetupCommandType::kReadChipId);
  ASSERT_TRUE(chip_id.has_value());
  // Numbers are cut to one byte: 511 is 0x1FF and arrives as 0xFF, while 121 and 252 fit and
  // become 0x79 and 0xFC.
  EXPECT_EQ(chip_id->get().GetPacket(), (hci::HalPacket{0x01, 0x79, 0xFC, 0xFF}));
  EXPECT_FALSE(loader_.GetSetupCommandPacket(SetupCommandType::kSetupLowPowerMode).has_value());

  const std::string dump = loader_.DumpConfigToString();
  // The count is per transport type, not per entry in the file, so the two entries for 101 show as
  // one.
  EXPECT_NE(dump.find("Loaded Transport Specific Configurations: 1"), std::string::npos);
  EXPECT_NE(dump.find("      - \"b.hcd\""), std::string::npos);
  EXPECT_NE(dump.find("    Chip ID: 196"), std::string::npos);
  EXPECT_NE(dump.find("    Data Reading Method: (Default) COMMAND_BASED"), std::string::npos);
  EXPECT_NE(dump.find("      - Reset: Present"), std::string::npos);
  EXPECT_NE(dump.find("      - SetupLowPowerMode: Absent"), std::string::npos);
  EXPECT_NE(dump.find("Active Configuration for Transport Type: 101"), std::string::npos);
}

TEST_F(FirmwareConfigLoaderTest, NoConfigurationForTheTransport) {
  ASSERT_TRUE(loader_.LoadConfigFromString(
      Config(Entry(R"("setup_commands": {"hci_reset": [1, 3, 12, 0]})"))));
  // The load has already selected the entry for 101. Asking for a transport without an entry fails
  // and also clears that selection, so the reset command of 101 must no longer be reachable below.
  EXPECT_FALSE(loader_.SelectFirmwareConfiguration(TransportType::kUartH4));
  EXPECT_TRUE(capture_.Contains("No firmware configuration found for transport type 1",
                                android::base::ERROR, "bluetooth_hal.fw_config"));
  for (int type = 0; type <= 7; ++type) {
    EXPECT_FALSE(loader_.GetSetupCommandPacket(static_cast<SetupCommandType>(type)).has_value());
  }
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 0u);
  EXPECT_FALSE(loader_.GetNextFirmwareData().has_value());
  EXPECT_NE(loader_.DumpConfigToString().find("No Active Firmware Configuration Selected."),
            std::string::npos);
}

TEST_F(FirmwareConfigLoaderTest, UnparsableContentKeepsTheConfiguration) {
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(R"("firmware_file_name": ["a.hcd"])"))));
  EXPECT_FALSE(loader_.LoadConfigFromString("{not json"));
  EXPECT_TRUE(capture_.Contains("Failed to parse json file, error: ", android::base::ERROR));
  // The failed load left the earlier selection in place, so the one file name from the first load
  // still counts.
  EXPECT_EQ(loader_.GetFirmwareFileCount(), 1u);
  EXPECT_FALSE(loader_.LoadConfigFromFile("/vendor/etc/bluetooth/missing.json"));
  EXPECT_TRUE(capture_.Contains("Failed to open json file /vendor/etc/bluetooth/missing.json"));
}

TEST_F(FirmwareConfigLoaderTest, RecordReadingEndsAFileAtLaunchRam) {
  const Bytes write1 = Record(0xFC4C, {0x00, 0x00, 0x21, 0x00, 0xAA});
  const Bytes write2 = Record(0xFC4C, {0x05, 0x00, 0x21, 0x00, 0xBB, 0xCC});
  const Bytes launch = Record(0xFC4E, {0xFF, 0xFF, 0xFF, 0xFF});
  // The record after launch RAM is there to be ignored: a.hcd holds four records, of which three
  // are delivered, and b.hcd adds one, which makes four packets.
  WritePatch("a.hcd", Concat({write1, write2, launch, Record(0xFC4C, {0x01})}));
  WritePatch("b.hcd", Concat({launch}));
  ASSERT_TRUE(loader_.LoadConfigFromString(
      Config(Entry(R"("firmware_file_name": ["a.hcd", "b.hcd"], "command_based_reading": {},
                      "firmware_data_loading_type": "PACKET_BY_PACKET")"))));
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  const auto packets = Drain();
  ASSERT_EQ(packets.size(), 4u);
  // The loader puts 0x01, the HCI command packet type, in front of the record, which the file does
  // not store. Five parameters give 1 + 2 + 1 + 5 = 9 bytes.
  EXPECT_EQ(packets[0].GetPacket(), (hci::HalPacket{0x01, 0x4C, 0xFC, 0x05, 0x00, 0x00, 0x21,
                                                   0x00, 0xAA}));
  EXPECT_EQ(packets[0].GetKind(), FirmwarePacket::Kind::kFirmwareData);
  EXPECT_FALSE(packets[0].IsLast());
  EXPECT_FALSE(packets[1].IsLast());
  // The last mark is per file, not per list: launch RAM ends a.hcd here, and the single record of
  // b.hcd is marked as well.
  EXPECT_TRUE(packets[2].IsLast());
  EXPECT_EQ(packets[2].GetPacket(), (hci::HalPacket{0x01, 0x4E, 0xFC, 0x04, 0xFF, 0xFF, 0xFF,
                                                   0xFF}));
  EXPECT_TRUE(packets[3].IsLast());  // the record after launch RAM in a.hcd is never read
  EXPECT_TRUE(capture_.Contains("Launch RAM command found in file a.hcd"));
  EXPECT_TRUE(capture_.Contains("All firmware files processed."));

  // Rewinding starts over.
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  // The loader had run past the last file, so the reset has to go back to the first file and not
  // just to the start of the current one.
  EXPECT_EQ(Drain().size(), 4u);
}

TEST_F(FirmwareConfigLoaderTest, TruncatedRecordEndsTheFileAndReadingGoesOn) {
  Bytes truncated = Record(0xFC4C, {1, 2, 3, 4});
  // The length byte still says 4 while three parameter bytes remain.
  truncated.pop_back();
  WritePatch("a.hcd", Concat({Record(0xFC4C, {9}), truncated}));
  // The opcode is the launch RAM opcode set in the configuration below: 4660 is 0x1234.
  WritePatch("b.hcd", Record(0x1234, {0xFF, 0xFF}));
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(
      R"("firmware_file_name": ["a.hcd", "b.hcd"],
         "command_based_reading": {"launch_ram_opcode": 4660})"))));
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  const auto packets = Drain();
  ASSERT_EQ(packets.size(), 2u);
  // The cut record yields no packet, and the whole record before it was handed out unmarked, so
  // a.hcd ends without a packet marked last.
  EXPECT_FALSE(packets[0].IsLast());
  EXPECT_TRUE(packets[1].IsLast());
  EXPECT_TRUE(capture_.Contains("Failed to read full payload for packet in a.hcd",
                                android::base::ERROR));
  EXPECT_TRUE(capture_.Contains("Launch RAM Opcode: 0x1234"));
}

TEST_F(FirmwareConfigLoaderTest, ChunkReadingMarksTheLastChunkOfEveryFile) {
  struct Case {
    size_t file_size;
    std::vector<size_t> chunks;
  };
  // 400 bytes is an exact multiple of the chunk size: its second chunk must
  // still be the marked last one.
  const Case cases[] = {{450, {200, 200, 50}}, {400, {200, 200}}, {200, {200}}, {1, {1}}};
  // One loader serves all rounds, so each load and reset must also clear what the previous file
  // left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_size);
    const Bytes content = Pattern(c.file_size);
    WritePatch("fw.bin", content);
    ASSERT_TRUE(loader_.LoadConfigFromString(Config(
        Entry(R"("firmware_file_name": ["fw.bin"], "fixed_size_reading": {"chunk_size": 200})"))));
    ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
    const auto packets = Drain();
    ASSERT_EQ(packets.size(), c.chunks.size());
    Bytes joined;
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].GetPacket().size(), c.chunks[i]);
      // To mark a full chunk as final, the loader has to look past it: with 400 bytes, the second
      // chunk of 200 carries the mark and no empty third packet follows.
      EXPECT_EQ(packets[i].IsLast(), i + 1 == packets.size());
      joined.insert(joined.end(), packets[i].GetPacket().begin(), packets[i].GetPacket().end());
    }
    // Chunks carry the file's bytes as they are, without the type byte that records get in front.
    EXPECT_EQ(joined, content);
  }
}

TEST_F(FirmwareConfigLoaderTest, InterruptedReadsAreRetried) {
  const Bytes records = Concat({Record(0xFC4C, {1, 2, 3}), Record(0xFC4E, {0xFF, 0xFF})});
  WritePatch("a.hcd", records);
  WritePatch("fw.bin", Pattern(450));
  struct Case {
    const char* entry;
    std::vector<size_t> sizes;
  };
  // The record sizes include the type byte: 1 + 2 + 1 + 3 = 7 and 1 + 2 + 1 + 2 = 6.
  const Case cases[] = {
      {R"("firmware_file_name": ["a.hcd"])", {7, 6}},
      {R"("firmware_file_name": ["fw.bin"], "fixed_size_reading": {"chunk_size": 200})",
       {200, 200, 50}},
  };
  // Taking EINTR for an error or for the end of the file would lose packets or cut them short, so
  // the expected sizes are those of undisturbed reading.
  FlakyReads flaky(/*interrupt=*/true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(c.entry))));
    ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
    const auto packets = Drain();
    ASSERT_EQ(packets.size(), c.sizes.size());
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].GetPacket().size(), c.sizes[i]);
      EXPECT_EQ(packets[i].IsLast(), i + 1 == packets.size());
    }
  }
}

TEST_F(FirmwareConfigLoaderTest, FailedReadAfterAWholeChunkDoesNotEndTheFile) {
  // The one-byte read that looks for the file's end fails: the file is not
  // known to be complete, so no chunk may be marked as its last.
  WritePatch("fw.bin", Pattern(400));
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(
      Entry(R"("firmware_file_name": ["fw.bin"], "fixed_size_reading": {"chunk_size": 200})"))));
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  // Put in place after the reset, so only the draining is disturbed. Reads of 200 bytes work and
  // the one-byte read fails with EIO.
  FlakyReads flaky(/*interrupt=*/false, /*fail_size=*/1);
  const auto packets = Drain();
  for (const auto& packet : packets) EXPECT_FALSE(packet.IsLast());
  EXPECT_TRUE(capture_.Contains("Failed to read fw.bin", android::base::ERROR));
}

TEST_F(FirmwareConfigLoaderTest, ChunkSizesOutOfBoundsFallBackToTheDefault) {
  // 4294967295 would allocate 4 GiB for every read.
  const std::string sizes[] = {"0", "32769", "4294967295"};
  WritePatch("fw.bin", Pattern(450));
  for (const std::string& size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(
        R"("firmware_file_name": ["fw.bin"], "fixed_size_reading": {"chunk_size": )" + size +
        "}"))));
    // The load succeeds and just the size is replaced. The rejected size is part of the message,
    // so a message from an earlier round cannot satisfy this check.
    EXPECT_TRUE(capture_.Contains("Chunk size " + size + " is invalid (1 to 32768), using 200",
                                  android::base::WARNING));
    ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
    const auto packets = Drain();
    // With the default of 200, the 450 bytes split into 200, 200 and 50.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].GetPacket().size(), 200u);
  }
  // The bound itself is a valid size.
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(
      R"("firmware_file_name": ["fw.bin"], "fixed_size_reading": {"chunk_size": 32768})"))));
  EXPECT_TRUE(capture_.Contains("Chunk Size: 32768 bytes"));
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(FirmwareConfigLoaderTest, AccumulatedBuffersStayWithinTheLimit) {
  // 130 chunks of 260 bytes and a short last one.
  const Bytes content = Pattern(130 * 260 + 10);
  WritePatch("fw.bin", content);
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(
      R"("firmware_file_name": ["fw.bin"], "fixed_size_reading": {"chunk_size": 260},
         "firmware_data_loading_type": "ACCUMULATED_BUFFER")"))));
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  const auto packets = Drain();
  // The file has 130 * 260 + 10 = 33810 bytes. Whole chunks are gathered while the total stays
  // within 32768: 126 * 260 = 32760 fits, 127 * 260 = 33020 does not. The four whole chunks left
  // make 1040 bytes.
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].GetPacket().size(), 126u * 260u);  // a 127th would pass 32768
  EXPECT_FALSE(packets[0].IsLast());
  EXPECT_EQ(packets[1].GetPacket().size(), 4u * 260u);
  EXPECT_FALSE(packets[1].IsLast());
  EXPECT_EQ(packets[2].GetPacket().size(), 10u);  // the last chunk travels alone
  EXPECT_TRUE(packets[2].IsLast());
  Bytes joined;
  for (const auto& packet : packets) {
    joined.insert(joined.end(), packet.GetPacket().begin(), packet.GetPacket().end());
  }
  // The chunk that did not fit into the first buffer has to open the second one; losing or
  // repeating it would show here.
  EXPECT_EQ(joined, content);
}

TEST_F(FirmwareConfigLoaderTest, AccumulatedRecordsKeepLaunchRamAlone) {
  WritePatch("a.hcd", Concat({Record(0xFC4C, {1}), Record(0xFC4C, {2}),
                              Record(0xFC4E, {0xFF, 0xFF, 0xFF, 0xFF})}));
  ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(
      R"("firmware_file_name": ["a.hcd"], "firmware_data_loading_type": "ACCUMULATED_BUFFER")"))));
  ASSERT_TRUE(loader_.ResetFirmwareDataLoadingState());
  const auto packets = Drain();
  ASSERT_EQ(packets.size(), 2u);
  // Each record keeps its own 0x01 in the joined buffer: two records of 1 + 2 + 1 + 1 = 5 bytes
  // give 10.
  EXPECT_EQ(packets[0].GetPacket(),
            (hci::HalPacket{0x01, 0x4C, 0xFC, 0x01, 0x01, 0x01, 0x4C, 0xFC, 0x01, 0x02}));
  // Launch RAM is not appended although there is ample room below the limit, so the packet marked
  // last holds that command and nothing else.
  EXPECT_TRUE(packets[1].IsLast());
  EXPECT_EQ(packets[1].GetPacket().GetCommandOpcode(), 0xFC4E);
}

TEST_F(FirmwareConfigLoaderTest, ResetNeedsFolderFilesAndAnOpenableFile) {
  ASSERT_TRUE(loader_.LoadConfigFromString(
      Config(R"({"transport_type": 101, "firmware_file_name": ["a.hcd"]})")));
  // The entry has no firmware_folder_name. Loading accepts that, and the gap shows up when data
  // loading is set up.
  EXPECT_FALSE(loader_.ResetFirmwareDataLoadingState());
  EXPECT_TRUE(capture_.Contains(
      "No active config, firmware folder not set, or firmware file list is empty.",
      android::base::ERROR));

  ASSERT_TRUE(loader_.LoadConfigFromString(Config(Entry(R"("firmware_file_name": ["gone.hcd"])"))));
  // Folder and list are both given this time, so the reset gets as far as opening the file, and it
  // fails there rather than at the first read.
  EXPECT_FALSE(loader_.ResetFirmwareDataLoadingState());
  EXPECT_TRUE(capture_.Contains(
      "Cannot open firmware file: /vendor/firmware/brcm/gone.hcd. Error: No such file",
      android::base::ERROR));
}

TEST_F(FirmwareConfigLoaderTest, WithoutATransportTheFirstConfiguredPriorityIsUsed) {
  FirmwareConfigLoaderImpl loader([] { return TransportType::kUnknown; });
  // The HAL configuration's default priority list is [1].
  ASSERT_TRUE(loader.LoadConfigFromString(Config(
      R"({"transport_type": 101}, {"transport_type": 1, "launch_ram_delay_ms": 9})")));
  // The entry for 101 comes first in the file, but its type is not in the priority list, so 9 is
  // taken from the entry for type 1.
  EXPECT_EQ(loader.GetLaunchRamDelayMs(), 9u);
}

TEST_F(FirmwareConfigLoaderTest, SampleConfigurationLoads) {
  std::string content;
  ASSERT_TRUE(android::base::ReadFileToString(FIRMWARE_SAMPLE_CONFIG, &content));
  ASSERT_TRUE(loader_.LoadConfigFromString(content));
  EXPECT_GE(loader_.GetFirmwareFileCount(), 1u);
  for (SetupCommandType type : {SetupCommandType::kReset, SetupCommandType::kReadChipId,
                                SetupCommandType::kUpdateChipBaudRate,
                                SetupCommandType::kReadFwVersion,
                                SetupCommandType::kSetupLowPowerMode}) {
    SCOPED_TRACE(SetupCommandTypeToString(type));
    auto packet = loader_.GetSetupCommandPacket(type);
    ASSERT_TRUE(packet.has_value());
    const hci::HalPacket& bytes = packet->get().GetPacket();
    // Stops the test before bytes[3] is read from a packet that is too short.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0x01);
    // The fourth byte is the parameter length, so a packet has four header bytes plus that many:
    // 01 03 0C 00 has 4 + 0.
    EXPECT_EQ(bytes.size(), 4u + bytes[3]);
  }
}

}  // namespace
}  // namespace bluetooth_hal::config

namespace bluetooth_hal::config {
namespace {

// A vendor transport that is never started.
class IdleTransport : public transport::TransportInterface {
 public:
  bool Initialize(transport::TransportInterfaceCallback*) override { return true; }
  void Cleanup() override {}
  bool IsTransportActive() const override { return false; }
  bool Send(const hci::HalPacket&) override { return true; }
  TransportType GetInstanceTransportType() const override {
    return static_cast<TransportType>(100);
  }
};

TEST(FirmwareConfigFallbackTest, ATransportSwitchSelectsTheNewTransportsConfiguration) {
  platform::testing::TempRoot root;
  // The test makes no load call of its own, so the file has to be in place before the process-wide
  // loader is fetched.
  root.WriteFile(kFirmwareConfigPath, R"({"firmware_configs": [
      {"transport_type": 100, "launch_ram_delay_ms": 11,
       "setup_commands": {"hci_reset": [1, 3, 12, 0]}},
      {"transport_type": 1, "launch_ram_delay_ms": 22}]})");
  // The factory is registered first, so that type 100 can be made the current transport.
  ASSERT_TRUE(transport::TransportInterface::RegisterVendorTransport(
      static_cast<TransportType>(100), [] { return std::make_unique<IdleTransport>(); }));
  ASSERT_TRUE(transport::TransportInterface::UpdateTransportType(static_cast<TransportType>(100)));
  FirmwareConfigLoader& loader = FirmwareConfigLoader::GetLoader();
  EXPECT_EQ(loader.GetLaunchRamDelayMs(), 11u);
  EXPECT_TRUE(loader.GetSetupCommandPacket(SetupCommandType::kReset).has_value());

  // The co-processor link fails over to the UART: its set-up goes with it.
  transport::TransportInterface::CleanupTransport();
  ASSERT_TRUE(transport::TransportInterface::UpdateTransportType(TransportType::kUartH4));
  // Nothing was reloaded and the reference is the one fetched earlier: the switch alone moves the
  // selection to the entry for type 1.
  EXPECT_EQ(loader.GetLaunchRamDelayMs(), 22u);
  // The entry for type 1 has no setup_commands, so a reset packet found here would be left over
  // from the previous transport.
  EXPECT_FALSE(loader.GetSetupCommandPacket(SetupCommandType::kReset).has_value());
  ASSERT_TRUE(transport::TransportInterface::UpdateTransportType(static_cast<TransportType>(100)));
  EXPECT_EQ(loader.GetLaunchRamDelayMs(), 11u);
  // The transport is handled through static calls, so it is released here rather than left in
  // place for a later test in the same process.
  transport::TransportInterface::CleanupTransport();
}

}  // namespace
}  // namespace bluetooth_hal::config

/*
 * Tests the co-processor ring transport against a simulated UKT: handshake, message framing, flow
 * control, receiving, recovery, transactions, halts and the dump. The transport works on threads
 * of its own, so tests wait for a number of messages, deliveries or halts before reading what the
 * simulator or the Recorder holds. The Recorder is created before the transport and so outlives
 * it, because the transport calls into it. Message sizes recur in the checks: header plus payload,
 * rounded up to 32 bytes, with 17 header bytes from the AP and 30 from the UKT at the newer
 * versions.
 */
#include "bthal/chre/ykw_ap_transport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/ukt_ring/sim_ukt_ring.h"

namespace android::chre {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimUktRing;
using pw::Status;
using Bytes = std::vector<uint8_t>;

constexpr char kCtl[] = "chre_bt_offload_ctl";
constexpr char kTx[] = "chre_bt_offload_data_tx";
constexpr char kRx[] = "chre_bt_offload_data_rx";

// Records what the transport delivers.
class Recorder : public YkwApTransport::Callbacks {
 public:
  void OnRx(std::span<const uint8_t> payload, bool flagged, bool from_wake_ring) override {
    {
      // The lock ends with this block because the other OnRx takes the same non-recursive mutex.
      // The ring is noted before the payload, so once WaitForReceived(n) succeeds, wake() holds
      // the entries for those messages too.
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.push_back(from_wake_ring);
    }
    OnRx(payload, flagged);
  }
  void OnRx(std::span<const uint8_t> payload, bool flagged) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The span is only a view, so the payload is copied before returning.
    received_.emplace_back(payload.begin(), payload.end());
    flags_.push_back(flagged);
    // Runs on the delivering thread with mutex_ held, so the hook must not call this Recorder's
    // getters or waits: they would deadlock.
    if (on_rx_) on_rx_();
    changed_.notify_all();
  }
  void OnHalt(Status status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    halts_.push_back(status);
    changed_.notify_all();
  }
  bool WaitForReceived(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return received_.size() >= count; });
  }
  bool WaitForHalt() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return !halts_.empty(); });
  }
  std::vector<Bytes> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<Status> halts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return halts_;
  }
  std::vector<bool> flags() {
    std::lock_guard<std::mutex> lock(mutex_);
    return flags_;
  }
  std::vector<bool> wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wake_;
  }
  // Not guarded for writing: set it before sending the message that will trigger it.
  std::function<void()> on_rx_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> received_;
  std::vector<bool> flags_;
  std::vector<bool> wake_;
  std::vector<Status> halts_;
};

// Every open goes under a temporary root (the ring nodes are simulated).
class TempRootEnvironment : public ::testing::Environment {
 public:
  // gtest calls this before the first test and TearDown after the last, so one root serves the
  // whole run.
  void SetUp() override { root_ = std::make_unique<platform::testing::TempRoot>(); }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<platform::testing::TempRoot> root_;
};
// Registered during static initialization, before the tests run. gtest takes ownership and deletes
// the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TempRootEnvironment);

std::unique_ptr<YkwApTransport> Make(Recorder& recorder) {
  return std::make_unique<YkwApTransport>(kCtl, kTx, kRx, recorder, "BT");
}

// Gives a view, not a copy. A temporary such as One({1, 2}) lives to the end of the full
// expression, which covers a Write or Transact in the same statement; keeping the result longer
// would leave it dangling.
YkwApTransport::Spans One(const Bytes& bytes) { return {std::span<const uint8_t>(bytes)}; }

TEST(YkwApTransportTest, HandshakeNegotiatesTheRingAndVersion) {
  SimUktRing ukt;
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // The first two control messages from the AP have a fixed order, pause and then sync, so they
  // are checked by index.
  const auto control = ukt.ControlFromAp();
  ASSERT_GE(control.size(), 2u);
  EXPECT_EQ(control[0][0], 0);  // pause
  EXPECT_EQ(control[0].size(), YkwApTransport::kControlMessageSize);
  // Sync: AP header of 17 bytes, version 1.2, no non-wake ring.
  EXPECT_EQ(Bytes(control[1].begin(), control[1].begin() + 8), (Bytes{2, 17, 0, 0, 0, 1, 2, 0}));
  EXPECT_TRUE(transport->SupportsFeature(YkwApTransport::kFeatureTransactions));
  // An unknown feature number must give false, not an error.
  EXPECT_FALSE(transport->SupportsFeature(7));
}

TEST(YkwApTransportTest, SyncResponsesAreCheckedAgainstTheKnownHeaders) {
  struct Row {
    uint8_t major;
    uint8_t minor;
    uint32_t header_size;
    bool ready;
  };
  // The header size has to fit the version: 1.0 goes with 24 bytes, while 1.3 and 1.7 go with 30.
  // The failing rows swap these sizes, or use major version 2, which is refused even with a
  // 30-byte header.
  const Row rows[] = {
      {1, 0, 24, true}, {1, 3, 30, true}, {1, 7, 30, true},  // a newer version works as 5
      {1, 7, 24, false}, {1, 2, 24, false}, {1, 0, 30, false}, {2, 2, 30, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "version " << int(row.major) << "." << int(row.minor)
                                    << " header " << row.header_size);
    SimUktRing ukt({.major_version = row.major, .minor_version = row.minor,
                    .header_size = row.header_size});
    Recorder recorder;
    auto transport = Make(recorder);
    // A refused handshake must show up twice: as the result of WaitForReady, so that the caller
    // does not sit out the 5 seconds, and as one OnHalt with the same status.
    EXPECT_EQ(transport->WaitForReady(5s), row.ready ? Status::kOk : Status::kInternal);
    if (!row.ready) {
      ASSERT_TRUE(recorder.WaitForHalt());
      EXPECT_EQ(recorder.halts(), std::vector<Status>{Status::kInternal});
    }
    // Transactions need a version above 0.
    EXPECT_EQ(transport->SupportsFeature(1), row.ready && row.minor != 0);
  }
  // A ring of no bytes could carry nothing (and would be divided by).
  SimUktRing ukt({.ap_tx_ring_size = 0});
  Recorder recorder;
  EXPECT_EQ(Make(recorder)->WaitForReady(5s), Status::kInternal);
}

TEST(YkwApTransportTest, MessagesArePaddedTo32BytesWithSequenceNumbers) {
  SimUktRing ukt;
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // Payload size and expected size on the ring. With the 17-byte header, 15 makes exactly 32,
  // while 16 makes 33 and so takes 64; 47 makes exactly 64 and 48 takes 96. An empty payload still
  // takes 32.
  const std::pair<size_t, uint32_t> rows[] = {{15, 32}, {16, 64}, {0, 32}, {47, 64}, {48, 96}};
  // Numbers start at 0 for a new transport and go up by one per message, so sequence + 1 is also
  // the count of messages to wait for.
  uint32_t sequence = 0;
  for (const auto& [size, padded] : rows) {
    SCOPED_TRACE(size);
    Bytes payload(size, 0xA5);
    const auto result = transport->Write(One(payload), false);
    ASSERT_EQ(result.status, Status::kOk);
    EXPECT_EQ(result.sequence_number, sequence);
    ASSERT_TRUE(ukt.WaitForMessages(sequence + 1));
    const auto message = ukt.Messages().back();
    EXPECT_EQ(message.padded_size, padded);
    EXPECT_EQ(message.sequence_number, sequence);
    EXPECT_EQ(message.payload, payload);
    EXPECT_EQ(message.type, 0);
    ++sequence;
  }
  // A flagged message; spans are concatenated.
  const Bytes a = {1, 2}, b = {3};
  ASSERT_EQ(transport->Write({a, b}, true).status, Status::kOk);
  ASSERT_TRUE(ukt.WaitForMessages(sequence + 1));
  // The type tells the messages apart: 0 is plain, as checked above, 2 is flagged and 1 is a
  // transaction request.
  EXPECT_EQ(ukt.Messages().back().type, 2);
  EXPECT_EQ(ukt.Messages().back().payload, (Bytes{1, 2, 3}));
  // Larger than the ring: refused.
  EXPECT_EQ(transport->Write(One(Bytes(65536)), false).status, Status::kInvalidArgument);
}

TEST(YkwApTransportTest, AFullRingWaitsForTheAcknowledgement) {
  platform::testing::LogCapture logs;
  // With auto_ack off, space comes back only when the test calls Ack, which makes the full ring
  // repeatable.
  SimUktRing ukt({.ap_tx_ring_size = 96, .auto_ack = false});
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // 32 + 64 bytes: exactly the ring.
  ASSERT_EQ(transport->Write(One(Bytes(15)), false).status, Status::kOk);
  ASSERT_EQ(transport->Write(One(Bytes(16)), false).status, Status::kOk);
  // Needs 1 + 17 bytes, padded to 32, with none free. It runs on another thread because Write
  // blocks until space is acknowledged.
  auto blocked = std::async(std::launch::async,
                            [&] { return transport->Write(One(Bytes(1)), false).status; });
  // Either sign is enough, since the thread may not have reached its wait yet.
  ASSERT_TRUE(logs.Contains("Waiting for available space in Tx ring") ||
              blocked.wait_for(0s) == std::future_status::timeout);
  // An acknowledgement of nothing changes nothing.
  ukt.Ack(0);
  // The acknowledgement is handled on another thread, so its log is polled for up to about a
  // second.
  for (int i = 0; i < 500 && !logs.Contains("Unexpected TX ack for 0"); ++i)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(logs.Contains("Unexpected TX ack for 0"));
  EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(ukt.WaitForMessages(2));
  // The third message must not reach the ring while the writer waits.
  EXPECT_EQ(ukt.Messages().size(), 2u);
  // Exactly the 32 bytes the waiting message needs.
  ukt.Ack(32);
  EXPECT_EQ(blocked.get(), Status::kOk);
  ASSERT_TRUE(ukt.WaitForMessages(3));
  // The third message gets number 2: neither the wait nor the empty acknowledgement used one up.
  EXPECT_EQ(ukt.Messages()[2].sequence_number, 2u);
}

TEST(YkwApTransportTest, AHaltReleasesAWaitingWriter) {
  SimUktRing ukt({.ap_tx_ring_size = 32, .auto_ack = false});
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // 15 + 17 bytes fill the 32-byte ring, so the next Write has no room.
  ASSERT_EQ(transport->Write(One(Bytes(15)), false).status, Status::kOk);
  auto blocked = std::async(std::launch::async,
                            [&] { return transport->Write(One(Bytes(1)), false).status; });
  ukt.Crash();
  // get() would hang if the halt did not wake the writer. The test does not depend on timing:
  // whether the writer was already waiting or only starts after the crash, it gets kNotFound, like
  // the later Write below.
  EXPECT_EQ(blocked.get(), Status::kNotFound);
  ASSERT_TRUE(recorder.WaitForHalt());
  EXPECT_EQ(recorder.halts(), std::vector<Status>{Status::kNotFound});
  EXPECT_EQ(transport->Write(One(Bytes(1)), false).status, Status::kNotFound);
}

TEST(YkwApTransportTest, ReceivedMessagesAreDeliveredAndAcknowledgedByQuarters) {
  // A quarter of this ring is 1024 bytes, the amount that must be taken before the AP
  // acknowledges.
  SimUktRing ukt({.ap_rx_ring_size = 4096});
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  ukt.SendToAp({8, 0, 0, 0, 0x0e});
  // The second argument is the message type; 2 arrives as flagged.
  ukt.SendToAp({1, 2}, 2);
  ASSERT_TRUE(recorder.WaitForReceived(2));
  EXPECT_EQ(recorder.received()[0], (Bytes{8, 0, 0, 0, 0x0e}));
  EXPECT_EQ(recorder.flags(), (std::vector<bool>{false, true}));
  // The two messages take 64 and 32 bytes on the ring, 96 in all and far below 1024, so nothing is
  // acknowledged yet.
  EXPECT_EQ(ukt.AcknowledgedBytes(), 0u);
  // A message longer than one read arrives whole; with it the AP has taken
  // more than a quarter of the ring and acknowledges all of it.
  Bytes big(3000);
  // A counting pattern, so lost or misplaced pieces of the reassembled message would show up in
  // the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  ukt.SendToAp(big);
  ASSERT_TRUE(recorder.WaitForReceived(3));
  EXPECT_EQ(recorder.received()[2], big);
  // Delivery to the Recorder does not mean that the acknowledgement has arrived at the UKT, so
  // this waits for the control message before reading the total.
  ASSERT_TRUE(ukt.WaitForControl(4));
  // With the headers, 5 + 30 bytes pad to 64, 2 + 30 are exactly 32 and 3000 + 30 pad to 3040:
  // 3136 in all.
  EXPECT_EQ(ukt.AcknowledgedBytes(), 64u + 32u + 3040u);  // 30-byte headers
}

TEST(YkwApTransportTest, TheNonWakeRingCarriesItsOwnMessagesAndAcknowledgements) {
  constexpr char kNonWake[] = "chre_bt_offload_data_rx_nonwake";
  // 1 + 30 bytes pad to 32, exactly a quarter of 128, so reaching the quarter is enough and it
  // need not be passed.
  SimUktRing ukt({.minor_version = 4, .nonwake_rx = kNonWake, .ap_nonwake_ring_size = 128});
  Recorder recorder;
  YkwApTransport transport(kCtl, kTx, kRx, recorder, "BT", kNonWake);
  ASSERT_EQ(transport.WaitForReady(5s), Status::kOk);
  EXPECT_EQ(ukt.ControlFromAp()[1][7], 1);  // the sync request announces the ring
  ukt.SendToApNonWake({0x33});
  // Waits before using the other ring, since the two rings have no order between them and the
  // lists below expect the non-wake message first.
  ASSERT_TRUE(recorder.WaitForReceived(1));
  ukt.SendToAp({0x44});
  ASSERT_TRUE(recorder.WaitForReceived(2));
  EXPECT_EQ(recorder.received(), (std::vector<Bytes>{{0x33}, {0x44}}));
  EXPECT_EQ(recorder.wake(), (std::vector<bool>{false, true}));
  // 32 bytes are a quarter of the 128-byte non-wake ring: acknowledged, marked.
  ASSERT_TRUE(ukt.WaitForControl(4));
  EXPECT_EQ(ukt.AcknowledgedNonWakeBytes(), 32u);
  // Each ring counts its own bytes: taking 32 from the non-wake ring must not appear as space on
  // the main one.
  EXPECT_EQ(ukt.AcknowledgedBytes(), 0u);
}

TEST(YkwApTransportTest, AMessageLargerThanTheRingHaltsAfterOneRewind) {
  SimUktRing ukt({.ap_rx_ring_size = 256});
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // 300 + 30 bytes pad to 352, which never fits whole in a 256-byte ring. A replay brings the same
  // message again, so the transport must give up and not rewind for ever.
  ukt.SendToAp(Bytes(300));
  ASSERT_TRUE(recorder.WaitForHalt());
  EXPECT_EQ(recorder.halts(), std::vector<Status>{Status::kInternal});
  EXPECT_TRUE(recorder.received().empty());
}

TEST(YkwApTransportTest, ASkippedSequenceNumberRewindsOrHalts) {
  // Version 1.3 can ask the UKT to rewind its ring; 1.2 cannot, so there the same bad number ends
  // in a halt.
  for (uint8_t minor : {3, 2}) {
    SCOPED_TRACE(testing::Message() << "version 1." << int(minor));
    platform::testing::LogCapture logs;
    SimUktRing ukt({.minor_version = minor});
    Recorder recorder;
    auto transport = Make(recorder);
    ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
    ukt.SendToAp({0xA});
    ASSERT_TRUE(recorder.WaitForReceived(1));
    // The third argument forces the sequence number. The first message had 0, so 2 leaves a gap.
    ukt.SendToAp({0xB}, 0, 2);  // should be 1
    if (minor >= 3) {
      // The UKT replays from the AP's byte count with the right number.
      ASSERT_TRUE(recorder.WaitForReceived(2));
      EXPECT_EQ(recorder.received()[1], Bytes{0xB});
      ASSERT_TRUE(ukt.WaitForControl(6));
      const Bytes rewind = ukt.ControlFromAp().back();
      // The first message took 1 + 30 bytes, padded to 32. The rejected one is not counted, so the
      // replay starts exactly at it.
      EXPECT_EQ(rewind[1], 32);  // the bytes taken before the bad message
      EXPECT_TRUE(logs.Contains("Successfully rewound rx ring"));
      // One more message shows that numbering goes on normally after the rewind.
      ukt.SendToAp({0xC});
      ASSERT_TRUE(recorder.WaitForReceived(3));
      EXPECT_TRUE(recorder.halts().empty());
    } else {
      ASSERT_TRUE(recorder.WaitForHalt());
      EXPECT_EQ(recorder.halts(), std::vector<Status>{Status::kInternal});
      // The message with the wrong number must not be delivered before the halt.
      EXPECT_EQ(recorder.received().size(), 1u);
      EXPECT_TRUE(logs.Contains("Invalid header. UktTxHdr: {seqNum = 2"));
    }
  }
}

TEST(YkwApTransportTest, TransactionsReturnTheAnswerOrTheirFailure) {
  SimUktRing ukt;
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // The payload picks the outcome: 0xFF gives a non-zero status with no data, 0xEE gives no answer
  // at all, and anything else is echoed with 0x99 added, so an answer can be matched to its
  // request.
  ukt.SetTransactionHandler(
      [](const SimUktRing::ApMessage& request) -> std::optional<std::pair<uint8_t, Bytes>> {
        if (request.payload == Bytes{0xFF}) return std::make_pair(uint8_t{3}, Bytes{});
        if (request.payload == Bytes{0xEE}) return std::nullopt;  // never answered
        Bytes answer = request.payload;
        answer.push_back(0x99);
        return std::make_pair(uint8_t{0}, answer);
      });
  auto result = transport->Transact(One({1, 2}), 2s);
  EXPECT_EQ(result.status, Status::kOk);
  EXPECT_EQ(result.response, (Bytes{1, 2, 0x99}));
  EXPECT_EQ(ukt.Messages().back().type, 1);
  // A remote failure, and no answer in time.
  EXPECT_EQ(transport->Transact(One({0xFF}), 2s).status, Status::kDataLoss);
  // The short limit has to run out in full. This is the third transaction, so with ids counted
  // from 0 it leaves id 2 behind for the late answer below.
  EXPECT_EQ(transport->Transact(One({0xEE}), 20ms).status, Status::kDeadlineExceeded);
  // A late answer to the abandoned transaction is dropped with a log; the
  // transport carries on.
  platform::testing::LogCapture logs;
  // Type 1 marks an answer, and nullopt keeps the normal sequence number, so only the id is out of
  // place.
  ukt.SendToAp({7}, 1, std::nullopt, /*transaction_id=*/2);
  result = transport->Transact(One({3}), 2s);
  EXPECT_EQ(result.status, Status::kOk);
  EXPECT_EQ(result.response, (Bytes{3, 0x99}));
  // Needs no wait: the late answer was put on the ring before the answer to the last transaction,
  // which has already been received.
  EXPECT_TRUE(logs.Contains("Unmatched transaction response with id 2"));
}

TEST(YkwApTransportTest, TransactionLimits) {
  {
    // Version 0 has no transactions.
    SimUktRing ukt({.minor_version = 0});
    Recorder recorder;
    auto transport = Make(recorder);
    ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
    EXPECT_EQ(transport->Transact(One({1}), 1s).status, Status::kUnimplemented);
    // The flagged Write is refused as well, so it depends on the same version as transactions.
    EXPECT_EQ(transport->Write(One({1}), true).status, Status::kUnimplemented);
  }
  {
    // From the RX thread: refused at once.
    SimUktRing ukt;
    Recorder recorder;
    auto transport = Make(recorder);
    ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
    std::promise<Status> from_rx;
    // The RX thread is the one that would deliver the answer, so waiting on it could only end in
    // the timeout. The promise can be set only once, so exactly one message is sent.
    recorder.on_rx_ = [&] { from_rx.set_value(transport->Transact(One({1}), 1s).status); };
    ukt.SendToAp({1});
    EXPECT_EQ(from_rx.get_future().get(), Status::kFailedPrecondition);
  }
}

TEST(YkwApTransportTest, HaltsReachTheCallbacksOnceButNotTheDestructorsOwn) {
  {
    SimUktRing ukt;
    Recorder recorder;
    auto transport = Make(recorder);
    ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
    // Shutting down by destructor must not call OnHalt, as the owner is already letting go of the
    // transport.
    transport.reset();
    EXPECT_TRUE(recorder.halts().empty());
  }
  {
    SimUktRing ukt;
    Recorder recorder;
    auto transport = Make(recorder);
    ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
    ukt.SendControl({5, 9});  // fatal error
    ASSERT_TRUE(recorder.WaitForHalt());
    // Destroying it after the fatal error must not add a second halt; the list below still holds
    // just the first one.
    transport.reset();
    EXPECT_EQ(recorder.halts(), std::vector<Status>{Status::kInternal});
  }
  {
    // No device: every operation is refused.
    Recorder recorder;
    // No SimUktRing exists in this block, so there are no ring nodes to open. The constructor
    // still returns, and the failure shows up in the later calls.
    auto transport = Make(recorder);
    EXPECT_EQ(transport->WaitForReady(10ms), Status::kFailedPrecondition);
    EXPECT_EQ(transport->Write(One({1}), false).status, Status::kFailedPrecondition);
  }
}

TEST(YkwApTransportTest, DumpShowsTheUktHistory) {
  SimUktRing ukt;
  Recorder recorder;
  auto transport = Make(recorder);
  ASSERT_EQ(transport->WaitForReady(5s), Status::kOk);
  // Snapshot, timer frequency, one control record, no ring history.
  Bytes dump(53 + 4 + 1 + 73 + 1 + 1, 0);
  dump[0] = 7;  // txCnt
  // Little-endian 0x000f4240, which is 1000000.
  const Bytes hz = {0x40, 0x42, 0x0f, 0};  // 1 MHz
  std::copy(hz.begin(), hz.end(), dump.begin() + 53);
  dump[57] = 1;
  dump[58] = 0;       // AP->UKT
  // Within the record the direction is at offset 0, the message type at 9 and the message body
  // from 10. The body's first byte 0x20 is what the dump prints as 20 after the type.
  dump[58 + 9] = 4;   // an acknowledgement
  dump[58 + 10] = 0x20;
  // Set before Dump, which has to fetch this payload from the UKT while it runs.
  ukt.SetDumpPayload(dump);
  std::ostringstream out;
  transport->Dump(out);
  const std::string text = out.str();
  EXPECT_NE(text.find("Dump for YkwApTransport [BT]"), std::string::npos) << text;
  // Dump reports whether the transport's mutex was free; no other call is running here, so it must
  // be.
  EXPECT_NE(text.find("Internal mutex: free"), std::string::npos);
  EXPECT_NE(text.find("UKT msg: { txCnt: 7,"), std::string::npos) << text;
  EXPECT_NE(text.find("AP->UKT "), std::string::npos) << text;
  EXPECT_NE(text.find("; type: 4; [ 20 00 00 00 00 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("UKT->AP Ring Buffer Messages:"), std::string::npos) << text;
  ASSERT_TRUE(ukt.WaitForControl(8));
}

}  // namespace
}  // namespace android::chre

/*
 * Checks the kernel and statsd metric sinks by what arrives at the other end: units recorded by
 * vorl_, atoms recorded by stats_, a system property and captured log text. The inherited fixture
 * supplies those recorders and waiter_, which stands in for the writer thread's timed waits and
 * records their lengths in milliseconds. The kernel tests compare synchronous writes word for
 * word. The statsd tests must first wait for the writer thread to make progress, then compare
 * atoms, counters and the exact list of waits.
 */
#include <android-base/properties.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "audio/hal/aidl/audio/metric/testing/metric_fixture.h"
#include "audio/hal/aidl/audio/metric/testing/vendor_atom_values.h"
#include "audio/hal/aidl/audio/metric/tolv_data_adapter/tolv_data_adapter_manager.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter {
namespace {

using ::testing::ElementsAre;
using testing::AtomTexts;

// Flattens a unit into ten integers, op code first, then param, then the eight data words, so that
// one comparison covers the whole unit, including words that must stay zero.
std::vector<int32_t> Words(const vorl_unit& unit) {
  std::vector<int32_t> words = {static_cast<int32_t>(unit.op_code), unit.param};
  words.insert(words.end(), std::begin(unit.data), std::end(unit.data));
  return words;
}

class TolvDataAdapterTest : public testing::MetricSinksTest {};

TEST_F(TolvDataAdapterTest, KernelUnitsCarryTheirOpCodeAndWords) {
  KernelTolvDataAdapter kernel;
  // The gaps at 1, 3 and 4 must come out as zero words, and index 9 lies past the eight data
  // words, so it must be skipped without losing the other three values.
  const std::vector<SpeakerHealth::Unit> speakers = {{0, 11}, {2, 22}, {5, 55}, {9, 99}};
  struct Row {
    const char* name;
    std::function<bool()> write;
    std::vector<int32_t> words;  // op_code, param, data[0..7]
  };
  const std::vector<Row> rows = {
      {"impedance", [&] { return kernel.WriteVendorSpeakerStatsImpedance(speakers); },
       {2, 0, 11, 0, 22, 0, 0, 55, 0, 0}},
      {"temperature", [&] { return kernel.WriteVendorSpeakerStatsTemperature(speakers); },
       {3, 0, 11, 0, 22, 0, 0, 55, 0, 0}},
      {"excursion", [&] { return kernel.WriteVendorSpeakerStatsExcursion(speakers); },
       {4, 0, 11, 0, 22, 0, 0, 55, 0, 0}},
      {"heartbeats", [&] { return kernel.WriteVendorSpeakerStatsHeartbeats(speakers); },
       {5, 0, 11, 0, 22, 0, 0, 55, 0, 0}},
      {"offloaded effect",
       [&] {
         // The 64-bit halves are expected low word first: 0x1122334455667788 becomes 0x55667788,
         // 0x11223344, and -2 becomes -2, -1 because its upper 32 bits are all ones.
         return kernel.WriteVendorAudioOffloadedEffectStatsDuration(0x1122334455667788,
                                                                    -2, 61);
       },
       {17, 0, 0x55667788, 0x11223344, -2, -1, 61, 0, 0, 0}},
      {"waves", [&] { return kernel.WriteVendorAudioThirdPartyEffectStats(1, 4, 30); },
       {22, 0, 1, 4, 30, 0, 0, 0, 0, 0}},
      {"adapted info",
       [&] {
         return kernel.WriteAdaptedInfo(
             {.feature = 3, .active_count = 2, .active_duration_ms = 900});
       },
       {23, 0, 3, 2, 900, 0, 0, 0, 0, 0}},
      {"speaker version", [&] { return kernel.WriteSpeakerVersion(41); },
       {26, -1, 41, 0, 0, 0, 0, 0, 0, 0}},
  };
  platform::testing::LogCapture logs;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_TRUE(rows[i].write());
    const auto units = vorl_.Units();
    // Units pile up over the rows, so a count of i + 1 shows that each call wrote exactly one unit
    // and that back() belongs to this row.
    ASSERT_EQ(units.size(), i + 1);
    EXPECT_EQ(Words(units.back()), rows[i].words);
  }
  EXPECT_TRUE(logs.Contains("SetSpeakerUnitData: invalid speaker unit index 9"));
}

TEST_F(TolvDataAdapterTest, RecordsWithNothingToSayAreNotWrittenButSucceed) {
  KernelTolvDataAdapter kernel;
  // An unknown feature is skipped even with activity, and a known feature is skipped when both
  // count and duration are zero.
  EXPECT_TRUE(kernel.WriteAdaptedInfo({.feature = 0, .active_count = 3, .active_duration_ms = 5}));
  EXPECT_TRUE(kernel.WriteAdaptedInfo({.feature = 1, .active_count = 0, .active_duration_ms = 0}));
  EXPECT_TRUE(kernel.WriteVendorAudioThirdPartyEffectStats(1, 0, 0));
  EXPECT_TRUE(vorl_.Units().empty());

  vorl_.FailWrites(EIO);
  platform::testing::LogCapture logs;
  // A count of 1 is enough to make the record worth writing, so this call reaches the failing
  // device and returns false, unlike the skipped records above.
  EXPECT_FALSE(kernel.WriteAdaptedInfo({.feature = 1, .active_count = 1}));
  EXPECT_TRUE(logs.Contains("WriteAdaptedInfo: failed to write adapted info."));
}

TEST(KernelTolvDataAdapterTest, WithoutTheDeviceEveryWriteFails) {
  platform::testing::TempRoot root;
  // The capture has to exist before the adapter, because the open failure is logged in the
  // constructor.
  platform::testing::LogCapture logs;
  KernelTolvDataAdapter kernel;
  EXPECT_TRUE(logs.Contains("KernelTolvDataAdapter: failed to open /dev/vorl",
                            android::base::ERROR));
  EXPECT_FALSE(kernel.WriteVendorSpeakerStatsImpedance({{0, 1}}));
  EXPECT_TRUE(logs.Contains("WriteVendorSpeakerStatsImpedance: failed to write speaker impedance."));
  EXPECT_FALSE(kernel.WriteSpeakerVersion(1));
}

TEST_F(TolvDataAdapterTest, SpeakerStatisticsGoToStatsdAndTheProperty) {
  {
    TolvDataAdapterManager manager(nullptr, waiter_.AsWaiter());
    // The version must come before the temperatures: the statsd sink stamps the version it holds
    // at that moment into each speaker atom, here the trailing 43.
    manager.WriteSpeakerVersion(43);
    // Speaker 5 gets its own atom but no place in the property, which covers indexes 0 to 3. The
    // property stops at the highest such index, 2, and fills the missing speaker 1 with zero;
    // 2500000 / 100000 gives 25.000000.
    EXPECT_TRUE(manager.WriteVendorSpeakerStatsTemperature({{0, 2500000}, {2, 3000000}, {5, 9}}));
    ASSERT_TRUE(WaitForAtoms(3));
  }
  EXPECT_THAT(AtomTexts(stats_->Atoms()),
              ElementsAre("105030: 0 0 2500000 0 0 43", "105030: 2 0 3000000 0 0 43",
                          "105030: 5 0 9 0 0 43"));
  EXPECT_EQ(android::base::GetProperty("persist.vendor.app.audio.metric.speaker.temperatures", ""),
            "25.000000,0.000000,30.000000");
  EXPECT_TRUE(vorl_.Units().empty());  // the version is the statsd sink's
}

TEST_F(TolvDataAdapterTest, WriterTriesAnAtomTenTimesFiftyMillisecondsApartThenMovesOn) {
  logcollector::AtomHistory history;
  atom::SoundcardStateAtom first;
  first.state = 1;
  atom::SoundcardStateAtom second;
  second.state = 2;
  // Ten failures use up all attempts of the first atom, so the second one succeeds on its first
  // try and the total is 11 calls.
  stats_->FailReports(10);
  stats_->Stall();
  {
    StatsdTolvDataAdapter statsd(&history, waiter_.AsWaiter());
    EXPECT_TRUE(statsd.WriteAtom(&first));
    // Once the first report is held inside statsd, the second atom is sure to be queued before the
    // first is dropped. Without this the 20 ms queue delay might not occur and the list of waits
    // would vary.
    ASSERT_TRUE(stats_->WaitForCalls(1, std::chrono::seconds(10)));
    EXPECT_TRUE(statsd.WriteAtom(&second));  // queued while statsd stalls
    stats_->Release();
    ASSERT_TRUE(WaitForAtoms(1));
    // Counted once the report returns to the writer.
    for (int i = 0; i < 10000 && statsd.counters().reported == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto counters = statsd.counters();
    EXPECT_EQ(counters.queued, 2);
    EXPECT_EQ(counters.reported, 1);
    EXPECT_EQ(counters.dropped, 1);
  }
  EXPECT_EQ(stats_->Calls(), 11);
  EXPECT_THAT(AtomTexts(stats_->Atoms()), ElementsAre("105019: 2 0 0 0"));
  // Every failed attempt is followed by a 50 ms wait, the tenth included. The single 20 follows
  // the dropped atom because another is still queued; after the second atom the queue is empty, so
  // no delay is added.
  std::vector<int64_t> expected(10, 50);
  expected.push_back(20);
  EXPECT_EQ(waiter_.Waits(), expected);
  // History is written when the atom is handed over, so it also holds the atom that statsd never
  // accepted.
  EXPECT_EQ(history.Logs().size(), 2u);
}

TEST_F(TolvDataAdapterTest, WithoutStatsdEachAtomCostsTenAttempts) {
  platform::binder::ResetServiceManager();
  platform::testing::LogCapture logs;
  logcollector::AtomHistory history;
  atom::CallUsageAtom no_call(300);  // no statsd form: history only
  atom::SoundcardStateAtom atom;
  atom.state = 2;
  StatsdTolvDataAdapter statsd(&history, waiter_.AsWaiter());
  EXPECT_FALSE(statsd.WriteAtom(nullptr));
  EXPECT_TRUE(statsd.WriteAtom(&no_call));
  // The null atom was refused before it reached the history, so only no_call is there.
  EXPECT_EQ(history.Logs().size(), 1u);
  EXPECT_TRUE(statsd.WriteAtom(&atom));
  statsd.WriteAtom(&atom);
  // 10 retries per atom, with a queue delay between the two when the second
  // was queued before the first was dropped (the waits cost no time, so the
  // writer may finish the first atom before the second is queued).
  auto retries = [this] {
    const std::vector<int64_t> waits = waiter_.Waits();
    return std::count(waits.begin(), waits.end(), 50);
  };
  ASSERT_TRUE(waiter_.WaitForWaits(20));
  // Twenty waits are either 20 retries, or 19 retries and one queue delay; in the second case the
  // last retry is the 21st wait.
  if (retries() < 20) {
    ASSERT_TRUE(waiter_.WaitForWaits(21));
  }
  EXPECT_EQ(retries(), 20);
  // Each attempt logs its failure before its wait begins, so after 20 retry waits all 20 messages
  // are present.
  EXPECT_EQ(logs.Count("ReportMetric: Failed to prepare stats service"), 20u);
  EXPECT_TRUE(logs.Contains("WriteThread: Report atom failed 10 out of 10 times."));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter

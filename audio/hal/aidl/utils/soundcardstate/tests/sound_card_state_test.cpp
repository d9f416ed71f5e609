/*
 * Tests delivery of sound card states to listeners, first with states signalled directly and then
 * with states read by the poller from a state file under a temporary root. A RecordingListener
 * collects the callbacks made on the notify thread, and the test thread blocks in WaitFor() until
 * enough have arrived. Listeners are declared before the state object they register with, so they
 * are destroyed after its threads have stopped. Log lines captured by LogCapture show the paths
 * that produce no callback.
 */
#include <android-base/thread_annotations.h>
#include <pthread.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/hal/aidl/utils/soundcardstate/ukt_sound_card_state.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

using namespace std::chrono_literals;

constexpr char kStateFile[] = "/proc/asound/card0/ukt_audio_state";
// Far shorter than the 100 ms default, so a rewritten file is noticed soon after a read that
// brought no new byte.
constexpr auto kRecheck = 5ms;

// Records every state it hears; WaitFor() blocks until `count` arrived.
class RecordingListener : public SoundCardStateListener {
 public:
  void OnSoundCardStateChanged(bool online) override {
    // Linux limits thread names to 16 bytes with the terminator, so "sc-notify" fits whole.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard lock(mutex_);
    thread_names_.insert(name);
    states_.push_back(online);
    cv_.notify_all();
  }
  std::vector<bool> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // Gives up after 5 s and returns what has arrived, so a lost callback shows up as a failed
    // comparison and not as a hang. The result can also hold more than `count` states.
    cv_.wait_for(lock, 5s, [&]() REQUIRES(mutex_) { return states_.size() >= count; });
    return states_;
  }
  // Names of the threads the callbacks ran on.
  std::set<std::string> thread_names() {
    std::lock_guard lock(mutex_);
    return thread_names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<bool> states_ GUARDED_BY(mutex_);
  std::set<std::string> thread_names_ GUARDED_BY(mutex_);
};

// The poller logs this after its first read of the state file.
bool WaitForPollerStarted(const platform::testing::LogCapture& log) {
  // Checks the log about every millisecond and gives up after 5 s.
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    if (log.Contains("PollingThreadLoop: start polling thread")) return true;
  }
  return false;
}

TEST(SoundCardStateTest, AddListenerRefusesNullAndRepeats) {
  platform::testing::LogCapture log;
  // Listeners outlive the state: the notify thread may call them until the
  // state's destructor stopped it.
  RecordingListener listener;
  SoundCardState state;
  EXPECT_FALSE(state.AddListener(nullptr));
  // The null check returns before the set is touched, so it logs nothing.
  EXPECT_FALSE(log.Contains("already registered"));
  EXPECT_TRUE(state.AddListener(&listener));
  EXPECT_FALSE(state.AddListener(&listener));
  EXPECT_TRUE(log.Contains("AddListener: already registered", android::base::WARNING));
}

// The state is signalled directly here, so the expected sequences follow from the calls alone.
TEST(SoundCardStateTest, ChangesReachListenersAndLateListenersLearnTheLastState) {
  platform::testing::LogCapture log;
  RecordingListener early;
  RecordingListener late;
  SoundCardState state;
  ASSERT_TRUE(state.AddListener(&early));
  // Nothing delivered yet: a new listener learns "offline".
  EXPECT_EQ(early.WaitFor(1), std::vector<bool>{false});

  state.SignalToClients(true);
  state.SignalToClients(false);
  state.SignalToClients(false);  // counted again
  // The initial offline plus three signals make four entries; equal states in a row are not
  // merged. Waiting for all four also empties the queue, so the late listener added below can only
  // be told the last state.
  EXPECT_EQ(early.WaitFor(4), (std::vector<bool>{false, true, false, false}));
  // Only the two offline signals count; the offline state told to a new listener does not.
  EXPECT_EQ(state.crash_count(), 2);
  EXPECT_TRUE(log.Contains("AddPendingState: sound card is online", android::base::INFO));

  ASSERT_TRUE(state.AddListener(&late));
  EXPECT_EQ(late.WaitFor(1), std::vector<bool>{false});
  state.SignalToClients(true);
  // The late listener's own first state plus the one change make two entries, while the early
  // listener goes from four to five.
  EXPECT_EQ(late.WaitFor(2), (std::vector<bool>{false, true}));
  EXPECT_EQ(early.WaitFor(5).size(), 5u);  // the old listener hears only the change
  EXPECT_EQ(early.thread_names(), std::set<std::string>{"sc-notify"});
  EXPECT_EQ(late.thread_names(), std::set<std::string>{"sc-notify"});

  std::stringbuf buffer;
  DumpsysInfo info;
  info.buffer = &buffer;
  state.Dump(info);
  const std::string dump = buffer.str();
  EXPECT_NE(dump.find("Sound card state:"), std::string::npos);
  // The last signal was online, so the dump shows 1 although two crashes were counted.
  EXPECT_NE(dump.find("Current sound card state: 1"), std::string::npos);
  EXPECT_NE(dump.find("Crash counts: 2"), std::string::npos);
  EXPECT_NE(dump.find("History:"), std::string::npos);
}

TEST(UktSoundCardStateTest, PollerFollowsTheStateFile) {
  platform::testing::TempRoot root;
  // Written before the state is constructed, because the poller opens the file once at its start
  // and ends if that fails.
  root.WriteFile(kStateFile, "1");
  platform::testing::LogCapture log;
  RecordingListener listener;
  UktSoundCardState state(0, kRecheck);
  ASSERT_TRUE(state.AddListener(&listener));
  // The first delivery is either the new-listener "offline" or the read
  // "online"; wait until online arrived.
  auto states = listener.WaitFor(1);
  if (states.back() == false) states = listener.WaitFor(2);
  ASSERT_EQ(states.back(), true);
  EXPECT_TRUE(state.online());

  // The number of states heard so far can vary, so later checks count from here.
  const size_t before = states.size();
  root.WriteFile(kStateFile, "1");  // same byte: no signal
  root.WriteFile(kStateFile, "0");
  states = listener.WaitFor(before + 1);
  // Exactly one more entry: the rewritten "1" equals the poller's last byte and is dropped, and
  // only "0" is signalled.
  ASSERT_EQ(states.size(), before + 1);
  EXPECT_EQ(states.back(), false);
  EXPECT_EQ(state.crash_count(), 1);

  // Only the lowest bit decides: '1' is 0x31 and '0' is 0x30, so 0x01 means online just as '1'
  // does. It also differs from the last byte 0x30, which is what makes the poller signal it.
  root.WriteFile(kStateFile, std::string(1, '\x01'));  // a raw byte works as well
  EXPECT_EQ(listener.WaitFor(before + 2).back(), true);
  EXPECT_TRUE(log.Contains("PollingThreadLoop: start polling thread"));
}

TEST(UktSoundCardStateTest, AReadThatDeliversNothingGivesNoState) {
  platform::testing::TempRoot root;
  // Reading an empty file returns 0 and leaves the sentinel in the buffer, so the poller signals
  // neither online nor offline.
  root.WriteFile(kStateFile, "");
  platform::testing::LogCapture log;
  {
    // The inner scope ends the state object before the log is checked for the poller's stop
    // message.
    RecordingListener listener;
    UktSoundCardState state(0, kRecheck);
    ASSERT_TRUE(WaitForPollerStarted(log));
    ASSERT_TRUE(state.AddListener(&listener));
    // This offline is the initial last_state_ given to a new listener, not a signal, which is why
    // the crash count below stays 0.
    EXPECT_EQ(listener.WaitFor(1), std::vector<bool>{false});
    EXPECT_TRUE(log.Contains("failed to initialize the state", android::base::WARNING));
    EXPECT_FALSE(log.Contains("sound card is online"));
    EXPECT_EQ(state.crash_count(), 0);

    // The failed first read did not end the poller: it tries again after each pause and finds
    // 0x31, which differs from its initial 0.
    root.WriteFile(kStateFile, "1");
    EXPECT_EQ(listener.WaitFor(2), (std::vector<bool>{false, true}));
  }
  EXPECT_TRUE(log.Contains("PollingThreadLoop: stop polling thread"));
}

TEST(UktSoundCardStateTest, NoCardOrNoFileEndsThePollerAndStaysOffline) {
  platform::testing::TempRoot root;
  platform::testing::LogCapture log;
  {
    RecordingListener listener;
    UktSoundCardState no_card(-1, kRecheck);
    // The constructor returns once the poller has ended (and reaps it), so
    // its error is already logged.
    EXPECT_TRUE(log.Contains("PollingThreadLoop: invalid sound card -1", android::base::ERROR));
    // No state file was written for card 3, so opening it fails and this poller ends early too.
    UktSoundCardState no_file(3, kRecheck);
    ASSERT_TRUE(no_card.AddListener(&listener));
    // The notify thread runs independently of the poller, so a listener still gets its first
    // state.
    EXPECT_EQ(listener.WaitFor(1), std::vector<bool>{false});
    EXPECT_EQ(no_card.crash_count(), 0);
    EXPECT_TRUE(log.Contains("failed to open /proc/asound/card3/ukt_audio_state",
                             android::base::ERROR));
  }  // both destructors return although their pollers ended early
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils

// Turns metrics into vendor atoms, queues them and reports them to the statsd service from one
// background thread. WriteAtom and the speaker methods feed AddVendorAtomToWriteQueue, which
// starts WriteThread on first use; that thread takes atoms in order and passes each to
// ReportMetric until it succeeds or runs out of attempts. The mutex guards the queue and the run
// flags but is released during a report, so producers do not wait for statsd. Speaker values are
// also published as a system property on the calling thread.
#define LOG_TAG "AHal::AudioMetric::StatsdTolvDataAdapter"

#include "audio/hal/aidl/audio/metric/tolv_data_adapter/statsd_tolv_data_adapter.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android/binder_manager.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter {

namespace {

using ::aidl::android::frameworks::stats::IStats;

constexpr char kThreadName[] = "statsd-write-thread";
// Indexed by SpeakerKind, so the order must match that enum.
constexpr const char* kPropertyNames[] = {"impedances", "temperatures", "excursions",
                                          "heartbeats"};

}  // namespace

StatsdTolvDataAdapter::StatsdTolvDataAdapter(logcollector::AtomHistory* history, Waiter waiter)
    : history_(history), waiter_(std::move(waiter)) {}

// Stops the writer before any member goes away. The thread is joined with the mutex released,
// because the writer needs it to leave its loop. Atoms still queued are discarded and appear in
// neither reported nor dropped.
StatsdTolvDataAdapter::~StatsdTolvDataAdapter() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    stopping_ = true;
    thread = std::move(thread_);
  }
  cv_.notify_all();
  if (thread.joinable()) thread.join();
  client_.reset();
  std::lock_guard lock(mutex_);
  queue_.clear();
}

bool StatsdTolvDataAdapter::WriteAtom(const atom::Atom* atom) {
  if (atom == nullptr) return false;
  for (const VendorAtom& vendor_atom : atom->GetStatsdVendorAtoms()) {
    AddVendorAtomToWriteQueue(vendor_atom);
  }
  // Recorded whatever becomes of the report, and also for an atom that yields no vendor atoms.
  if (history_ != nullptr) history_->AddLog(atom);
  return true;
}

StatsdTolvDataAdapter::Counters StatsdTolvDataAdapter::counters() const {
  // The three values are read one after another, not as one snapshot; an atom waiting or in
  // progress is counted in queued alone.
  return {queued_, reported_, dropped_};
}

void StatsdTolvDataAdapter::AddVendorAtomToWriteQueue(const VendorAtom& atom) {
  std::lock_guard lock(mutex_);
  queue_.push_back(atom);
  ++queued_;
  if (running_) {
    cv_.notify_all();
    return;
  }
  if (stopping_ || thread_.joinable()) return;  // never restarted
  // Set before the thread exists, since WriteThread exits as soon as it sees running_ false. The
  // new thread blocks on the mutex until this method returns.
  running_ = true;
  thread_ = std::thread([this] {
    // Linux limits a thread name to 15 characters plus the terminator and rejects longer ones, so
    // the name becomes "statsd-write-th".
    pthread_setname_np(pthread_self(), std::string(kThreadName).substr(0, 15).c_str());
    WriteThread();
  });
}

// Makes one attempt, looking the service up only when no client is cached. It runs on the writer
// thread without the mutex, which is why client_ needs no lock.
bool StatsdTolvDataAdapter::ReportMetric(const VendorAtom& atom) {
  if (client_ == nullptr) {
    const std::string instance = std::string(IStats::descriptor) + "/default";
    if (AServiceManager_isDeclared(instance.c_str())) {
      client_ = IStats::fromBinder(::ndk::SpAIBinder(AServiceManager_checkService(instance.c_str())));
    }
  }
  if (client_ == nullptr) {
    LOG(WARNING) << "ReportMetric" << ": Failed to prepare stats service";
    return false;
  }
  if (!client_->reportVendorAtom(atom).isOk()) {
    LOG(WARNING) << "ReportMetric" << ": Failed to report vendor atom";
    // Dropping the client makes the next attempt look the service up again, which is needed if
    // statsd has restarted and the old binder is dead.
    client_.reset();
    return false;
  }
  return true;
}

void StatsdTolvDataAdapter::WriteThread() {
  LOG(ERROR) << "WriteThread" << ": Start StatSd writing thread.";
  std::unique_lock lock(mutex_);
  while (true) {
    cv_.wait(lock, [this]() REQUIRES(mutex_) { return !queue_.empty() || !running_; });
    // Tested before the queue is read, so a stop request wins over atoms still waiting.
    if (!running_) break;
    LOG(ERROR) << "WriteThread" << ": StatSd writing thread write_queue_.size = " << queue_.size();
    VendorAtom atom = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    bool reported = false;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
      reported = ReportMetric(atom);
      if (reported) break;
      LOG(WARNING) << "WriteThread" << ": Report atom failed " << attempt << " out of "
                   << kMaxAttempts << " times.";
      lock.lock();
      // Also waits after the last failed attempt, so an undeliverable atom takes 10 × 50 = 500 ms.
      // Stopping ends the wait early.
      utils::WaitFor(waiter_, cv_, lock, kRetryDelay,
                     [this]() REQUIRES(mutex_) { return !running_; });
      const bool running = running_;
      lock.unlock();
      if (!running) break;
    }
    // An atom whose retries are cut short by shutdown counts as dropped too.
    ++(reported ? reported_ : dropped_);
    lock.lock();
    if (!queue_.empty()) {
      utils::WaitFor(waiter_, cv_, lock, kQueueDelay,
                     [this]() REQUIRES(mutex_) { return !running_ || queue_.empty(); });
    }
  }
  LOG(ERROR) << "WriteThread" << ": Stop StatSd writing thread.";
}

bool StatsdTolvDataAdapter::WriteSpeakerStats(const std::vector<SpeakerHealth::Unit>& units,
                                              SpeakerKind kind) {
  // Read once, so all atoms of this call carry the same version; a later version change does not
  // alter atoms already queued.
  const int32_t version = chip_version_;
  for (const auto& unit : units) {
    int32_t columns[4] = {0, 0, 0, 0};  // impedance, temperature, excursion, heartbeat
    switch (kind) {
      case kImpedances: columns[0] = unit.value; break;
      case kTemperatures: columns[1] = unit.value; break;
      case kExcursions: columns[2] = unit.value; break;
      case kHeartbeats: columns[3] = unit.value; break;
    }
    AddVendorAtomToWriteQueue(createVendorAtom(atom::kVendorSpeakerStatsAtomId, "",
                                               unit.index, columns[0], columns[1],
                                               columns[2], columns[3], version));
  }
  SetSpeakerProperty(units, kind);
  return true;
}

void StatsdTolvDataAdapter::SetSpeakerProperty(const std::vector<SpeakerHealth::Unit>& units,
                                               SpeakerKind kind) {
  // The property has room for speakers 0 to 3; other indexes are left out here although their
  // atoms were queued.
  int32_t values[4] = {0, 0, 0, 0};
  int highest = -1;
  for (const auto& unit : units) {
    if (unit.index < 0 || unit.index > 3) continue;
    values[unit.index] = unit.value;
    highest = std::max(highest, unit.index);
  }
  std::string value;
  for (int i = 0; i <= highest; ++i) {
    if (i > 0) value += ",";
    if (kind == kHeartbeats) {
      // The counter is printed as unsigned, so a stored -1 appears as 4294967295.
      value += std::to_string(static_cast<uint32_t>(values[i]));
    } else {
      char text[32];
      // Scales back to the real unit, 2500000 becoming 25.000000. The largest 32-bit magnitude
      // gives about 21474.8, which fits the buffer easily.
      snprintf(text, sizeof(text), "%.6f", values[i] / 100000.0f);
      value += text;
    }
  }
  const std::string name =
      std::string("persist.vendor.app.audio.metric.speaker.") + kPropertyNames[kind];
  LOG(INFO) << "SetSpeakerProperty" << ":" << "setproperty " << name << " = " << value;
  android::base::SetProperty(name, value);
}

// The four speaker methods differ only in the kind they pass, which selects the atom column, the
// property name and, for heartbeats, integer formatting.
bool StatsdTolvDataAdapter::WriteVendorSpeakerStatsImpedance(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerStats(units, kImpedances);
}
bool StatsdTolvDataAdapter::WriteVendorSpeakerStatsTemperature(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerStats(units, kTemperatures);
}
bool StatsdTolvDataAdapter::WriteVendorSpeakerStatsHeartbeats(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerStats(units, kHeartbeats);
}
bool StatsdTolvDataAdapter::WriteVendorSpeakerStatsExcursion(
    const std::vector<SpeakerHealth::Unit>& units) {
  return WriteSpeakerStats(units, kExcursions);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::tolvdataadapter

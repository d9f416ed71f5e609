// Records calls as entries in memory and prints them to the Android log or a dump. A caller
// creates an entry, fills in arguments, result and status, then folds duplicates and balances the
// size. The log and the caller share ownership, so an entry can still be filled after it has been
// dropped from the log. Two levels of locks are used: Logger's guards the lists and totals,
// Entry's its own values; where both are held, Logger's is taken first. LOG_TAG has to be defined
// before the logging header is included.
#define LOG_TAG "AUtl::InteractionLogger"

#include "audio/hal/aidl/utils/interactionlogger/logger.h"

#include <android-base/logging.h>
#include <time.h>

#include <iomanip>
#include <sstream>
#include <thread>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {

// The wall clock is for display and the steady clock for the duration, so a change of system time
// does not distort the measured time.
Entry::Entry(std::string interface, std::string method,
             std::vector<std::pair<std::string, std::string>> context)
    : interface_(std::move(interface)),
      method_(std::move(method)),
      context_(std::move(context)),
      wall_time_(std::chrono::system_clock::now()),
      steady_time_(std::chrono::steady_clock::now()) {}

void Entry::PutText(const std::string& name, std::string text) {
  std::lock_guard lock(mutex_);
  for (auto& [key, value] : values_) {
    // Putting a name again replaces its value in place, so a second SetResult overwrites "ret" and
    // the order of arguments stays as first put.
    if (key == name) {
      value = std::move(text);
      return;
    }
  }
  values_.emplace_back(name, std::move(text));
}

void Entry::SetExceptionCode(int32_t code) {
  std::lock_guard lock(mutex_);
  exception_code_ = code;
}

void Entry::SetExecutionTimeMs() {
  std::lock_guard lock(mutex_);
  // The cast drops fractions: 1.9 ms is stored as 1. A fast call gives 0, which is still printed,
  // as -1 marks a time not set.
  execution_time_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - steady_time_)
                           .count();
}

bool Entry::SameAs(const Entry& other) const {
  // Locking the same mutex twice below would not be valid, so comparing an entry with itself
  // returns early. For two entries, scoped_lock avoids a deadlock when another thread compares
  // them the other way round.
  if (this == &other) return true;
  std::scoped_lock lock(mutex_, other.mutex_);
  // Times and the repeat count are left out, since they differ between otherwise equal calls and
  // would prevent folding.
  return interface_ == other.interface_ && method_ == other.method_ &&
         context_ == other.context_ && values_ == other.values_ &&
         exception_code_ == other.exception_code_;
}

void Entry::AddRepeat() {
  std::lock_guard lock(mutex_);
  ++repeats_;
}

std::string Entry::ToString() const {
  std::lock_guard lock(mutex_);
  const time_t seconds = std::chrono::system_clock::to_time_t(wall_time_);
  tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      wall_time_.time_since_epoch()).count() % 1000;
  std::ostringstream out;
  // The width applies to the milliseconds alone, so 7 prints as 007 and later numbers are not
  // padded.
  out << std::put_time(&local, "%m-%d %H:%M:%S") << '.' << std::setw(3) << std::setfill('0') << ms
      << ' ' << interface_ << "::" << method_ << '(';
  bool first = true;
  std::string result;
  for (const auto& [key, value] : values_) {
    // The result shares the list with the arguments and is held back here to be printed after the
    // closing bracket.
    if (key == "ret") {
      result = value;
      continue;
    }
    out << (first ? "" : ", ") << key << ": " << value;
    first = false;
  }
  out << ')';
  if (!result.empty()) out << " ret: " << result;
  if (exception_code_ != 0) out << " exception: " << exception_code_;
  if (execution_time_ms_ >= 0) out << ' ' << execution_time_ms_ << " ms";
  if (repeats_ > 1) out << " x" << repeats_;
  if (!context_.empty()) {
    out << " {";
    for (size_t i = 0; i < context_.size(); ++i) {
      out << (i ? ", " : "") << context_[i].first << ": " << context_[i].second;
    }
    out << '}';
  }
  return out.str();
}

// The extra byte is the newline Logger::ToString puts after an entry.
size_t Entry::TextSize() const { return ToString().size() + 1; }

Logger& Logger::GetInstance() {
  // The object is not deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static Logger* logger = new Logger(kDefaultBudgetBytes);
  return *logger;
}

Logger::Logger(size_t budget_bytes) : budget_bytes_(budget_bytes) {}

std::shared_ptr<Entry> Logger::CreateEntry(std::string interface, std::string method) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> context(context_.begin(), context_.end());
  auto entry = std::make_shared<Entry>(std::move(interface), std::move(method), std::move(context));
  entries_.push_back(entry);
  // Both deques must grow and shrink together, because Balance pairs them by index. A size of 0
  // marks the entry as unmeasured.
  sizes_.push_back(0);
  return entry;
}

void Logger::FoldContiguousDuplicatedEntry() {
  std::lock_guard lock(mutex_);
  if (entries_.size() < 2) return;
  const auto& newest = entries_[entries_.size() - 1];
  const auto& previous = entries_[entries_.size() - 2];
  if (!previous->SameAs(*newest)) return;
  // The earlier entry survives with its original time. It is now the last one, so the next Balance
  // measures it again with its " x2".
  previous->AddRepeat();
  total_bytes_ -= sizes_.back();
  entries_.pop_back();
  sizes_.pop_back();
}

void Logger::Balance() {
  std::lock_guard lock(mutex_);
  // Entries are measured once, the newest again as it may have grown.
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Measuring renders the whole entry, so older ones keep their known size. A remeasured entry
    // has its old size taken out first: going from 90 to 94 bytes raises the total by 4.
    if (sizes_[i] != 0 && i + 1 != entries_.size()) continue;
    total_bytes_ -= sizes_[i];
    sizes_[i] = entries_[i]->TextSize();
    total_bytes_ += sizes_[i];
  }
  // A total equal to the budget is kept. One entry larger than the whole budget is dropped too,
  // leaving the log empty.
  while (total_bytes_ > budget_bytes_ && !entries_.empty()) {
    total_bytes_ -= sizes_.front();
    entries_.pop_front();
    sizes_.pop_front();
  }
}

void Logger::DumpToLogcat(size_t n) {
  // The lock is created without being taken, so that the loop can try for it instead of blocking.
  std::unique_lock lock(mutex_, std::defer_lock);
  for (int tries = 0; tries < 100 && !lock.try_lock(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!lock.owns_lock()) {
    LOG(WARNING) << __func__ << ": log is busy, skipped";
    return;
  }
  // With 5 entries and n = 2 this starts at index 3. The comparison comes first because the
  // unsigned subtraction would wrap when n is larger.
  const size_t first = entries_.size() > n ? entries_.size() - n : 0;
  for (size_t i = first; i < entries_.size(); ++i) {
    LOG(INFO) << __func__ << ": " << entries_[i]->ToString();
  }
}

std::string Logger::ToString() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& entry : entries_) text += entry->ToString() + "\n";
  return text;
}

void Logger::Dump(const dumpsys::DumpsysInfo& info) const {
  // Written from a copy: a slow dump reader must not hold up the calls
  // that add entries.
  std::deque<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard lock(mutex_);
    // Copies pointers, not entries: the lock is held briefly, and entries dropped meanwhile stay
    // alive until the dump ends.
    entries = entries_;
  }
  dumpsys::Dumpsys(info, LOG_TAG) << "Interaction log (" << entries.size() << " entries):";
  for (const auto& entry : entries) dumpsys::Dumpsys(info.Deeper(), LOG_TAG) << entry->ToString();
}

size_t Logger::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Logger::SetContext(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  // The map keeps keys sorted, so entries list their context in the same order and SameAs can
  // compare it directly.
  context_[key] = value;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger

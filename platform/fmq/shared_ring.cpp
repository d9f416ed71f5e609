// Moves bytes between one writer and one reader through a memory mapping that both hold. One
// constructor creates the memory, the other checks a descriptor and opens existing memory; both
// finish in Map, which derives the pointers from the fixed layout. Put and Take copy the data and
// publish the counters. write and read add a wake of the ring's own flag, while the blocking forms
// repeat Put or Take in TransferBlocking, sleeping on a flag between attempts.
#define LOG_TAG "FMQ"

#include "fmq/SharedRing.h"

#include <android-base/logging.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace android::fmq {
namespace {

using aidl::android::hardware::common::NativeHandle;
using aidl::android::hardware::common::fmq::GrantorDescriptor;

// Header of the shared memory: counters and flag word, then the data.
constexpr size_t kReadOffset = 0;
constexpr size_t kWriteOffset = 8;
constexpr size_t kFlagOffset = 16;
// The flag word ends at byte 20, so the data overlaps no header field. Both sides must agree on
// these offsets: the opening constructor rejects a descriptor that differs.
constexpr size_t kDataOffset = 64;

// Monotonic time, so setting the wall clock can't stretch or cut short a time-out.
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

// Each early return leaves data_ null, which is what makes isValid() false.
SharedRing::SharedRing(size_t quantum, size_t count, bool configureEventFlagWord)
    : quantum_(quantum) {
  if (count == 0) {
    LOG(ERROR) << __func__ << ": Requested queue size of 0.";
    return;
  }
  // Dividing the limit avoids a product that could wrap. The whole mapping must stay within
  // int32_t: with 4-byte elements the largest count is (2147483647 - 64) / 4 = 536870895.
  if (quantum == 0 || count > (std::numeric_limits<int32_t>::max() - kDataOffset) / quantum) {
    LOG(ERROR) << __func__ << ": Requested queue size of " << count << " elements of " << quantum
               << " bytes is too large.";
    return;
  }
  capacity_ = count * quantum;
  base::unique_fd fd(memfd_create("fmq", MFD_CLOEXEC));
  if (fd.get() < 0) {
    PLOG(ERROR) << __func__ << ": memfd_create failed";
    return;
  }
  const size_t size = kDataOffset + capacity_;
  if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    PLOG(ERROR) << __func__ << ": ftruncate to " << size << " failed";
    return;
  }
  // The order follows the slot constants, not the addresses. The flag word comes last because it
  // is optional: Map takes a fourth entry to mean that there is one, so this list must be complete
  // before Map runs.
  grantors_ = {
      GrantorDescriptor{0, static_cast<int32_t>(kReadOffset), 8},
      GrantorDescriptor{0, static_cast<int32_t>(kWriteOffset), 8},
      GrantorDescriptor{0, static_cast<int32_t>(kDataOffset), static_cast<int64_t>(capacity_)},
  };
  if (configureEventFlagWord) {
    grantors_.push_back(GrantorDescriptor{0, static_cast<int32_t>(kFlagOffset), 4});
  }
  fd_ = std::move(fd);
  if (!Map(fd_.get(), size)) return;
  // Relaxed stores are enough, as no other party can know this memory yet.
  readPtr_->store(0, std::memory_order_relaxed);
  writePtr_->store(0, std::memory_order_relaxed);
  if (eventFlagWord_ != nullptr) eventFlagWord_->store(0, std::memory_order_relaxed);
}

SharedRing::SharedRing(size_t quantum, const std::vector<GrantorDescriptor>& grantors,
                       const NativeHandle& handle, int32_t quantumInDesc, bool resetPointers)
    : quantum_(quantum) {
  if (quantumInDesc < 0 || static_cast<size_t>(quantumInDesc) != quantum) {
    LOG(ERROR) << __func__ << ": descriptor quantum " << quantumInDesc
               << " does not match the element size " << quantum;
    return;
  }
  if (grantors.size() < 3 || handle.fds.empty() || handle.fds[0].get() < 0) {
    LOG(ERROR) << __func__ << ": incomplete descriptor (" << grantors.size() << " grantors, "
               << handle.fds.size() << " descriptors)";
    return;
  }
  struct stat st {};
  if (fstat(handle.fds[0].get(), &st) != 0) {
    PLOG(ERROR) << __func__ << ": fstat failed";
    return;
  }
  const auto fileSize = static_cast<int64_t>(st.st_size);
  // Each region must lie in the file and match this library's layout.
  const size_t expected[] = {kReadOffset, kWriteOffset, kDataOffset, kFlagOffset};
  // Smallest extents by slot: two 8-byte counters, at least one byte of data and the 4-byte flag
  // word.
  const int64_t minExtent[] = {8, 8, 1, 4};
  for (size_t i = 0; i < grantors.size() && i < 4; ++i) {
    const auto& g = grantors[i];
    // Subtracting the offset from the file size can't overflow, as adding it to a huge extent
    // could. For 128 floats the file has 64 + 512 = 576 bytes, so a data extent of up to 512
    // passes. Touching mapped pages beyond the end of the file would raise SIGBUS.
    if (g.fdIndex != 0 || g.offset < 0 || static_cast<size_t>(g.offset) != expected[i] ||
        g.extent < minExtent[i] || g.extent > fileSize - g.offset) {
      LOG(ERROR) << __func__ << ": bad region " << i << ": " << g.toString();
      return;
    }
  }
  const int64_t dataExtent = grantors[kDataPtrPos].extent;
  if (dataExtent % static_cast<int64_t>(quantum) != 0) {
    LOG(ERROR) << __func__ << ": data size " << dataExtent << " is not a multiple of " << quantum;
    return;
  }
  capacity_ = static_cast<size_t>(dataExtent);
  // Entries past the fourth were not checked above, so they are dropped and never passed on by
  // grantors().
  grantors_.assign(grantors.begin(), grantors.begin() + std::min<size_t>(grantors.size(), 4));
  // An own duplicate lets dupeHandle() work after the caller's handle is closed.
  fd_.reset(dup(handle.fds[0].get()));
  if (fd_.get() < 0) {
    PLOG(ERROR) << __func__ << ": dup failed";
    return;
  }
  if (!Map(fd_.get(), kDataOffset + capacity_)) return;
  // The counters are shared, so a reset drops unread data for the other side as well.
  if (resetPointers) {
    readPtr_->store(0, std::memory_order_release);
    writePtr_->store(0, std::memory_order_release);
  }
}

SharedRing::~SharedRing() {
  // The flag refers to a word inside the mapping, so it is deleted before munmap.
  if (ownFlag_ != nullptr) hardware::EventFlag::deleteEventFlag(&ownFlag_);
  if (base_ != nullptr) munmap(base_, mapSize_);
}

bool SharedRing::Map(int fd, size_t mapSize) {
  void* base = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    PLOG(ERROR) << __func__ << ": mmap of " << mapSize << " bytes failed";
    return false;
  }
  base_ = base;
  mapSize_ = mapSize;
  auto* bytes = static_cast<uint8_t*>(base);
  readPtr_ = reinterpret_cast<std::atomic<uint64_t>*>(bytes + kReadOffset);
  writePtr_ = reinterpret_cast<std::atomic<uint64_t>*>(bytes + kWriteOffset);
  if (grantors_.size() > kEventFlagPos) {
    eventFlagWord_ = reinterpret_cast<std::atomic<uint32_t>*>(bytes + kFlagOffset);
    // Made here, before the ring is shared, so its reader and writer threads
    // never race to create it.
    hardware::EventFlag::createEventFlag(eventFlagWord_, &ownFlag_);
  }
  // Set last, since a non-null data_ marks the ring as valid and the pointers above must be usable
  // by then.
  data_ = bytes + kDataOffset;
  return true;
}

// The counters are never reduced modulo the capacity, so their difference is the fill level: 70
// written and 60 read leaves 10. If the read counter is ahead, the unsigned difference wraps to a
// huge value and fails the capacity check. A stale view of the writer's counter only makes the
// reader see too little.
size_t SharedRing::availableToReadBytes() const {
  if (!isValid()) return 0;
  const uint64_t w = writePtr_->load(std::memory_order_acquire);
  const uint64_t r = readPtr_->load(std::memory_order_acquire);
  const uint64_t used = w - r;
  // Counters out of step (a corrupted peer) read as an empty queue.
  return used <= capacity_ ? static_cast<size_t>(used) : 0;
}

size_t SharedRing::availableToWriteBytes() const {
  if (!isValid()) return 0;
  const uint64_t w = writePtr_->load(std::memory_order_acquire);
  const uint64_t r = readPtr_->load(std::memory_order_acquire);
  const uint64_t used = w - r;
  // Counters out of step report no room here, just as they report no data to the reader, so both
  // directions stall instead of copying.
  return used <= capacity_ ? static_cast<size_t>(capacity_ - used) : 0;
}

bool SharedRing::write(const void* data, size_t bytes) {
  if (!Put(data, bytes)) return false;
  // A zero-byte write succeeds without a wake, as nothing changed for the reader. OwnFlag() is
  // non-null here because Map sets the word and the flag together.
  if (bytes > 0 && eventFlagWord_ != nullptr) OwnFlag()->wake(kFmqNotEmpty);
  return true;
}

bool SharedRing::read(void* data, size_t bytes) {
  if (!Take(data, bytes)) return false;
  if (bytes > 0 && eventFlagWord_ != nullptr) OwnFlag()->wake(kFmqNotFull);
  return true;
}

// Copies without waking anybody, which leaves the choice of flag and bits to the caller.
bool SharedRing::Put(const void* data, size_t bytes) {
  if (!isValid() || (bytes > 0 && data == nullptr)) return false;
  if (bytes == 0) return true;
  if (bytes > availableToWriteBytes()) return false;
  const uint64_t w = writePtr_->load(std::memory_order_relaxed);
  const size_t pos = static_cast<size_t>(w % capacity_);
  // Splits a copy that runs past the end. With capacity 64, counter 60 and 10 bytes, pos is 60 and
  // first is 4; the other 6 bytes go to the start and the counter becomes 70.
  const size_t first = std::min(bytes, capacity_ - pos);
  std::memcpy(data_ + pos, data, first);
  std::memcpy(data_, static_cast<const uint8_t*>(data) + first, bytes - first);
  // Released after the copies, so a reader that acquires the new counter also sees the bytes.
  writePtr_->store(w + bytes, std::memory_order_release);
  return true;
}

bool SharedRing::Take(void* data, size_t bytes) {
  if (!isValid() || (bytes > 0 && data == nullptr)) return false;
  if (bytes == 0) return true;
  if (bytes > availableToReadBytes()) return false;
  const uint64_t r = readPtr_->load(std::memory_order_relaxed);
  const size_t pos = static_cast<size_t>(r % capacity_);
  const size_t first = std::min(bytes, capacity_ - pos);
  std::memcpy(data, data_ + pos, first);
  std::memcpy(static_cast<uint8_t*>(data) + first, data_, bytes - first);
  // Publishing the counter gives the space back to the writer, so it must follow the copies out;
  // earlier, the writer could overwrite bytes still being read.
  readPtr_->store(r + bytes, std::memory_order_release);
  return true;
}

hardware::EventFlag* SharedRing::OwnFlag() { return ownFlag_; }

template <typename Attempt>
bool SharedRing::TransferBlocking(const char* caller, size_t bytes, uint32_t waitBits,
                                  uint32_t wakeBits, int64_t timeoutNanos,
                                  hardware::EventFlag* flag, Attempt attempt) {
  // More bytes than the capacity could never fit at once, so waiting for them would not end.
  if (!isValid() || bytes > capacity_ || timeoutNanos < 0) {
    LOG(ERROR) << caller << ": cannot move " << bytes << " bytes through a queue of "
               << capacity_;
    return false;
  }
  if (flag == nullptr) flag = OwnFlag();
  if (flag == nullptr) {
    LOG(ERROR) << caller << ": the queue has no event flag";
    return false;
  }
  // An absolute deadline keeps repeated wakes from extending the wait: of 10 ms, a wake after 4 ms
  // that brings too few bytes leaves 6 ms.
  const int64_t deadline = timeoutNanos > 0 ? NowNs() + timeoutNanos : 0;
  while (true) {
    // Tried before any wait, because the room or data may already be there with its bit long since
    // cleared. A wake also promises no particular amount, so each one leads back here.
    if (attempt()) {
      if (wakeBits != 0) flag->wake(wakeBits);
      return true;
    }
    if (waitBits == 0) return false;
    int64_t remaining = 0;
    if (deadline != 0) {
      remaining = deadline - NowNs();
      // Must return at zero, because EventFlag::wait takes a time-out of 0 as waiting forever.
      if (remaining <= 0) return false;
    }
    uint32_t state = 0;
    const status_t status = flag->wait(waitBits, &state, remaining);
    if (status == TIMED_OUT) {
      // The other side may have made room (or data) just before the time-out.
      if (!attempt()) return false;
      if (wakeBits != 0) flag->wake(wakeBits);
      return true;
    }
    if (status != OK) return false;
  }
}

bool SharedRing::writeBlocking(const void* data, size_t bytes, uint32_t waitBits,
                               uint32_t wakeBits, int64_t timeoutNanos,
                               hardware::EventFlag* flag) {
  // __func__ is evaluated here, so the log names the public method and not the shared loop.
  return TransferBlocking(__func__, bytes, waitBits, wakeBits, timeoutNanos, flag,
                          [&] { return Put(data, bytes); });
}

bool SharedRing::readBlocking(void* data, size_t bytes, uint32_t waitBits, uint32_t wakeBits,
                              int64_t timeoutNanos, hardware::EventFlag* flag) {
  return TransferBlocking(__func__, bytes, waitBits, wakeBits, timeoutNanos, flag,
                          [&] { return Take(data, bytes); });
}

NativeHandle SharedRing::dupeHandle() const {
  NativeHandle handle;
  // The new descriptor belongs to the returned handle, which closes it independently of fd_.
  // Without memory the handle stays empty, and the opening constructor refuses it.
  if (fd_.get() >= 0) handle.fds.emplace_back(dup(fd_.get()));
  return handle;
}

}  // namespace android::fmq

/*
 * Wraps binder references, file descriptors and death recipients in owners that release them on
 * destruction, and carries call results in a status object. Each owner holds one resource or an
 * empty value, and moving from it leaves it empty, so a resource is released once. In the owners,
 * set() puts the new value in place before it releases the old one. Only the binder reference can
 * be copied, because it is counted; a file descriptor is duplicated explicitly with dup().
 */
#pragma once

#include <unistd.h>

#include <string>
#include <utility>

#include "android/binder_ibinder.h"
#include "android/binder_status.h"

namespace ndk {

// A strong reference to an AIBinder.
class SpAIBinder {
 public:
  SpAIBinder() = default;
  // Takes over one strong reference held by the caller.
  explicit SpAIBinder(AIBinder* binder) : binder_(binder) {}
  SpAIBinder(const SpAIBinder& other) : binder_(other.binder_) {
    if (binder_ != nullptr) AIBinder_incStrong(binder_);
  }
  SpAIBinder(SpAIBinder&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  SpAIBinder& operator=(const SpAIBinder& other) {
    if (this != &other) {
      // set() takes ownership, so the copy needs its own reference first. If both already hold the
      // same binder, its count goes 2, 3, 2.
      if (other.binder_ != nullptr) AIBinder_incStrong(other.binder_);
      set(other.binder_);
    }
    return *this;
  }
  SpAIBinder& operator=(SpAIBinder&& other) noexcept {
    if (this != &other) set(std::exchange(other.binder_, nullptr));
    return *this;
  }
  ~SpAIBinder() { set(nullptr); }

  AIBinder* get() const { return binder_; }
  // The caller now owns the reference and has to release it with AIBinder_decStrong().
  AIBinder* release() { return std::exchange(binder_, nullptr); }
  // Takes over the caller's reference; null just drops the current one. The swap comes first
  // because the release can run an implementation's destructor, and code reached from there then
  // sees the new value.
  void set(AIBinder* binder) {
    AIBinder* old = std::exchange(binder_, binder);
    if (old != nullptr) AIBinder_decStrong(old);
  }
  // Compares identity, so two empty references are equal.
  bool operator==(const SpAIBinder& other) const { return binder_ == other.binder_; }
  bool operator!=(const SpAIBinder& other) const { return binder_ != other.binder_; }

 private:
  AIBinder* binder_ = nullptr;
};

// Result of a binder call: ok, an exception code (with a service-specific
// error for EX_SERVICE_SPECIFIC) or a transport status, and a message.
class ScopedAStatus {
 public:
  // A default status is ok.
  ScopedAStatus() = default;
  ScopedAStatus(ScopedAStatus&&) noexcept = default;
  ScopedAStatus& operator=(ScopedAStatus&&) noexcept = default;
  ScopedAStatus(const ScopedAStatus&) = delete;
  ScopedAStatus& operator=(const ScopedAStatus&) = delete;

  static ScopedAStatus ok() { return ScopedAStatus(); }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return fromExceptionCodeWithMessage(exception, "");
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                    const char* message) {
    ScopedAStatus s;
    s.exception_ = exception;
    // Gives the failure a transport status, so getStatus() does not report STATUS_OK for it.
    if (exception == EX_TRANSACTION_FAILED) s.status_ = STATUS_FAILED_TRANSACTION;
    // A std::string cannot be built from a null pointer, so null becomes an empty message.
    s.message_ = message != nullptr ? message : "";
    return s;
  }
  static ScopedAStatus fromServiceSpecificError(int32_t error) {
    return fromServiceSpecificErrorWithMessage(error, "");
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t error, const char* message) {
    ScopedAStatus s = fromExceptionCodeWithMessage(EX_SERVICE_SPECIFIC, message);
    s.service_specific_ = error;
    return s;
  }
  // STATUS_OK yields an ok status; any other value becomes EX_TRANSACTION_FAILED and keeps the
  // value.
  static ScopedAStatus fromStatus(binder_status_t status) {
    ScopedAStatus s;
    if (status != STATUS_OK) {
      s.exception_ = EX_TRANSACTION_FAILED;
      s.status_ = status;
    }
    return s;
  }

  bool isOk() const { return exception_ == EX_NONE; }
  binder_exception_t getExceptionCode() const { return exception_; }
  // Stays 0 unless the status was built from a service-specific error.
  int32_t getServiceSpecificError() const { return service_specific_; }
  // Exceptions other than EX_TRANSACTION_FAILED have no transport status of their own.
  // fromServiceSpecificError(5) therefore gives STATUS_FAILED_TRANSACTION here and 5 from
  // getServiceSpecificError().
  binder_status_t getStatus() const {
    if (exception_ == EX_NONE) return STATUS_OK;
    return exception_ == EX_TRANSACTION_FAILED ? status_ : STATUS_FAILED_TRANSACTION;
  }
  // The pointer is valid until this status is assigned to, moved from or destroyed.
  const char* getMessage() const { return message_.c_str(); }
  std::string getDescription() const {
    if (isOk()) return "Status(0, EX_NONE): ''";
    std::string d = "Status(" + std::to_string(exception_) + ")";
    // Error 5 adds " specific 5" between the exception code and the message.
    if (exception_ == EX_SERVICE_SPECIFIC) d += " specific " + std::to_string(service_specific_);
    if (exception_ == EX_TRANSACTION_FAILED) d += " status " + std::to_string(status_);
    return d + ": '" + message_ + "'";
  }

 private:
  binder_exception_t exception_ = EX_NONE;
  int32_t service_specific_ = 0;
  binder_status_t status_ = STATUS_OK;
  std::string message_;
};

// An owned file descriptor passed through binder calls.
class ScopedFileDescriptor {
 public:
  ScopedFileDescriptor() = default;
  explicit ScopedFileDescriptor(int fd) : fd_(fd) {}
  ScopedFileDescriptor(ScopedFileDescriptor&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFileDescriptor& operator=(ScopedFileDescriptor&& other) noexcept {
    if (this != &other) set(std::exchange(other.fd_, -1));
    return *this;
  }
  ScopedFileDescriptor(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor& operator=(const ScopedFileDescriptor&) = delete;
  ~ScopedFileDescriptor() { set(-1); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void set(int fd) {
    int old = std::exchange(fd_, fd);
    // 0 is a valid descriptor, so only negative values mean that nothing is held.
    if (old >= 0) ::close(old);
  }
  // The copy is closed independently of this one. It is empty if nothing is held or if ::dup
  // fails.
  ScopedFileDescriptor dup() const { return ScopedFileDescriptor(fd_ >= 0 ? ::dup(fd_) : -1); }

 private:
  int fd_ = -1;
};

// Owns an AIBinder_DeathRecipient.
class ScopedAIBinder_DeathRecipient {
 public:
  ScopedAIBinder_DeathRecipient() = default;
  explicit ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient* r) : recipient_(r) {}
  ScopedAIBinder_DeathRecipient(ScopedAIBinder_DeathRecipient&& o) noexcept
      : recipient_(std::exchange(o.recipient_, nullptr)) {}
  ScopedAIBinder_DeathRecipient& operator=(ScopedAIBinder_DeathRecipient&& o) noexcept {
    if (this != &o) set(std::exchange(o.recipient_, nullptr));
    return *this;
  }
  ScopedAIBinder_DeathRecipient(const ScopedAIBinder_DeathRecipient&) = delete;
  ScopedAIBinder_DeathRecipient& operator=(const ScopedAIBinder_DeathRecipient&) = delete;
  ~ScopedAIBinder_DeathRecipient() { set(nullptr); }

  AIBinder_DeathRecipient* get() const { return recipient_; }
  // Deleting the old recipient also unlinks it from live binders and may call its on_unlinked
  // callback, so the linked cookies must still be valid at this point.
  void set(AIBinder_DeathRecipient* r) {
    AIBinder_DeathRecipient* old = std::exchange(recipient_, r);
    if (old != nullptr) AIBinder_DeathRecipient_delete(old);
  }

 private:
  AIBinder_DeathRecipient* recipient_ = nullptr;
};

}  // namespace ndk

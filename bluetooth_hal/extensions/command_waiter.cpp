/*
 * Turns asynchronous command completions into a blocking call: SendCommandAndWait arms a ticket,
 * sends the packet and sleeps until Complete, Reset or the time-out ends the wait. Ticket 0 stands
 * for nobody waiting.
 */
#include "bluetooth_hal/extensions/command_waiter.h"

#include <algorithm>

namespace bluetooth_hal::extensions {

CommandWaiter::Ticket CommandWaiter::Arm() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Ticket ticket = next_++;
  sent_.push_back(ticket);
  awaited_ = ticket;
  result_.reset();
  return ticket;
}

void CommandWaiter::Cancel(Ticket ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.erase(std::remove(sent_.begin(), sent_.end(), ticket), sent_.end());
  if (awaited_ == ticket) awaited_ = 0;
}

std::optional<bool> CommandWaiter::Wait(Ticket ticket, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate also ends the wait when another Arm or a Cancel has changed awaited_. After a
  // time-out the ticket stays in sent_, so that its late completion still has an entry to consume.
  done_.wait_for(lock, timeout, [&] { return awaited_ != ticket || result_.has_value(); });
  std::optional<bool> result;
  if (awaited_ == ticket) result = result_;
  awaited_ = 0;
  result_.reset();
  return result;
}

bool CommandWaiter::Complete(bool success) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sent_.empty()) return false;
  const Ticket ticket = sent_.front();
  sent_.pop_front();
  // If ticket 1 timed out and ticket 2 is waiting, the first completion removes 1 and stops here;
  // the next one resolves 2.
  if (ticket != awaited_ || awaited_ == 0) return false;
  result_ = success;
  done_.notify_all();
  return true;
}

void CommandWaiter::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.clear();
  if (awaited_ != 0) {
    result_ = false;
    done_.notify_all();
  }
}

WaitingRouterClient::Outcome WaitingRouterClient::SendCommandAndWait(
    const hci::HalPacket& packet, std::chrono::milliseconds timeout) {
  // Armed before sending, because the completion can arrive before SendCommand returns.
  const CommandWaiter::Ticket ticket = waiter_.Arm();
  if (!SendCommand(packet)) {
    waiter_.Cancel(ticket);
    return Outcome::kSendFailed;
  }
  const std::optional<bool> result = waiter_.Wait(ticket, timeout);
  if (!result.has_value()) return Outcome::kTimedOut;
  return *result ? Outcome::kSucceeded : Outcome::kFailed;
}

}  // namespace bluetooth_hal::extensions

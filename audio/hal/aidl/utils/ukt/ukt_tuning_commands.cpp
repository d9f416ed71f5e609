// Turns each tuning call into one UktCommand and runs it on the simulated DSP. The calls share a
// pattern: check the caller's buffer if there is one, take the mutex, fill in a command through
// MakeCommand, then pass it to Execute. Answers come back inside the same command object and are
// copied out only on success. The mutex is held across Execute, so commands sent through one
// instance reach the DSP one at a time.
#define LOG_TAG "AUtl::UktTuningCommands"

#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

#include <android-base/logging.h>

#include <cstring>

#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::ukt {
namespace {

platform::sim::UktCommand MakeCommand(platform::sim::UktCommand::Kind kind,
                                      const UktTuningCommands::Address& address) {
  platform::sim::UktCommand command;
  command.kind = kind;
  // The direction is narrowed to one byte; kOutput becomes 0 and kInput becomes 1.
  command.address = {address.block, address.component, static_cast<uint8_t>(address.type)};
  return command;
}

}  // namespace

std::string UktTuningCommands::Address::ToString() const {
  std::string text = "Address {block id = " + std::to_string(block) +
                     ", component id = " + std::to_string(component);
  // A value that is neither direction, possible through a cast, adds no type at all.
  if (type == AddressType::kInput) {
    text += ", type = Input";
  } else if (type == AddressType::kOutput) {
    text += ", type = Output";
  }
  return text + "}";
}

bool UktTuningCommands::SetParameter(const Address& address, uint32_t parameter_id, int32_t value) {
  std::lock_guard lock(mutex_);
  auto command = MakeCommand(platform::sim::UktCommand::Kind::kSet, address);
  command.parameter_id = parameter_id;
  command.value = value;
  if (!platform::sim::UktDsp::Get().Execute(command)) {
    LOG(ERROR) << __func__ << ": block " << int{address.block} << " component "
               << int{address.component} << " parameter " << parameter_id << " failed";
    return false;
  }
  return true;
}

bool UktTuningCommands::GetParameter(const Address& address, uint32_t parameter_id, int& value) {
  std::lock_guard lock(mutex_);
  auto command = MakeCommand(platform::sim::UktCommand::Kind::kGet, address);
  command.parameter_id = parameter_id;
  if (!platform::sim::UktDsp::Get().Execute(command)) {
    LOG(ERROR) << __func__ << ": block " << int{address.block} << " component "
               << int{address.component} << " parameter " << parameter_id << " failed";
    return false;
  }
  // Reached only after success, so on failure the caller's value stays as it was.
  value = command.value;
  return true;
}

bool UktTuningCommands::SetParameterBulk(const Address& address, const void* bytes, size_t size) {
  // Checked before locking, since no shared state is involved; an empty block counts as a failure,
  // not as a command with nothing to do.
  if (bytes == nullptr || size == 0) {
    LOG(ERROR) << __func__ << ": no data";
    return false;
  }
  std::lock_guard lock(mutex_);
  auto command = MakeCommand(platform::sim::UktCommand::Kind::kBulk, address);
  const auto* data = static_cast<const uint8_t*>(bytes);
  // Copies the block into the command, which therefore doesn't refer to the caller's buffer.
  command.bytes.assign(data, data + size);
  if (!platform::sim::UktDsp::Get().Execute(command)) {
    LOG(ERROR) << __func__ << ": block " << int{address.block} << " component "
               << int{address.component} << ", " << size << " bytes failed";
    return false;
  }
  return true;
}

bool UktTuningCommands::SetGetParameterBulk(const Address& address, const void* request,
                                            size_t request_size, void* reply, size_t& reply_size) {
  // Only the request is checked here. A null reply pointer is allowed, as the DSP may answer with
  // no bytes.
  if (request == nullptr || request_size == 0) {
    LOG(ERROR) << __func__ << ": no data";
    return false;
  }
  std::lock_guard lock(mutex_);
  auto command = MakeCommand(platform::sim::UktCommand::Kind::kSetGetBulk, address);
  const auto* data = static_cast<const uint8_t*>(request);
  command.bytes.assign(data, data + request_size);
  if (!platform::sim::UktDsp::Get().Execute(command)) {
    LOG(ERROR) << __func__ << ": " << address.ToString() << ", " << request_size << " bytes failed";
    return false;
  }
  // The reply's length is known only now, so a false result here doesn't mean the DSP ignored the
  // request. With room for 2 and a reply of 3 bytes, nothing is copied and reply_size stays 2.
  if (command.reply.size() > reply_size || (reply == nullptr && !command.reply.empty())) {
    LOG(ERROR) << __func__ << ": reply of " << command.reply.size() << " bytes, room for "
               << reply_size;
    return false;
  }
  // memcpy must not be given null pointers even for zero bytes, and with an empty reply both
  // pointers may be null.
  if (!command.reply.empty()) std::memcpy(reply, command.reply.data(), command.reply.size());
  reply_size = command.reply.size();
  return true;
}

bool UktTuningCommands::SendCommonCommand(AddressType type, int command_code) {
  std::lock_guard lock(mutex_);
  // Block and component are 0 because the command names no single module; only the direction
  // carries meaning.
  auto command = MakeCommand(platform::sim::UktCommand::Kind::kCommon, Address{0, 0, type});
  command.value = command_code;
  if (!platform::sim::UktDsp::Get().Execute(command)) {
    LOG(ERROR) << __func__ << ": command " << command_code << " failed";
    return false;
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::ukt

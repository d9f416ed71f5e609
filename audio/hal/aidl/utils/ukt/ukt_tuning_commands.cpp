#define LOG_TAG "AUtl::UktTuningCommands"

#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

#include <android-base/logging.h>

#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::ukt {
namespace {

platform::sim::UktCommand MakeCommand(platform::sim::UktCommand::Kind kind,
                                      const UktTuningCommands::Address& address) {
  platform::sim::UktCommand command;
  command.kind = kind;
  command.address = {address.block, address.component, static_cast<uint8_t>(address.direction)};
  return command;
}

}  // namespace

bool UktTuningCommands::SetParameter(const Address& address, uint32_t parameter_id,
                                     int32_t value) {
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
  value = command.value;
  return true;
}

bool UktTuningCommands::SetParameterBulk(const Address& address, const void* bytes, size_t size) {
  if (bytes == nullptr || size == 0) {
    LOG(ERROR) << __func__ << ": no data";
    return false;
  }
  std::lock_guard lock(mutex_);
  auto command = MakeCommand(platform::sim::UktCommand::Kind::kBulk, address);
  const auto* data = static_cast<const uint8_t*>(bytes);
  command.bytes.assign(data, data + size);
  if (!platform::sim::UktDsp::Get().Execute(command)) {
    LOG(ERROR) << __func__ << ": block " << int{address.block} << " component "
               << int{address.component} << ", " << size << " bytes failed";
    return false;
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::ukt

#pragma once

#include <functional>
#include <string>

#include "platform/sim/bt_controller/sim_bt_controller.h"

namespace host {

// While a legacy stack session runs: the legacy channel-sounding service
// sends the calibration table of the product "talrik" to the controller.
void RunLegacyChannelSoundingScenario(platform::sim::SimBtController& controller,
                                      const std::function<void(const std::string&)>& print);

}  // namespace host

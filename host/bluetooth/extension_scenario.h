#pragma once

#include <functional>
#include <string>

#include "platform/sim/bt_controller/sim_bt_controller.h"

namespace host {

// What the framework finds of the extensions: the services in the order they
// were registered, then one ranging session fed a synthetic procedure.
void RunExtensionScenario(const std::function<void(const std::string&)>& print);

// While a stack session runs: a Thread HAL client on the dispatcher's socket
// gets a frame from the controller and sends one back.
void RunThreadScenario(platform::sim::SimBtController& controller,
                       const std::function<void(const std::string&)>& print);

}  // namespace host

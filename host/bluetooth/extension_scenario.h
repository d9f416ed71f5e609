#pragma once

#include <functional>
#include <string>

namespace host {

// What the framework finds of the extensions: the services in the order they
// were registered, then one ranging session fed a synthetic procedure.
void RunExtensionScenario(const std::function<void(const std::string&)>& print);

}  // namespace host

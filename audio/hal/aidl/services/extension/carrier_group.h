#pragma once

#include <cstdint>
#include <string_view>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

// The SIM operator code the carrier groups are looked up by.
inline constexpr char kSimOperatorProperty[] = "gsm.sim.operator.numeric";

// The carrier group (1 to 3) of a SIM operator code; 0 for any other code.
int32_t CarrierGroup(int32_t operator_code);

// The carrier group of the operator property's text, read as a 32-bit
// integer; text that is not one counts as code 0.
int32_t CarrierGroupOfOperatorText(std::string_view text);

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension

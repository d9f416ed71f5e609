#pragma once

namespace vendor::zorbel::quenlith::audio::hal::services::placeholder {

// Stands for the telephony configuration (call, network and audio mode
// state) until the routing work brings it. The composition root owns one
// from the start of its initialisation pass; the platform factory only
// needs to know that it exists.
class TelephonyConfiguration {};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::placeholder

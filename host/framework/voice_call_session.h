#pragma once

#include <cstdio>
#include <string>

namespace host::framework {

// As the audio framework and telephony would: over IModule "default" and its
// ITelephony, places a voice call on the handset with hearing-aid
// compatibility on, moves it to the speaker with HAC off and ends it. After
// each step prints the mixer paths applied and reset (from the module dump)
// and the UKT card's PCM devices that are open. False when a step fails.
bool RunVoiceCallSession(FILE* out, std::string* error);

}  // namespace host::framework

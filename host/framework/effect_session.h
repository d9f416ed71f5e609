#pragma once

#include <cstdio>
#include <string>

namespace host::framework {

// As the audio framework would: finds the equaliser among the effects of
// IFactory/default, creates it on the primary output (speaker), starts it,
// sets `preset` and prints the block the simulated UKT DSP received. Ends
// with the effect stopped, closed and destroyed. False when any step fails.
bool RunEqualizerSession(FILE* out, int preset, std::string* error);

}  // namespace host::framework

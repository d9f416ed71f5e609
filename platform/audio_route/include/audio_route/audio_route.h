#pragma once

// The audio-route library: named mixer paths read from a mixer-paths XML file
// and written to a card's controls through the tinyalsa mixer.
//
//   <mixer>
//     <ctl name="Speaker Switch" value="0"/>          initial value
//     <path name="speaker">
//       <ctl name="Speaker Switch" value="1"/>
//       <ctl name="EQ Bands" id="2" value="7"/>       one element
//       <ctl name="Route" value="Speaker"/>           enum text
//       <ctl name="Coefficients" id="4" value="0x01 0x02"/>  bytes from offset 4
//       <path name="common"/>                         an earlier path, inlined
//     </path>
//   </mixer>
//
// Applying or resetting a path changes only the pending values;
// audio_route_update_mixer writes the controls whose values changed. A handle
// is used by one thread at a time.

#ifdef __cplusplus
extern "C" {
#endif

struct audio_route;
struct mixer;

// Opens the card's mixer, reads `xml_path` (a device path, mapped through the
// path resolver) and writes the initial values. Null on any error, which is
// logged with the file and the element.
struct audio_route* audio_route_init(unsigned int card, const char* xml_path);
void audio_route_free(struct audio_route* ar);

// 0 when the path is defined, else -1.
int audio_route_supports_path(struct audio_route* ar, const char* name);
// Pending changes only; 0 or -1 for an unknown path.
int audio_route_apply_path(struct audio_route* ar, const char* name);
int audio_route_reset_path(struct audio_route* ar, const char* name);
// Writes every control whose pending value differs from the card's; 0, or -1
// when a write failed.
int audio_route_update_mixer(struct audio_route* ar);
int audio_route_apply_and_update_path(struct audio_route* ar, const char* name);
int audio_route_reset_and_update_path(struct audio_route* ar, const char* name);
// Sets every pending value back to its initial value (no mixer write).
void audio_route_reset(struct audio_route* ar);
struct mixer* audio_route_get_mixer(struct audio_route* ar);

#ifdef __cplusplus
}  // extern "C"
#endif

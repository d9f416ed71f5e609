#pragma once

// tinyalsa's PCM and mixer API over the simulated sound cards of
// platform/sim/sound_card. Handles are not shared between threads unless the
// caller serialises them; the cards themselves are thread-safe.

#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct pcm;
struct mixer;
struct mixer_ctl;
struct pcm_params;

// pcm_open flags.
#define PCM_OUT 0x00000000
#define PCM_IN 0x10000000
#define PCM_MMAP 0x00000001
#define PCM_NOIRQ 0x00000002
#define PCM_NORESTART 0x00000004
#define PCM_MONOTONIC 0x00000008
#define PCM_NONBLOCK 0x00000010

#define PCM_ERROR_MAX 128

enum pcm_format {
  PCM_FORMAT_INVALID = -1,
  PCM_FORMAT_S16_LE = 0,
  PCM_FORMAT_S32_LE,
  PCM_FORMAT_S8,
  PCM_FORMAT_S24_LE,
  PCM_FORMAT_S24_3LE,
  PCM_FORMAT_FLOAT_LE,
  PCM_FORMAT_MAX,
};

struct pcm_config {
  unsigned int channels;
  unsigned int rate;
  unsigned int period_size;
  unsigned int period_count;
  enum pcm_format format;
  // 0 takes the default: start at a full buffer, stop when it runs empty.
  unsigned int start_threshold;
  unsigned int stop_threshold;
  unsigned int silence_threshold;
  unsigned int silence_size;
  unsigned int avail_min;
};

enum pcm_param {
  PCM_PARAM_ACCESS,
  PCM_PARAM_FORMAT,
  PCM_PARAM_SUBFORMAT,
  PCM_PARAM_SAMPLE_BITS,
  PCM_PARAM_FRAME_BITS,
  PCM_PARAM_CHANNELS,
  PCM_PARAM_RATE,
  PCM_PARAM_PERIOD_TIME,
  PCM_PARAM_PERIOD_SIZE,
  PCM_PARAM_PERIOD_BYTES,
  PCM_PARAM_PERIODS,
  PCM_PARAM_BUFFER_TIME,
  PCM_PARAM_BUFFER_SIZE,
  PCM_PARAM_BUFFER_BYTES,
  PCM_PARAM_TICK_TIME,
};

// A 256-bit mask; bit n of a format mask is ALSA format index n
// (S8 0, S16_LE 2, S24_LE 6, S32_LE 10, FLOAT_LE 14, S24_3LE 32).
struct pcm_mask {
  unsigned int bits[256 / (8 * sizeof(unsigned int))];
};

// ---- PCM ----
// Always returns a handle (check pcm_is_ready); close it with pcm_close.
struct pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags,
                     const struct pcm_config* config);
int pcm_close(struct pcm* pcm);
int pcm_is_ready(const struct pcm* pcm);
const char* pcm_get_error(const struct pcm* pcm);
const struct pcm_config* pcm_get_config(const struct pcm* pcm);
unsigned int pcm_get_channels(const struct pcm* pcm);
unsigned int pcm_get_rate(const struct pcm* pcm);
enum pcm_format pcm_get_format(const struct pcm* pcm);
int pcm_get_file_descriptor(const struct pcm* pcm);
unsigned int pcm_get_buffer_size(const struct pcm* pcm);
unsigned int pcm_format_to_bits(enum pcm_format format);
unsigned int pcm_frames_to_bytes(const struct pcm* pcm, unsigned int frames);
unsigned int pcm_bytes_to_frames(const struct pcm* pcm, unsigned int bytes);

int pcm_prepare(struct pcm* pcm);
int pcm_start(struct pcm* pcm);
int pcm_stop(struct pcm* pcm);
// Frame-count transfers: frames moved or a negative errno.
int pcm_writei(struct pcm* pcm, const void* data, unsigned int frame_count);
int pcm_readi(struct pcm* pcm, void* data, unsigned int frame_count);
// Byte-count transfers: 0 or a negative errno.
int pcm_write(struct pcm* pcm, const void* data, unsigned int count);
int pcm_read(struct pcm* pcm, void* data, unsigned int count);
int pcm_get_htimestamp(struct pcm* pcm, unsigned int* avail, struct timespec* tstamp);
long pcm_get_delay(struct pcm* pcm);
int pcm_avail_update(struct pcm* pcm);
int pcm_wait(struct pcm* pcm, int timeout);

// ---- MMAP ----
int pcm_mmap_begin(struct pcm* pcm, void** areas, unsigned int* offset, unsigned int* frames);
int pcm_mmap_commit(struct pcm* pcm, unsigned int offset, unsigned int frames);
int pcm_mmap_avail(struct pcm* pcm);
int pcm_mmap_get_hw_ptr(struct pcm* pcm, unsigned int* hw_ptr, struct timespec* tstamp);
int pcm_mmap_write(struct pcm* pcm, const void* data, unsigned int count);
int pcm_mmap_read(struct pcm* pcm, void* data, unsigned int count);

// ---- Hardware parameters ----
struct pcm_params* pcm_params_get(unsigned int card, unsigned int device, unsigned int flags);
void pcm_params_free(struct pcm_params* params);
const struct pcm_mask* pcm_params_get_mask(const struct pcm_params* params, enum pcm_param param);
unsigned int pcm_params_get_min(const struct pcm_params* params, enum pcm_param param);
unsigned int pcm_params_get_max(const struct pcm_params* params, enum pcm_param param);

// ---- Mixer ----
enum mixer_ctl_type {
  MIXER_CTL_TYPE_BOOL,
  MIXER_CTL_TYPE_INT,
  MIXER_CTL_TYPE_ENUM,
  MIXER_CTL_TYPE_BYTE,
  MIXER_CTL_TYPE_IEC958,
  MIXER_CTL_TYPE_INT64,
  MIXER_CTL_TYPE_UNKNOWN,
  MIXER_CTL_TYPE_MAX,
};

// Null when the card does not exist. The control list is the card's at open
// time; mixer_add_new_ctls picks up controls added since.
struct mixer* mixer_open(unsigned int card);
void mixer_close(struct mixer* mixer);
const char* mixer_get_name(struct mixer* mixer);
unsigned int mixer_get_num_ctls(struct mixer* mixer);
struct mixer_ctl* mixer_get_ctl(struct mixer* mixer, unsigned int id);
struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name);
int mixer_add_new_ctls(struct mixer* mixer);

unsigned int mixer_ctl_get_id(const struct mixer_ctl* ctl);
const char* mixer_ctl_get_name(const struct mixer_ctl* ctl);
enum mixer_ctl_type mixer_ctl_get_type(const struct mixer_ctl* ctl);
const char* mixer_ctl_get_type_string(const struct mixer_ctl* ctl);
unsigned int mixer_ctl_get_num_values(const struct mixer_ctl* ctl);
unsigned int mixer_ctl_get_num_enums(const struct mixer_ctl* ctl);
const char* mixer_ctl_get_enum_string(struct mixer_ctl* ctl, unsigned int enum_id);
int mixer_ctl_update(struct mixer_ctl* ctl);
// Element values; -EINVAL for a bad control or index.
int mixer_ctl_get_value(const struct mixer_ctl* ctl, unsigned int id);
int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int value);
// Arrays: `count` ints for bool, int and enum controls, `count` bytes for
// byte controls; count may not exceed the number of values.
int mixer_ctl_get_array(const struct mixer_ctl* ctl, void* array, size_t count);
int mixer_ctl_set_array(struct mixer_ctl* ctl, const void* array, size_t count);
int mixer_ctl_set_enum_by_string(struct mixer_ctl* ctl, const char* string);
int mixer_ctl_get_range_min(const struct mixer_ctl* ctl);
int mixer_ctl_get_range_max(const struct mixer_ctl* ctl);
int mixer_ctl_get_percent(const struct mixer_ctl* ctl, unsigned int id);
int mixer_ctl_set_percent(struct mixer_ctl* ctl, unsigned int id, int percent);

#ifdef __cplusplus
}  // extern "C"
#endif

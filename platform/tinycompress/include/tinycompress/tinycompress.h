#pragma once

// tinycompress's compressed-offload API over the compress devices of the
// simulated sound cards (platform/sim/sound_card). Handles are not shared
// between threads unless the caller serialises the non-blocking calls; the
// blocking calls (compress_wait, compress_drain, compress_partial_drain) may
// run while another thread pauses, resumes or stops the same handle.

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Codec ids of the ALSA compress API.
#define SND_AUDIOCODEC_PCM ((uint32_t)0x00000001)
#define SND_AUDIOCODEC_MP3 ((uint32_t)0x00000002)
#define SND_AUDIOCODEC_AAC ((uint32_t)0x00000006)
#define SND_AUDIOCODEC_VORBIS ((uint32_t)0x00000009)
#define SND_AUDIOCODEC_BESPOKE ((uint32_t)0x00000010)

// Codec description handed to the DSP.
struct snd_codec {
  uint32_t id;
  uint32_t ch_in;
  uint32_t ch_out;
  uint32_t sample_rate;
  uint32_t bit_rate;
  uint32_t rate_control;
  uint32_t profile;
  uint32_t level;
  uint32_t ch_mode;
  uint32_t format;
  uint32_t align;
  uint32_t reserved[3];
};

struct compr_config {
  uint32_t fragment_size;
  uint32_t fragments;
  struct snd_codec* codec;
};

struct compr_gapless_mdata {
  uint32_t encoder_delay;
  uint32_t encoder_padding;
};

// compress_open flags: COMPRESS_IN writes into the DSP (playback).
#define COMPRESS_OUT 0x20000000
#define COMPRESS_IN 0x10000000

struct compress;

// Always returns a handle (check is_compress_ready); close it with
// compress_close.
struct compress* compress_open(unsigned int card, unsigned int device, unsigned int flags,
                               struct compr_config* config);
void compress_close(struct compress* compress);
int is_compress_ready(struct compress* compress);
int is_compress_running(struct compress* compress);
const char* compress_get_error(struct compress* compress);

// Bytes written (fewer when the buffer is full in non-blocking mode) or a
// negative errno. In blocking mode a full buffer is waited on.
int compress_write(struct compress* compress, const void* buf, unsigned int size);
int compress_start(struct compress* compress);
int compress_stop(struct compress* compress);
int compress_pause(struct compress* compress);
int compress_resume(struct compress* compress);
// Blocks until the DSP has played everything written.
int compress_drain(struct compress* compress);
// Marks the start of the next track (gapless playback).
int compress_next_track(struct compress* compress);
// Blocks until the current track has been played.
int compress_partial_drain(struct compress* compress);
int compress_set_gapless_metadata(struct compress* compress, struct compr_gapless_mdata* mdata);
// Free bytes in the buffer and the time of the rendered position.
int compress_get_hpointer(struct compress* compress, unsigned int* avail, struct timespec* tstamp);
int compress_get_tstamp(struct compress* compress, unsigned long* samples,
                        unsigned int* sampling_rate);
// Waits for room in the buffer; timeout_ms < 0 waits for ever. 0 when there
// is room, a negative errno otherwise (-ETIME on time-out).
int compress_wait(struct compress* compress, int timeout_ms);
void compress_nonblock(struct compress* compress, int nonblock);
void compress_set_max_poll_wait(struct compress* compress, int milliseconds);
bool is_codec_supported(unsigned int card, unsigned int device, unsigned int flags,
                        struct snd_codec* codec);

#ifdef __cplusplus
}  // extern "C"
#endif

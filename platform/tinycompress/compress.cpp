// Backs the tinycompress C API with the compress devices of simulated sound cards, for playback
// only. Opening returns a handle even on failure, and the handle becomes ready only once the
// device has accepted the configuration; until then the stream calls return -EBADFD. Writing
// alternates device writes with waits for room unless the handle is non-blocking. The control,
// drain and position calls forward to the device and record a text for any failure.
#define LOG_TAG "tinycompress"

#include <errno.h>
#include <string.h>
#include <tinycompress/tinycompress.h>

#include <memory>
#include <string>

#include "platform/sim/sound_card/sound_card.h"

using platform::sim::CompressDevice;
using platform::sim::SoundCard;
using platform::sim::SoundCards;

struct compress {
  std::shared_ptr<SoundCard> card;
  std::shared_ptr<CompressDevice> device;
  bool ready = false;
  // Makes compress_write return after a single device write instead of waiting for room.
  bool nonblock = false;
  // Limits each single wait inside compress_write, not the whole call. compress_wait takes its own
  // timeout.
  int max_poll_wait_ms = 20000;
  std::string error;
};

namespace {

bool Usable(const compress* c) { return c != nullptr && c->ready && c->device != nullptr; }

// Passes the result through and records text only for a negative errno, so an old message survives
// later successes.
int SetError(compress* c, int result, const char* what) {
  if (result < 0) c->error = std::string(what) + ": " + strerror(-result);
  return result;
}

}  // namespace

extern "C" {

compress* compress_open(unsigned int card, unsigned int device, unsigned int flags,
                        compr_config* config) {
  auto* c = new compress;
  const std::string node = "/dev/snd/comprC" + std::to_string(card) + "D" + std::to_string(device);
  // The flag is named from the DSP's side, so COMPRESS_IN must be set for playback, the reverse of
  // PCM_IN in tinyalsa.
  if ((flags & COMPRESS_IN) == 0) {
    c->error = "cannot open " + node + ": capture is not supported";
    return c;
  }
  // The codec is dereferenced below, so a configuration without one is refused as well.
  if (config == nullptr || config->codec == nullptr) {
    c->error = "no configuration for " + node;
    return c;
  }
  c->card = SoundCards::Get(static_cast<int>(card));
  if (c->card != nullptr) c->device = c->card->SharedCompress(static_cast<int>(device));
  // Reached for a missing card too, since the device pointer is then never assigned.
  if (c->device == nullptr) {
    c->error = "cannot open device '" + node + "': " + strerror(ENOENT);
    return c;
  }
  CompressDevice::OpenConfig open_config;
  open_config.fragment_size = config->fragment_size;
  open_config.fragments = config->fragments;
  open_config.codec_id = config->codec->id;
  open_config.ch_in = config->codec->ch_in;
  open_config.ch_out = config->codec->ch_out;
  open_config.sample_rate = config->codec->sample_rate;
  open_config.bit_rate = config->codec->bit_rate;
  // The bound matches the three reserved words of snd_codec. Rate control, profile, level, channel
  // mode, format and align are not passed on.
  for (int i = 0; i < 3; ++i) open_config.reserved[i] = config->codec->reserved[i];
  int result = c->device->Open(open_config);
  if (result < 0) {
    c->error = "cannot open device '" + node + "': " + strerror(-result);
    // Leaves the handle without a device it failed to open, so compress_close only frees the
    // handle.
    c->device = nullptr;
    return c;
  }
  c->ready = true;
  return c;
}

void compress_close(compress* c) {
  if (c == nullptr) return;
  if (Usable(c)) c->device->Close();
  delete c;
}

int is_compress_ready(compress* c) { return Usable(c) ? 1 : 0; }
int is_compress_running(compress* c) { return Usable(c) && c->device->IsRunning() ? 1 : 0; }

// The text belongs to the handle and lasts until the next recorded error or compress_close.
const char* compress_get_error(compress* c) {
  return c == nullptr ? "no compress" : c->error.c_str();
}

// If the device takes 60 of 100 bytes and then none, a blocking call waits, sends the other 40 and
// returns 100. A size of 0 returns 0 without reaching the device.
int compress_write(compress* c, const void* buf, unsigned int size) {
  if (!Usable(c)) return -EBADFD;
  if (buf == nullptr) return SetError(c, -EINVAL, "cannot write");
  const auto* bytes = static_cast<const uint8_t*>(buf);
  unsigned int done = 0;
  while (done < size) {
    int result = c->device->Write(bytes + done, size - done);
    if (result < 0) return SetError(c, result, "cannot write");
    done += static_cast<unsigned int>(result);
    // In non-blocking mode one device write is all the caller gets, even if it took only part of
    // the data or nothing.
    if (done == size || c->nonblock) break;
    // Waits only when nothing was accepted; after a partial write the rest is offered again at
    // once.
    if (result == 0) {
      result = c->device->Wait(c->max_poll_wait_ms);
      // Bytes already accepted take precedence over the failed wait. Returning the error would
      // hide them, and the caller might send them twice.
      if (result < 0) return done > 0 ? static_cast<int>(done) : SetError(c, result, "poll error");
    }
  }
  return static_cast<int>(done);
}

int compress_start(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->Start(), "cannot start the stream");
}

int compress_stop(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->Stop(), "cannot stop the stream");
}

int compress_pause(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->Pause(), "cannot pause");
}

int compress_resume(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->Resume(), "cannot resume");
}

int compress_drain(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->Drain(), "cannot drain the stream");
}

int compress_next_track(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->NextTrack(), "cannot set next track");
}

int compress_partial_drain(compress* c) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->PartialDrain(), "cannot drain the stream");
}

int compress_set_gapless_metadata(compress* c, compr_gapless_mdata* mdata) {
  if (!Usable(c)) return -EBADFD;
  if (mdata == nullptr) return SetError(c, -EINVAL, "cannot set metadata");
  return SetError(c, c->device->SetMetadata({mdata->encoder_delay, mdata->encoder_padding}),
                  "cannot set metadata");
}

// Reports bytes, where tinyalsa's counterpart reports frames. The avail pointer may be null.
int compress_get_hpointer(compress* c, unsigned int* avail, timespec* tstamp) {
  if (!Usable(c)) return -EBADFD;
  uint64_t bytes = 0;
  int result = c->device->GetAvail(&bytes, tstamp);
  if (result < 0) return SetError(c, result, "cannot get avail");
  if (avail != nullptr) *avail = static_cast<unsigned int>(bytes);
  return 0;
}

// Reads into locals first, so the caller's values are untouched on failure. Either output may be
// null.
int compress_get_tstamp(compress* c, unsigned long* samples, unsigned int* sampling_rate) {
  if (!Usable(c)) return -EBADFD;
  uint64_t frames = 0;
  uint32_t rate = 0;
  int result = c->device->GetTstamp(&frames, &rate);
  if (result < 0) return SetError(c, result, "cannot get tstamp");
  if (samples != nullptr) *samples = static_cast<unsigned long>(frames);
  if (sampling_rate != nullptr) *sampling_rate = rate;
  return 0;
}

int compress_wait(compress* c, int timeout_ms) {
  if (!Usable(c)) return -EBADFD;
  return SetError(c, c->device->Wait(timeout_ms), "poll error");
}

// Read after each device write in compress_write, so it also governs the next write on a stream
// already running.
void compress_nonblock(compress* c, int nonblock) {
  if (c != nullptr) c->nonblock = nonblock != 0;
}

// Handed to the same device wait as the timeout of compress_wait, so a negative value waits
// without limit.
void compress_set_max_poll_wait(compress* c, int milliseconds) {
  if (c != nullptr) c->max_poll_wait_ms = milliseconds;
}

// Answers whether the card has that compress device for playback. The codec must be non-null, but
// its fields are not examined.
bool is_codec_supported(unsigned int card, unsigned int device, unsigned int flags,
                        snd_codec* codec) {
  if ((flags & COMPRESS_IN) == 0 || codec == nullptr) return false;
  auto sound_card = SoundCards::Get(static_cast<int>(card));
  return sound_card != nullptr && sound_card->SharedCompress(static_cast<int>(device)) != nullptr;
}

}  // extern "C"

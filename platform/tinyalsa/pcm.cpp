// Backs tinyalsa's PCM C API with the PCM devices of simulated sound cards. Opening resolves a
// card number, device number and direction to a device, opens it and keeps it in a handle that
// later calls check and then forward to. A failed open still yields a handle carrying the error
// text, so callers test readiness and close it either way. Audio moves either by whole-buffer
// reads and writes or, with PCM_MMAP, by begin, copy and commit on a shared buffer. Capability
// queries work on a separate snapshot and open nothing.
#define LOG_TAG "tinyalsa"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/sim/sound_card/sound_card.h"
#include "tinyalsa/asoundlib.h"

using platform::sim::PcmDevice;
using platform::sim::SampleFormat;
using platform::sim::SoundCard;
using platform::sim::SoundCards;

struct pcm {
  // Shared ownership keeps the card and device objects alive for as long as the handle holds them.
  std::shared_ptr<SoundCard> card;
  std::shared_ptr<PcmDevice> device;
  // A copy of the caller's configuration. Zero thresholds are replaced at the end of a successful
  // open, and it stays zeroed when no configuration was given.
  pcm_config config = {};
  unsigned int flags = 0;
  // Set as the last step of pcm_open. The device pointer alone is not enough, since it is still
  // set when the sample format was refused.
  bool ready = false;
  // Text of the last recorded failure. A later success does not clear it.
  std::string error;
  // Used only to build error messages; nothing here opens it as a path.
  std::string node;
};

struct pcm_params {
  // Bit set indexed by the numeric value of SampleFormat, spread over several words.
  pcm_mask formats = {};
  PcmDevice::Description description;
};

namespace {

// An empty result lets pcm_open refuse the format with EINVAL before it touches the device.
std::optional<SampleFormat> ToSampleFormat(pcm_format format) {
  switch (format) {
    case PCM_FORMAT_S16_LE:
      return SampleFormat::kS16Le;
    case PCM_FORMAT_S32_LE:
      return SampleFormat::kS32Le;
    case PCM_FORMAT_S8:
      return SampleFormat::kS8;
    case PCM_FORMAT_S24_LE:
      return SampleFormat::kS24Le;
    case PCM_FORMAT_S24_3LE:
      return SampleFormat::kS24_3Le;
    case PCM_FORMAT_FLOAT_LE:
      return SampleFormat::kFloatLe;
    default:
      return std::nullopt;
  }
}

// Hands the result back unchanged so callers can record and return in one expression. Only
// negative values are taken as errnos: -EIO from a read becomes "cannot read stream data:
// Input/output error", while frame counts and 0 leave the text alone.
int SetError(pcm* p, int result, const char* what) {
  if (result < 0) p->error = std::string(what) + ": " + strerror(-result);
  return result;
}

bool Usable(const pcm* p) { return p != nullptr && p->ready && p->device != nullptr; }

// Two channels of S16_LE give 2 * (16 / 8) = 4 bytes. The result is 0 for an unknown format or
// zero channels, so check it before dividing. The handle must not be null.
unsigned FrameBytes(const pcm* p) {
  return p->config.channels * (pcm_format_to_bits(p->config.format) / 8);
}

}  // namespace

extern "C" {

pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags,
              const pcm_config* config) {
  auto* p = new pcm;
  // Playback is the absence of PCM_IN; there is no separate bit for it to test.
  const bool playback = (flags & PCM_IN) == 0;
  p->flags = flags;
  p->node = "/dev/snd/pcmC" + std::to_string(card) + "D" + std::to_string(device) +
            (playback ? "p" : "c");
  if (config == nullptr) {
    p->error = "no configuration for " + p->node;
    return p;
  }
  p->config = *config;
  p->card = SoundCards::Get(static_cast<int>(card));
  if (p->card != nullptr) p->device = p->card->SharedPcm(static_cast<int>(device), playback);
  // Covers a missing card as well, because the device pointer is then never assigned.
  if (p->device == nullptr) {
    p->error = "cannot open device '" + p->node + "': " + strerror(ENOENT);
    return p;
  }
  auto format = ToSampleFormat(config->format);
  if (!format) {
    p->error = "cannot set hw params: " + std::string(strerror(EINVAL));
    return p;
  }
  PcmDevice::OpenConfig open_config;
  open_config.channels = config->channels;
  open_config.rate = config->rate;
  open_config.period_size = config->period_size;
  open_config.period_count = config->period_count;
  open_config.format = *format;
  open_config.mmap = (flags & PCM_MMAP) != 0;
  int result = p->device->Open(open_config);
  // The device refusing the configuration gets the same message as an unsupported format above;
  // other failures name the node instead.
  if (result == -EINVAL) {
    p->error = "cannot set hw params: " + std::string(strerror(EINVAL));
  } else if (result < 0) {
    p->error = "cannot open device '" + p->node + "': " + strerror(-result);
  }
  if (result < 0) {
    // Without a device the handle stays unusable, and pcm_close will not close a device this
    // handle failed to open.
    p->device = nullptr;
    return p;
  }
  // Zero means "pick a default". With 4 periods of 480 frames, playback starts at 1920 and capture
  // at 480, the stop threshold is 1920 and avail_min is 480. The device was opened without these
  // values; they show up through pcm_get_config.
  if (p->config.start_threshold == 0) {
    p->config.start_threshold = playback ? config->period_size * config->period_count
                                         : config->period_size;
  }
  if (p->config.stop_threshold == 0) {
    p->config.stop_threshold = config->period_size * config->period_count;
  }
  if (p->config.avail_min == 0) p->config.avail_min = config->period_size;
  p->ready = true;
  return p;
}

// Must also be called for a handle that never became ready, which is freed without closing a
// device. Pointers from pcm_get_error and pcm_get_config end with the handle.
int pcm_close(pcm* p) {
  if (p == nullptr) return -EFAULT;
  if (p->ready && p->device != nullptr) p->device->Close();
  delete p;
  return 0;
}

int pcm_is_ready(const pcm* p) { return Usable(p) ? 1 : 0; }

// The text belongs to the handle and is valid until the next recorded error or pcm_close.
const char* pcm_get_error(const pcm* p) {
  return p == nullptr ? "no pcm" : p->error.c_str();
}

const pcm_config* pcm_get_config(const pcm* p) { return p == nullptr ? nullptr : &p->config; }
unsigned int pcm_get_channels(const pcm* p) { return p == nullptr ? 0 : p->config.channels; }
unsigned int pcm_get_rate(const pcm* p) { return p == nullptr ? 0 : p->config.rate; }
pcm_format pcm_get_format(const pcm* p) {
  return p == nullptr ? PCM_FORMAT_INVALID : p->config.format;
}

int pcm_get_file_descriptor(const pcm* p) {
  if (!Usable(p)) return -1;
  return p->device->MmapFd();
}

// Counted in frames, not bytes: 4 periods of 480 give 1920.
unsigned int pcm_get_buffer_size(const pcm* p) {
  return p == nullptr ? 0 : p->config.period_size * p->config.period_count;
}

// Counts the storage a sample takes, not its significant bits: S24_LE sits in a 32-bit word,
// S24_3LE is packed into three bytes. The 0 for other formats reaches FrameBytes and is what
// pcm_bytes_to_frames guards against.
unsigned int pcm_format_to_bits(pcm_format format) {
  switch (format) {
    case PCM_FORMAT_S32_LE:
    case PCM_FORMAT_S24_LE:
    case PCM_FORMAT_FLOAT_LE:
      return 32;
    case PCM_FORMAT_S24_3LE:
      return 24;
    case PCM_FORMAT_S8:
      return 8;
    case PCM_FORMAT_S16_LE:
      return 16;
    default:
      return 0;
  }
}

unsigned int pcm_frames_to_bytes(const pcm* p, unsigned int frames) {
  return p == nullptr ? 0 : frames * FrameBytes(p);
}

// Rounds down: 10 bytes at 4 bytes per frame are 2 frames.
unsigned int pcm_bytes_to_frames(const pcm* p, unsigned int bytes) {
  if (p == nullptr || FrameBytes(p) == 0) return 0;
  return bytes / FrameBytes(p);
}

// As in the calls below, an unusable handle returns -EBADFD without recording anything, so the
// reason its open failed stays readable.
int pcm_prepare(pcm* p) {
  if (!Usable(p)) return -EBADFD;
  return SetError(p, p->device->Prepare(), "cannot prepare channel");
}

int pcm_start(pcm* p) {
  if (!Usable(p)) return -EBADFD;
  return SetError(p, p->device->Start(), "cannot start channel");
}

int pcm_stop(pcm* p) {
  if (!Usable(p)) return -EBADFD;
  return SetError(p, p->device->Stop(), "cannot stop channel");
}

// A non-negative result is the device's own and passes through. A null buffer leaves the error
// text untouched, while the wrong direction is recorded.
int pcm_writei(pcm* p, const void* data, unsigned int frame_count) {
  if (!Usable(p)) return -EBADFD;
  if (data == nullptr) return -EINVAL;
  if ((p->flags & PCM_IN) != 0) return SetError(p, -EINVAL, "cannot write to a capture stream");
  return SetError(p, p->device->Write(data, frame_count), "cannot write stream data");
}

int pcm_readi(pcm* p, void* data, unsigned int frame_count) {
  if (!Usable(p)) return -EBADFD;
  if (data == nullptr) return -EINVAL;
  if ((p->flags & PCM_IN) == 0) return SetError(p, -EINVAL, "cannot read from a playback stream");
  return SetError(p, p->device->Read(data, frame_count), "cannot read stream data");
}

// Takes bytes and reports plain success as 0, where pcm_writei takes and returns frames.
int pcm_write(pcm* p, const void* data, unsigned int count) {
  int result = pcm_writei(p, data, pcm_bytes_to_frames(p, count));
  return result < 0 ? result : 0;
}

int pcm_read(pcm* p, void* data, unsigned int count) {
  int result = pcm_readi(p, data, pcm_bytes_to_frames(p, count));
  return result < 0 ? result : 0;
}

int pcm_get_htimestamp(pcm* p, unsigned int* avail, timespec* tstamp) {
  if (!Usable(p)) return -EBADFD;
  return SetError(p, p->device->GetTimestamp(avail, tstamp), "cannot get timestamp");
}

long pcm_get_delay(pcm* p) {
  if (!Usable(p)) return -EBADFD;
  return p->device->Delay();
}

// Asks the same source as pcm_get_htimestamp and drops the time. A failure is returned without
// changing the error text.
int pcm_avail_update(pcm* p) {
  if (!Usable(p)) return -EBADFD;
  unsigned avail = 0;
  timespec ts{};
  int result = p->device->GetTimestamp(&avail, &ts);
  return result < 0 ? result : static_cast<int>(avail);
}

// Returns at once whatever the timeout, without asking the device for room or data.
int pcm_wait(pcm* p, int /*timeout*/) { return Usable(p) ? 1 : -EBADFD; }

// On entry *frames is the wish, on return the length of one contiguous run. With a 1920-frame
// buffer, offset 1900, 500 frames available and 100 wanted, it becomes 20, so a straight copy
// cannot run past the buffer's end. The rest needs another begin after the commit.
int pcm_mmap_begin(pcm* p, void** areas, unsigned int* offset, unsigned int* frames) {
  if (!Usable(p) || (p->flags & PCM_MMAP) == 0) return -EBADFD;
  if (areas == nullptr || offset == nullptr || frames == nullptr) return -EINVAL;
  const unsigned buffer = pcm_get_buffer_size(p);
  int avail = p->device->MmapAvail();
  // Tested while still signed; cast to unsigned below, a negative errno would look like a huge
  // amount of room.
  if (avail < 0) return SetError(p, avail, "cannot get available frames");
  *areas = p->device->MmapArea();
  *offset = p->device->AppendPosition();
  *frames = std::min<unsigned>(std::min<unsigned>(*frames, static_cast<unsigned>(avail)),
                               buffer - *offset);
  return 0;
}

// The offset is ignored and only the count reaches the device, so each commit has to follow the
// begin it belongs to.
int pcm_mmap_commit(pcm* p, unsigned int /*offset*/, unsigned int frames) {
  if (!Usable(p) || (p->flags & PCM_MMAP) == 0) return -EBADFD;
  return p->device->MmapCommit(frames);
}

int pcm_mmap_avail(pcm* p) {
  if (!Usable(p)) return -EBADFD;
  return p->device->MmapAvail();
}

int pcm_mmap_get_hw_ptr(pcm* p, unsigned int* hw_ptr, timespec* tstamp) {
  if (!Usable(p) || (p->flags & PCM_MMAP) == 0) return -EBADFD;
  return SetError(p, p->device->GetHardwarePointer(hw_ptr, tstamp), "cannot get hardware pointer");
}

// Copies through the shared buffer as far as there is room (playback) or data
// (capture); returns 0 or a negative errno.
static int MmapTransfer(pcm* p, void* data, unsigned int count, bool write) {
  if (!Usable(p) || (p->flags & PCM_MMAP) == 0) return -EBADFD;
  unsigned remaining = pcm_bytes_to_frames(p, count);
  auto* bytes = static_cast<uint8_t*>(data);
  const unsigned frame_bytes = FrameBytes(p);
  // Each pass handles one contiguous run, so a transfer that crosses the buffer's end takes more
  // than one. The wish is reset every time because pcm_mmap_begin shrinks it.
  while (remaining > 0) {
    void* area = nullptr;
    unsigned offset = 0, frames = remaining;
    int result = pcm_mmap_begin(p, &area, &offset, &frames);
    if (result < 0) return result;
    // No room or no data. A stopped device would never change that, so it is started before the
    // caller is told to try again. Runs committed by earlier passes stay committed.
    if (frames == 0) {
      if (!p->device->IsRunning()) pcm_start(p);
      return -EAGAIN;
    }
    uint8_t* at = static_cast<uint8_t*>(area) + static_cast<size_t>(offset) * frame_bytes;
    if (write) {
      memcpy(at, bytes, static_cast<size_t>(frames) * frame_bytes);
    } else {
      memcpy(bytes, at, static_cast<size_t>(frames) * frame_bytes);
    }
    pcm_mmap_commit(p, offset, frames);
    bytes += static_cast<size_t>(frames) * frame_bytes;
    remaining -= frames;
  }
  // Started only after the copy, so that playback begins with data already in the buffer.
  if (!p->device->IsRunning()) pcm_start(p);
  return 0;
}

// The const_cast holds because MmapTransfer only reads from the data when its write argument is
// true.
int pcm_mmap_write(pcm* p, const void* data, unsigned int count) {
  return MmapTransfer(p, const_cast<void*>(data), count, true);
}

int pcm_mmap_read(pcm* p, void* data, unsigned int count) {
  return MmapTransfer(p, data, count, false);
}

// Copies the description and keeps no reference to the card, so the snapshot can be read without
// opening the device. Null means no such card, or no such device in that direction.
pcm_params* pcm_params_get(unsigned int card, unsigned int device, unsigned int flags) {
  auto sound_card = SoundCards::Get(static_cast<int>(card));
  if (sound_card == nullptr) return nullptr;
  PcmDevice* pcm = sound_card->FindPcm(static_cast<int>(device), (flags & PCM_IN) == 0);
  if (pcm == nullptr) return nullptr;
  auto* params = new pcm_params;
  params->description = pcm->description();
  constexpr unsigned kBits = 8 * sizeof(unsigned int);
  for (SampleFormat format : params->description.formats) {
    unsigned index = static_cast<unsigned>(format);
    // With 32-bit words, format 2 sets bit 2 of word 0 and format 32 sets bit 0 of word 1.
    params->formats.bits[index / kBits] |= 1u << (index % kBits);
  }
  return params;
}

void pcm_params_free(pcm_params* params) { delete params; }

// Only the format parameter has a mask. The pointer is into params and ends with pcm_params_free.
const pcm_mask* pcm_params_get_mask(const pcm_params* params, pcm_param param) {
  if (params == nullptr || param != PCM_PARAM_FORMAT) return nullptr;
  return &params->formats;
}

static unsigned ParamBound(const pcm_params* params, pcm_param param, bool max) {
  if (params == nullptr) return 0;
  const PcmDevice::Description& d = params->description;
  // Seeded from the opposite ends so that the first format replaces both.
  unsigned min_bits = 64, max_bits = 0;
  for (SampleFormat format : d.formats) {
    unsigned bits = 8 * platform::sim::BytesPerSample(format);
    min_bits = std::min(min_bits, bits);
    max_bits = std::max(max_bits, bits);
  }
  switch (param) {
    case PCM_PARAM_SAMPLE_BITS:
      return max ? max_bits : min_bits;
    case PCM_PARAM_FRAME_BITS:
      // Pairs extremes: 16- and 24-bit formats with 1 to 2 channels give 16 * 1 = 16 at the low
      // end and 24 * 2 = 48 at the high end. The buffer size below is combined the same way.
      return max ? max_bits * d.channels_max : min_bits * d.channels_min;
    case PCM_PARAM_CHANNELS:
      return max ? d.channels_max : d.channels_min;
    case PCM_PARAM_RATE:
      return max ? d.rate_max : d.rate_min;
    case PCM_PARAM_PERIOD_SIZE:
      return max ? d.period_size_max : d.period_size_min;
    case PCM_PARAM_PERIODS:
      return max ? d.periods_max : d.periods_min;
    case PCM_PARAM_BUFFER_SIZE:
      return max ? d.period_size_max * d.periods_max : d.period_size_min * d.periods_min;
    default:
      return 0;
  }
}

unsigned int pcm_params_get_min(const pcm_params* params, pcm_param param) {
  return ParamBound(params, param, false);
}

unsigned int pcm_params_get_max(const pcm_params* params, pcm_param param) {
  return ParamBound(params, param, true);
}

}  // extern "C"

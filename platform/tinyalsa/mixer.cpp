// Implements tinyalsa's mixer calls on the simulated sound cards. A mixer holds its card and a
// list of handles, each sharing ownership of one card control. Value calls go straight to that
// control and keep no copy here. Values are 64-bit in the control and int in this API, so they are
// clamped on the way out. Handles come from an open mixer and end with mixer_close().
#define LOG_TAG "tinyalsa"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sound_card/sound_card.h"
#include "tinyalsa/asoundlib.h"

using platform::sim::ControlType;
using platform::sim::MixerControl;
using platform::sim::SoundCard;
using platform::sim::SoundCards;

struct mixer_ctl {
  unsigned int id = 0;
  std::shared_ptr<MixerControl> control;
};

struct mixer {
  std::shared_ptr<SoundCard> card;
  // Held by pointer, so a mixer_ctl address given to a caller stays valid when
  // mixer_add_new_ctls() grows the vector.
  std::vector<std::unique_ptr<mixer_ctl>> ctls;
};

namespace {

// Saturates instead of wrapping: a value of 3000000000 comes out as INT_MAX, not as a negative
// number.
int Clamp(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

extern "C" {

mixer* mixer_open(unsigned int card) {
  auto sound_card = SoundCards::Get(static_cast<int>(card));
  if (sound_card == nullptr) return nullptr;
  auto* m = new mixer;
  m->card = std::move(sound_card);
  // The new mixer's list is empty, so this first call takes in the controls the card has at this
  // moment.
  mixer_add_new_ctls(m);
  return m;
}

void mixer_close(mixer* m) { delete m; }

const char* mixer_get_name(mixer* m) {
  return m == nullptr ? nullptr : m->card->mixer_name().c_str();
}

unsigned int mixer_get_num_ctls(mixer* m) {
  return m == nullptr ? 0 : static_cast<unsigned>(m->ctls.size());
}

mixer_ctl* mixer_get_ctl(mixer* m, unsigned int id) {
  if (m == nullptr || id >= m->ctls.size()) return nullptr;
  return m->ctls[id].get();
}

mixer_ctl* mixer_get_ctl_by_name(mixer* m, const char* name) {
  if (m == nullptr || name == nullptr) return nullptr;
  // Linear search in id order; if two controls share a name, the one with the lower id is
  // returned.
  for (const auto& ctl : m->ctls) {
    if (ctl->control->name() == name) return ctl.get();
  }
  return nullptr;
}

int mixer_add_new_ctls(mixer* m) {
  if (m == nullptr) return -EINVAL;
  for (const auto& control : m->card->Controls()) {
    // Controls are matched by object identity, not by name, so a repeated call adds just the ones
    // not yet listed.
    bool known = std::any_of(m->ctls.begin(), m->ctls.end(),
                             [&](const auto& ctl) { return ctl->control == control; });
    if (known) continue;
    auto ctl = std::make_unique<mixer_ctl>();
    // Entries are appended and not removed while the mixer is open, so the id equals the index
    // that mixer_get_ctl() looks up.
    ctl->id = static_cast<unsigned>(m->ctls.size());
    ctl->control = control;
    m->ctls.push_back(std::move(ctl));
  }
  return 0;
}

unsigned int mixer_ctl_get_id(const mixer_ctl* ctl) { return ctl == nullptr ? UINT_MAX : ctl->id; }

const char* mixer_ctl_get_name(const mixer_ctl* ctl) {
  return ctl == nullptr ? nullptr : ctl->control->name().c_str();
}

mixer_ctl_type mixer_ctl_get_type(const mixer_ctl* ctl) {
  if (ctl == nullptr) return MIXER_CTL_TYPE_UNKNOWN;
  switch (ctl->control->type()) {
    case ControlType::kBool:
      return MIXER_CTL_TYPE_BOOL;
    case ControlType::kInt:
      return MIXER_CTL_TYPE_INT;
    case ControlType::kEnum:
      return MIXER_CTL_TYPE_ENUM;
    case ControlType::kByte:
      return MIXER_CTL_TYPE_BYTE;
  }
  return MIXER_CTL_TYPE_UNKNOWN;
}

const char* mixer_ctl_get_type_string(const mixer_ctl* ctl) {
  switch (mixer_ctl_get_type(ctl)) {
    case MIXER_CTL_TYPE_BOOL:
      return "BOOL";
    case MIXER_CTL_TYPE_INT:
      return "INT";
    case MIXER_CTL_TYPE_ENUM:
      return "ENUM";
    case MIXER_CTL_TYPE_BYTE:
      return "BYTE";
    default:
      return "UNKNOWN";
  }
}

unsigned int mixer_ctl_get_num_values(const mixer_ctl* ctl) {
  return ctl == nullptr ? 0 : static_cast<unsigned>(ctl->control->count());
}

unsigned int mixer_ctl_get_num_enums(const mixer_ctl* ctl) {
  return ctl == nullptr ? 0 : static_cast<unsigned>(ctl->control->enum_texts().size());
}

const char* mixer_ctl_get_enum_string(mixer_ctl* ctl, unsigned int enum_id) {
  if (ctl == nullptr || enum_id >= ctl->control->enum_texts().size()) return nullptr;
  return ctl->control->enum_texts()[enum_id].c_str();
}

// There is nothing to refresh, since reads ask the control itself each time; only a null handle is
// refused.
int mixer_ctl_update(mixer_ctl* ctl) { return ctl == nullptr ? -EINVAL : 0; }

int mixer_ctl_get_value(const mixer_ctl* ctl, unsigned int id) {
  // The bound is compared as unsigned, so a huge id is refused here and cannot turn negative in
  // the cast below.
  if (ctl == nullptr || id >= static_cast<unsigned>(ctl->control->count())) return -EINVAL;
  return Clamp(ctl->control->Value(static_cast<int>(id)));
}

int mixer_ctl_set_value(mixer_ctl* ctl, unsigned int id, int value) {
  if (ctl == nullptr || id >= static_cast<unsigned>(ctl->control->count())) return -EINVAL;
  return ctl->control->Set(value, static_cast<int>(id)) ? 0 : -EINVAL;
}

int mixer_ctl_get_array(const mixer_ctl* ctl, void* array, size_t count) {
  // The count is in elements, not bytes, and may be smaller than the control's; the caller's array
  // must hold that many elements of the control's type.
  if (ctl == nullptr || array == nullptr || count == 0 ||
      count > static_cast<size_t>(ctl->control->count())) {
    return -EINVAL;
  }
  // Byte controls fill the array with one byte per element, the others with one int, so the type
  // decides how the untyped pointer is used.
  if (ctl->control->type() == ControlType::kByte) {
    std::vector<uint8_t> bytes = ctl->control->Bytes();
    memcpy(array, bytes.data(), count);
    return 0;
  }
  std::vector<int64_t> values = ctl->control->Values();
  int* out = static_cast<int*>(array);
  for (size_t i = 0; i < count; ++i) out[i] = Clamp(values[i]);
  return 0;
}

int mixer_ctl_set_array(mixer_ctl* ctl, const void* array, size_t count) {
  if (ctl == nullptr || array == nullptr || count == 0 ||
      count > static_cast<size_t>(ctl->control->count())) {
    return -EINVAL;
  }
  // As in mixer_ctl_get_array(), the type sets the element width: a count of 4 reads 4 bytes here,
  // but 4 ints below.
  if (ctl->control->type() == ControlType::kByte) {
    const auto* bytes = static_cast<const uint8_t*>(array);
    return ctl->control->SetBytes(std::vector<uint8_t>(bytes, bytes + count)) ? 0 : -EINVAL;
  }
  const int* in = static_cast<const int*>(array);
  return ctl->control->SetValues(std::vector<int64_t>(in, in + count)) ? 0 : -EINVAL;
}

int mixer_ctl_set_enum_by_string(mixer_ctl* ctl, const char* string) {
  if (ctl == nullptr || string == nullptr || ctl->control->type() != ControlType::kEnum) {
    return -EINVAL;
  }
  // Every element takes the value, as the kernel's single-value enums do.
  for (int i = 0; i < ctl->control->count(); ++i) {
    // The loop ends at the first element that refuses the text.
    if (!ctl->control->SetText(string, i)) return -EINVAL;
  }
  return 0;
}

int mixer_ctl_get_range_min(const mixer_ctl* ctl) {
  if (ctl == nullptr) return -EINVAL;
  auto type = ctl->control->type();
  // Enum and byte controls have no range in this API and get the same error as a null handle.
  if (type != ControlType::kInt && type != ControlType::kBool) return -EINVAL;
  return Clamp(ctl->control->min());
}

int mixer_ctl_get_range_max(const mixer_ctl* ctl) {
  if (ctl == nullptr) return -EINVAL;
  auto type = ctl->control->type();
  if (type != ControlType::kInt && type != ControlType::kBool) return -EINVAL;
  return Clamp(ctl->control->max());
}

int mixer_ctl_get_percent(const mixer_ctl* ctl, unsigned int id) {
  if (ctl == nullptr || ctl->control->type() != ControlType::kInt) return -EINVAL;
  int64_t range = ctl->control->max() - ctl->control->min();
  // A control whose minimum equals its maximum reports 0, which also keeps the division below from
  // dividing by zero.
  if (range == 0) return 0;
  // The percentage is the distance from the minimum, and the division drops the remainder. With a
  // range of 10 to 30, the value 16 gives 6 * 100 / 20 = 30.
  return Clamp((ctl->control->Value(static_cast<int>(id)) - ctl->control->min()) * 100 / range);
}

int mixer_ctl_set_percent(mixer_ctl* ctl, unsigned int id, int percent) {
  if (ctl == nullptr || ctl->control->type() != ControlType::kInt || percent < 0 ||
      percent > 100) {
    return -EINVAL;
  }
  // Multiplying before dividing keeps small ranges from collapsing to 0. The result is still cut
  // to a whole step: with a range of 10 to 30, 33 percent gives 10 + 660 / 100 = 16, which
  // mixer_ctl_get_percent() reads back as 30.
  int64_t value = ctl->control->min() + (ctl->control->max() - ctl->control->min()) * percent / 100;
  // The id has not been checked yet; mixer_ctl_set_value() does that and returns -EINVAL for a bad
  // one.
  return mixer_ctl_set_value(ctl, id, Clamp(value));
}

}  // extern "C"

// A stand-in for the Waves controller library: it records every call as a
// line of text and answers success unless a test made the symbol fail.

#include "audio/hal/aidl/audio/tuner/waves/testing/fake_mahalcontroller.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

// These repeat WavesWriteCallback and WavesNotifierCallback. The signatures must stay the same,
// since the pointers cross the C boundary unchecked.
typedef uint32_t (*WriteCallback)(void*, uint32_t, const char*, uint32_t, char*, uint32_t*, void*);
typedef uint32_t (*NotifierCallback)(void*, const char*, uint32_t, void*);

// One object holds everything the entry points share. The mutex is taken for trace, failing,
// only_feature and notifiers; context and write are set without it by ma_create and ma_initialize,
// so initialisation has to be over before another thread uses them.
struct State {
  std::mutex mutex;
  std::string trace;
  std::set<std::string> failing;
  std::string only_feature;  // empty: every feature is supported
  void* context = nullptr;
  WriteCallback write = nullptr;
  std::map<uint32_t, NotifierCallback> notifiers;
};

State& state() {
  // Allocated once and not deleted, so no destructor runs while another thread might still use it.
  // Its address also serves as the controller handle.
  static State* state = new State;
  return *state;
}

// Appends one line and decides the result: 1 normally, 0 while the symbol is in failing. A failing
// call is recorded too. It locks the mutex itself, so a caller that still holds it would deadlock.
int Record(const char* symbol, const std::string& arguments) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Without arguments the separating space is dropped: "ma_create\n" but "ma_flush 1\n".
  s.trace += std::string(symbol) + (arguments.empty() ? "" : " " + arguments) + "\n";
  return s.failing.contains(symbol) ? 0 : 1;
}

// A format with one conversion ignores b. %g keeps six significant digits, so 0.1234567 is
// recorded as 0.123457.
std::string Text(const char* format, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof(text), format, a, b);
  return text;
}

void CopyText(const std::string& text, char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  // snprintf cuts to the room and still terminates: "reply:x" with capacity 4 leaves "rep".
  std::snprintf(buffer, static_cast<size_t>(capacity), "%s", text.c_str());
}

}  // namespace

extern "C" {

// Default visibility keeps the symbol findable by dlsym even in a build that hides symbols.
__attribute__((visibility("default"))) int ma_create(void** handle, void* context) {
  const int ok = Record("ma_create", "");
  state().context = context;
  *handle = ok ? &state() : nullptr;
  return ok;
}

// Frees nothing: the trace, the callbacks and the failing names stay in the shared state.
__attribute__((visibility("default"))) void ma_destroy(void*) { Record("ma_destroy", ""); }

__attribute__((visibility("default"))) int ma_initialize(void*, const char* preset,
                                                         const char* second, const char* config,
                                                         WriteCallback write) {
  state().write = write;
  // The quotes keep an empty second path visible, as in "ma_initialize p '' c".
  return Record("ma_initialize", std::string(preset) + " '" + second + "' " + config);
}

__attribute__((visibility("default"))) int ma_set_parameter(void*, uint32_t instance, uint32_t id,
                                                            double value) {
  return Record("ma_set_parameter",
                std::to_string(instance) + " " + std::to_string(id) + Text(" %g", value));
}

__attribute__((visibility("default"))) int ma_set_parameters_array(void*, uint32_t instance,
                                                                   uint32_t count,
                                                                   const uint32_t* ids,
                                                                   const double* values) {
  // Instance 1 with ids 3 and 7 and values 0.5 and 2 gives "1 3=0.5 7=2"; a count of 0 leaves just
  // the instance.
  std::string text = std::to_string(instance);
  for (uint32_t i = 0; i < count; ++i)
    text += " " + std::to_string(ids[i]) + Text("=%g", values[i]);
  return Record("ma_set_parameters_array", text);
}

__attribute__((visibility("default"))) int ma_set_command(void*, uint32_t instance,
                                                          const char* command) {
  return Record("ma_set_command", std::to_string(instance) + " " + command);
}

__attribute__((visibility("default"))) int ma_get_command(void*, uint32_t instance,
                                                          const char* command, char* reply,
                                                          int capacity) {
  // "fill" fills the whole buffer without a terminating NUL.
  if (std::strcmp(command, "fill") == 0 && reply != nullptr && capacity > 0) {
    std::memset(reply, 'x', static_cast<size_t>(capacity));
  } else {
    CopyText(std::string("reply:") + command, reply, capacity);
  }
  // The reply is already written at this point, so a failing symbol answers 0 with text in the
  // buffer. The recorded capacity shows how much room the caller offered.
  return Record("ma_get_command",
                std::to_string(instance) + " " + command + " " + std::to_string(capacity));
}

__attribute__((visibility("default"))) int ma_set_linklaws_value(void*, uint32_t instance,
                                                                 uint32_t source, double a,
                                                                 double b) {
  return Record("ma_set_linklaws_value",
                std::to_string(instance) + " " + std::to_string(source) + Text(" %g %g", a, b));
}

__attribute__((visibility("default"))) int ma_register_notifier(void*, uint32_t instance,
                                                                NotifierCallback callback) {
  {
    // The inner block releases the mutex before Record takes the same one.
    std::lock_guard lock(state().mutex);
    state().notifiers[instance] = callback;
  }
  return Record("ma_register_notifier",
                std::to_string(instance) + (callback != nullptr ? " on" : " off"));
}

__attribute__((visibility("default"))) int ma_wait_for_flush(void*, uint32_t instance) {
  return Record("ma_wait_for_flush", std::to_string(instance));
}

__attribute__((visibility("default"))) int ma_flush(void*, uint32_t instance) {
  return Record("ma_flush", std::to_string(instance));
}

__attribute__((visibility("default"))) int ma_set_data(void*, uint32_t instance, uint32_t id,
                                                       const void* data, uint32_t size) {
  // The volume (parameter 0) prints as a double, anything else as int32s.
  std::string values;
  if (id == 0 && size == 8) {
    double value = 0;
    std::memcpy(&value, data, 8);
    values = Text(" %g", value);
  } else {
    // Reads whole int32s only: size 10 gives the values at offsets 0 and 4, then " (10 bytes)"
    // because of the incomplete rest.
    for (uint32_t at = 0; at + 4 <= size; at += 4) {
      int32_t value = 0;
      std::memcpy(&value, static_cast<const char*>(data) + at, 4);
      values += " " + std::to_string(value);
    }
    if (size % 4 != 0) values += " (" + std::to_string(size) + " bytes)";
  }
  return Record("ma_set_data", std::to_string(instance) + " " + std::to_string(id) + values);
}

__attribute__((visibility("default"))) int ma_get_version(void*, uint32_t instance,
                                                          const char* component, char* buffer,
                                                          int capacity) {
  CopyText(std::string(component) + "-1.0", buffer, capacity);
  return Record("ma_get_version", std::to_string(instance) + " " + component);
}

__attribute__((visibility("default"))) int ma_on_dsp_wakeup(void*, uint32_t instance) {
  return Record("ma_on_dsp_wakeup", std::to_string(instance));
}

#ifndef FAKE_MAHAL_WITHOUT_FEATURES
// Left out when FAKE_MAHAL_WITHOUT_FEATURES is defined; binding then fails at this symbol and
// Initialize answers false.
__attribute__((visibility("default"))) int ma_is_feature_supported(void*, const char* feature) {
  // Record must finish before the lock below, because it uses the same mutex.
  const int ok = Record("ma_is_feature_supported", feature);
  std::lock_guard lock(state().mutex);
  // The conditional operator binds last, so the 1 needs ok and also either no restriction or a
  // matching feature.
  return ok && (state().only_feature.empty() || state().only_feature == feature) ? 1 : 0;
}
#endif

__attribute__((visibility("default"))) void fake_mahal_trace(char* buffer, int capacity) {
  std::lock_guard lock(state().mutex);
  CopyText(state().trace, buffer, capacity);
  // Cleared whole, even when the copy was cut or buffer was null.
  state().trace.clear();
}

__attribute__((visibility("default"))) void fake_mahal_fail(const char* symbol, int fail) {
  std::lock_guard lock(state().mutex);
  if (fail != 0) {
    state().failing.insert(symbol);
  } else {
    state().failing.erase(symbol);
  }
}

__attribute__((visibility("default"))) void fake_mahal_support(const char* feature) {
  std::lock_guard lock(state().mutex);
  state().only_feature = feature;
}

__attribute__((visibility("default"))) uint32_t fake_mahal_write(uint32_t instance,
                                                                 const char* data, uint32_t size,
                                                                 char* reply,
                                                                 uint32_t* reply_size) {
  // Needs an earlier ma_initialize, which supplies the pointer. The mutex is not held, so the
  // callback may call entry points that record.
  return state().write(&state(), instance, data, size, reply, reply_size, state().context);
}

__attribute__((visibility("default"))) uint32_t fake_mahal_notify(uint32_t instance,
                                                                  const char* data, uint32_t size) {
  NotifierCallback callback = nullptr;
  {
    std::lock_guard lock(state().mutex);
    // operator[] adds a null entry for an instance without a registration, which leads to the
    // answer 1 below.
    callback = state().notifiers[instance];
  }
  // Called outside the lock, as the callback may reach an entry point that locks the mutex again.
  return callback != nullptr ? callback(&state(), data, size, state().context) : 1;
}

}  // extern "C"

// A stand-in for ForteMedia's parameter parser library, built as a shared
// library for the tests (variants: FAKE_FVSAM_WITHOUT_PUT lacks
// "fvsam_parser_put_handle", FAKE_FVSAM_NULL_HANDLE hands out no handle).
#include "audio/hal/aidl/audio/tuner/fortemedia/testing/fake_fvsam_parser.h"

#include <cstdio>
#include <cstring>

#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_types.h"

namespace {

// Filled by the operations below and handed out by fake_fvsam_parser_stats(). No code here resets
// it, so the counts add up over all handles.
FakeFvsamParserStats stats;
// One text per block. The next successful query overwrites them, so pointers from an earlier
// answer then show the newer configuration.
char blocks[5][64];

int Initialize(void*, const char* folder) {
  std::snprintf(stats.folder, sizeof(stats.folder), "%s", folder);
  return 0;
}

const char* Block(int index, const char* name, const fvsam_param_mode_cfg_t* cfg) {
  std::snprintf(blocks[index], sizeof(blocks[index]), "%s 0x%x c%d d%d r%d", name,
                cfg->device_id, cfg->condition, cfg->direction, cfg->sampling_rate);
  return blocks[index];
}

int GetParameters(void*, const fvsam_param_mode_cfg_t* cfg, fvsam_param_info_t* info) {
  ++stats.queries;
  // The refused query is already counted, and info stays untouched.
  if (cfg->device_id == 0x63) return -1;
  const char* names[5] = {"UL", "DL", "DL2", "VT", "VT2"};
  const void* pointers[5];
  int32_t sizes[5];
  for (int i = 0; i < 5; ++i) {
    pointers[i] = Block(i, names[i], cfg);
    // The terminating zero is left out, so a block is exactly its visible text.
    sizes[i] = static_cast<int32_t>(std::strlen(blocks[i]));
  }
  info->uplink = pointers[0];
  info->uplink_size = sizes[0];
  info->downlink = pointers[1];
  info->downlink_size = sizes[1];
  info->downlink2 = pointers[2];
  info->downlink2_size = sizes[2];
  info->volume_table = pointers[3];
  info->volume_table_size = sizes[3];
  info->volume_table_a = 5;
  info->volume_table_b = 7;
  info->volume_table2 = pointers[4];
  info->volume_table2_size = sizes[4];
  info->tx_latency_us = 20000;
  info->rx_latency_us = 10000;
  info->mcps = 350;
  return 0;
}

const fvsam_parser_ops_t kOps = {Initialize, GetParameters};
// Unused when the null-handle variant is built, hence the attribute.
[[maybe_unused]] fvsam_parser_handle_t handle = {&kOps};

}  // namespace

extern "C" {

// The C linkage and default visibility let dlsym() find the plain name even when the library is
// built with hidden symbols.
__attribute__((visibility("default"))) FakeFvsamParserStats* fake_fvsam_parser_stats() {
  return &stats;
}

__attribute__((visibility("default"))) fvsam_parser_handle_t* fvsam_parser_get_handle() {
#ifdef FAKE_FVSAM_NULL_HANDLE
  return nullptr;
#else
  return &handle;
#endif
}

#ifndef FAKE_FVSAM_WITHOUT_PUT
__attribute__((visibility("default"))) void fvsam_parser_put_handle(fvsam_parser_handle_t** h) {
  // The handle is static, so there is nothing to free; the call is counted and the caller's
  // pointer cleared.
  ++stats.put_handles;
  *h = nullptr;
}
#endif

}  // extern "C"

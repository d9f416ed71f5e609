#pragma once

#include <cstddef>
#include <cstdint>

// The C interface of ForteMedia's parameter parser library
// ("libfvsam_prm_parser.so"), as the service uses it.
extern "C" {

// One mode configuration; 8 bytes, passed by pointer.
struct fvsam_param_mode_cfg_t {
  uint8_t custom_id;
  uint8_t device_id;  // device_type_t
  uint8_t condition;
  uint8_t direction;
  int32_t sampling_rate;
};

// The library's answer; the blocks stay the library's.
struct fvsam_param_info_t {
  const void* uplink;
  int32_t uplink_size;
  const void* downlink;
  int32_t downlink_size;
  const void* downlink2;
  int32_t downlink2_size;
  const void* volume_table;
  int32_t volume_table_size;
  int32_t reserved0;
  uint16_t volume_table_a;
  uint32_t volume_table_b;
  const void* volume_table2;
  int32_t volume_table2_size;
  uint8_t reserved1[12];
  uint32_t tx_latency_us;
  uint32_t rx_latency_us;
  uint32_t mcps;
};

// A parser handle: its first word points to the operations.
struct fvsam_parser_ops_t {
  int (*initialize)(void* handle, const char* folder);
  int (*get_parameters)(void* handle, const fvsam_param_mode_cfg_t* cfg, fvsam_param_info_t* info);
};
struct fvsam_parser_handle_t {
  const fvsam_parser_ops_t* ops;
};

using fvsam_parser_get_handle_t = fvsam_parser_handle_t* (*)();
using fvsam_parser_put_handle_t = void (*)(fvsam_parser_handle_t** handle);

}  // extern "C"

static_assert(sizeof(fvsam_param_mode_cfg_t) == 8);
static_assert(offsetof(fvsam_param_mode_cfg_t, sampling_rate) == 4);
static_assert(sizeof(void*) != 8 || sizeof(fvsam_param_info_t) == 112);
static_assert(sizeof(void*) != 8 || offsetof(fvsam_param_info_t, volume_table_a) == 0x40);
static_assert(sizeof(void*) != 8 || offsetof(fvsam_param_info_t, volume_table_b) == 0x44);
static_assert(sizeof(void*) != 8 || offsetof(fvsam_param_info_t, volume_table2) == 0x48);
static_assert(sizeof(void*) != 8 || offsetof(fvsam_param_info_t, tx_latency_us) == 0x60);
static_assert(sizeof(void*) != 8 || offsetof(fvsam_param_info_t, mcps) == 0x68);

#pragma once

// The C interface between an in-process HCI implementation and the platform's
// HCI proxy service, which serves IBluetoothHci for LE-audio software offload.
// Both tables are plain pointer-sized entries in this order.

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Filled by the proxy service: how the HCI implementation reaches the stack.
// `handle` is passed back as the first argument of every entry.
struct CCallbacks {
  void* handle;
  void (*initialization_complete)(void* handle, int status);
  void (*event_received)(void* handle, const uint8_t* data, size_t len);
  void (*acl_received)(void* handle, const uint8_t* data, size_t len);
  void (*sco_received)(void* handle, const uint8_t* data, size_t len);
  void (*iso_received)(void* handle, const uint8_t* data, size_t len);
};

// Filled by the HCI implementation: what the proxy service calls. The
// `callbacks` table passed to `initialize` is only valid during the call.
struct HciServiceCTable {
  void* handle;
  void (*initialize)(void* handle, const CCallbacks* callbacks);
  void (*close)(void* handle);
  void (*send_hci_command)(void* handle, const uint8_t* data, size_t len);
  void (*send_acl_data)(void* handle, const uint8_t* data, size_t len);
  void (*send_sco_data)(void* handle, const uint8_t* data, size_t len);
  void (*send_iso_data)(void* handle, const uint8_t* data, size_t len);
  void (*client_died)(void* handle);
  void (*dump)(void* handle, int fd);
};

// Registers the proxy's IBluetoothHci as "android.hardware.bluetooth.IBluetoothHci/default",
// forwarding to `table`. The table's handle must live for the process.
void __add_bluetooth_hci_service(HciServiceCTable table);

}  // extern "C"

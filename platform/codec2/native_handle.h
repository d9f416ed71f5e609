#pragma once

// The platform's native handle: descriptors followed by integers.
struct native_handle_t {
  int version;  // sizeof(native_handle_t)
  int numFds;
  int numInts;
  int data[0];
};
using buffer_handle_t = const native_handle_t*;

native_handle_t* native_handle_create(int numFds, int numInts);
// Duplicates the descriptors; null on failure.
native_handle_t* native_handle_clone(const native_handle_t* handle);
int native_handle_close(const native_handle_t* handle);
int native_handle_delete(native_handle_t* handle);

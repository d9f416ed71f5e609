/*
 * Turns status codes into text and manages native handles, which are single heap blocks holding
 * descriptors first and plain integers after them. Create allocates, clone builds on create and
 * duplicates descriptors, close releases the descriptors and delete frees the memory. An owner
 * closes before deleting, because close reads the block.
 */
#include "platform/codec2/c2.h"

#include <stdlib.h>
#include <unistd.h>

#include "platform/codec2/native_handle.h"

const char* asString(c2_status_t status) {
  switch (status) {
    case C2_OK: return "OK";
    case C2_BAD_STATE: return "BAD_STATE";
    case C2_NOT_FOUND: return "NOT_FOUND";
    case C2_CANCELED: return "CANCELED";
    case C2_BAD_INDEX: return "BAD_INDEX";
    case C2_BLOCKING: return "BLOCKING";
    case C2_NO_MEMORY: return "NO_MEMORY";
    case C2_REFUSED: return "REFUSED";
    case C2_CORRUPTED: return "CORRUPTED";
    case C2_DUPLICATE: return "DUPLICATE";
    case C2_NO_INIT: return "NO_INIT";
    case C2_BAD_VALUE: return "BAD_VALUE";
    case C2_OMITTED: return "OMITTED";
    case C2_CANNOT_DO: return "CANNOT_DO";
    case C2_TIMED_OUT: return "TIMED_OUT";
  }
  return "unknown";
}

native_handle_t* native_handle_create(int numFds, int numInts) {
  // The caps keep the sum at 2048 or less, so it cannot overflow an int.
  if (numFds < 0 || numInts < 0 || numFds > 1024 || numInts > 1024) return nullptr;
  size_t size = sizeof(native_handle_t) + sizeof(int) * size_t(numFds + numInts);
  auto* h = static_cast<native_handle_t*>(calloc(1, size));
  if (h == nullptr) return nullptr;
  h->version = sizeof(native_handle_t);
  h->numFds = numFds;
  h->numInts = numInts;
  return h;
}

native_handle_t* native_handle_clone(const native_handle_t* handle) {
  if (handle == nullptr) return nullptr;
  native_handle_t* clone = native_handle_create(handle->numFds, handle->numInts);
  if (clone == nullptr) return nullptr;
  for (int i = 0; i < handle->numFds; ++i) {
    clone->data[i] = dup(handle->data[i]);
    if (clone->data[i] < 0) {
      // Shrinks the count so that close touches just the duplicates made so far. If the second of
      // three dups fails, i is 1 and one descriptor is closed; the zeroed slot after it would
      // otherwise close descriptor 0.
      clone->numFds = i;
      native_handle_close(clone);
      native_handle_delete(clone);
      return nullptr;
    }
  }
  for (int i = 0; i < handle->numInts; ++i) {
    clone->data[handle->numFds + i] = handle->data[handle->numFds + i];
  }
  return clone;
}

int native_handle_close(const native_handle_t* handle) {
  if (handle == nullptr) return -EINVAL;
  for (int i = 0; i < handle->numFds; ++i) close(handle->data[i]);
  return 0;
}

int native_handle_delete(native_handle_t* handle) {
  free(handle);
  return 0;
}

#pragma once

#include <stddef.h>
#include <stdint.h>

// MD5 (RFC 1321) as the codec vendor's utility library offers it.
struct MD5_CTX {
  uint32_t state[4];
  uint64_t bitCount;
  uint8_t buffer[64];
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const void* data, size_t length);
// Writes the 16-byte digest and wipes the context.
void MD5Final(uint8_t digest[16], MD5_CTX* ctx);

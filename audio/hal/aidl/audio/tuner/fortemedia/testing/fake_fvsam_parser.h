#pragma once

// What the test parameter parser library saw, read by tests through
// "fake_fvsam_parser_stats" of the loaded library.
struct FakeFvsamParserStats {
  char folder[256];   // the folder given to initialise
  int put_handles;    // calls of fvsam_parser_put_handle
  int queries;        // get-parameters calls
};

// The test library answers every mode configuration but device 0x63 with
// printable blocks naming it ("UL 0x20 c8 d2 r32000", "DL ..", "DL2 ..",
// "VT ..", "VT2 .."), volume table parameters A 5 and B 7, latencies 20 and
// 10 ms and MCPS 350.
extern "C" FakeFvsamParserStats* fake_fvsam_parser_stats();

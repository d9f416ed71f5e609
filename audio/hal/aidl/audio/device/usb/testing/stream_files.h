#pragma once

// Stream descriptions of USB audio cards as the kernel writes them to
// /proc/asound/card<N>/stream<M>.
namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::testing {

// A headset: one playback and one capture altset, 16-bit 48 kHz.
inline constexpr char kHeadsetStream[] =
    R"(Zorbel USB-C Headset at usb-xhci-hcd.1.auto-1, full speed : USB Audio

Playback:
  Status: Stop
  Interface 1
    Altset 1
    Format: S16_LE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ADAPTIVE)
    Rates: 48000
    Data packet interval: 1000 us
    Bits: 16
    Channel map: FL FR

Capture:
  Status: Stop
  Interface 2
    Altset 1
    Format: S16_LE
    Channels: 1
    Endpoint: 0x81 (1 IN) (ASYNC)
    Rates: 48000
    Data packet interval: 1000 us
    Bits: 16
    Channel map: MONO
)";

// A hi-fi DAC, playback only: 16, 24 and 32-bit altsets up to 192 kHz.
inline constexpr char kHifiDacStream[] =
    R"(Vellum HiFi DAC at usb-xhci-hcd.1.auto-1, high speed : USB Audio

Playback:
  Status: Running
    Interface = 1
    Altset = 1
    Packet Size = 200
    Momentary freq = 48000 Hz (0x6.0000)
    Feedback Format = 16.16
  Interface 1
    Altset 1
    Format: S16_LE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ASYNC)
    Rates: 44100, 48000, 88200, 96000
    Data packet interval: 125 us
    Bits: 16
    Channel map: FL FR
    Sync Endpoint: 0x81 (1 IN)
    Sync EP Interface: 1
    Sync EP Altset: 1
    Implicit Feedback Mode: No
  Interface 1
    Altset 2
    Format: S24_3LE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ASYNC)
    Rates: 192000, 44100, 48000, 96000, 176400
    Data packet interval: 125 us
    Bits: 24
    Channel map: FL FR
  Interface 1
    Altset 3
    Format: S32_LE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ASYNC)
    Rates: 44100, 48000, 96000, 192000
    Data packet interval: 125 us
    Bits: 32
    Channel map: FL FR
)";

// A microphone, capture only: 24-bit stereo at 96 kHz, big-endian 32-bit.
inline constexpr char kMicrophoneStream[] =
    R"(Ostrel Studio Mic at usb-xhci-hcd.1.auto-1, full speed : USB Audio

Capture:
  Status: Stop
  Interface 1
    Altset 1
    Format: S24_3LE
    Channels: 2
    Endpoint: 3 IN (SYNC)
    Rates: 96000
    Data packet interval: 1 ms
  Interface 1
    Altset 2
    Format: S32_BE
    Channels: 2
    Endpoint: 0x83 (3 IN) (SYNC)
    Rates: 48000
    Data packet interval: 1 ms
)";

// A 5.1 interface offering 48 and 192 kHz, and one 8-bit altset.
inline constexpr char kSurroundStream[] =
    R"(Tarrow 5.1 at usb-xhci-hcd.1.auto-1, high speed : USB Audio

Playback:
  Status: Stop
  Interface 1
    Altset 1
    Format: S16_LE
    Channels: 6
    Endpoint: 0x02 (2 OUT) (ASYNC)
    Rates: 48000, 192000
    Data packet interval: 125 us
  Interface 1
    Altset 2
    Format: U8
    Channels: 2
    Endpoint: 0x02 (2 OUT) (ASYNC)
    Rates: 48000
    Data packet interval: 125 us
)";

// Native DSD next to 32-bit big-endian PCM.
inline constexpr char kDsdStream[] =
    R"(Quill DSD at usb-xhci-hcd.1.auto-1, high speed : USB Audio

Playback:
  Status: Stop
  Interface 1
    Altset 1
    Format: S32_BE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ASYNC)
    Rates: 44100, 48000
    Data packet interval: 125 us
  Interface 1
    Altset 2
    Format: SPECIAL DSD_U32_BE
    Channels: 2
    Endpoint: 0x01 (1 OUT) (ASYNC)
    Rates: 176400, 352800
    Data packet interval: 125 us
)";

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::testing

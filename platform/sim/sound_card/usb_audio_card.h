#pragma once

#include <string>

// A USB audio accessory as a simulated card: its description (the card XML
// of sound_card.h) with the kernel's USB files under /proc/asound/card<N>:
// "usbid", "usbbus" and "stream0". Plug it with SoundCards::Install(Xml())
// and unplug it with SoundCards::Remove(number).
namespace platform::sim {

struct UsbAudioCard {
  int number = 1;
  std::string id = "Headset";
  std::string name = "Zorbel USB-C Headset";
  std::string usb_id = "18d1:5033";  // "vvvv:pppp"
  std::string usb_bus = "001/004";   // "<bus>/<device>"
  std::string stream;                // the kernel's stream0 text
  // PCM 0 in each direction the stream text has, with these limits.
  std::string formats = "S16_LE";
  std::string playback_channels = "2-2";
  std::string capture_channels = "1-1";
  std::string rates = "48000-48000";
  double capture_tone_hz = 500;
  bool sidetone_control = true;  // "Sidetone Playback Switch"

  std::string Xml() const;
};

}  // namespace platform::sim

/*
 * Builds the XML description of a USB card from plain fields; the sections found in the stream
 * text decide which PCMs it gets.
 */
#include "platform/sim/sound_card/usb_audio_card.h"

namespace platform::sim {
namespace {

// Works one character at a time, so the "&" of an entity just written is not escaped again.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string UsbAudioCard::Xml() const {
  std::string xml = "<sound_card number=\"" + std::to_string(number) + "\" id=\"" + Escape(id) +
                    "\" name=\"" + Escape(name) + "\">\n";
  if (stream.find("Playback:") != std::string::npos) {
    xml += "  <pcm device=\"0\" direction=\"playback\" formats=\"" + formats + "\" channels=\"" +
           playback_channels + "\" rates=\"" + rates + "\"/>\n";
  }
  if (stream.find("Capture:") != std::string::npos) {
    // The cast drops any fraction of the tone frequency: 500.5 becomes "500".
    xml += "  <pcm device=\"0\" direction=\"capture\" formats=\"" + formats + "\" channels=\"" +
           capture_channels + "\" rates=\"" + rates + "\" tone_hz=\"" +
           std::to_string(static_cast<int>(capture_tone_hz)) + "\"/>\n";
  }
  if (sidetone_control) {
    xml += "  <control name=\"Sidetone Playback Switch\" type=\"bool\" value=\"0\"/>\n";
  }
  // The USB id and bus get a final newline here, while the stream text is passed with whatever
  // line ends it has.
  xml += "  <proc name=\"usbid\">" + Escape(usb_id) + "\n</proc>\n";
  xml += "  <proc name=\"usbbus\">" + Escape(usb_bus) + "\n</proc>\n";
  xml += "  <proc name=\"stream0\">" + Escape(stream) + "</proc>\n";
  xml += "</sound_card>\n";
  return xml;
}

}  // namespace platform::sim

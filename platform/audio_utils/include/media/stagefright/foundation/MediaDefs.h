/*
 * Gives each audio encoding a shared string constant, so code that passes or compares MIME types
 * uses one spelling. As inline constexpr arrays they have a single definition across the program
 * and need no source file. They are char arrays, so equality has to be tested on the characters,
 * not on the addresses.
 */
#pragma once

// MIME types of the audio encodings the platform's media framework names.
namespace android {

inline constexpr char MEDIA_MIMETYPE_AUDIO_MPEG[] = "audio/mpeg";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC[] = "audio/mp4a-latm";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_LC[] = "audio/mp4a.40.02";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_HE_V1[] = "audio/mp4a.40.05";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_HE_V2[] = "audio/mp4a.40.29";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_ELD[] = "audio/mp4a.40.39";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_XHE[] = "audio/mp4a.40.42";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AC3[] = "audio/ac3";
inline constexpr char MEDIA_MIMETYPE_AUDIO_EAC3[] = "audio/eac3";
inline constexpr char MEDIA_MIMETYPE_AUDIO_EAC3_JOC[] = "audio/eac3-joc";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AC4[] = "audio/ac4";
inline constexpr char MEDIA_MIMETYPE_AUDIO_DTS[] = "audio/vnd.dts";
inline constexpr char MEDIA_MIMETYPE_AUDIO_DTS_HD[] = "audio/vnd.dts.hd";
// The profile follows the semicolon as a parameter, so this string begins with the DTS HD one but
// does not equal it; the two UHD types below differ only in that parameter.
inline constexpr char MEDIA_MIMETYPE_AUDIO_DTS_HD_MA[] = "audio/vnd.dts.hd;profile=dtsma";
inline constexpr char MEDIA_MIMETYPE_AUDIO_DTS_UHD_P1[] = "audio/vnd.dts.uhd;profile=p1";
inline constexpr char MEDIA_MIMETYPE_AUDIO_DTS_UHD_P2[] = "audio/vnd.dts.uhd;profile=p2";
inline constexpr char MEDIA_MIMETYPE_AUDIO_DOLBY_TRUEHD[] = "audio/true-hd";
inline constexpr char MEDIA_MIMETYPE_AUDIO_VORBIS[] = "audio/vorbis";
inline constexpr char MEDIA_MIMETYPE_AUDIO_OPUS[] = "audio/opus";
inline constexpr char MEDIA_MIMETYPE_AUDIO_RAW[] = "audio/raw";

}  // namespace android

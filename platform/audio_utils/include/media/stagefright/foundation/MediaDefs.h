#pragma once

// MIME types of the audio encodings the platform's media framework names.
namespace android {

inline constexpr char MEDIA_MIMETYPE_AUDIO_MPEG[] = "audio/mpeg";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC[] = "audio/mp4a-latm";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_LC[] = "audio/mp4a.40.02";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_HE_V1[] = "audio/mp4a.40.05";
inline constexpr char MEDIA_MIMETYPE_AUDIO_AAC_HE_V2[] = "audio/mp4a.40.29";
inline constexpr char MEDIA_MIMETYPE_AUDIO_VORBIS[] = "audio/vorbis";
inline constexpr char MEDIA_MIMETYPE_AUDIO_OPUS[] = "audio/opus";
inline constexpr char MEDIA_MIMETYPE_AUDIO_RAW[] = "audio/raw";

}  // namespace android

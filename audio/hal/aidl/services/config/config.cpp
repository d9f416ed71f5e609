// Answers the two configuration queries, building each reply anew. The surround sound reply comes
// from constants in the code; the engine reply comes from a file that is looked up, parsed and
// converted by a local EngineConfigXmlConverter on each call. A file that is not found and one
// that cannot be converted lead to the same fallback, built from the stored volume groups, so the
// caller can tell them apart only by the log.
#define LOG_TAG "ASvc::Config"

#include "audio/hal/aidl/services/config/config.h"

#include <android-base/logging.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <string>

#include "audio/hal/aidl/services/config/engine_config_xml_converter.h"
#include "audio/hal/aidl/utils/resources/resources.h"

namespace vendor::zorbel::quenlith::audio::hal::services::config {

namespace {

using ::aidl::android::hardware::audio::core::SurroundSoundConfig;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioHalEngineConfig;

// An encoded format is identified by its MIME type alone, so the type stays DEFAULT and no PCM
// type is given.
AudioFormatDescription Encoded(const char* mime) {
  AudioFormatDescription format;
  format.type = AudioFormatType::DEFAULT;
  format.encoding = mime;
  return format;
}

// Without sub-formats the family consists of its primary format only, which is the case for all
// families below except AAC.
SurroundSoundConfig::SurroundFormatFamily Family(const char* primary,
                                                 std::initializer_list<const char*> subs = {}) {
  SurroundSoundConfig::SurroundFormatFamily family;
  family.primaryFormat = Encoded(primary);
  for (const char* sub : subs) family.subFormats.push_back(Encoded(sub));
  return family;
}

}  // namespace

::ndk::ScopedAStatus Config::getSurroundSoundConfig(SurroundSoundConfig* _aidl_return) {
  LOG(DEBUG) << __func__;
  *_aidl_return = SurroundSoundConfig{
      .formatFamilies = {
          Family(android::MEDIA_MIMETYPE_AUDIO_AC3),
          Family(android::MEDIA_MIMETYPE_AUDIO_EAC3),
          Family(android::MEDIA_MIMETYPE_AUDIO_DTS),
          Family(android::MEDIA_MIMETYPE_AUDIO_DTS_HD),
          Family(android::MEDIA_MIMETYPE_AUDIO_DTS_HD_MA),
          Family(android::MEDIA_MIMETYPE_AUDIO_DTS_UHD_P1),
          Family(android::MEDIA_MIMETYPE_AUDIO_DTS_UHD_P2),
          Family(android::MEDIA_MIMETYPE_AUDIO_DOLBY_TRUEHD),
          Family(android::MEDIA_MIMETYPE_AUDIO_EAC3_JOC),
          Family(android::MEDIA_MIMETYPE_AUDIO_AAC_LC,
                 {android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V1, android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V2,
                  android::MEDIA_MIMETYPE_AUDIO_AAC_ELD, android::MEDIA_MIMETYPE_AUDIO_AAC_XHE}),
          Family(android::MEDIA_MIMETYPE_AUDIO_AC4),
      }};
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus Config::getEngineConfig(AudioHalEngineConfig* _aidl_return) {
  LOG(DEBUG) << __func__;
  const std::string path = utils::Resources::GetFilePath("config", kEngineConfigFileName);
  // Copies the groups, because the member has to serve later calls too; all other fields keep
  // their defaults.
  const auto volume_groups_only = [this]() {
    AudioHalEngineConfig config;
    config.volumeGroups = volume_groups_;
    return config;
  };
  if (path.empty()) {
    LOG(INFO) << __func__ << ": no engine config, report the volume groups only";
    *_aidl_return = volume_groups_only();
    return ::ndk::ScopedAStatus::ok();
  }
  // The converter lives only for this call, so its configuration is copied into the reply before
  // it is destroyed.
  EngineConfigXmlConverter converter(path);
  // A failed constructor has already set a negative status, so the one check below covers reading,
  // parsing and converting.
  if (converter.has_document()) converter.init();
  if (converter.status() != 0) {
    // An unusable file is treated like a missing one rather than answered
    // as an empty configuration.
    LOG(ERROR) << __func__ << ": failed to read " << path << " (" << converter.status()
               << "), report the volume groups only";
    *_aidl_return = volume_groups_only();
    return ::ndk::ScopedAStatus::ok();
  }
  LOG(INFO) << __func__ << ": get engine config from " << path;
  *_aidl_return = converter.getAidlEngineConfig();
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::config

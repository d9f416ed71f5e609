#pragma once

#include <aidl/android/media/audio/common/AudioHalEngineConfig.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::services::config {

// Reads an audio policy engine configuration file and converts it to the
// AIDL engine configuration. The constructor reads and parses the file (a
// device path, mapped through the path resolver); init() converts the
// parsed document. status() is 0 once both succeeded, a negative errno
// otherwise (-ENOENT unreadable file, -EINVAL malformed XML or content);
// the configuration is meaningful only with status 0. Errors are logged.
// Not thread-safe; one converter per read.
//
// Accepted document (unknown elements are ignored):
//   <configuration>
//     <ProductStrategies>
//       <ProductStrategy name="STRATEGY_MEDIA" [id="5"]>
//         <AttributesGroup [streamType="AUDIO_STREAM_MUSIC"] [volumeGroup="music"]>
//           <Attributes>            (one per attribute set)
//             <Usage value="AUDIO_USAGE_MEDIA"/>
//             <ContentType value="AUDIO_CONTENT_TYPE_MUSIC"/>
//             <Source value="AUDIO_SOURCE_MIC"/>
//             <Flags value="0x4"/>
//             <Bundle key="k" value="v"/>   (tag "k=v")
//     <criterion_types>
//       <criterion_type name="t" [type="inclusive"]><values><value literal="x"/>...
//     <criteria>
//       <criterion name="n" type="t" [default="x"]/>
//     <volumes>
//       <reference name="CURVE"><point>index,attenuationMb</point>...
//     <volumeGroups>
//       <volumeGroup><name>music</name><indexMin>0</indexMin><indexMax>25</indexMax>
//         <volume deviceCategory="DEVICE_CATEGORY_SPEAKER" [ref="CURVE"]><point>1,-5800</point>...
// A strategy without id gets 1000 plus its position; the default strategy
// id is that of "STRATEGY_MEDIA", else -1.
class EngineConfigXmlConverter {
 public:
  explicit EngineConfigXmlConverter(const std::string& device_path);
  ~EngineConfigXmlConverter();
  EngineConfigXmlConverter(const EngineConfigXmlConverter&) = delete;
  EngineConfigXmlConverter& operator=(const EngineConfigXmlConverter&) = delete;

  // True when the constructor produced a parsed document.
  bool has_document() const { return document_ != nullptr; }
  // Converts the parsed document; sets status().
  void init();
  int status() const { return status_; }
  const ::aidl::android::media::audio::common::AudioHalEngineConfig& getAidlEngineConfig() const {
    return config_;
  }

 private:
  struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
  };

  const std::string path_;
  std::unique_ptr<xmlDoc, DocumentDeleter> document_;
  int status_ = 0;
  ::aidl::android::media::audio::common::AudioHalEngineConfig config_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::config

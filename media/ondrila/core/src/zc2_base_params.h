/*
 * Gives the video components a common set of Codec2 parameters, held as shared settings that the
 * interface helper fills and updates. The constructor registers the whole set, so a derived class
 * can refer to these members when it declares its own parameters.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/codec2/c2_config.h"
#include "platform/codec2/c2_interface_helper.h"

// The fifteen standard parameters every video component of the family
// declares. A codec's own parameter class derives from this one and adds
// its parameters after this constructor has run.
class ZC2BaseParams : public C2InterfaceHelper {
 public:
  // The kind selects the encoder or decoder layout, and mediaType names the compressed side of it.
  // The aliases may be omitted, since the constructor does not use them.
  ZC2BaseParams(const std::shared_ptr<C2ReflectorHelper>& reflector, std::string name,
                C2Component::kind_t kind, C2Component::domain_t domain, std::string mediaType,
                std::vector<std::string> aliases = {});

  std::shared_ptr<C2StreamUsageTuning::output> getUsageTuning() const { return mUsage; }

 protected:
  // The members from here to mOutputMediaType are registered as constants and keep their value for
  // the life of the component.
  std::shared_ptr<C2ComponentNameSetting> mName;
  std::shared_ptr<C2ComponentKindSetting> mKind;
  std::shared_ptr<C2ComponentDomainSetting> mDomain;
  std::shared_ptr<C2PortStreamCountTuning::input> mInputStreamCount;
  std::shared_ptr<C2PortStreamCountTuning::output> mOutputStreamCount;
  std::shared_ptr<C2StreamBufferTypeSetting::input> mInputFormat;
  std::shared_ptr<C2PortMediaTypeSetting::input> mInputMediaType;
  std::shared_ptr<C2StreamBufferTypeSetting::output> mOutputFormat;
  std::shared_ptr<C2PortMediaTypeSetting::output> mOutputMediaType;
  // From here on the settings have setters, so clients can change them after construction.
  std::shared_ptr<C2PortAllocatorsTuning::input> mInputAllocators;
  std::shared_ptr<C2PortAllocatorsTuning::output> mOutputAllocators;
  std::shared_ptr<C2PortBlockPoolsTuning::output> mOutputPoolIds;
  std::shared_ptr<C2RealTimePriorityTuning> mPriority;
  std::shared_ptr<C2OperatingRateTuning> mOperatingRate;
  std::shared_ptr<C2StreamUsageTuning::output> mUsage;
};

#ifndef KORVA_QUARN_PLUGIN_BACKEND_H
#define KORVA_QUARN_PLUGIN_BACKEND_H

// The authoring tool's non-visual object for one effect: writes the effect's
// SoundBank parameter block for the platform being built.

#include "AK/Wwise/Plugin/HostInterfaces.h"
#include "AK/Wwise/Plugin/PluginInterfaces.h"

class QuarnPluginBackend
    : public AK::Wwise::Plugin::V1::AudioPlugin,
      public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V2::PropertySet>,
      public AK::Wwise::Plugin::V1::Notifications::PropertySet_,
      public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V1::DataWriter>,
      public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V2::Host>,
      public AK::Wwise::Plugin::V1::Notifications::Host_,
      public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V1::UndoManager> {
public:
    // Always true: every value is written as read, failures as their
    // failure value.
    bool GetBankParameters(const GUID& in_guidPlatform,
                           AK::Wwise::Plugin::V1::DataWriter::Instance* in_dataWriter) override;
};

#endif

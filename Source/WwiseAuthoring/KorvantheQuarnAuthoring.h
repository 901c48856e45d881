#ifndef KORVA_KORVANTHE_QUARN_AUTHORING_H
#define KORVA_KORVANTHE_QUARN_AUTHORING_H

// Exports of the authoring library, and the instance callbacks its class
// records share.

#include "AK/Wwise/Plugin/PluginRecords.h"

// Instantiate callback of the backend class record.
AK::Wwise::Plugin::InterfaceEntry* createBackendInstance(const AK::Wwise::Plugin::ClassRecord* in_record);

// Instantiate callback of the frontend class record.
AK::Wwise::Plugin::InterfaceEntry* createFrontendInstance(const AK::Wwise::Plugin::ClassRecord* in_record);

// Destroy callback of every class record: deletes the object the array's
// first instance belongs to (when not null) and frees the array.
void destroyInstance(AK::Wwise::Plugin::InterfaceEntry* in_instances);

extern "C" {
extern AK_DLLEXPORT AK::Wwise::Plugin::ContainerExport ak_wwise_plugin_container_export_KorvantheQuarn;
AK_DLLEXPORT AK::Wwise::Plugin::ContainerRecord* GetPluginContainerKorvantheQuarn();
// The older entry point: the library offers nothing through it.
AK_DLLEXPORT void* AkCreatePlugin();
}

#endif

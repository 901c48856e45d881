// The authoring library's entry: the container with the class records the
// tool reads, the instance life cycle, and the older entry point.

#include "KorvantheQuarnAuthoring.h"

#include "AK/Wwise/Plugin/HostInterfaces.h"
#include "AK/Wwise/Plugin/PluginInterfaces.h"
#include "QuarnPlugin.h"
#include "QuarnPluginBackend.h"
#include "QuarnRuntime.h"

using namespace AK::Wwise::Plugin;

namespace {

ContainerRecord g_container = {1, 1, kContainerSdkVersion, nullptr};

// Backend record entries, in the order the tool sees them.
enum BackendEntry {
    kBackendAudioPlugin,
    kBackendNotifyHost,
    kBackendNotifyPropertySet,
    kBackendHost,
    kBackendPropertySet,
    kBackendUndoManager,
    kBackendDataWriter,
    kBackendEntryCount
};

// Frontend record entries, in the order the tool sees them.
enum FrontendEntry {
    kFrontendNotifyHost,
    kFrontendNotifyMonitor,
    kFrontendNotifyPropertySet,
    kFrontendGUIWindows,
    kFrontendHost,
    kFrontendPropertySet,
    kFrontendUndoManager,
    kFrontendEntryCount
};

InterfaceEntry g_backendInterfaces[kBackendEntryCount];
ClassRecord g_backendRecord;
InterfaceEntry g_frontendInterfaces[kFrontendEntryCount];
ClassRecord g_frontendRecord;

// Identity, callbacks and entries of a class record, which then joins the
// head of the container's list.
void completeClassRecord(ClassRecord& record, InterfaceEntry* entries, AkUInt64 count, InstantiateFn instantiate)
{
    // One company and plug-in identifier pair for both halves: the record
    // points into the sound-engine registration.
    record.m_companyId = &KorvantheQuarnRegistration.m_ulCompanyID;
    record.m_pluginId = &KorvantheQuarnRegistration.m_ulPluginID;
    record.m_pluginType = &KorvantheQuarnRegistration.m_eType;
    record.m_reserved = 0;
    record.m_registration = &KorvantheQuarnRegistration;
    record.m_instantiate = instantiate;
    record.m_destroy = &destroyInstance;
    record.m_interfaceCount = count;
    record.m_interfaces = entries;
    record.m_next = g_container.m_classes;
    g_container.m_classes = &record;
}

void buildBackendRecord()
{
    g_backendInterfaces[kBackendAudioPlugin] = {&V1::AudioPlugin::Description()->m_desc, nullptr};
    g_backendInterfaces[kBackendNotifyHost] = {&V1::Notifications::Host_::Description()->m_desc, nullptr};
    g_backendInterfaces[kBackendNotifyPropertySet] = {&V1::Notifications::PropertySet_::Description()->m_desc,
                                                      nullptr};
    g_backendInterfaces[kBackendHost] = {RequestDescription<V2::Host>(), nullptr};
    g_backendInterfaces[kBackendPropertySet] = {RequestDescription<V2::PropertySet>(), nullptr};
    g_backendInterfaces[kBackendUndoManager] = {RequestDescription<V1::UndoManager>(), nullptr};
    g_backendInterfaces[kBackendDataWriter] = {RequestDescription<V1::DataWriter>(), nullptr};

    completeClassRecord(g_backendRecord, g_backendInterfaces, kBackendEntryCount, &createBackendInstance);
}

void buildFrontendRecord()
{
    // The notification descriptions are the ones the backend record lists.
    g_frontendInterfaces[kFrontendNotifyHost] = {&V1::Notifications::Host_::Description()->m_desc, nullptr};
    g_frontendInterfaces[kFrontendNotifyMonitor] = {&V1::Notifications::Monitor::Description()->m_desc, nullptr};
    g_frontendInterfaces[kFrontendNotifyPropertySet] = {&V1::Notifications::PropertySet_::Description()->m_desc,
                                                        nullptr};
    g_frontendInterfaces[kFrontendGUIWindows] = {&V1::GUIWindows::Description()->m_desc, nullptr};
    g_frontendInterfaces[kFrontendHost] = {RequestDescription<V2::Host>(), nullptr};
    g_frontendInterfaces[kFrontendPropertySet] = {RequestDescription<V2::PropertySet>(), nullptr};
    g_frontendInterfaces[kFrontendUndoManager] = {RequestDescription<V1::UndoManager>(), nullptr};

    completeClassRecord(g_frontendRecord, g_frontendInterfaces, kFrontendEntryCount, &createFrontendInstance);
}

// Built at load, before the tool can ask for the container. The frontend's
// record is pushed after the backend's, so the list reads frontend first.
struct ClassRecordsAtLoad {
    ClassRecordsAtLoad()
    {
        buildBackendRecord();
        buildFrontendRecord();
    }
} g_classRecordsAtLoad;

} // namespace

InterfaceEntry* createBackendInstance(const ClassRecord* in_record)
{
    if (!in_record || !in_record->m_interfaces || in_record->m_interfaceCount < kBackendEntryCount)
        return nullptr;
    const InterfaceEntry* e = in_record->m_interfaces;
    AdoptHostTable<V2::Host>(e[kBackendHost]);
    AdoptHostTable<V2::PropertySet>(e[kBackendPropertySet]);
    AdoptHostTable<V1::UndoManager>(e[kBackendUndoManager]);
    AdoptHostTable<V1::DataWriter>(e[kBackendDataWriter]);
    return InstantiateClass<QuarnPluginBackend>(in_record);
}

InterfaceEntry* createFrontendInstance(const ClassRecord* in_record)
{
    if (!in_record || !in_record->m_interfaces || in_record->m_interfaceCount < kFrontendEntryCount)
        return nullptr;
    const InterfaceEntry* e = in_record->m_interfaces;
    AdoptHostTable<V2::Host>(e[kFrontendHost]);
    AdoptHostTable<V2::PropertySet>(e[kFrontendPropertySet]);
    AdoptHostTable<V1::UndoManager>(e[kFrontendUndoManager]);
    return InstantiateClass<QuarnPlugin>(in_record);
}

void destroyInstance(InterfaceEntry* in_instances)
{
    DestroyClassInstance(in_instances);
}

extern "C" {

AK_DLLEXPORT ContainerExport ak_wwise_plugin_container_export_KorvantheQuarn = {&g_container, 1};

AK_DLLEXPORT ContainerRecord* GetPluginContainerKorvantheQuarn()
{
    return &g_container;
}

AK_DLLEXPORT void* AkCreatePlugin()
{
    return nullptr;
}

} // extern "C"

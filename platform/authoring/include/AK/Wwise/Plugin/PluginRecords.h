#ifndef AK_WWISE_PLUGIN_PLUGINRECORDS_H
#define AK_WWISE_PLUGIN_PLUGINRECORDS_H

// The records through which the authoring tool finds a plug-in's classes: the
// container, the class records and their interface entries. The tool reads a
// class record at fixed byte offsets, so its layout is binding (checked below).

#include <cstddef>
#include <cstdint>

#include "AK/SoundEngine/Common/AkTypes.h"

namespace AK {
class PluginRegistration;

namespace Wwise {
namespace Plugin {

// Interface types the tool and the plug-ins agree on.
enum InterfaceType : AkUInt32 {
    kInterfaceAudioPlugin = 3,
    kInterfaceNotificationsHost = 10,
    kInterfaceNotificationsMonitor = 11,
    kInterfaceNotificationsPropertySet = 14,
    kInterfaceGUIWindows = 20,
    kInterfaceHost = 21,
    kInterfacePropertySet = 25,
    kInterfaceUndoManager = 26,
    kInterfaceDataWriter = 27
};

// Every interface table begins with this pair; the operations follow it.
struct InterfaceDesc {
    AkUInt32 m_type;
    AkUInt32 m_version;
};
static_assert(sizeof(InterfaceDesc) == 8, "interface header is two 32-bit values");

// One interface of a class (class record) or of an instance (instance array).
struct InterfaceEntry {
    const InterfaceDesc* m_interface;
    void* m_instance; // null in a class record until the tool fills a request
};
static_assert(sizeof(InterfaceEntry) == 16, "interface entry is 16 bytes");
static_assert(offsetof(InterfaceEntry, m_interface) == 0, "interface entry layout");
static_assert(offsetof(InterfaceEntry, m_instance) == 8, "interface entry layout");

struct ClassRecord;

// The tool passes the class record with its request entries filled and gets
// one entry per interface of the record back; it hands that array to destroy.
typedef InterfaceEntry* (*InstantiateFn)(const ClassRecord* in_record);
typedef void (*DestroyFn)(InterfaceEntry* in_instances);

// Packed after the 32-bit field: 76 bytes, pointers from offset 36 on are only
// 4-byte aligned.
#pragma pack(push, 4)
struct ClassRecord {
    ClassRecord* m_next;
    const AkUInt32* m_companyId;
    const AkUInt32* m_pluginId;
    const AkPluginType* m_pluginType;
    AkUInt32 m_reserved;
    const PluginRegistration* m_registration;
    InstantiateFn m_instantiate;
    DestroyFn m_destroy;
    AkUInt64 m_interfaceCount;
    InterfaceEntry* m_interfaces;
};
#pragma pack(pop)

static_assert(offsetof(ClassRecord, m_next) == 0, "class record layout");
static_assert(offsetof(ClassRecord, m_companyId) == 8, "class record layout");
static_assert(offsetof(ClassRecord, m_pluginId) == 16, "class record layout");
static_assert(offsetof(ClassRecord, m_pluginType) == 24, "class record layout");
static_assert(offsetof(ClassRecord, m_reserved) == 32, "class record layout");
static_assert(offsetof(ClassRecord, m_registration) == 36, "class record layout");
static_assert(offsetof(ClassRecord, m_instantiate) == 44, "class record layout");
static_assert(offsetof(ClassRecord, m_destroy) == 52, "class record layout");
static_assert(offsetof(ClassRecord, m_interfaceCount) == 60, "class record layout");
static_assert(offsetof(ClassRecord, m_interfaces) == 68, "class record layout");
static_assert(sizeof(ClassRecord) == 76, "class record is 76 bytes");

// Byte offsets for readers that take the record apart by hand.
enum ClassRecordOffset : std::size_t {
    kClassRecordNext = 0,
    kClassRecordCompanyId = 8,
    kClassRecordPluginId = 16,
    kClassRecordPluginType = 24,
    kClassRecordReserved = 32,
    kClassRecordRegistration = 36,
    kClassRecordInstantiate = 44,
    kClassRecordDestroy = 52,
    kClassRecordInterfaceCount = 60,
    kClassRecordInterfaces = 68,
    kClassRecordSize = 76
};

// Version of the interface the plug-in was built against: year x 10^13 +
// major x 10^10 + minor x 10^7 + build.
static const AkUInt64 kContainerSdkVersion = 20240010040008780ull;

struct ContainerRecord {
    AkUInt32 m_header1;
    AkUInt32 m_header2;
    AkUInt64 m_sdkVersion;
    ClassRecord* m_classes; // head of the class list
};
static_assert(offsetof(ContainerRecord, m_header1) == 0, "container layout");
static_assert(offsetof(ContainerRecord, m_header2) == 4, "container layout");
static_assert(offsetof(ContainerRecord, m_sdkVersion) == 8, "container layout");
static_assert(offsetof(ContainerRecord, m_classes) == 16, "container layout");
static_assert(sizeof(ContainerRecord) == 24, "container size");

// The exported data record that points the tool at the container.
struct ContainerExport {
    ContainerRecord* m_container;
    AkUInt64 m_value;
};
static_assert(sizeof(ContainerExport) == 16, "container export size");

typedef ContainerRecord* (*GetContainerFn)();

// The class record whose instance is being constructed on this thread, so that
// the constructors of requested host interfaces can find their instances.
inline const ClassRecord*& CurrentClassRecord()
{
    static thread_local const ClassRecord* s_record = nullptr;
    return s_record;
}

} // namespace Plugin
} // namespace Wwise
} // namespace AK

#endif

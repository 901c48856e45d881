#ifndef AK_WWISE_PLUGIN_HOSTINTERFACES_H
#define AK_WWISE_PLUGIN_HOSTINTERFACES_H

// Interfaces the authoring tool provides to plug-ins: its host, property set,
// undo manager and data writer. Each is a table of C functions beginning with
// the interface's {type, version} pair; every call takes the tool's instance.
//
// A plug-in keeps one process-wide copy of each table (filled when the tool
// instantiates a class) and calls through it. A slot that was never filled
// makes every call fail softly: getters report "not found", writers false.

#include "AK/SoundEngine/Common/AkTypes.h"
#include "AK/Wwise/Plugin/PlatformTypes.h"
#include "AK/Wwise/Plugin/PluginRecords.h"

namespace AK {
namespace Wwise {
namespace Plugin {

// The process-wide copy of one kind of host table; empty until filled.
template <class Table>
inline Table& ProcessWideTable()
{
    static Table s_table = {};
    return s_table;
}

namespace V2 {

class Host {
public:
    static const AkUInt32 kInterfaceType = kInterfaceHost;
    static const AkUInt32 kInterfaceVersion = 2;
    struct Instance;

    struct Table {
        InterfaceDesc m_desc;
        GUID (*GetCurrentPlatform)(Instance* in_this);
    };

    static Table& HostTable() { return ProcessWideTable<Table>(); }

    static GUID GetCurrentPlatform(Instance* in_this)
    {
        const Table& t = HostTable();
        return t.GetCurrentPlatform ? t.GetCurrentPlatform(in_this) : GUID{};
    }
};

// Typed property access by name, for one platform. A string value stays valid
// until the next call into the same property set instance.
class PropertySet {
public:
    static const AkUInt32 kInterfaceType = kInterfacePropertySet;
    static const AkUInt32 kInterfaceVersion = 2;
    struct Instance;

    struct Table {
        InterfaceDesc m_desc;
        bool (*GetValueBool)(Instance* in_this, const GUID* in_platform, const char* in_name, bool* out_value);
        bool (*GetValueInt32)(Instance* in_this, const GUID* in_platform, const char* in_name, AkInt32* out_value);
        bool (*GetValueReal32)(Instance* in_this, const GUID* in_platform, const char* in_name, AkReal32* out_value);
        bool (*GetValueString)(Instance* in_this, const GUID* in_platform, const char* in_name, const char** out_value);
        bool (*SetValueBool)(Instance* in_this, const GUID* in_platform, const char* in_name, bool in_value);
        bool (*SetValueInt32)(Instance* in_this, const GUID* in_platform, const char* in_name, AkInt32 in_value);
        bool (*SetValueReal32)(Instance* in_this, const GUID* in_platform, const char* in_name, AkReal32 in_value);
        bool (*SetValueString)(Instance* in_this, const GUID* in_platform, const char* in_name, const char* in_value);
    };

    static Table& HostTable() { return ProcessWideTable<Table>(); }

#define AK_WWISE_PLUGIN_FORWARD(op, type)                                                         \
    static bool op(Instance* in_this, const GUID& in_platform, const char* in_name, type io_value)  \
    {                                                                                             \
        const Table& t = HostTable();                                                             \
        return t.op ? t.op(in_this, &in_platform, in_name, io_value) : false;                     \
    }
    AK_WWISE_PLUGIN_FORWARD(GetValueBool, bool*)
    AK_WWISE_PLUGIN_FORWARD(GetValueInt32, AkInt32*)
    AK_WWISE_PLUGIN_FORWARD(GetValueReal32, AkReal32*)
    AK_WWISE_PLUGIN_FORWARD(GetValueString, const char**)
    AK_WWISE_PLUGIN_FORWARD(SetValueBool, bool)
    AK_WWISE_PLUGIN_FORWARD(SetValueInt32, AkInt32)
    AK_WWISE_PLUGIN_FORWARD(SetValueReal32, AkReal32)
    AK_WWISE_PLUGIN_FORWARD(SetValueString, const char*)
#undef AK_WWISE_PLUGIN_FORWARD
};

} // namespace V2

namespace V1 {

// Groups property changes into one undo step. The meaning of the flag values
// is the tool's.
class UndoManager {
public:
    static const AkUInt32 kInterfaceType = kInterfaceUndoManager;
    static const AkUInt32 kInterfaceVersion = 1;
    struct Instance;

    struct Table {
        InterfaceDesc m_desc;
        bool (*OpenGroup)(Instance* in_this, AkUInt32 in_flags);
        bool (*CloseGroup)(Instance* in_this, AkUInt32 in_keep, AkUInt32 in_flags, const char* in_name);
    };

    static Table& HostTable() { return ProcessWideTable<Table>(); }

    static bool OpenGroup(Instance* in_this, AkUInt32 in_flags)
    {
        const Table& t = HostTable();
        return t.OpenGroup ? t.OpenGroup(in_this, in_flags) : false;
    }
    static bool CloseGroup(Instance* in_this, AkUInt32 in_keep, AkUInt32 in_flags, const char* in_name)
    {
        const Table& t = HostTable();
        return t.CloseGroup ? t.CloseGroup(in_this, in_keep, in_flags, in_name) : false;
    }
};

// Collects the bytes of a SoundBank parameter block.
class DataWriter {
public:
    static const AkUInt32 kInterfaceType = kInterfaceDataWriter;
    static const AkUInt32 kInterfaceVersion = 1;
    struct Instance;

    struct Table {
        InterfaceDesc m_desc;
        bool (*WriteReal32)(Instance* in_this, AkReal32 in_value);
        bool (*WriteInt32)(Instance* in_this, AkInt32 in_value);
        bool (*WriteString)(Instance* in_this, const char* in_utf8); // with its terminator
    };

    static Table& HostTable() { return ProcessWideTable<Table>(); }

    static bool WriteReal32(Instance* in_this, AkReal32 in_value)
    {
        const Table& t = HostTable();
        return t.WriteReal32 ? t.WriteReal32(in_this, in_value) : false;
    }
    static bool WriteInt32(Instance* in_this, AkInt32 in_value)
    {
        const Table& t = HostTable();
        return t.WriteInt32 ? t.WriteInt32(in_this, in_value) : false;
    }
    static bool WriteString(Instance* in_this, const char* in_utf8)
    {
        const Table& t = HostTable();
        return t.WriteString ? t.WriteString(in_this, in_utf8) : false;
    }
};

} // namespace V1

// The {type, version} pair that a class record lists for a host interface it
// requests; the tool replaces the pointer with its own table.
template <class T>
inline const InterfaceDesc* RequestDescription()
{
    static const InterfaceDesc s_desc = {T::kInterfaceType, T::kInterfaceVersion};
    return &s_desc;
}

// True when the tool put its own table of kind T into the entry.
template <class T>
inline bool IsProvided(const InterfaceEntry& in_entry)
{
    const InterfaceDesc* desc = in_entry.m_interface;
    return desc != nullptr && desc != RequestDescription<T>() && desc->m_type == T::kInterfaceType &&
           desc->m_version == T::kInterfaceVersion;
}

// Copies the tool's table of kind T from a filled request entry into the
// process-wide slot; an entry the tool left unfilled is skipped.
template <class T>
inline void AdoptHostTable(const InterfaceEntry& in_entry)
{
    if (IsProvided<T>(in_entry))
        T::HostTable() = *reinterpret_cast<const typename T::Table*>(in_entry.m_interface);
}

// Finds the tool's instance for T among the current class record's entries;
// null when the record has no such entry or the tool did not fill it.
template <class T>
inline typename T::Instance* FindRequestedInstance()
{
    const ClassRecord* record = CurrentClassRecord();
    if (!record || !record->m_interfaces)
        return nullptr;
    for (AkUInt64 i = 0; i < record->m_interfaceCount; ++i) {
        const InterfaceEntry& e = record->m_interfaces[i];
        if (e.m_interface && e.m_interface->m_type == T::kInterfaceType &&
            e.m_interface->m_version == T::kInterfaceVersion)
            return static_cast<typename T::Instance*>(e.m_instance);
    }
    return nullptr;
}

// Base of a plug-in class that asks the tool for interface T: binds the tool's
// instance while the object is constructed. Reach it with a qualified name,
// RequestedHostInterface<V2::Host>::m_instance, as a class has several.
template <class T>
class RequestedHostInterface {
public:
    typedef T Interface;
    RequestedHostInterface() : m_instance(FindRequestedInstance<T>()) {}
    virtual ~RequestedHostInterface() = default;

protected:
    typename T::Instance* const m_instance;
};

// The writer instance arrives with every bank write, so nothing is bound.
template <>
class RequestedHostInterface<V1::DataWriter> {
public:
    typedef V1::DataWriter Interface;
    virtual ~RequestedHostInterface() = default;
};

} // namespace Plugin
} // namespace Wwise
} // namespace AK

#endif

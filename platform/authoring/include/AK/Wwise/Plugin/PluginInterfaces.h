#ifndef AK_WWISE_PLUGIN_PLUGININTERFACES_H
#define AK_WWISE_PLUGIN_PLUGININTERFACES_H

// Interfaces a plug-in class implements for the authoring tool. Each is a C++
// base class with virtual operations and a table of C functions (beginning
// with its {type, version} pair) that forwards each operation to the virtual
// of the same name; the instance the tool passes is the base sub-object.
// The tables are built once, on first use, and shared by every class record.

#include <new>
#include <type_traits>

#include "AK/SoundEngine/Common/AkTypes.h"
#include "AK/Wwise/Plugin/HostInterfaces.h"
#include "AK/Wwise/Plugin/PlatformTypes.h"
#include "AK/Wwise/Plugin/PluginRecords.h"
#include "windows.h"

namespace AK {
namespace Wwise {
namespace Plugin {
namespace V1 {

// The non-visual side: writes the plug-in's SoundBank data.
class AudioPlugin {
public:
    static const AkUInt32 kInterfaceType = kInterfaceAudioPlugin;
    static const AkUInt32 kInterfaceVersion = 1;

    struct Table {
        InterfaceDesc m_desc;
        bool (*GetBankParameters)(AudioPlugin* in_this, const GUID* in_platform, DataWriter::Instance* in_writer);
    };

    virtual ~AudioPlugin() = default;
    virtual bool GetBankParameters(const GUID& in_guidPlatform, DataWriter::Instance* in_dataWriter) = 0;

    static const Table* Description()
    {
        static const Table s_table = {{kInterfaceType, kInterfaceVersion}, &CallGetBankParameters};
        return &s_table;
    }

private:
    static bool CallGetBankParameters(AudioPlugin* in_this, const GUID* in_platform, DataWriter::Instance* in_writer)
    {
        return in_this && in_platform ? in_this->GetBankParameters(*in_platform, in_writer) : false;
    }
};

// One monitoring record posted by the running effect.
struct MonitorData {
    const void* m_data;
    AkUInt32 m_size;
};

// The visual side: the dialog the tool shows for the plug-in, and the
// dialog's messages, which the tool passes on before handling them itself.
class GUIWindows {
public:
    static const AkUInt32 kInterfaceType = kInterfaceGUIWindows;
    static const AkUInt32 kInterfaceVersion = 1;

    // Which of the plug-in's dialogs the tool means.
    enum eDialog { SettingsDialog, ContentsEditorDialog };
    // A table binding dialog controls to properties; opaque here.
    struct PopulateTableItem;

    struct Table {
        InterfaceDesc m_desc;
        HINSTANCE (*GetResourceHandle)(GUIWindows* in_this);
        bool (*GetDialog)(GUIWindows* in_this, eDialog in_eDialog, UINT* out_uiDialogID,
                          const PopulateTableItem** out_pTable);
        bool (*WindowProc)(GUIWindows* in_this, eDialog in_eDialog, HWND in_hWnd, UINT in_message, WPARAM in_wParam,
                           LPARAM in_lParam, LRESULT* out_lResult);
        bool (*Help)(GUIWindows* in_this, HWND in_hWnd, eDialog in_eDialog, const char* in_szLanguageCode);
    };

    virtual ~GUIWindows() = default;
    // The module whose resources hold the dialogs.
    virtual HINSTANCE GetResourceHandle() const = 0;
    // The dialog resource for a kind of dialog; false: the plug-in has none.
    virtual bool GetDialog(eDialog in_eDialog, UINT& out_uiDialogID, const PopulateTableItem*& out_pTable) const = 0;
    // True: the plug-in handled the message and out_lResult is the answer.
    virtual bool WindowProc(eDialog in_eDialog, HWND in_hWnd, UINT in_message, WPARAM in_wParam, LPARAM in_lParam,
                            LRESULT& out_lResult) = 0;
    // True: the plug-in showed its own help.
    virtual bool Help(HWND in_hWnd, eDialog in_eDialog, const char* in_szLanguageCode) const = 0;

    static const Table* Description()
    {
        static const Table s_table = {{kInterfaceType, kInterfaceVersion}, &CallGetResourceHandle, &CallGetDialog,
                                      &CallWindowProc, &CallHelp};
        return &s_table;
    }

private:
    static HINSTANCE CallGetResourceHandle(GUIWindows* in_this)
    {
        return in_this ? in_this->GetResourceHandle() : nullptr;
    }
    static bool CallGetDialog(GUIWindows* in_this, eDialog in_eDialog, UINT* out_uiDialogID,
                              const PopulateTableItem** out_pTable)
    {
        if (!in_this || !out_uiDialogID || !out_pTable)
            return false;
        return in_this->GetDialog(in_eDialog, *out_uiDialogID, *out_pTable);
    }
    static bool CallWindowProc(GUIWindows* in_this, eDialog in_eDialog, HWND in_hWnd, UINT in_message,
                               WPARAM in_wParam, LPARAM in_lParam, LRESULT* out_lResult)
    {
        if (!in_this || !out_lResult)
            return false;
        return in_this->WindowProc(in_eDialog, in_hWnd, in_message, in_wParam, in_lParam, *out_lResult);
    }
    static bool CallHelp(GUIWindows* in_this, HWND in_hWnd, eDialog in_eDialog, const char* in_szLanguageCode)
    {
        return in_this ? in_this->Help(in_hWnd, in_eDialog, in_szLanguageCode) : false;
    }
};

namespace Notifications {

// Changes of the tool itself; the default ignores them.
class Host_ {
public:
    static const AkUInt32 kInterfaceType = kInterfaceNotificationsHost;
    static const AkUInt32 kInterfaceVersion = 1;

    struct Table {
        InterfaceDesc m_desc;
        void (*NotifyCurrentPlatformChanged)(Host_* in_this, const GUID* in_platform);
    };

    virtual ~Host_() = default;
    virtual void NotifyCurrentPlatformChanged(const GUID& /*in_guidCurrentPlatform*/) {}

    static const Table* Description()
    {
        static const Table s_table = {{kInterfaceType, kInterfaceVersion}, &CallNotifyCurrentPlatformChanged};
        return &s_table;
    }

private:
    static void CallNotifyCurrentPlatformChanged(Host_* in_this, const GUID* in_platform)
    {
        if (in_this && in_platform)
            in_this->NotifyCurrentPlatformChanged(*in_platform);
    }
};

// A property of the plug-in changed; the default ignores it.
class PropertySet_ {
public:
    static const AkUInt32 kInterfaceType = kInterfaceNotificationsPropertySet;
    static const AkUInt32 kInterfaceVersion = 1;

    struct Table {
        InterfaceDesc m_desc;
        void (*NotifyPropertyChanged)(PropertySet_* in_this, const GUID* in_platform, const char* in_name);
    };

    virtual ~PropertySet_() = default;
    virtual void NotifyPropertyChanged(const GUID& /*in_guidPlatform*/, const char* /*in_szPropertyName*/) {}

    static const Table* Description()
    {
        static const Table s_table = {{kInterfaceType, kInterfaceVersion}, &CallNotifyPropertyChanged};
        return &s_table;
    }

private:
    static void CallNotifyPropertyChanged(PropertySet_* in_this, const GUID* in_platform, const char* in_name)
    {
        if (in_this && in_platform && in_name)
            in_this->NotifyPropertyChanged(*in_platform, in_name);
    }
};

// Monitoring records from the running effect.
class Monitor {
public:
    static const AkUInt32 kInterfaceType = kInterfaceNotificationsMonitor;
    static const AkUInt32 kInterfaceVersion = 1;

    struct Table {
        InterfaceDesc m_desc;
        void (*NotifyMonitorData)(Monitor* in_this, AkUInt32 in_time, const MonitorData* in_data, AkUInt32 in_count,
                                  bool in_realtime);
    };

    virtual ~Monitor() = default;
    virtual void NotifyMonitorData(AkUInt32 in_time, const MonitorData* in_data, AkUInt32 in_count,
                                   bool in_realtime) = 0;

    static const Table* Description()
    {
        static const Table s_table = {{kInterfaceType, kInterfaceVersion}, &CallNotifyMonitorData};
        return &s_table;
    }

private:
    static void CallNotifyMonitorData(Monitor* in_this, AkUInt32 in_time, const MonitorData* in_data,
                                      AkUInt32 in_count, bool in_realtime)
    {
        if (in_this)
            in_this->NotifyMonitorData(in_time, in_data, in_count, in_realtime);
    }
};

} // namespace Notifications
} // namespace V1

// The sub-object of `in_object` that implements interface type `in_type`, or
// null when the class does not implement it.
template <class T>
inline void* ImplementingSubObject(T* in_object, AkUInt32 in_type)
{
    switch (in_type) {
    case kInterfaceAudioPlugin:
        if constexpr (std::is_base_of<V1::AudioPlugin, T>::value)
            return static_cast<V1::AudioPlugin*>(in_object);
        break;
    case kInterfaceNotificationsHost:
        if constexpr (std::is_base_of<V1::Notifications::Host_, T>::value)
            return static_cast<V1::Notifications::Host_*>(in_object);
        break;
    case kInterfaceNotificationsPropertySet:
        if constexpr (std::is_base_of<V1::Notifications::PropertySet_, T>::value)
            return static_cast<V1::Notifications::PropertySet_*>(in_object);
        break;
    case kInterfaceNotificationsMonitor:
        if constexpr (std::is_base_of<V1::Notifications::Monitor, T>::value)
            return static_cast<V1::Notifications::Monitor*>(in_object);
        break;
    case kInterfaceGUIWindows:
        if constexpr (std::is_base_of<V1::GUIWindows, T>::value)
            return static_cast<V1::GUIWindows*>(in_object);
        break;
    default:
        break;
    }
    return nullptr;
}

// Constructs a T with `in_record` as this thread's current class record (so
// its requested interfaces bind the tool's instances) and returns the instance
// array: for each entry of the record, the sub-object implementing it, or the
// entry as the tool filled it. Null when memory runs out.
template <class T>
inline InterfaceEntry* InstantiateClass(const ClassRecord* in_record)
{
    if (!in_record || !in_record->m_interfaces)
        return nullptr;
    const ClassRecord* previous = CurrentClassRecord();
    CurrentClassRecord() = in_record;
    T* object = new (std::nothrow) T();
    CurrentClassRecord() = previous;
    if (!object)
        return nullptr;

    const AkUInt64 count = in_record->m_interfaceCount;
    InterfaceEntry* instances = new (std::nothrow) InterfaceEntry[count];
    if (!instances) {
        delete object;
        return nullptr;
    }
    for (AkUInt64 i = 0; i < count; ++i) {
        const InterfaceEntry& e = in_record->m_interfaces[i];
        void* sub = e.m_interface ? ImplementingSubObject(object, e.m_interface->m_type) : nullptr;
        instances[i] = sub ? InterfaceEntry{e.m_interface, sub} : e;
    }
    return instances;
}

// Destroys the object that the array's first instance belongs to, through the
// virtual destructor of the interface it implements, and frees the array.
inline void DestroyClassInstance(InterfaceEntry* in_instances)
{
    if (!in_instances)
        return;
    const InterfaceEntry& first = in_instances[0];
    if (first.m_instance && first.m_interface) {
        switch (first.m_interface->m_type) {
        case kInterfaceAudioPlugin:
            delete static_cast<V1::AudioPlugin*>(first.m_instance);
            break;
        case kInterfaceNotificationsHost:
            delete static_cast<V1::Notifications::Host_*>(first.m_instance);
            break;
        case kInterfaceNotificationsPropertySet:
            delete static_cast<V1::Notifications::PropertySet_*>(first.m_instance);
            break;
        case kInterfaceNotificationsMonitor:
            delete static_cast<V1::Notifications::Monitor*>(first.m_instance);
            break;
        case kInterfaceGUIWindows:
            delete static_cast<V1::GUIWindows*>(first.m_instance);
            break;
        default:
            break;
        }
    }
    delete[] in_instances;
}

} // namespace Plugin
} // namespace Wwise
} // namespace AK

#endif

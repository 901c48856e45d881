#ifndef KORVA_PLATFORM_AUTHORING_TOOL_H
#define KORVA_PLATFORM_AUTHORING_TOOL_H

// A small stand-in for the authoring tool, for tests and tools: loads an
// authoring plug-in library, reads its class records at their byte offsets,
// instantiates and destroys classes through the records' callbacks, and serves
// them a host, a per-platform property set, an undo manager and a data writer
// of its own. It stands for one effect: every instance it creates (the
// backend, and one frontend per dialog) is bound to that effect's one
// property set. It logs every property set and undo group the plug-in makes.
// It also shows a visual class's dialog through the window layer, runs the
// calling thread's message loop, asks for Help and passes monitoring records.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AK/Wwise/Plugin/HostInterfaces.h"
#include "AK/Wwise/Plugin/PlatformTypes.h"
#include "AK/Wwise/Plugin/PluginInterfaces.h"
#include "AK/Wwise/Plugin/PluginRecords.h"
#include "windows.h"

namespace korva {

enum class PropertyType { Bool, Int32, Real32, String };

struct PropertyValue {
    PropertyType type = PropertyType::Real32;
    bool boolValue = false;
    std::int32_t intValue = 0;
    float realValue = 0.0f;
    std::string stringValue;

    static PropertyValue ofBool(bool v);
    static PropertyValue ofInt(std::int32_t v);
    static PropertyValue ofReal(float v);
    static PropertyValue ofString(const std::string& v);
    bool operator==(const PropertyValue& other) const;
    bool operator!=(const PropertyValue& other) const { return !(*this == other); }
    std::string toString() const;
};

// A class record as the tool read it from the library, field by field.
struct ToolClass {
    const unsigned char* address = nullptr;
    const unsigned char* next = nullptr;
    const unsigned char* companyIdField = nullptr;
    const unsigned char* pluginIdField = nullptr;
    const unsigned char* pluginTypeField = nullptr;
    std::uint32_t reserved = 0;
    const unsigned char* registration = nullptr;
    AK::Wwise::Plugin::InstantiateFn instantiate = nullptr;
    AK::Wwise::Plugin::DestroyFn destroy = nullptr;
    std::uint64_t interfaceCount = 0;
    const unsigned char* interfaces = nullptr;

    // Read through the pointers above.
    std::uint32_t companyId = 0;
    std::uint32_t pluginId = 0;
    std::uint32_t pluginType = 0;
    // {type, version} of each interface entry, in the record's order.
    std::vector<AK::Wwise::Plugin::InterfaceDesc> interfaceTypes;

    bool implements(std::uint32_t type) const;
};

// Which host interfaces the tool puts into the request entries.
struct Provide {
    bool host = true;
    bool propertySet = true;
    bool undoManager = true;
    bool dataWriter = true;
};

struct UndoEvent {
    bool open = false;         // OpenGroup, else CloseGroup
    std::uint32_t first = 0;   // OpenGroup's flags / CloseGroup's first value
    std::uint32_t second = 0;  // CloseGroup's second value
    std::string name;          // CloseGroup's group name
    std::size_t setsBefore = 0; // property sets logged before this event, to order the two logs
};

// One message the tool's dialog procedure passed to a plug-in's WindowProc.
struct WindowProcCall {
    HWND window = nullptr;
    UINT message = 0;
    bool handled = false; // what WindowProc returned
    LRESULT result = -1;  // what it put into its out result
};

struct SetRecord {
    GUID platform{};
    std::string name;
    PropertyValue value;
};

class AuthoringTool;

// One live instance of a plug-in class.
class ToolInstance {
public:
    const ToolClass& toolClass() const { return *mClass; }
    // The instance array that the instantiate callback returned.
    const AK::Wwise::Plugin::InterfaceEntry* instances() const { return mInstances; }
    // The class record passed to the instantiate callback, request entries filled.
    const AK::Wwise::Plugin::ClassRecord& filledRecord() const { return mRecord; }
    // The instance array's entry for an interface type, or null.
    const AK::Wwise::Plugin::InterfaceEntry* entry(std::uint32_t type) const;

    // The tool's instances behind this instance's request entries.
    AK::Wwise::Plugin::V2::Host::Instance* hostInstance() const;
    AK::Wwise::Plugin::V2::PropertySet::Instance* propertySetInstance() const;
    AK::Wwise::Plugin::V1::UndoManager::Instance* undoManagerInstance() const;

    struct HostSide;

private:
    friend class AuthoringTool;
    ToolInstance() = default;
    const ToolClass* mClass = nullptr;
    AK::Wwise::Plugin::ClassRecord mRecord{};
    std::vector<AK::Wwise::Plugin::InterfaceEntry> mRequestEntries;
    AK::Wwise::Plugin::InterfaceEntry* mInstances = nullptr;
    std::unique_ptr<HostSide> mHostSide;
};

class AuthoringTool {
public:
    AuthoringTool();
    ~AuthoringTool(); // destroys every live instance, then unloads the library

    AuthoringTool(const AuthoringTool&) = delete;
    AuthoringTool& operator=(const AuthoringTool&) = delete;

    // --- properties -------------------------------------------------------
    // Reads the effect's property description (JSON: names, types, defaults).
    bool loadPropertyDescription(const std::string& path, std::string& error);
    void defineProperty(const std::string& name, const PropertyValue& defaultValue);
    bool hasProperty(const std::string& name) const;

    void setCurrentPlatform(const GUID& platform);
    GUID currentPlatform() const { return mCurrentPlatform; }

    // As the user would in the tool: stores and reports the change to every
    // instance. False for an unknown name or a value of another type.
    bool setProperty(const GUID& platform, const std::string& name, const PropertyValue& value);
    bool getProperty(const GUID& platform, const std::string& name, PropertyValue& out) const;
    PropertyValue property(const GUID& platform, const std::string& name) const; // default value if unknown

    // Whether changes are reported to the instances (NotifyPropertyChanged).
    void setReportChanges(bool report) { mReportChanges = report; }

    // --- plug-in ------------------------------------------------------------
    bool loadPlugin(const std::string& libraryPath, std::string& error);
    // The same for plug-in code linked into this program.
    bool loadContainer(AK::Wwise::Plugin::GetContainerFn getContainer, std::string& error);
    void* symbol(const char* name) const;
    const AK::Wwise::Plugin::ContainerRecord* container() const { return mContainer; }
    const std::vector<ToolClass>& classes() const { return mClasses; }
    const ToolClass* findClass(std::uint32_t implementedType) const;

    ToolInstance* instantiate(const ToolClass& cls, const Provide& provide = Provide());
    void destroy(ToolInstance* instance);

    // Asks an instance implementing the audio plug-in interface for its bank
    // data; the bytes the plug-in wrote land in `out`.
    bool getBankParameters(ToolInstance* instance, const GUID& platform, std::vector<unsigned char>& out);

    // --- the plug-in's dialog ----------------------------------------------------
    // Opens the dialog of an instance with a visual side, as the tool does:
    // asks for the resource module and the dialog's resource id, builds the
    // dialog from that resource with the tool's dialog procedure (which passes
    // every message to the plug-in's WindowProc before its own handling) and
    // shows it. Null when the instance has no visual side or no such dialog.
    HWND openDialog(ToolInstance* instance,
                    AK::Wwise::Plugin::V1::GUIWindows::eDialog kind = AK::Wwise::Plugin::V1::GUIWindows::SettingsDialog,
                    HWND parent = nullptr);
    // Destroys the dialog (the plug-in sees WM_DESTROY).
    void closeDialog(HWND dialog);
    // Runs the calling thread's message loop for about `milliseconds`:
    // dispatches queued messages and serves the loop's hooks. Returns the
    // number of messages dispatched.
    int pumpMessages(int milliseconds);
    // The tool's Help command on an open dialog; what the plug-in returned.
    bool help(ToolInstance* instance, HWND dialog, const char* language = "en");
    // Passes monitoring records, as the running effect posted them, to every
    // instance with a monitoring notification (one call with all records).
    void notifyMonitorData(const std::vector<std::vector<unsigned char>>& records, std::uint32_t time = 0,
                           bool realtime = true);
    // The same for one instance; false when it does not take monitoring data.
    bool notifyMonitorData(ToolInstance* instance, const std::vector<std::vector<unsigned char>>& records,
                           std::uint32_t time = 0, bool realtime = true);
    const std::vector<WindowProcCall>& windowProcCalls() const { return mWindowProcCalls; }

    // --- what the plug-in did -------------------------------------------------
    const std::vector<SetRecord>& sets() const { return mSets; }
    const std::vector<UndoEvent>& undoEvents() const { return mUndoEvents; }
    void clearLogs();

    struct Impl;

private:
    friend struct Impl;
    void reportChange(const GUID& platform, const std::string& name);
    std::map<std::string, PropertyValue>& platformValues(const GUID& platform);
    const PropertyValue* find(const GUID& platform, const std::string& name) const;

    std::map<std::string, PropertyValue> mDefaults;
    std::unique_ptr<AK::Wwise::Plugin::V2::PropertySet::Instance> mPropertySet; // the effect's
    std::map<GUID, std::map<std::string, PropertyValue>> mValues;
    GUID mCurrentPlatform{};
    bool mReportChanges = true;

    void* mLibrary = nullptr;
    const AK::Wwise::Plugin::ContainerRecord* mContainer = nullptr;
    std::vector<ToolClass> mClasses;
    std::vector<std::unique_ptr<ToolInstance>> mInstances;

    std::vector<SetRecord> mSets;
    std::vector<UndoEvent> mUndoEvents;

    struct Dialog;
    std::vector<std::unique_ptr<Dialog>> mDialogs;
    std::vector<WindowProcCall> mWindowProcCalls;
    static INT_PTR dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Platforms the tool knows by default; the first is current at start.
extern const GUID kToolPlatformWindows;
extern const GUID kToolPlatformAndroid;

} // namespace korva

#endif

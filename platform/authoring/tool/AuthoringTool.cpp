/*
 * Hosts one authoring plug-in library so it can be exercised: it loads the library, reads its
 * container and class records at fixed byte offsets, and instantiates classes after filling their
 * interface requests with the tool's own Host, PropertySet, UndoManager and DataWriter tables. The
 * C functions behind those tables, in AuthoringTool::Impl, read and write per-platform property
 * maps seeded from JSON defaults, log each set call and undo group, and append bank bytes to a
 * caller's vector. Property changes fan out to each live instance's property notification, and
 * dialogs, help and monitor data are forwarded through the GUIWindows and Monitor tables.
 * Instances and their dialogs must be torn down before the library is closed, and the destructor
 * does it in that order.
 */
#include "AuthoringTool.h"

#include <dlfcn.h>
#include <json/json.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace AK::Wwise::Plugin;

namespace korva {

// The tool's platform identifiers; the first is current from construction until setCurrentPlatform
// changes it.
const GUID kToolPlatformWindows = {0x6e0cb257u, 0xc6c8, 0x4c5c, {0x83, 0x66, 0x74, 0x02, 0x50, 0x8a, 0x1d, 0x01}};
const GUID kToolPlatformAndroid = {0x2a8f0b11u, 0x49d3, 0x4e7a, {0x9c, 0x2e, 0x5b, 0x61, 0x0d, 0x44, 0xa7, 0x02}};

// Each factory sets only the member that matches the type, and the other members keep their
// default-constructed values.
PropertyValue PropertyValue::ofBool(bool v)
{
    PropertyValue p;
    p.type = PropertyType::Bool;
    p.boolValue = v;
    return p;
}

PropertyValue PropertyValue::ofInt(std::int32_t v)
{
    PropertyValue p;
    p.type = PropertyType::Int32;
    p.intValue = v;
    return p;
}

PropertyValue PropertyValue::ofReal(float v)
{
    PropertyValue p;
    p.type = PropertyType::Real32;
    p.realValue = v;
    return p;
}

PropertyValue PropertyValue::ofString(const std::string& v)
{
    PropertyValue p;
    p.type = PropertyType::String;
    p.stringValue = v;
    return p;
}

// Values of different types are never equal, so Int32 1 differs from Real32 1.0. Real32 compares
// with float ==, so a NaN value is not equal to itself.
bool PropertyValue::operator==(const PropertyValue& o) const
{
    if (type != o.type)
        return false;
    switch (type) {
    case PropertyType::Bool: return boolValue == o.boolValue;
    case PropertyType::Int32: return intValue == o.intValue;
    case PropertyType::Real32: return realValue == o.realValue;
    case PropertyType::String: return stringValue == o.stringValue;
    }
    // Reached only when type holds a value outside the four enumerators.
    return false;
}

// Strings print in double quotes and the other types print bare: ofString of on prints as on
// wrapped in quotes, ofBool(true) as true, ofReal(0.5) as 0.5.
std::string PropertyValue::toString() const
{
    std::ostringstream s;
    switch (type) {
    case PropertyType::Bool: s << (boolValue ? "true" : "false"); break;
    case PropertyType::Int32: s << intValue; break;
    case PropertyType::Real32: s << realValue; break;
    case PropertyType::String: s << '"' << stringValue << '"'; break;
    }
    return s.str();
}

// Searches the descriptors copied at load; an entry whose descriptor pointer was null was recorded
// as type 0.
bool ToolClass::implements(std::uint32_t type) const
{
    for (const InterfaceDesc& d : interfaceTypes)
        if (d.m_type == type)
            return true;
    return false;
}

// Walks the array that the class's instantiate returned, in record order, and returns the first
// entry whose descriptor has the type. Requests the plug-in left unfilled still match by their
// descriptor.
const InterfaceEntry* ToolInstance::entry(std::uint32_t type) const
{
    if (!mInstances)
        return nullptr;
    for (std::uint64_t i = 0; i < mClass->interfaceCount; ++i)
        if (mInstances[i].m_interface && mInstances[i].m_interface->m_type == type)
            return &mInstances[i];
    return nullptr;
}

} // namespace korva

// The tool's instances behind the interfaces it hands to a plug-in.
struct AK::Wwise::Plugin::V2::Host::Instance {
    korva::AuthoringTool* tool;
};
// A single instance of this is shared by all ToolInstances, so the next getString from any plug-in
// instance replaces the text an earlier caller got.
struct AK::Wwise::Plugin::V2::PropertySet::Instance {
    korva::AuthoringTool* tool;
    std::string stringResult; // valid until the next call
};
struct AK::Wwise::Plugin::V1::UndoManager::Instance {
    korva::AuthoringTool* tool;
};
struct AK::Wwise::Plugin::V1::DataWriter::Instance {
    // Borrows the caller's vector; getBankParameters builds one writer on its stack for each call.
    std::vector<unsigned char>* bytes;
};

namespace korva {

// The property set is the effect's own: every instance of the tool's one
// effect (its backend and each frontend) is bound to the same one.
struct ToolInstance::HostSide {
    // The Host and UndoManager instances belong to each ToolInstance, while propertySet points at
    // the tool's shared mPropertySet.
    V2::Host::Instance host;
    V2::PropertySet::Instance* propertySet;
    V1::UndoManager::Instance undoManager;
};

// HostSide is created only in instantiate, so these accessors need a ToolInstance made there.
V2::Host::Instance* ToolInstance::hostInstance() const
{
    return &mHostSide->host;
}

V2::PropertySet::Instance* ToolInstance::propertySetInstance() const
{
    return mHostSide->propertySet;
}

V1::UndoManager::Instance* ToolInstance::undoManagerInstance() const
{
    return &mHostSide->undoManager;
}

// The C functions of the tool's interface tables.
struct AuthoringTool::Impl {
    // No instance (a request the tool left unfilled): no platform, as every
    // other operation fails softly without one.
    static GUID getCurrentPlatform(V2::Host::Instance* self) { return self ? self->tool->currentPlatform() : GUID{}; }

    // A property that exists with a different type counts as absent, so getInt32 on a Real32
    // property returns false and leaves out untouched. Reads go through find, which falls back to
    // the defaults for a platform never written.
    static const PropertyValue* lookup(V2::PropertySet::Instance* self, const GUID* platform, const char* name,
                                       PropertyType type)
    {
        if (!self || !platform || !name)
            return nullptr;
        const PropertyValue* v = self->tool->find(*platform, name);
        return v && v->type == type ? v : nullptr;
    }

    // out may be null, and then the call only reports whether a Bool property of that name exists.
    static bool getBool(V2::PropertySet::Instance* self, const GUID* platform, const char* name, bool* out)
    {
        const PropertyValue* v = lookup(self, platform, name, PropertyType::Bool);
        if (v && out)
            *out = v->boolValue;
        return v != nullptr;
    }
    static bool getInt32(V2::PropertySet::Instance* self, const GUID* platform, const char* name, AkInt32* out)
    {
        const PropertyValue* v = lookup(self, platform, name, PropertyType::Int32);
        if (v && out)
            *out = v->intValue;
        return v != nullptr;
    }
    static bool getReal32(V2::PropertySet::Instance* self, const GUID* platform, const char* name, AkReal32* out)
    {
        const PropertyValue* v = lookup(self, platform, name, PropertyType::Real32);
        if (v && out)
            *out = v->realValue;
        return v != nullptr;
    }
    // The value is copied into stringResult so the returned pointer survives later changes to the
    // property; with out null nothing is copied.
    static bool getString(V2::PropertySet::Instance* self, const GUID* platform, const char* name, const char** out)
    {
        const PropertyValue* v = lookup(self, platform, name, PropertyType::String);
        if (v && out) {
            self->stringResult = v->stringValue;
            *out = self->stringResult.c_str();
        }
        return v != nullptr;
    }

    // The attempt is logged in mSets before it is validated. A rejected set (unknown name or wrong
    // type) still shows in the log while returning false, and an accepted one also notifies every
    // instance.
    static bool set(V2::PropertySet::Instance* self, const GUID* platform, const char* name, const PropertyValue& v)
    {
        if (!self || !platform || !name)
            return false;
        AuthoringTool* tool = self->tool;
        tool->mSets.push_back(SetRecord{*platform, name, v});
        return tool->setProperty(*platform, name, v);
    }
    static bool setBool(V2::PropertySet::Instance* self, const GUID* platform, const char* name, bool value)
    {
        return set(self, platform, name, PropertyValue::ofBool(value));
    }
    static bool setInt32(V2::PropertySet::Instance* self, const GUID* platform, const char* name, AkInt32 value)
    {
        return set(self, platform, name, PropertyValue::ofInt(value));
    }
    static bool setReal32(V2::PropertySet::Instance* self, const GUID* platform, const char* name, AkReal32 value)
    {
        return set(self, platform, name, PropertyValue::ofReal(value));
    }
    static bool setString(V2::PropertySet::Instance* self, const GUID* platform, const char* name, const char* value)
    {
        // A null value is stored as an empty string and never rejected.
        return set(self, platform, name, PropertyValue::ofString(value ? value : ""));
    }

    // Each undo event stores the size of mSets at that moment, so a group's sets are the log
    // entries between its open and close marks: an open at 2 and a close at 5 bracket sets 2, 3
    // and 4.
    static bool openGroup(V1::UndoManager::Instance* self, AkUInt32 flags)
    {
        if (!self)
            return false;
        self->tool->mUndoEvents.push_back(UndoEvent{true, flags, 0, std::string(), self->tool->mSets.size()});
        return true;
    }
    // For a close, the second field holds keep and the third holds flags, whereas an open stores
    // flags second and 0 third. A null name is logged as empty.
    static bool closeGroup(V1::UndoManager::Instance* self, AkUInt32 keep, AkUInt32 flags, const char* name)
    {
        if (!self)
            return false;
        self->tool->mUndoEvents.push_back(UndoEvent{false, keep, flags, name ? name : "", self->tool->mSets.size()});
        return true;
    }

    // Copies size raw bytes onto the end of the borrowed vector; a writer without a vector rejects
    // the write.
    static bool append(V1::DataWriter::Instance* self, const void* data, std::size_t size)
    {
        if (!self || !self->bytes)
            return false;
        const unsigned char* p = static_cast<const unsigned char*>(data);
        self->bytes->insert(self->bytes->end(), p, p + size);
        return true;
    }
    // Little-endian on every supported target, as the parameter block wants.
    static bool writeReal32(V1::DataWriter::Instance* self, AkReal32 value) { return append(self, &value, 4); }
    // Each number adds exactly 4 bytes, so writeReal32 followed by writeInt32 builds an 8-byte
    // block.
    static bool writeInt32(V1::DataWriter::Instance* self, AkInt32 value) { return append(self, &value, 4); }
    // The text goes out with its terminating zero: ab adds 3 bytes, and a null pointer adds a
    // single zero byte.
    static bool writeString(V1::DataWriter::Instance* self, const char* text)
    {
        if (!text)
            text = "";
        return append(self, text, std::strlen(text) + 1);
    }

    // Each table starts with its InterfaceDesc, so the address of m_desc is what the filled
    // request entries point at, and the tables live as long as the program.
    static const V2::Host::Table host;
    static const V2::PropertySet::Table propertySet;
    static const V1::UndoManager::Table undoManager;
    static const V1::DataWriter::Table dataWriter;
};

// The function pointers must follow each table type's field order, because plug-ins call them by
// position.
const V2::Host::Table AuthoringTool::Impl::host = {{V2::Host::kInterfaceType, V2::Host::kInterfaceVersion},
                                                   &Impl::getCurrentPlatform};
const V2::PropertySet::Table AuthoringTool::Impl::propertySet = {
    {V2::PropertySet::kInterfaceType, V2::PropertySet::kInterfaceVersion},
    &Impl::getBool, &Impl::getInt32, &Impl::getReal32, &Impl::getString,
    &Impl::setBool, &Impl::setInt32, &Impl::setReal32, &Impl::setString};
const V1::UndoManager::Table AuthoringTool::Impl::undoManager = {
    {V1::UndoManager::kInterfaceType, V1::UndoManager::kInterfaceVersion}, &Impl::openGroup, &Impl::closeGroup};
const V1::DataWriter::Table AuthoringTool::Impl::dataWriter = {
    {V1::DataWriter::kInterfaceType, V1::DataWriter::kInterfaceVersion},
    &Impl::writeReal32, &Impl::writeInt32, &Impl::writeString};

// The shared PropertySet instance is created once here, and every instance made later is bound to
// it.
AuthoringTool::AuthoringTool()
    : mPropertySet(new V2::PropertySet::Instance{this, std::string()}), mCurrentPlatform(kToolPlatformWindows)
{
}

// One open dialog: which instance's, and which kind.
struct AuthoringTool::Dialog {
    AuthoringTool* tool;
    ToolInstance* instance;
    V1::GUIWindows::eDialog kind;
    // Set when WM_INITDIALOG arrives, so it is null only while CreateDialogParamW is still
    // running.
    HWND window;
};

// Dialogs close first, then the instances go through the library's own destroy functions. The
// library is unloaded only after that, because those functions live in it.
AuthoringTool::~AuthoringTool()
{
    while (!mDialogs.empty())
        closeDialog(mDialogs.back()->window);
    while (!mInstances.empty())
        destroy(mInstances.back().get());
    if (mLibrary)
        dlclose(mLibrary);
}

// ---------------------------------------------------------------- properties

static bool parseType(const std::string& t, PropertyType& out)
{
    // Each type accepts three spellings, for example float, real32 and Real32 all mean Real32; any
    // other spelling fails the whole description.
    if (t == "real32" || t == "Real32" || t == "float") {
        out = PropertyType::Real32;
    } else if (t == "int32" || t == "Int32" || t == "int") {
        out = PropertyType::Int32;
    } else if (t == "bool" || t == "Bool" || t == "boolean") {
        out = PropertyType::Bool;
    } else if (t == "string" || t == "String" || t == "utf8") {
        out = PropertyType::String;
    } else {
        return false;
    }
    return true;
}

// On failure, error holds the reason and no property is defined.
bool AuthoringTool::loadPropertyDescription(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open property description " + path;
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string parseErrors;
    if (!Json::parseFromStream(builder, in, &root, &parseErrors)) {
        error = "property description " + path + " is not valid JSON: " + parseErrors;
        return false;
    }
    // Accepts either an object with a properties array or a bare array.
    const Json::Value& list = root.isObject() ? root["properties"] : root;
    if (!list.isArray()) {
        error = "property description " + path + " has no list of properties";
        return false;
    }
    // Entries are staged in a local map and defined only after the whole list validates, so one
    // bad entry leaves the tool's properties unchanged. A repeated name keeps its last entry.
    std::map<std::string, PropertyValue> defaults;
    for (const Json::Value& p : list) {
        const std::string name = p["name"].asString();
        PropertyType type;
        if (name.empty() || !p["type"].isString() || !parseType(p["type"].asString(), type)) {
            error = "property description " + path + ": entry without a name or a known type";
            return false;
        }
        // A missing or ill-typed default falls back. For Bool, a number counts as true when
        // nonzero, so 2 gives true. For Int32 and Real32, a non-number gives 0. For String, a
        // non-string gives an empty string.
        const Json::Value& d = p["default"];
        PropertyValue v;
        v.type = type;
        switch (type) {
        case PropertyType::Bool: v.boolValue = d.isBool() ? d.asBool() : (d.isNumeric() && d.asDouble() != 0.0); break;
        case PropertyType::Int32: v.intValue = d.isNumeric() ? d.asInt() : 0; break;
        case PropertyType::Real32: v.realValue = d.isNumeric() ? d.asFloat() : 0.0f; break;
        case PropertyType::String: v.stringValue = d.isString() ? d.asString() : std::string(); break;
        }
        defaults[name] = v;
    }
    for (const auto& kv : defaults)
        defineProperty(kv.first, kv.second);
    return true;
}

// Also writes the default into every platform that already has its own map, which overwrites any
// value set there earlier under that name.
void AuthoringTool::defineProperty(const std::string& name, const PropertyValue& defaultValue)
{
    mDefaults[name] = defaultValue;
    for (auto& platform : mValues)
        platform.second[name] = defaultValue;
}

bool AuthoringTool::hasProperty(const std::string& name) const
{
    return mDefaults.count(name) != 0;
}

void AuthoringTool::setCurrentPlatform(const GUID& platform)
{
    mCurrentPlatform = platform;
}

// A platform gets its own map, copied from the defaults, the first time it is written; reads never
// create one.
std::map<std::string, PropertyValue>& AuthoringTool::platformValues(const GUID& platform)
{
    auto it = mValues.find(platform);
    if (it == mValues.end())
        it = mValues.emplace(platform, mDefaults).first;
    return it->second;
}

// A platform that was never written reads from the defaults, so it sees every defined property at
// its default value.
const PropertyValue* AuthoringTool::find(const GUID& platform, const std::string& name) const
{
    auto p = mValues.find(platform);
    const std::map<std::string, PropertyValue>& values = p != mValues.end() ? p->second : mDefaults;
    auto it = values.find(name);
    return it != values.end() ? &it->second : nullptr;
}

// Writes only an existing name with the same type: setting a Real32 property with an Int32 value
// fails without any change or notification.
bool AuthoringTool::setProperty(const GUID& platform, const std::string& name, const PropertyValue& value)
{
    std::map<std::string, PropertyValue>& values = platformValues(platform);
    auto it = values.find(name);
    if (it == values.end() || it->second.type != value.type)
        return false;
    it->second = value;
    reportChange(platform, name);
    return true;
}

bool AuthoringTool::getProperty(const GUID& platform, const std::string& name, PropertyValue& out) const
{
    const PropertyValue* v = find(platform, name);
    if (!v)
        return false;
    out = *v;
    return true;
}

// A missing name yields a default-constructed value that looks like a real one; getProperty
// reports the absence instead.
PropertyValue AuthoringTool::property(const GUID& platform, const std::string& name) const
{
    const PropertyValue* v = find(platform, name);
    return v ? *v : PropertyValue();
}

void AuthoringTool::reportChange(const GUID& platform, const std::string& name)
{
    // With reporting off, values still change but no instance is told.
    if (!mReportChanges)
        return;
    // A plug-in may set properties from its notification: iterate over a
    // snapshot so that new instances or changes do not disturb the walk.
    std::vector<ToolInstance*> live;
    for (auto& i : mInstances)
        live.push_back(i.get());
    for (ToolInstance* i : live) {
        const InterfaceEntry* e = i->entry(kInterfaceNotificationsPropertySet);
        if (!e || !e->m_instance)
            continue;
        // The entry's descriptor is the first field of the plug-in's table, so it is reinterpreted
        // as the whole table.
        const auto* table = reinterpret_cast<const V1::Notifications::PropertySet_::Table*>(e->m_interface);
        table->NotifyPropertyChanged(static_cast<V1::Notifications::PropertySet_*>(e->m_instance), &platform,
                                     name.c_str());
    }
}

// Clears only the set and undo logs; mWindowProcCalls keeps its entries.
void AuthoringTool::clearLogs()
{
    mSets.clear();
    mUndoEvents.clear();
}

// ------------------------------------------------------------------ plug-in

template <class T>
static T readAt(const unsigned char* base, std::size_t offset)
{
    // memcpy instead of a cast, because class-record pointers from offset 36 on are only 4-byte
    // aligned.
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

bool AuthoringTool::loadPlugin(const std::string& libraryPath, std::string& error)
{
    // Only one library per tool, so a second load fails without touching the first.
    if (mLibrary) {
        error = "a plug-in is already loaded";
        return false;
    }
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here; RTLD_LOCAL keeps the
    // plug-in's symbols out of the global namespace.
    mLibrary = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mLibrary) {
        const char* why = dlerror();
        error = std::string("cannot load ") + libraryPath + ": " + (why ? why : "unknown error");
        return false;
    }
    // The container comes only from the library's export of exactly this name.
    GetContainerFn get = reinterpret_cast<GetContainerFn>(dlsym(mLibrary, "GetPluginContainerKorvantheQuarn"));
    if (!get) {
        error = "the library exports no container function";
        return false;
    }
    return loadContainer(get, error);
}

bool AuthoringTool::loadContainer(GetContainerFn get, std::string& error)
{
    // Takes the container function directly, so a container linked into the program can be read
    // without loading a library.
    mContainer = get ? get() : nullptr;
    if (!mContainer) {
        error = "the container function returned null";
        return false;
    }
    mClasses.clear();
    // Records are read by byte offset rather than through the struct, following m_next until it is
    // null. At most 64 are read, which also ends a list that loops back on itself.
    const unsigned char* rec = reinterpret_cast<const unsigned char*>(mContainer->m_classes);
    for (int guard = 0; rec && guard < 64; ++guard) {
        ToolClass c;
        c.address = rec;
        c.next = readAt<const unsigned char*>(rec, kClassRecordNext);
        c.companyIdField = readAt<const unsigned char*>(rec, kClassRecordCompanyId);
        c.pluginIdField = readAt<const unsigned char*>(rec, kClassRecordPluginId);
        c.pluginTypeField = readAt<const unsigned char*>(rec, kClassRecordPluginType);
        c.reserved = readAt<std::uint32_t>(rec, kClassRecordReserved);
        c.registration = readAt<const unsigned char*>(rec, kClassRecordRegistration);
        c.instantiate = readAt<InstantiateFn>(rec, kClassRecordInstantiate);
        c.destroy = readAt<DestroyFn>(rec, kClassRecordDestroy);
        c.interfaceCount = readAt<std::uint64_t>(rec, kClassRecordInterfaceCount);
        c.interfaces = readAt<const unsigned char*>(rec, kClassRecordInterfaces);
        // Each id is read through its pointer only when that pointer is set; otherwise the
        // ToolClass keeps its default.
        if (c.companyIdField)
            c.companyId = readAt<std::uint32_t>(c.companyIdField, 0);
        if (c.pluginIdField)
            c.pluginId = readAt<std::uint32_t>(c.pluginIdField, 0);
        if (c.pluginTypeField)
            c.pluginType = readAt<std::uint32_t>(c.pluginTypeField, 0);
        // More than 256 interfaces, or a nonzero count with no entry array, fails the load.
        if (c.interfaceCount > 256 || (c.interfaceCount && !c.interfaces)) {
            error = "a class record lists an impossible number of interfaces";
            return false;
        }
        for (std::uint64_t i = 0; i < c.interfaceCount; ++i) {
            // Each InterfaceEntry is 16 bytes with the descriptor pointer first, so entry i's
            // descriptor pointer sits at 16 times i. Type and version are the descriptor's first
            // two 32-bit values.
            const unsigned char* desc = readAt<const unsigned char*>(c.interfaces, 16 * i);
            InterfaceDesc d{0, 0};
            if (desc) {
                d.m_type = readAt<std::uint32_t>(desc, 0);
                d.m_version = readAt<std::uint32_t>(desc, 4);
            }
            c.interfaceTypes.push_back(d);
        }
        mClasses.push_back(c);
        rec = c.next;
    }
    return true;
}

void* AuthoringTool::symbol(const char* name) const
{
    // Null when no library is loaded or the name is not exported.
    return mLibrary ? dlsym(mLibrary, name) : nullptr;
}

// Returns the first class in list order that implements the type.
const ToolClass* AuthoringTool::findClass(std::uint32_t implementedType) const
{
    for (const ToolClass& c : mClasses)
        if (c.implements(implementedType))
            return &c;
    return nullptr;
}

// Works on a private 76-byte copy of the class record so the plug-in's own record and entries stay
// as loaded. The copy and its request entries live in the ToolInstance, and the plug-in's
// instantiate receives that copy.
ToolInstance* AuthoringTool::instantiate(const ToolClass& cls, const Provide& provide)
{
    if (!cls.instantiate)
        return nullptr;
    std::unique_ptr<ToolInstance> inst(new ToolInstance());
    inst->mClass = &cls;
    inst->mHostSide.reset(new ToolInstance::HostSide{{this}, mPropertySet.get(), {this}});
    std::memcpy(&inst->mRecord, cls.address, kClassRecordSize);

    // The tool's copy of the entries, with its own tables in the requests.
    const InterfaceEntry* entries = reinterpret_cast<const InterfaceEntry*>(cls.interfaces);
    // Each entry keeps the plug-in's descriptor unless it matches one of the tool's interfaces in
    // both type and version and the Provide flag allows it. Unmatched requests reach the plug-in
    // unfilled.
    inst->mRequestEntries.assign(entries, entries + cls.interfaceCount);
    for (std::size_t i = 0; i < inst->mRequestEntries.size(); ++i) {
        InterfaceEntry& e = inst->mRequestEntries[i];
        const InterfaceDesc& d = cls.interfaceTypes[i];
        ToolInstance::HostSide& side = *inst->mHostSide;
        if (d.m_type == V2::Host::kInterfaceType && d.m_version == V2::Host::kInterfaceVersion && provide.host)
            e = InterfaceEntry{&Impl::host.m_desc, &side.host};
        else if (d.m_type == V2::PropertySet::kInterfaceType && d.m_version == V2::PropertySet::kInterfaceVersion &&
                 provide.propertySet)
            e = InterfaceEntry{&Impl::propertySet.m_desc, side.propertySet};
        else if (d.m_type == V1::UndoManager::kInterfaceType && d.m_version == V1::UndoManager::kInterfaceVersion &&
                 provide.undoManager)
            e = InterfaceEntry{&Impl::undoManager.m_desc, &side.undoManager};
        else if (d.m_type == V1::DataWriter::kInterfaceType && d.m_version == V1::DataWriter::kInterfaceVersion &&
                 provide.dataWriter)
            e = InterfaceEntry{&Impl::dataWriter.m_desc, nullptr}; // the writer instance comes with each call
    }
    // The record's interfaces field is at offset 68, only 4-byte aligned, so the new pointer is
    // stored with memcpy.
    InterfaceEntry* filled = inst->mRequestEntries.data();
    std::memcpy(reinterpret_cast<unsigned char*>(&inst->mRecord) + kClassRecordInterfaces, &filled, sizeof filled);

    // On failure the unique_ptr frees the ToolInstance, and nothing is added to mInstances.
    inst->mInstances = cls.instantiate(&inst->mRecord);
    if (!inst->mInstances)
        return nullptr;
    mInstances.push_back(std::move(inst));
    return mInstances.back().get();
}

void AuthoringTool::destroy(ToolInstance* instance)
{
    // The tool closes an instance's dialogs before it lets the instance go.
    std::vector<HWND> open;
    for (const auto& d : mDialogs)
        if (d->instance == instance)
            open.push_back(d->window);
    for (HWND w : open)
        closeDialog(w);
    for (auto it = mInstances.begin(); it != mInstances.end(); ++it) {
        if (it->get() != instance)
            continue;
        // The ToolInstance is moved out before the erase so that it and its HostSide stay alive
        // while the plug-in's destroy runs. A pointer not in mInstances only has its dialogs
        // closed.
        std::unique_ptr<ToolInstance> owned = std::move(*it);
        mInstances.erase(it);
        if (owned->mClass->destroy)
            owned->mClass->destroy(owned->mInstances);
        return;
    }
}

bool AuthoringTool::getBankParameters(ToolInstance* instance, const GUID& platform, std::vector<unsigned char>& out)
{
    // out is cleared first, so a failed call leaves it empty.
    out.clear();
    const InterfaceEntry* e = instance ? instance->entry(kInterfaceAudioPlugin) : nullptr;
    if (!e || !e->m_instance)
        return false;
    // The writer points at out, so every write the plug-in makes during this call lands there.
    V1::DataWriter::Instance writer{&out};
    const auto* table = reinterpret_cast<const V1::AudioPlugin::Table*>(e->m_interface);
    return table->GetBankParameters(static_cast<V1::AudioPlugin*>(e->m_instance), &platform, &writer);
}

// ------------------------------------------------------------------ dialogs

static const V1::GUIWindows::Table* guiTable(const InterfaceEntry* e)
{
    // Null when the instance lacks GUIWindows or left that entry without an instance.
    return e && e->m_instance ? reinterpret_cast<const V1::GUIWindows::Table*>(e->m_interface) : nullptr;
}

// The Dialog pointer arrives as the lParam of WM_INITDIALOG and is kept in GWLP_USERDATA. Messages
// that come before it find no pointer and get FALSE.
INT_PTR AuthoringTool::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    Dialog* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!d)
        return FALSE;
    if (message == WM_INITDIALOG)
        d->window = window;
    const InterfaceEntry* e = d->instance->entry(kInterfaceGUIWindows);
    if (const V1::GUIWindows::Table* t = guiTable(e)) {
        WindowProcCall call;
        call.window = window;
        call.message = message;
        // Every forwarded message is logged with the plug-in's answer, and a handled one returns
        // the plug-in's result instead of the tool's.
        call.handled = t->WindowProc(static_cast<V1::GUIWindows*>(e->m_instance), d->kind, window, message, wParam,
                                     lParam, &call.result);
        d->tool->mWindowProcCalls.push_back(call);
        if (call.handled)
            return call.result;
    }
    // The tool's own handling: nothing beyond accepting the default focus.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The plug-in picks the resource; if GetDialog returns false, that kind has no dialog and nothing
// is created.
HWND AuthoringTool::openDialog(ToolInstance* instance, V1::GUIWindows::eDialog kind, HWND parent)
{
    const InterfaceEntry* e = instance ? instance->entry(kInterfaceGUIWindows) : nullptr;
    const V1::GUIWindows::Table* t = guiTable(e);
    if (!t)
        return nullptr;
    V1::GUIWindows* gui = static_cast<V1::GUIWindows*>(e->m_instance);
    UINT dialogId = 0;
    const V1::GUIWindows::PopulateTableItem* table = nullptr;
    if (!t->GetDialog(gui, kind, &dialogId, &table))
        return nullptr;
    HINSTANCE module = t->GetResourceHandle(gui);

    // Dialog records are held by pointer, so the address given to the window stays valid as
    // mDialogs grows. A failed create drops the record again.
    mDialogs.emplace_back(new Dialog{this, instance, kind, nullptr});
    Dialog* d = mDialogs.back().get();
    HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(dialogId), parent, &AuthoringTool::dialogProc,
                                     reinterpret_cast<LPARAM>(d));
    if (!window) {
        mDialogs.pop_back();
        return nullptr;
    }
    ShowWindow(window, SW_SHOW);
    return window;
}

void AuthoringTool::closeDialog(HWND dialog)
{
    for (auto it = mDialogs.begin(); it != mDialogs.end(); ++it) {
        if ((*it)->window != dialog)
            continue;
        // The window is destroyed before its record is erased, so messages sent during destruction
        // still find their Dialog.
        DestroyWindow(dialog);
        mDialogs.erase(it);
        return;
    }
}

int AuthoringTool::pumpMessages(int milliseconds)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + std::chrono::milliseconds(milliseconds);
    int dispatched = 0;
    // The do-while drains the queue at least once, even for 0 ms, and a pass that finds nothing
    // sleeps 1 ms instead of spinning. The return value counts every message dispatched.
    do {
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            ++dispatched;
            any = true;
        }
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (clock::now() < end);
    return dispatched;
}

// The dialog kind comes from the open dialog with that window, or is SettingsDialog when none
// matches. The plug-in is taken from instance, not from the dialog.
bool AuthoringTool::help(ToolInstance* instance, HWND dialog, const char* language)
{
    Dialog* d = nullptr;
    for (auto& x : mDialogs)
        if (x->window == dialog)
            d = x.get();
    const InterfaceEntry* e = instance ? instance->entry(kInterfaceGUIWindows) : nullptr;
    const V1::GUIWindows::Table* t = guiTable(e);
    if (!t)
        return false;
    return t->Help(static_cast<V1::GUIWindows*>(e->m_instance), dialog,
                   d ? d->kind : V1::GUIWindows::SettingsDialog, language);
}

// The MonitorData entries point into records without copying, so they are valid only during the
// call. Returns false when the instance has no monitor entry or that entry has no instance.
bool AuthoringTool::notifyMonitorData(ToolInstance* instance, const std::vector<std::vector<unsigned char>>& records,
                                      std::uint32_t time, bool realtime)
{
    const InterfaceEntry* e = instance ? instance->entry(kInterfaceNotificationsMonitor) : nullptr;
    if (!e || !e->m_instance)
        return false;
    std::vector<V1::MonitorData> entries;
    for (const auto& r : records)
        entries.push_back(V1::MonitorData{r.data(), static_cast<AkUInt32>(r.size())});
    const auto* table = reinterpret_cast<const V1::Notifications::Monitor::Table*>(e->m_interface);
    table->NotifyMonitorData(static_cast<V1::Notifications::Monitor*>(e->m_instance), time, entries.data(),
                             static_cast<AkUInt32>(entries.size()), realtime);
    return true;
}

void AuthoringTool::notifyMonitorData(const std::vector<std::vector<unsigned char>>& records, std::uint32_t time,
                                      bool realtime)
{
    // Walks a snapshot, as reportChange does, so instances added during a notification are not
    // visited.
    std::vector<ToolInstance*> live;
    for (auto& i : mInstances)
        live.push_back(i.get());
    for (ToolInstance* i : live)
        notifyMonitorData(i, records, time, realtime);
}

} // namespace korva

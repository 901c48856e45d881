// The class-record glue and the stand-in tool on their own (no JUCE, so this
// also runs in the sanitizer build): a probe class declared through a record
// of its own, instantiated and destroyed by the tool.

#include <gtest/gtest.h>

#include <string>

#include "AuthoringTool.h"

using namespace AK::Wwise::Plugin;
using korva::AuthoringTool;
using korva::PropertyValue;
using korva::ToolInstance;

namespace {

// Count of Probe objects alive. The constructor raises it and the destructor lowers it, so a test
// can tell whether the tool's destroy path ran the destructor through the base pointer it held.
int g_liveProbes = 0;

// The record lists three interfaces the probe implements, then the host interfaces it requests.
// Each RequestedHostInterface base holds the instance pointer that the tool binds for one request.
// The tool leaves that pointer null when it was told not to provide that interface.
class Probe : public V1::Notifications::Host_,
              public RequestedHostInterface<V2::PropertySet>,
              public V1::Notifications::PropertySet_,
              public RequestedHostInterface<V2::Host>,
              public RequestedHostInterface<V1::UndoManager>,
              public V1::AudioPlugin {
public:
    Probe() { ++g_liveProbes; }
    ~Probe() override { --g_liveProbes; }

    // Each accessor reads the m_instance of one RequestedHostInterface base.
    // RequestsBindTheToolsInstancesOrNull compares these with the tool's own instances.
    V2::Host::Instance* host() const { return RequestedHostInterface<V2::Host>::m_instance; }
    V2::PropertySet::Instance* propertySet() const { return RequestedHostInterface<V2::PropertySet>::m_instance; }
    V1::UndoManager::Instance* undoManager() const { return RequestedHostInterface<V1::UndoManager>::m_instance; }

    // Appends every change it is told about, in order, and keeps the last platform. The change
    // test can then check that only an accepted setProperty reached the plug-in.
    void NotifyPropertyChanged(const GUID& platform, const char* name) override
    {
        changes.push_back(name);
        lastPlatform = platform;
    }
    // Writes a fixed payload whatever the platform. ChangesAreReportedAndBankBytesCollected
    // expects it collected as 7,0,0,0 followed by 'a','b',0.
    bool GetBankParameters(const GUID&, V1::DataWriter::Instance* writer) override
    {
        V1::DataWriter::WriteInt32(writer, 7);
        V1::DataWriter::WriteString(writer, "ab");
        return true;
    }

    std::vector<std::string> changes;
    GUID lastPlatform{};
};

// A record listing the probe's interfaces with the first entry implemented
// by a later base, as a frontend record does.
AkUInt32 g_company = 77, g_plugin = 88;
// The tool reads this plug-in type back as 3 in ToolReadsTheRecordAtItsByteOffsets.
AkPluginType g_type = AkPluginTypeEffect;
// Entries 0 to 2 describe the interfaces the probe implements. Entries 3 to 6 describe the host
// interfaces it requests. createProbe relies on this order by index.
InterfaceEntry g_entries[7];
ClassRecord g_record;
// m_classes starts null, and probeContainer uses that as its "not built yet" test.
ContainerRecord g_container = {1, 1, kContainerSdkVersion, nullptr};

// Instantiate hook stored in the record. The tool passes in its own copy of the record, with the
// requested entries filled. Entries 3 to 6 are adopted from that copy before InstantiateClass
// builds the Probe and returns its instance array. The indices must match the layout in
// probeContainer.
InterfaceEntry* createProbe(const ClassRecord* record)
{
    const InterfaceEntry* e = record->m_interfaces;
    AdoptHostTable<V2::Host>(e[3]);
    AdoptHostTable<V2::PropertySet>(e[4]);
    AdoptHostTable<V1::UndoManager>(e[5]);
    AdoptHostTable<V1::DataWriter>(e[6]);
    return InstantiateClass<Probe>(record);
}

// Fills the record on the first call only. Every fixture's loadContainer therefore gets the same
// arrays and the same single class.
ContainerRecord* probeContainer()
{
    if (!g_container.m_classes) {
        // Each entry has a description and a null instance here. The instances appear only in the
        // array that the tool gets from m_instantiate.
        g_entries[0] = {&V1::Notifications::Host_::Description()->m_desc, nullptr};
        g_entries[1] = {&V1::Notifications::PropertySet_::Description()->m_desc, nullptr};
        g_entries[2] = {&V1::AudioPlugin::Description()->m_desc, nullptr};
        g_entries[3] = {RequestDescription<V2::Host>(), nullptr};
        g_entries[4] = {RequestDescription<V2::PropertySet>(), nullptr};
        g_entries[5] = {RequestDescription<V1::UndoManager>(), nullptr};
        g_entries[6] = {RequestDescription<V1::DataWriter>(), nullptr};
        g_record.m_companyId = &g_company;
        g_record.m_pluginId = &g_plugin;
        g_record.m_pluginType = &g_type;
        g_record.m_reserved = 0;
        g_record.m_registration = nullptr;
        g_record.m_instantiate = &createProbe;
        g_record.m_destroy = &DestroyClassInstance;
        // Must equal the number of g_entries filled above. ToolReadsTheRecordAtItsByteOffsets
        // expects the tool to read 7.
        g_record.m_interfaceCount = 7;
        g_record.m_interfaces = g_entries;
        g_container.m_classes = &g_record;
    }
    return &g_container;
}

// Each test gets a new tool loaded with the probe container and one real-valued property, WetMix,
// defaulting to 100. setProperty checks names and value types against it.
class Glue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(tool.loadContainer(&probeContainer, error)) << error;
        ASSERT_EQ(tool.classes().size(), 1u);
        tool.defineProperty("WetMix", PropertyValue::ofReal(100.0f));
    }
    Probe* probeOf(ToolInstance* inst)
    {
        // Entry 0 holds a Host_ sub-object pointer. It is cast to Host_* first so that the
        // downcast to Probe adjusts for that base's offset, which a cast straight from void* would
        // not do.
        return static_cast<Probe*>(static_cast<V1::Notifications::Host_*>(inst->instances()[0].m_instance));
    }

    AuthoringTool tool;
};

// The ids are read through the record's pointers, and the interfaces pointer is kept as raw bytes.
// interfaceTypes[4] comes from the V2::PropertySet request description.
TEST_F(Glue, ToolReadsTheRecordAtItsByteOffsets)
{
    const korva::ToolClass& c = tool.classes()[0];
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(c.companyId, 77u);
    EXPECT_EQ(c.pluginId, 88u);
    EXPECT_EQ(c.pluginType, 3u);
    EXPECT_EQ(c.instantiate, &createProbe);
    EXPECT_EQ(c.interfaceCount, 7u);
    EXPECT_EQ(c.interfaces, reinterpret_cast<const unsigned char*>(g_entries));
    EXPECT_EQ(c.interfaceTypes[4].m_type, 25u);
    EXPECT_EQ(c.interfaceTypes[4].m_version, 2u);
}

TEST_F(Glue, RequestsBindTheToolsInstancesOrNull)
{
    struct Case {
        bool host, propertySet, undoManager;
    };
    // The five cases are all provided, each interface missing on its own, and none provided. Every
    // pass destroys its instance and checks the counter is back at 0, so a leak in any case fails
    // there.
    for (const Case c : {Case{true, true, true}, Case{false, true, true}, Case{true, false, true},
                         Case{true, true, false}, Case{false, false, false}}) {
        korva::Provide provide;
        provide.host = c.host;
        provide.propertySet = c.propertySet;
        provide.undoManager = c.undoManager;
        ToolInstance* inst = tool.instantiate(tool.classes()[0], provide);
        ASSERT_NE(inst, nullptr);
        Probe* probe = probeOf(inst);
        EXPECT_EQ(probe->host(), c.host ? inst->hostInstance() : nullptr);
        EXPECT_EQ(probe->propertySet(), c.propertySet ? inst->propertySetInstance() : nullptr);
        EXPECT_EQ(probe->undoManager(), c.undoManager ? inst->undoManagerInstance() : nullptr);
        // Instance array: sub-objects for implemented entries.
        const InterfaceEntry* a = inst->instances();
        EXPECT_EQ(a[1].m_instance, static_cast<V1::Notifications::PropertySet_*>(probe));
        EXPECT_EQ(a[2].m_instance, static_cast<V1::AudioPlugin*>(probe));
        // A requested entry in the instance array carries the same interface pointer the tool put
        // in its filled record.
        EXPECT_EQ(a[4].m_interface, inst->filledRecord().m_interfaces[4].m_interface);
        tool.destroy(inst);
        EXPECT_EQ(g_liveProbes, 0);
    }
}

TEST_F(Glue, DestroyThroughTheFirstInstanceOrOnlyTheArray)
{
    ToolInstance* inst = tool.instantiate(tool.classes()[0]);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(g_liveProbes, 1);
    tool.destroy(inst); // first entry is a later base of the object
    EXPECT_EQ(g_liveProbes, 0);

    // The array is value-initialised, so every instance is null and only entry 0's interface is
    // set.
    auto* array = new InterfaceEntry[7]();
    array[0].m_interface = g_entries[0].m_interface;
    DestroyClassInstance(array); // first instance null: frees only the array
    DestroyClassInstance(nullptr);
}

TEST_F(Glue, ChangesAreReportedAndBankBytesCollected)
{
    ToolInstance* inst = tool.instantiate(tool.classes()[0]);
    ASSERT_NE(inst, nullptr);
    // Only a real value for a defined name is accepted. An integer for the same name, or an
    // unknown name, returns false and does not notify, so changes holds one name.
    EXPECT_TRUE(tool.setProperty(korva::kToolPlatformAndroid, "WetMix", PropertyValue::ofReal(5.0f)));
    EXPECT_FALSE(tool.setProperty(korva::kToolPlatformAndroid, "WetMix", PropertyValue::ofInt(5)));
    EXPECT_FALSE(tool.setProperty(korva::kToolPlatformAndroid, "Unknown", PropertyValue::ofReal(5.0f)));
    EXPECT_EQ(probeOf(inst)->changes, std::vector<std::string>{"WetMix"});
    EXPECT_EQ(probeOf(inst)->lastPlatform, korva::kToolPlatformAndroid);

    std::vector<unsigned char> bytes;
    // Asked for the Windows platform, although the change went in for Android; GetBankParameters
    // ignores the platform.
    ASSERT_TRUE(tool.getBankParameters(inst, korva::kToolPlatformWindows, bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{7, 0, 0, 0, 'a', 'b', 0}));
}

} // namespace

// The property model over the stand-in tool's interfaces, in this process:
// typed access per platform, legacy migration, undo groups, messages and the
// monitoring snapshot. The plug-in code is linked in and instantiated through
// its own container, so the host tables are bound as the tool binds them.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

#include "AuthoringTool.h"
#include "KorvantheQuarnAuthoring.h"
#include "QuarnWwiseProperties.h"

using namespace AK::Wwise::Plugin;
using korva::AuthoringTool;
using korva::PropertyValue;
using korva::ToolInstance;

namespace {

// Collects broadcast messages in arrival order; `deliver` swaps them out after each round.
class Recorder : public juce::ActionListener {
public:
    void actionListenerCallback(const juce::String& message) override { messages.push_back(message.toStdString()); }
    std::vector<std::string> messages;
};

class PropertyModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(tool.loadPropertyDescription(KORVA_PROPERTIES_JSON, error)) << error;
        // The container is taken from the linked-in entry function instead of a loaded library.
        ASSERT_TRUE(tool.loadContainer(&GetPluginContainerKorvantheQuarn, error)) << error;
        const korva::ToolClass* backend = tool.findClass(kInterfaceAudioPlugin);
        ASSERT_NE(backend, nullptr);
        // Instantiating binds the tool's tables into the plug-in's slots.
        instance = tool.instantiate(*backend);
        ASSERT_NE(instance, nullptr);
        tool.setReportChanges(false);
        // The model is built on the three host instances the tool filled (request entries 3 to 5
        // of the instance array).
        model.reset(new QuarnWwiseProperties(instance->hostInstance(), instance->propertySetInstance(),
                                             instance->undoManagerInstance()));
    }

    // Reads the tool's stored value for the current platform directly, not through the model.
    PropertyValue current(const std::string& name) { return tool.property(tool.currentPlatform(), name); }
    void setCurrent(const std::string& name, const PropertyValue& v)
    {
        // An ASSERT in a helper returns only from the helper, so a failed write is reported but
        // the test goes on.
        ASSERT_TRUE(tool.setProperty(tool.currentPlatform(), name, v)) << name;
    }

    AuthoringTool tool;
    ToolInstance* instance = nullptr;
    // Owned here so PropertyModelMessages can destroy it before the message manager goes away.
    std::unique_ptr<QuarnWwiseProperties> model;
};

TEST_F(PropertyModel, SettersWriteTheNamedPropertyOfTheCurrentPlatform)
{
    struct Case {
        const char* name;
        std::function<void()> set;
        PropertyValue expected;
    };
    QuarnWwiseProperties& m = *model;
    // Indexed setters are 0-based while names are 1-based: setCrossover(1) writes "Crossover2" and
    // setBandRatio(2) writes "Band3Ratio".
    const Case cases[] = {
        {"InputGain", [&] { m.setInputGain(-4.5f); }, PropertyValue::ofReal(-4.5f)},
        {"OutputGain", [&] { m.setOutputGain(3.0f); }, PropertyValue::ofReal(3.0f)},
        {"NumBands", [&] { m.setNumBands(3); }, PropertyValue::ofInt(3)},
        {"WetMix", [&] { m.setWetMix(42.0f); }, PropertyValue::ofReal(42.0f)},
        {"BypassCenter", [&] { m.setBypassCenter(true); }, PropertyValue::ofBool(true)},
        {"BypassLFE", [&] { m.setBypassLFE(true); }, PropertyValue::ofBool(true)},
        {"BypassOther", [&] { m.setBypassOther(true); }, PropertyValue::ofBool(true)},
        {"Crossover2", [&] { m.setCrossover(1, 2222.0f); }, PropertyValue::ofReal(2222.0f)},
        {"Band3Ratio", [&] { m.setBandRatio(2, 5.0f); }, PropertyValue::ofReal(5.0f)},
        {"Band1Threshold", [&] { m.setBandThreshold(0, -18.0f); }, PropertyValue::ofReal(-18.0f)},
        {"Band4Gain", [&] { m.setBandGain(3, 2.5f); }, PropertyValue::ofReal(2.5f)},
        {"Band2Attack", [&] { m.setBandAttack(1, 7.0f); }, PropertyValue::ofReal(7.0f)},
        {"Band2Release", [&] { m.setBandRelease(1, 70.0f); }, PropertyValue::ofReal(70.0f)},
        {"Band4Solo", [&] { m.setBandSolo(3, true); }, PropertyValue::ofBool(true)},
        {"Band1Bypass", [&] { m.setBandBypass(0, true); }, PropertyValue::ofBool(true)},
        {"LimitOutput", [&] { m.setLimitOutput(true); }, PropertyValue::ofBool(true)},
        {"SidechainMode", [&] { m.setSidechainMode(3); }, PropertyValue::ofInt(3)},
        {"SidechainOutputName", [&] { m.setSidechainOutputName("Ducker"); }, PropertyValue::ofString("Ducker")},
    };
    // Android is made current so that every write must land there and not on Windows.
    tool.setCurrentPlatform(korva::kToolPlatformAndroid);
    for (const Case& c : cases) {
        // The logs are cleared per case, so `sets()` holds only the single write made by this
        // setter.
        tool.clearLogs();
        c.set();
        ASSERT_EQ(tool.sets().size(), 1u) << c.name;
        EXPECT_EQ(tool.sets()[0].name, c.name);
        EXPECT_EQ(tool.sets()[0].platform, korva::kToolPlatformAndroid) << c.name;
        EXPECT_EQ(current(c.name), c.expected) << c.name;
        // The other platform keeps its default.
        EXPECT_NE(tool.property(korva::kToolPlatformWindows, c.name), c.expected) << c.name;
    }
    // Read back through the getters.
    EXPECT_EQ(m.getInputGain(), -4.5f);
    EXPECT_EQ(m.getNumBands(), 3);
    EXPECT_EQ(m.getCrossover(1), 2222.0f);
    EXPECT_EQ(m.getBandRatio(2), 5.0f);
    EXPECT_TRUE(m.getBandSolo(3));
    // Only band 4's solo was set; band 3 still reads false.
    EXPECT_FALSE(m.getBandSolo(2));
    EXPECT_EQ(m.getSidechainOutputName(), juce::String("Ducker"));
    // Plain setters open no undo group.
    EXPECT_TRUE(tool.undoEvents().empty());
}

TEST_F(PropertyModel, PlatformIsAskedOnEveryAccessUnlessBound)
{
    tool.setProperty(korva::kToolPlatformWindows, "WetMix", PropertyValue::ofReal(10.0f));
    tool.setProperty(korva::kToolPlatformAndroid, "WetMix", PropertyValue::ofReal(20.0f));
    tool.setCurrentPlatform(korva::kToolPlatformWindows);
    EXPECT_EQ(model->getWetMix(), 10.0f);
    tool.setCurrentPlatform(korva::kToolPlatformAndroid);
    EXPECT_EQ(model->getWetMix(), 20.0f);
    // With `mPlatform` bound, the getter reads Windows even though Android is current; setting it
    // back to null restores asking the tool on each access.
    model->mPlatform = &korva::kToolPlatformWindows;
    EXPECT_EQ(model->getWetMix(), 10.0f);
    model->mPlatform = nullptr;
}

TEST_F(PropertyModel, UnknownNamesAndOutOfRangeIndicesYieldFailureValues)
{
    // Index 4 makes the name "Band5Threshold", which the description lacks, so the read fails and
    // gives 0.
    EXPECT_EQ(model->getBandThreshold(4), 0.0f); // "Band5Threshold"
    EXPECT_EQ(model->getCrossover(3), 0.0f);     // "Crossover4"
    EXPECT_FALSE(model->getBoolProperty(L"NoSuchProperty"));
    EXPECT_EQ(model->getIntProperty(L"NoSuchProperty"), 0);
    EXPECT_EQ(model->getStringProperty(L"NoSuchProperty"), juce::String());
    model->setBandThreshold(4, -3.0f);
    // The setter with an out-of-range index creates no property.
    EXPECT_FALSE(tool.hasProperty("Band5Threshold"));
    EXPECT_EQ(QuarnWwiseProperties::makeBandPropertyName(2, L"Ratio"), L"Band3Ratio");
    EXPECT_EQ(QuarnWwiseProperties::makeCrossoverPropertyName(0), L"Crossover1");
}

// Legacy effects keep the sidechain switch in "UseSidechain" until migrated.
TEST_F(PropertyModel, SidechainModeBeforeAndAfterMigration)
{
    struct Case {
        int version;
        bool useSidechain;
        int mode;
        int before;      // getSidechainMode before migrating
        int migrated;    // "SidechainMode" after migrating
    };
    // The getter honours SidechainMode once Version is 2 or more, while migration treats every
    // Version other than 2 as legacy. So {3,true,4} reads 4 before and becomes 1 after, and
    // {0,true,4} reads and becomes 1.
    const Case cases[] = {
        {0, true, 4, 1, 1}, {0, false, 3, 0, 0}, {1, true, 0, 1, 1},
        {1, false, 2, 0, 0}, {2, true, 3, 3, 3}, {3, true, 4, 4, 1},
    };
    for (const Case& c : cases) {
        // A fresh model per case, since migration runs at most once per object.
        QuarnWwiseProperties m(instance->hostInstance(), instance->propertySetInstance(),
                               instance->undoManagerInstance());
        setCurrent("Version", PropertyValue::ofInt(c.version));
        setCurrent("UseSidechain", PropertyValue::ofBool(c.useSidechain));
        setCurrent("SidechainMode", PropertyValue::ofInt(c.mode));
        EXPECT_EQ(m.getSidechainMode(), c.before) << "Version " << c.version;

        tool.clearLogs();
        m.migrateProperties();
        EXPECT_EQ(current("SidechainMode"), PropertyValue::ofInt(c.migrated)) << "Version " << c.version;
        EXPECT_EQ(current("Version"), PropertyValue::ofInt(2));
        if (c.version != 2) {
            EXPECT_EQ(current("UseSidechain"), PropertyValue::ofBool(false));
            // A legacy migration makes three writes, leaving SidechainMode set, Version 2 and
            // UseSidechain false.
            EXPECT_EQ(tool.sets().size(), 3u);
        } else {
            EXPECT_TRUE(tool.sets().empty()); // already migrated: nothing written
        }
        EXPECT_EQ(m.getSidechainMode(), c.migrated);

        // Once per object, even when "Version" changes in between.
        setCurrent("Version", PropertyValue::ofInt(0));
        setCurrent("UseSidechain", PropertyValue::ofBool(!c.useSidechain));
        tool.clearLogs();
        m.migrateProperties();
        EXPECT_TRUE(tool.sets().empty());
        EXPECT_EQ(m.getSidechainMode(), c.migrated); // after migration the legacy switch is never read
    }
}

TEST_F(PropertyModel, UndoGroups)
{
    model->endUndoGroup(); // no group: no host call
    EXPECT_TRUE(tool.undoEvents().empty());

    model->beginUndoGroup("Change Input Gain");
    model->setInputGain(1.0f);
    model->beginUndoGroup("Change Ratio"); // closes the first under its own name
    model->endUndoGroup();
    model->endUndoGroup();

    // The trace is: the first begin opens, the second begin closes the first and opens its own,
    // the first end closes the second, and the last end finds no group and adds nothing, for four
    // events in all.
    const auto& e = tool.undoEvents();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(e[0].open);
    EXPECT_EQ(e[0].first, 0u);
    EXPECT_FALSE(e[1].open);
    EXPECT_EQ(e[1].first, 1u);
    EXPECT_EQ(e[1].second, 0u);
    EXPECT_EQ(e[1].name, "Change Input Gain");
    EXPECT_TRUE(e[2].open);
    EXPECT_FALSE(e[3].open);
    EXPECT_EQ(e[3].name, "Change Ratio");
}

TEST_F(PropertyModel, MonitoringSnapshotStartsEmpty)
{
    EXPECT_EQ(model->getMonitorSampleRate(), 0);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(model->getMonitorBandGain(b), 0.0f);
        EXPECT_EQ(model->getMonitorBandInputLevel(b), 0.0f);
    }
    EXPECT_EQ(model->getMonitorInputLevel(), 0.0f);
    EXPECT_EQ(model->getMonitorOutputLevel(), 0.0f);
    juce::Array<juce::Array<float>> copy;
    // Pre-filled with one entry, so the check shows the copy replaces the target rather than
    // appending to it.
    copy.add(juce::Array<float>({1.0f}));
    model->copyMonitorSamples(copy);
    EXPECT_TRUE(copy.isEmpty());

    // The copy is a full copy of the histories, taken under the lock.
    EnterCriticalSection(&model->mLock);
    model->mSampleHistory.add(juce::Array<float>({0.5f, -0.25f}));
    model->mSampleHistory.add(juce::Array<float>({1.0f}));
    LeaveCriticalSection(&model->mLock);
    model->copyMonitorSamples(copy);
    ASSERT_EQ(copy.size(), 2);
    EXPECT_EQ(copy[0], juce::Array<float>({0.5f, -0.25f}));
    EXPECT_EQ(copy[1], juce::Array<float>({1.0f}));
}

// Each getter reads its own field of the latest record.
TEST_F(PropertyModel, MonitoringGettersReadTheirFields)
{
    // Every field gets its own value (gains -1 to -4, input levels -11 to -14), so a getter
    // reading the wrong field or band fails.
    korva_quarn_monitoring_t record = {};
    for (int b = 0; b < 4; ++b) {
        record.band_gains[b] = -1.0f - static_cast<float>(b);
        record.band_input_levels[b] = -11.0f - static_cast<float>(b);
    }
    record.input_level = -21.0f;
    record.output_level = -22.0f;
    record.sample_rate = 44100;
    record.num_channels = 2;
    EnterCriticalSection(&model->mLock);
    model->mMonitoring = record;
    LeaveCriticalSection(&model->mLock);

    EXPECT_EQ(model->getMonitorSampleRate(), 44100);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(model->getMonitorBandGain(b), record.band_gains[b]) << "band " << b;
        EXPECT_EQ(model->getMonitorBandInputLevel(b), record.band_input_levels[b]) << "band " << b;
    }
    EXPECT_EQ(model->getMonitorInputLevel(), -21.0f);
    EXPECT_EQ(model->getMonitorOutputLevel(), -22.0f);
    // Outside 0..3: nothing read behind the record.
    EXPECT_EQ(model->getMonitorBandGain(4), 0.0f);
    // Negative indices are rejected the same way and yield 0.
    EXPECT_EQ(model->getMonitorBandInputLevel(-1), 0.0f);
}

// The message manager must exist before the model can broadcast, and the model, with any
// broadcaster it owns, is destroyed before the manager is deleted.
class PropertyModelMessages : public PropertyModel {
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        PropertyModel::SetUp();
    }
    void TearDown() override
    {
        model.reset();
        juce::MessageManager::deleteInstance();
    }

    // Runs the message loop until `count` messages arrived or a second passed.
    std::vector<std::string> deliver(std::size_t count)
    {
        // At most 100 rounds of 10 ms each, stopping early once enough messages have arrived.
        for (int i = 0; i < 100 && recorder.messages.size() < count; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // nothing more may follow
        std::vector<std::string> got;
        // The swap empties the recorder for the next round.
        got.swap(recorder.messages);
        return got;
    }

    Recorder recorder;
};

TEST_F(PropertyModelMessages, EachSetterSendsItsMessageAfterWriting)
{
    // There is no broadcaster until enableBroadcaster(true), so setters only write.
    ASSERT_EQ(model->getActionBroadcaster(), nullptr);
    model->setInputGain(2.0f); // no broadcaster: written, nothing sent
    model->broadcastAll();
    EXPECT_EQ(current("InputGain"), PropertyValue::ofReal(2.0f));

    model->enableBroadcaster(true);
    ASSERT_NE(model->getActionBroadcaster(), nullptr);
    model->getActionBroadcaster()->addActionListener(&recorder);
    // Enabling the broadcaster and adding a listener send nothing by themselves.
    EXPECT_TRUE(deliver(0).empty());

    QuarnWwiseProperties& m = *model;
    // Messages name the property group, not the indexed property: setCrossover(2) sends
    // "Crossover". A null entry marks a setter that sends no message.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { m.setInputGain(1.0f); }, "InputGain"},
        {[&] { m.setOutputGain(1.0f); }, "OutputGain"},
        {[&] { m.setWetMix(50.0f); }, "WetMix"},
        {[&] { m.setBypassCenter(true); }, "BypassCenter"},
        {[&] { m.setBypassLFE(true); }, "BypassLFE"},
        {[&] { m.setBypassOther(true); }, "BypassOther"},
        {[&] { m.setCrossover(2, 9000.0f); }, "Crossover"},
        {[&] { m.setBandThreshold(1, -5.0f); }, "BandThreshold"},
        {[&] { m.setBandRatio(2, 3.0f); }, "BandRatio"},
        {[&] { m.setBandGain(3, 1.0f); }, "BandGain"},
        {[&] { m.setBandAttack(0, 2.0f); }, "BandAttack"},
        {[&] { m.setBandRelease(0, 90.0f); }, "BandRelease"},
        {[&] { m.setBandSolo(1, true); }, "BandSolo"},
        {[&] { m.setBandBypass(2, true); }, "BandBypass"},
        {[&] { m.setNumBands(3); }, nullptr},
        {[&] { m.setLimitOutput(true); }, nullptr},
        {[&] { m.setSidechainMode(2); }, nullptr},
        {[&] { m.setSidechainOutputName("Out"); }, nullptr},
    };
    for (const auto& c : cases) {
        c.first();
        const std::vector<std::string> got = deliver(c.second ? 1 : 0);
        if (c.second)
            EXPECT_EQ(got, std::vector<std::string>{c.second});
        else
            EXPECT_TRUE(got.empty()) << got.front();
    }
    // Index 2 wrote "Crossover3".
    EXPECT_EQ(current("Crossover3"), PropertyValue::ofReal(9000.0f));
    model->getActionBroadcaster()->removeActionListener(&recorder);
}

TEST_F(PropertyModelMessages, ListenerReadsTheNewValue)
{
    struct ReadBack : juce::ActionListener {
        QuarnWwiseProperties* model = nullptr;
        float seen = 0.0f;
        void actionListenerCallback(const juce::String&) override { seen = model->getWetMix(); }
    } readBack;
    readBack.model = model.get();
    model->enableBroadcaster(true);
    model->getActionBroadcaster()->addActionListener(&readBack);
    model->getActionBroadcaster()->addActionListener(&recorder);
    // The message is sent after the write, so the listener's read in its callback sees 33, not the
    // old value.
    model->setWetMix(33.0f);
    deliver(1);
    EXPECT_EQ(readBack.seen, 33.0f);
    model->getActionBroadcaster()->removeActionListener(&readBack);
    model->getActionBroadcaster()->removeActionListener(&recorder);
}

TEST_F(PropertyModelMessages, BroadcastAllOrder)
{
    model->enableBroadcaster(true);
    model->getActionBroadcaster()->addActionListener(&recorder);
    model->broadcastAll();
    // Nineteen messages in fixed order, ending with "MonitoringOff". It includes groups such as
    // NumBands and LimitOutput, whose setters send nothing.
    const std::vector<std::string> expected = {
        "InputGain",   "OutputGain", "NumBands",  "WetMix",        "Crossover",   "BandRelease",  "BandAttack",
        "BandGain",    "BandThreshold", "BandRatio", "BandSolo",   "BandBypass",  "BypassCenter", "BypassLFE",
        "BypassOther", "LimitOutput", "SidechainMode", "SidechainOutputName", "MonitoringOff"};
    EXPECT_EQ(deliver(expected.size()), expected);

    // Turned off: nothing more is sent.
    model->enableBroadcaster(false);
    EXPECT_EQ(model->getActionBroadcaster(), nullptr);
    model->broadcastAll();
    model->setWetMix(1.0f);
    EXPECT_TRUE(deliver(0).empty());
}

} // namespace

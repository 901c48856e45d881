// The frontend in this process, driven through the stand-in tool: its class
// record and instance array, its dialog resource, the property and monitoring
// notifications, and the editor opened in the dialog under a virtual X server
// (migration, "GUIVisible", messages, histories fed by the real effect, Help,
// the framework's references).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "AuthoringTool.h"
#include "KorvantheQuarnAuthoring.h"
#include "QuarnAboutPanel.h"
#include "QuarnPanel.h"
#include "QuarnPlugin.h"
#include "QuarnSpectrumPanel.h"
#include "QuarnWwiseProperties.h"
#include "authoring/frontend_support.h"

// Last: X's macros (None, Bool) would rename names in the headers above.
#include <X11/Xlib.h>

using namespace AK::Wwise::Plugin;
using frontend_test::Record;
using korva::AuthoringTool;
using korva::PropertyValue;
using korva::ToolClass;
using korva::ToolInstance;

namespace {

const char* kProperties = KORVA_PROPERTIES_JSON;
const char* kEffectLibrary = KORVA_EFFECT_LIBRARY;
// Every property read and write in these tests names this platform GUID, so the values set through
// the tool are the ones that getProperty reads back here.
const GUID& kWin = korva::kToolPlatformWindows;

// Collects the editor messages of one broadcaster, as the editor's
// listeners would see them on the message thread.
struct Messages : juce::ActionListener {
    // Appends every message, repeats included, so that count can tell how many times one message
    // was broadcast.
    void actionListenerCallback(const juce::String& m) override { seen.add(m); }
    // Counts exact matches only; a message that merely contains m does not count.
    int count(const char* m) const
    {
        int n = 0;
        for (const auto& s : seen)
            n += s == m ? 1 : 0;
        return n;
    }
    juce::StringArray seen;
};

// Each test gets a fresh tool that loads the property description and the plugin container, then
// finds the frontend by its GUI windows interface and the backend by its audio plugin interface; a
// failed ASSERT in SetUp stops the test before its body runs.
class Frontend : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(tool.loadPropertyDescription(kProperties, error)) << error;
        ASSERT_TRUE(tool.loadContainer(&GetPluginContainerKorvantheQuarn, error)) << error;
        frontend = tool.findClass(kInterfaceGUIWindows);
        backend = tool.findClass(kInterfaceAudioPlugin);
        ASSERT_NE(frontend, nullptr);
        ASSERT_NE(backend, nullptr);
    }

    // Casts the void pointer to GUIWindows first and only then down to QuarnPlugin. The object has
    // several bases at different addresses, so a direct cast from void* would skip the base
    // adjustment. A null instance or a missing entry gives null.
    static QuarnPlugin* plugin(ToolInstance* inst)
    {
        const InterfaceEntry* e = inst ? inst->entry(kInterfaceGUIWindows) : nullptr;
        return e ? static_cast<QuarnPlugin*>(static_cast<V1::GUIWindows*>(e->m_instance)) : nullptr;
    }

    // Returns false when the tool has no value for the name, so callers ASSERT on it before
    // reading out.
    bool property(const char* name, PropertyValue& out) { return tool.getProperty(kWin, name, out); }

    AuthoringTool tool;
    const ToolClass* frontend = nullptr;
    const ToolClass* backend = nullptr;
};

// ------------------------------------------------------------- class record

TEST_F(Frontend, ClassRecordFollowsTheBackendsInTheContainer)
{
    ASSERT_EQ(tool.classes().size(), 2u);
    EXPECT_EQ(&tool.classes()[0], frontend); // pushed last, so listed first
    // The class records form a chain: the frontend's next field holds the backend record's
    // address.
    EXPECT_EQ(tool.classes()[0].next, backend->address);
    // Repeated calls return the same container pointer, so the records are built once and not per
    // call.
    EXPECT_EQ(GetPluginContainerKorvantheQuarn(), GetPluginContainerKorvantheQuarn());

    // The type and version pairs the frontend record must list, in this order and no others.
    const std::vector<InterfaceDesc> expected = {{10, 1}, {11, 1}, {14, 1}, {20, 1}, {21, 2}, {25, 2}, {26, 1}};
    ASSERT_EQ(frontend->interfaceCount, 7u);
    ASSERT_EQ(frontend->interfaceTypes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frontend->interfaceTypes[i].m_type, expected[i].m_type) << "entry " << i;
        EXPECT_EQ(frontend->interfaceTypes[i].m_version, expected[i].m_version) << "entry " << i;
    }
    // Same identity, same destroy callback and the same notification
    // descriptions as the backend record.
    EXPECT_EQ(frontend->companyIdField, backend->companyIdField);
    EXPECT_EQ(frontend->pluginIdField, backend->pluginIdField);
    EXPECT_EQ(frontend->pluginTypeField, backend->pluginTypeField);
    EXPECT_EQ(frontend->registration, backend->registration);
    EXPECT_EQ(frontend->reserved, 0u);
    EXPECT_EQ(frontend->companyId, 1207u);
    EXPECT_EQ(frontend->pluginId, 213u);
    EXPECT_EQ(frontend->destroy, backend->destroy);
    EXPECT_EQ(frontend->instantiate, &createFrontendInstance);
    // The interfaces field is a raw pointer, so it is reinterpreted as an entry array to compare
    // the two classes' interface tables entry by entry.
    const auto* fe = reinterpret_cast<const InterfaceEntry*>(frontend->interfaces);
    const auto* be = reinterpret_cast<const InterfaceEntry*>(backend->interfaces);
    EXPECT_EQ(fe[0].m_interface, be[1].m_interface); // type 10
    EXPECT_EQ(fe[2].m_interface, be[2].m_interface); // type 14
    // The class record itself carries no instances; they are filled in only when a frontend is
    // instantiated.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(fe[i].m_instance, nullptr);
}

TEST_F(Frontend, InstanceArrayHoldsTheSubObjectsThenTheToolsEntries)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    ASSERT_NE(inst, nullptr);
    QuarnPlugin* p = plugin(inst);
    ASSERT_NE(p, nullptr);
    // The first four entries point at the plugin's own bases. Each one is compared through its own
    // static_cast, because each base subobject has its own address.
    const InterfaceEntry* a = inst->instances();
    EXPECT_EQ(a[0].m_instance, static_cast<V1::Notifications::Host_*>(p));
    EXPECT_EQ(a[1].m_instance, static_cast<V1::Notifications::Monitor*>(p));
    EXPECT_EQ(a[2].m_instance, static_cast<V1::Notifications::PropertySet_*>(p));
    EXPECT_EQ(a[3].m_instance, static_cast<V1::GUIWindows*>(p));
    for (int i = 4; i < 7; ++i) {
        // Entries 4 to 6 are copied unchanged from the record the tool filled for this instance.
        EXPECT_EQ(a[i].m_interface, inst->filledRecord().m_interfaces[i].m_interface);
        EXPECT_EQ(a[i].m_instance, inst->filledRecord().m_interfaces[i].m_instance);
    }
    EXPECT_EQ(a[4].m_instance, inst->hostInstance());
    EXPECT_EQ(a[5].m_instance, inst->propertySetInstance());
    EXPECT_EQ(a[6].m_instance, inst->undoManagerInstance());
    // A new frontend has no dialog, model or panel until a dialog opens for it.
    EXPECT_EQ(p->dialogWindow(), nullptr);
    EXPECT_EQ(p->properties(), nullptr);
    EXPECT_EQ(p->panel(), nullptr);
    tool.destroy(inst);

    // A record with fewer entries than the class needs makes nothing.
    ClassRecord shortRecord;
    // The frontend record is copied and its count cut to 3, below the seven the class needs.
    // createFrontendInstance must then refuse it rather than read entries that are not there, and
    // it must also refuse a null record.
    std::memcpy(&shortRecord, frontend->address, sizeof shortRecord);
    shortRecord.m_interfaceCount = 3;
    EXPECT_EQ(createFrontendInstance(&shortRecord), nullptr);
    EXPECT_EQ(createFrontendInstance(nullptr), nullptr);
}

TEST_F(Frontend, DialogResource104WithItsHostingControl)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    ASSERT_NE(p, nullptr);
    HMODULE own = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&createFrontendInstance), &own));
    // The resource handle is the module that holds createFrontendInstance. It is asked for twice
    // to show that the answer stays the same.
    EXPECT_EQ(p->GetResourceHandle(), own);
    EXPECT_EQ(p->GetResourceHandle(), own);

    for (V1::GUIWindows::eDialog kind : {V1::GUIWindows::SettingsDialog, V1::GUIWindows::ContentsEditorDialog}) {
        UINT id = 0;
        // The table starts as a non-null marker so the test proves that GetDialog writes null,
        // rather than leaving the pointer untouched.
        const V1::GUIWindows::PopulateTableItem* table = reinterpret_cast<const V1::GUIWindows::PopulateTableItem*>(1);
        EXPECT_TRUE(p->GetDialog(kind, id, table));
        EXPECT_EQ(id, 104u);
        EXPECT_EQ(table, nullptr);
    }

    // Dialog 104 is looked up in the frontend's own module, in language 1033, as the tool would
    // load it.
    const KORVA_DIALOG_TEMPLATE* d = KorvaFindDialogResource(own, 104, 1033);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->style, WS_CHILD | WS_CLIPCHILDREN | DS_SETFONT | DS_FIXEDSYS);
    EXPECT_EQ(d->exStyle, 0u);
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);
    EXPECT_EQ(d->cx, 640);
    EXPECT_EQ(d->cy, 360);
    EXPECT_EQ(std::wstring(d->menu), L"");
    EXPECT_EQ(std::wstring(d->windowClass), L"");
    EXPECT_EQ(std::wstring(d->caption), L"");
    EXPECT_EQ(std::wstring(d->typeface), L"MS Shell Dlg");
    EXPECT_EQ(d->pointSize, 8);
    EXPECT_EQ(d->weight, 0);
    EXPECT_EQ(d->italic, 0);
    EXPECT_EQ(d->charset, 0);
    // The template has exactly one item: the hosting control, a visible static control that covers
    // the whole 640 by 360 dialog.
    ASSERT_EQ(d->itemCount, 1);
    const KORVA_DIALOG_ITEM& c = d->items[0];
    EXPECT_EQ(c.id, 21011u);
    EXPECT_EQ(c.classAtom, KORVA_DIALOG_CLASS_STATIC);
    EXPECT_EQ(c.style, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(c.exStyle, 0u);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.cx, 640);
    EXPECT_EQ(c.cy, 360);
    EXPECT_EQ(std::wstring(c.title), L"");
    tool.destroy(inst);
}

TEST_F(Frontend, WithoutAnEditorEverythingPassesThrough)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    ASSERT_NE(p, nullptr);
    for (UINT m : {WM_USER, WM_CLOSE, 0x0201u, 0x2616u}) {
        // r starts at 77 so the check shows that WindowProc writes 0 into the result even when it
        // handles nothing.
        LRESULT r = 77;
        EXPECT_FALSE(p->WindowProc(V1::GUIWindows::SettingsDialog, nullptr, m, 1, 2, r));
        EXPECT_EQ(r, 0);
    }
    // Help needs an open editor; without one it reports false.
    EXPECT_FALSE(p->Help(nullptr, V1::GUIWindows::SettingsDialog, "en"));

    // Notifications are dropped; nothing is kept for a later editor.
    tool.setProperty(kWin, "Band2Threshold", PropertyValue::ofReal(-3.0f));
    const Record r = frontend_test::makeRecord(2, 16, 0.5f);
    // The monitor notification still reports success to the tool even though no model exists to
    // store the records.
    EXPECT_TRUE(tool.notifyMonitorData(inst, {r, r}));
    EXPECT_EQ(p->properties(), nullptr);
    tool.destroy(inst);
}

TEST(FrontendMessages, PropertyNamesBecomeEditorMessages)
{
    // Names of the form Band<digit><rest> lose their digit and Crossover<digit> loses its digit.
    // Matching is case-sensitive, so "band2Ratio" stays as it is, and "Band", having no digit, and
    // the empty name also come back unchanged.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {{"Band2Threshold", "BandThreshold"}, {"Band1Ratio", "BandRatio"}, {"Band4Bypass", "BandBypass"},
                 {"Crossover3", "Crossover"},         {"Crossover1", "Crossover"}, {"WetMix", "WetMix"},
                 {"NumBands", "NumBands"},            {"GUIVisible", "GUIVisible"}, {"SidechainMode", "SidechainMode"},
                 {"band2Ratio", "band2Ratio"},        {"Band", "Band"},            {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(QuarnPlugin::propertyChangeMessage(c.name), juce::String(c.message)) << c.name;
}

// ------------------------------------------------------------- histories

class History : public ::testing::Test {
protected:
    void store(const Record& r)
    {
        // Takes the model's lock around the store, as the notification path does. The record's
        // bytes are read as the monitoring header, and storeMonitorRecord takes the samples from
        // the same buffer after it.
        EnterCriticalSection(&model.mLock);
        QuarnPlugin::storeMonitorRecord(model, *reinterpret_cast<const korva_quarn_monitoring_t*>(r.data()));
        LeaveCriticalSection(&model.mLock);
    }
    juce::Array<float> channel(int c)
    {
        juce::Array<juce::Array<float>> all;
        model.copyMonitorSamples(all);
        // A channel past the end gives an empty array, so expectHistory fails on its size check
        // instead of indexing out of range.
        return c < all.size() ? all[c] : juce::Array<float>();
    }
    static void expectHistory(const juce::Array<float>& h, const std::vector<float>& expected)
    {
        // Every history is exactly 4096 samples long. The comparison is exact, and the first
        // differing sample stops the test.
        ASSERT_EQ(h.size(), 4096);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(h[i], expected[static_cast<std::size_t>(i)]) << "sample " << i;
    }
    // Unlike store, this goes through the size-checked entry (data pointer plus byte count) and
    // reports whether the record was accepted.
    bool intake(const Record& r)
    {
        const V1::MonitorData entry{r.data(), static_cast<AkUInt32>(r.size())};
        EnterCriticalSection(&model.mLock);
        const bool stored = QuarnPlugin::intakeMonitorRecord(model, entry);
        LeaveCriticalSection(&model.mLock);
        return stored;
    }
    // The three collaborators are null; these tests use only the model's monitoring storage and
    // its lock.
    QuarnWwiseProperties model{nullptr, nullptr, nullptr};
};

TEST_F(History, FirstRecordLandsAtTheEndBehindZeros)
{
    // 1024 samples into an empty 4096-sample history land at indices 3072 to 4095, and indices 0
    // to 3071 stay zero. The third argument is the scale applied to each int16 sample.
    const Record r = frontend_test::makeRecord(2, 1024, 1.0f / 32767.0f);
    store(r);
    for (int c = 0; c < 2; ++c)
        expectHistory(channel(c), frontend_test::expectedHistory({r}, c));
    EXPECT_EQ(channel(0)[3071], 0.0f);
    // The first sample of channel 1 lands at index 3072: its int16 value times the record's scale.
    EXPECT_EQ(channel(1)[3072], static_cast<float>(std::int16_t(2000 - 500)) * (1.0f / 32767.0f));

    const korva_quarn_monitoring_t h = frontend_test::header(r);
    // The header is kept byte for byte in mMonitoring, and the getters below read from that copy.
    EXPECT_EQ(std::memcmp(&model.mMonitoring, &h, sizeof h), 0);
    EXPECT_EQ(model.getMonitorSampleRate(), 48000);
    EXPECT_EQ(model.getMonitorBandGain(3), -4.5f);
    EXPECT_EQ(model.getMonitorBandInputLevel(1), -21.0f);
    EXPECT_EQ(model.getMonitorInputLevel(), -6.0f);
    EXPECT_EQ(model.getMonitorOutputLevel(), -7.0f);
}

TEST_F(History, RecordsShiftInAndLongOnesKeepTheirNewest)
{
    // Each record shifts the history left by its own length and appends its samples, so 3000 and
    // then 2000 samples leave 904 old samples in front; the empty record shifts nothing.
    const std::vector<Record> rs = {frontend_test::makeRecord(1, 3000, 0.25f), frontend_test::makeRecord(1, 0, 9.0f),
                                    frontend_test::makeRecord(1, 2000, 0.5f)};
    std::vector<Record> sofar;
    for (const Record& r : rs) {
        store(r);
        sofar.push_back(r);
        expectHistory(channel(0), frontend_test::expectedHistory(sofar, 0));
    }
    const Record longOne = frontend_test::makeRecord(1, 5000, 0.125f);
    store(longOne);
    // A record of 5000 samples is longer than the history, so only its newest 4096 remain and
    // nothing older survives.
    expectHistory(channel(0), frontend_test::expectedHistory({longOne}, 0));
    EXPECT_EQ(model.getMonitorSampleRate(), 48000);
}

TEST_F(History, FullHistoriesAreUpdatedInPlace)
{
    store(frontend_test::makeRecord(2, 512, 0.5f));
    // Data pointers taken once both histories are full. Shorter records, longer records and
    // repeats must all write into these same buffers without reallocating them.
    const float* before[2] = {model.mSampleHistory.getReference(0).begin(),
                              model.mSampleHistory.getReference(1).begin()};
    const Record shortOne = frontend_test::makeRecord(2, 256, 0.25f);
    const Record longOne = frontend_test::makeRecord(2, 4500, 0.125f);
    store(shortOne);
    store(longOne);
    store(shortOne);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(model.mSampleHistory.getReference(c).begin(), before[c]) << "channel " << c;
        // The 4500-sample record replaces everything, then the 256-sample record shifts in behind
        // it.
        expectHistory(channel(c), frontend_test::expectedHistory({longOne, shortOne}, c));
    }
}

TEST_F(History, ChannelCountFollowsTheLatestRecord)
{
    const Record three = frontend_test::makeRecord(3, 100, 1.0f);
    store(three);
    juce::Array<juce::Array<float>> all;
    model.copyMonitorSamples(all);
    ASSERT_EQ(all.size(), 3);

    const Record one = frontend_test::makeRecord(1, 50, 1.0f);
    store(one);
    model.copyMonitorSamples(all);
    // Going from three channels to one drops histories 1 and 2; history 0 keeps its samples across
    // the change.
    ASSERT_EQ(all.size(), 1); // surplus histories dropped from the end
    expectHistory(all[0], frontend_test::expectedHistory({three, one}, 0));

    const Record two = frontend_test::makeRecord(2, 10, 1.0f);
    store(two);
    model.copyMonitorSamples(all);
    ASSERT_EQ(all.size(), 2);
    expectHistory(all[0], frontend_test::expectedHistory({three, one, two}, 0));
    // Going back up to two channels keeps history 0 running and starts history 1 from zeros.
    expectHistory(all[1], frontend_test::expectedHistory({two}, 1)); // a new history starts as zeros
}

TEST_F(History, RecordsTheEffectCannotSendAreDroppedAndChangeNothing)
{
    const Record good = frontend_test::makeRecord(2, 300, 0.5f);
    store(good);
    juce::Array<juce::Array<float>> before;
    model.copyMonitorSamples(before);
    // Each bad record claims counts that do not match its byte size. intake must reject it and
    // leave both the histories and the header exactly as the good record left them.
    for (const auto& bad : frontend_test::kBadRecords) {
        const Record r = frontend_test::claimingRecord(bad.channels, bad.samples, bad.bytes);
        EXPECT_FALSE(intake(r)) << bad.what;
        juce::Array<juce::Array<float>> after;
        model.copyMonitorSamples(after);
        EXPECT_EQ(after, before) << bad.what;
        const korva_quarn_monitoring_t h = frontend_test::header(good);
        EXPECT_EQ(std::memcmp(&model.mMonitoring, &h, sizeof h), 0) << bad.what;
    }

    // The largest counts the effect can send still arrive.
    const Record widest = frontend_test::claimingRecord(255, 0, 56);
    EXPECT_TRUE(intake(widest));
    EXPECT_EQ(model.mSampleHistory.size(), 255);
    const Record longest = frontend_test::makeRecord(1, 65535, 0.25f);
    EXPECT_TRUE(intake(longest));
    expectHistory(channel(0), frontend_test::expectedHistory({longest}, 0));
}

// ---------------------------------------------------------------- editor

class Editor : public Frontend {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that its ASSERTs still apply. The test is then skipped when
        // DISPLAY is unset or empty, because the editor needs an X server.
        Frontend::SetUp();
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs an X display";
    }

    // A component of the editor by its member name.
    static juce::Component* findNamed(juce::Component* root, const char* name)
    {
        // A depth-first search by component name; the root itself is returned when it matches, and
        // a null root gives null.
        if (root == nullptr || root->getName() == name)
            return root;
        for (juce::Component* c : root->getChildren())
            if (juce::Component* found = findNamed(c, name))
                return found;
        return nullptr;
    }

    // Opens the dialog and lets the editor come up.
    HWND open(ToolInstance* inst)
    {
        // openDialog only sends WM_INITDIALOG; pumping messages afterwards lets the posted open
        // message run and build the editor.
        HWND d = tool.openDialog(inst);
        EXPECT_NE(d, nullptr);
        tool.pumpMessages(150);
        return d;
    }
};

TEST_F(Editor, OpensOnItsOwnMessageAfterInitAndMigratesLegacyProperties)
{
    // Legacy values are set before the frontend exists, so the migration must find them when the
    // editor opens.
    tool.setProperty(kWin, "Version", PropertyValue::ofInt(1));
    tool.setProperty(kWin, "UseSidechain", PropertyValue::ofBool(true));
    tool.setProperty(kWin, "SidechainMode", PropertyValue::ofInt(4));
    tool.setProperty(kWin, "InputGain", PropertyValue::ofReal(-7.5f));
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    ASSERT_NE(p, nullptr);
    // Clears the logs so that the window procedure calls and property writes checked below are
    // only those made by opening.
    tool.clearLogs();

    HWND d = tool.openDialog(inst);
    ASSERT_NE(d, nullptr);
    // WM_INITDIALOG only posts the open message.
    EXPECT_EQ(p->dialogWindow(), d);
    EXPECT_EQ(p->panel(), nullptr);
    ASSERT_FALSE(tool.windowProcCalls().empty());
    EXPECT_EQ(tool.windowProcCalls()[0].message, WM_INITDIALOG);
    // No JUCE MessageManager exists yet: the framework starts only when the posted open message is
    // handled.
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    tool.pumpMessages(150);
    ASSERT_NE(p->panel(), nullptr);
    ASSERT_NE(p->properties(), nullptr);
    EXPECT_NE(p->properties()->getActionBroadcaster(), nullptr);
    EXPECT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    // Every call passes through unhandled with result 0, so the dialog's own processing goes on as
    // usual.
    for (const auto& c : tool.windowProcCalls()) {
        EXPECT_FALSE(c.handled);
        EXPECT_EQ(c.result, 0);
    }
    bool sawOpen = false;
    for (const auto& c : tool.windowProcCalls())
        sawOpen = sawOpen || c.message == kOpenEditorMessage;
    EXPECT_TRUE(sawOpen);

    PropertyValue v;
    ASSERT_TRUE(property("SidechainMode", v));
    // The migration turned mode 4 into 1, cleared UseSidechain and raised Version from 1 to 2.
    EXPECT_EQ(v.intValue, 1);
    ASSERT_TRUE(property("UseSidechain", v));
    EXPECT_FALSE(v.boolValue);
    ASSERT_TRUE(property("Version", v));
    EXPECT_EQ(v.intValue, 2);
    ASSERT_TRUE(property("GUIVisible", v));
    EXPECT_TRUE(v.boolValue);
    // The migration's three writes come first; "GUIVisible" ends the opening.
    std::vector<std::string> writes;
    for (const auto& s : tool.sets())
        writes.push_back(s.name);
    // Nothing else: the editor follows what it was told without writing it
    // back (the sidechain mode and the input gain differ from its defaults).
    EXPECT_EQ(writes, (std::vector<std::string>{"SidechainMode", "UseSidechain", "Version", "GUIVisible"}));

    // The editor read its state from the messages sent once it listened.
    auto* inputGain = dynamic_cast<juce::TextEditor*>(findNamed(p->panel(), "mInputGainEditor"));
    ASSERT_NE(inputGain, nullptr);
    // The -7.5 written before instantiation reaches the text editor, which formats it as "-7.5dB".
    EXPECT_EQ(inputGain->getText(), juce::String("-7.5dB"));

    // The panel is a child window of the hosting control, at scale 1 (the
    // control is 960 pixels wide).
    HWND host = GetDlgItem(d, kQuarnEditorHostControlId);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(p->panel()->isOnDesktop());
    EXPECT_TRUE(p->panel()->isVisible());
    EXPECT_EQ(p->panel()->getWidth(), 960);
    EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    // The native parent check runs only when KorvaDisplay returns a display. XQueryTree allocates
    // the child list, which must be released with XFree.
    if (Display* x = static_cast<Display*>(KorvaDisplay())) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        const auto own = reinterpret_cast<::Window>(p->panel()->getWindowHandle());
        ASSERT_TRUE(XQueryTree(x, own, &root, &parent, &children, &count));
        if (children)
            XFree(children);
        EXPECT_EQ(parent, KorvaNativeWindow(host));
    }

    // Closing the dialog tears down the panel and the model, forgets the dialog, stops the
    // framework and clears "GUIVisible".
    tool.closeDialog(d);
    EXPECT_EQ(p->panel(), nullptr);
    EXPECT_EQ(p->properties(), nullptr);
    EXPECT_EQ(p->dialogWindow(), nullptr);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    ASSERT_TRUE(property("GUIVisible", v));
    EXPECT_FALSE(v.boolValue);
    tool.destroy(inst);
}

// Dialogs of this test program's own resources, passed to one frontend
// object as the tool's dialog procedure would, so that the hosting control
// can take another size than dialog 104's or be absent.
class HostedElsewhere : public Editor {
protected:
    void SetUp() override
    {
        Editor::SetUp();
        // A skipped test returns before making an instance, so TearDown finds inst and dialog
        // null.
        if (IsSkipped())
            return;
        inst = tool.instantiate(*frontend);
        ASSERT_NE(inst, nullptr);
        s_plugin = plugin(inst);
        // Both templates are registered in this test program's module, named through
        // kNarrowDialog's address, under ids 3104 and 3105.
        ASSERT_TRUE(KorvaRegisterDialogResource(&kNarrowDialog, kNarrowId, 1033, &kNarrowDialog));
        ASSERT_TRUE(KorvaRegisterDialogResource(&kNarrowDialog, kBareId, 1033, &kBareDialog));
    }
    void TearDown() override
    {
        // The dialog is destroyed first so the editor closes while the plugin it forwards to still
        // exists. s_plugin is cleared next so that no later message reaches it.
        if (dialog)
            DestroyWindow(dialog);
        s_plugin = nullptr;
        KorvaUnregisterDialogResource(&kNarrowDialog, kNarrowId, 1033);
        KorvaUnregisterDialogResource(&kNarrowDialog, kBareId, 1033);
        if (inst)
            tool.destroy(inst);
    }
    HWND openOwn(WORD id)
    {
        HMODULE own = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&kNarrowDialog), &own);
        // CreateDialogParamW with forward as the dialog procedure; the templates lack WS_VISIBLE,
        // so the dialog is shown explicitly.
        dialog = CreateDialogParamW(own, MAKEINTRESOURCEW(id), nullptr, &forward, 0);
        EXPECT_NE(dialog, nullptr);
        ShowWindow(dialog, SW_SHOW);
        tool.pumpMessages(150);
        return dialog;
    }
    // Static because a DLGPROC cannot capture. It hands every message to the plugin as a settings
    // dialog, returns TRUE for WM_INITDIALOG as dialog procedures do, and returns FALSE otherwise
    // so default processing goes on.
    static INT_PTR forward(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        LRESULT r = 0;
        if (s_plugin)
            s_plugin->WindowProc(V1::GUIWindows::SettingsDialog, w, m, wp, lp, r);
        return m == WM_INITDIALOG ? TRUE : FALSE;
    }
    // The editor's native window: its size and its parent.
    static void nativeGeometry(QuarnPanel* panel, unsigned& width, unsigned& height, unsigned long& parent)
    {
        // Asks the X server directly for the native window's parent and size, rather than relying
        // on JUCE's own bounds. The ASSERTs here only return from this function.
        Display* x = static_cast<Display*>(KorvaDisplay());
        ASSERT_NE(x, nullptr);
        const auto own = reinterpret_cast<::Window>(panel->getWindowHandle());
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(x, own, &root, &up, &children, &count));
        if (children)
            XFree(children);
        parent = up;
        int gx = 0, gy = 0;
        unsigned border = 0, depth = 0;
        ASSERT_TRUE(XGetGeometry(x, own, &root, &gx, &gy, &width, &height, &border, &depth));
    }

    // 480 dialog units across: a hosting control 720 pixels wide.
    static constexpr WORD kNarrowId = 3104;
    static constexpr WORD kBareId = 3105;
    // Both templates share these items; kBareDialog's count of 1 takes only the first one, so it
    // has no hosting control.
    static const KORVA_DIALOG_ITEM kNarrowItems[2];
    static const KORVA_DIALOG_TEMPLATE kNarrowDialog;
    static const KORVA_DIALOG_TEMPLATE kBareDialog;
    static QuarnPlugin* s_plugin;
    ToolInstance* inst = nullptr;
    HWND dialog = nullptr;
};

// The hosting control is not the first item and not at the dialog's origin.
const KORVA_DIALOG_ITEM HostedElsewhere::kNarrowItems[2] = {
    {0, 0, WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, 7, KORVA_DIALOG_CLASS_STATIC, L""},
    {0, 0, WS_CHILD | WS_VISIBLE, 40, 16, 480, 270, 21011, KORVA_DIALOG_CLASS_STATIC, L""}};
const KORVA_DIALOG_TEMPLATE HostedElsewhere::kNarrowDialog = {
    0, 0, WS_CHILD | WS_CLIPCHILDREN | DS_SETFONT | DS_FIXEDSYS, 0, 0, 640, 360, L"", L"", L"",
    8, 0, 0, 0, L"MS Shell Dlg", 2, kNarrowItems};
const KORVA_DIALOG_TEMPLATE HostedElsewhere::kBareDialog = {
    0, 0, WS_CHILD | WS_CLIPCHILDREN | DS_SETFONT | DS_FIXEDSYS, 0, 0, 640, 360, L"", L"", L"",
    8, 0, 0, 0, L"MS Shell Dlg", 1, kNarrowItems};
QuarnPlugin* HostedElsewhere::s_plugin = nullptr;

TEST_F(HostedElsewhere, EditorScaledByTheHostingControlsWidthOver960)
{
    // The host control is 480 units, which is 720 pixels, so the scale is 720 / 960 = 0.75. The
    // native window is 960 × 0.75 = 720 by 540 × 0.75 = 405 pixels.
    openOwn(kNarrowId);
    QuarnPlugin* p = s_plugin;
    ASSERT_NE(p->panel(), nullptr);
    HWND host = GetDlgItem(dialog, kQuarnEditorHostControlId);
    RECT r;
    ASSERT_TRUE(GetWindowRect(host, &r));
    ASSERT_EQ(r.right - r.left, 720);
    // 720 / 960 in single precision; the panel keeps its design size.
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 0.75f);
    EXPECT_EQ(p->panel()->getWidth(), 960);
    EXPECT_EQ(p->panel()->getHeight(), 540);
    unsigned w = 0, h = 0;
    unsigned long parent = 0;
    nativeGeometry(p->panel(), w, h, parent);
    EXPECT_EQ(parent, KorvaNativeWindow(host));
    EXPECT_EQ(w, 720u);
    EXPECT_EQ(h, 405u);
}

TEST_F(HostedElsewhere, WithoutTheHostingControlTheEditorSitsInTheDialogUnscaled)
{
    // With no control of that id, the panel is parented to the dialog itself, keeps scale 1 and
    // its full 960-pixel width, and still sets "GUIVisible".
    openOwn(kBareId);
    QuarnPlugin* p = s_plugin;
    ASSERT_EQ(GetDlgItem(dialog, kQuarnEditorHostControlId), nullptr);
    ASSERT_NE(p->panel(), nullptr);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    unsigned w = 0, h = 0;
    unsigned long parent = 0;
    nativeGeometry(p->panel(), w, h, parent);
    EXPECT_EQ(parent, KorvaNativeWindow(dialog));
    EXPECT_EQ(w, 960u);
    PropertyValue v;
    ASSERT_TRUE(property("GUIVisible", v));
    EXPECT_TRUE(v.boolValue);
}

TEST_F(HostedElsewhere, ASecondOpenMessageReplacesPanelAndModelAndKeepsOneFrameworkReference)
{
    openOwn(kNarrowId);
    QuarnPlugin* p = s_plugin;
    ASSERT_NE(p->panel(), nullptr);
    // A second open message while the editor is up: the panel and the model are rebuilt at the
    // same scale.
    PostMessageW(dialog, kOpenEditorMessage, 0, 0);
    tool.pumpMessages(150);
    ASSERT_NE(p->panel(), nullptr);
    ASSERT_NE(p->properties(), nullptr);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 0.75f);
    // A single destroy of the dialog stops the framework, so reopening took no extra reference.
    DestroyWindow(dialog);
    dialog = nullptr;
    EXPECT_EQ(p->panel(), nullptr);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

TEST_F(Editor, PropertyChangesAndEffectMonitoringReachTheEditor)
{
    // Six records of 512 samples each, produced by running the real effect library, so the
    // histories receive genuine output.
    const std::vector<Record> records = frontend_test::effectRecords(kEffectLibrary, 6, 512);
    ASSERT_EQ(records.size(), 6u);
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    HWND d = open(inst);
    ASSERT_NE(p->properties(), nullptr);
    QuarnWwiseProperties& model = *p->properties();
    Messages listener;
    // The listener is added after opening, so it sees only the messages caused below.
    model.getActionBroadcaster()->addActionListener(&listener);

    tool.setProperty(kWin, "Band2Threshold", PropertyValue::ofReal(-33.0f));
    tool.setProperty(kWin, "Crossover3", PropertyValue::ofReal(9000.0f));
    tool.setProperty(kWin, "NumBands", PropertyValue::ofInt(3));
    // One call with three records, then one with the other three.
    tool.notifyMonitorData(inst, {records[0], records[1], records[2]});
    tool.notifyMonitorData(inst, {records[3], records[4], records[5]});
    tool.pumpMessages(100);

    // Each of the three property changes gives one message under its mapped name, and each of the
    // six records gives one "Monitoring" message, whether delivered in the same call or not.
    EXPECT_EQ(listener.count("BandThreshold"), 1);
    EXPECT_EQ(listener.count("Crossover"), 1);
    EXPECT_EQ(listener.count("NumBands"), 1);
    EXPECT_EQ(listener.count("Monitoring"), 6);
    // "Band2Threshold" is read back at index 1, so band indices in the model start at zero.
    EXPECT_EQ(model.getBandThreshold(1), -33.0f);

    const korva_quarn_monitoring_t last = frontend_test::header(records.back());
    EXPECT_EQ(std::memcmp(&model.mMonitoring, &last, sizeof last), 0);
    EXPECT_EQ(last.num_channels, 2);
    EXPECT_EQ(last.num_output_samples, 512);
    juce::Array<juce::Array<float>> histories;
    model.copyMonitorSamples(histories);
    ASSERT_EQ(histories.size(), 2);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> expected = frontend_test::expectedHistory(records, c);
        ASSERT_EQ(histories[c].size(), 4096);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(histories[c][i], expected[static_cast<std::size_t>(i)]) << "channel " << c << " sample " << i;
    }
    // The newest samples are not silent: the effect's output arrived.
    EXPECT_NE(histories[0][4095], 0.0f);
    // 6 × 512 = 3072 samples arrived, so indices 0 to 1023 are still zeros.
    EXPECT_EQ(histories[0][0], 0.0f); // 3072 samples so far: zeros in front

    // A short record is dropped without a message.
    Record cut = records[0];
    // Two bytes short of a valid record: it must be rejected without a message.
    cut.resize(cut.size() - 2);
    listener.seen.clear();
    tool.notifyMonitorData(inst, {cut});
    tool.notifyMonitorData(inst, {}); // a call without entries stores and sends nothing
    for (const auto& bad : frontend_test::kBadRecords)
        tool.notifyMonitorData(inst, {frontend_test::claimingRecord(bad.channels, bad.samples, bad.bytes)});
    tool.pumpMessages(30);
    EXPECT_EQ(listener.count("Monitoring"), 0);

    // A record without samples keeps the histories and still tells the editor.
    tool.notifyMonitorData(inst, {frontend_test::makeRecord(2, 0, 1.0f, 44100)});
    tool.pumpMessages(30);
    EXPECT_EQ(listener.count("Monitoring"), 1);
    EXPECT_EQ(model.getMonitorSampleRate(), 44100);
    juce::Array<juce::Array<float>> unchanged;
    model.copyMonitorSamples(unchanged);
    EXPECT_EQ(unchanged, histories);

    model.getActionBroadcaster()->removeActionListener(&listener);
    tool.closeDialog(d);
    tool.destroy(inst);
}

TEST_F(Editor, MonitoringIsStoredOnlyUnderTheModelsLock)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    HWND d = open(inst);
    ASSERT_NE(p->properties(), nullptr);
    QuarnWwiseProperties& model = *p->properties();
    const Record r = frontend_test::makeRecord(2, 64, 0.5f, 32000);

    // Another thread holds the lock, as the spectrum drawer does while it
    // copies the histories: the notification waits for it.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // The holder takes the model's lock, tells the main thread through the condition variable, and
    // keeps the lock until release is set.
    std::thread holder([&] {
        EnterCriticalSection(&model.mLock);
        std::unique_lock<std::mutex> g(m);
        held = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        LeaveCriticalSection(&model.mLock);
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return held; });
    }
    std::atomic<bool> stored{false};
    // The notifier must block inside notifyMonitorData while the lock is held, so stored stays
    // false until the holder lets go.
    std::thread notifier([&] {
        tool.notifyMonitorData(inst, {r});
        stored = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored.load());
    // After 50 ms the header is still untouched: the sample rate keeps its initial 0.
    EXPECT_EQ(model.getMonitorSampleRate(), 0);
    {
        std::lock_guard<std::mutex> g(m);
        // release is set under the mutex before notify_all, so the holder's wait cannot miss the
        // wakeup.
        release = true;
    }
    cv.notify_all();
    holder.join();
    notifier.join();
    EXPECT_TRUE(stored.load());
    EXPECT_EQ(model.getMonitorSampleRate(), 32000);
    juce::Array<juce::Array<float>> h;
    model.copyMonitorSamples(h);
    ASSERT_EQ(h.size(), 2);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> expected = frontend_test::expectedHistory({r}, c);
        ASSERT_EQ(h[c].size(), 4096);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(h[c][i], expected[static_cast<std::size_t>(i)]) << "channel " << c << " sample " << i;
    }
    tool.closeDialog(d);
    tool.destroy(inst);
}

TEST_F(Editor, ClosedBeforeItsOpenMessageArrivesNothingOpens)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    tool.clearLogs();
    HWND d = tool.openDialog(inst);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p->dialogWindow(), d);
    // The dialog closes before any pumping, so its posted open message is discarded with the
    // window and no editor, model or framework ever appears.
    tool.closeDialog(d); // the posted open message goes with the dialog
    tool.pumpMessages(50);
    EXPECT_EQ(p->dialogWindow(), nullptr);
    EXPECT_EQ(p->panel(), nullptr);
    EXPECT_EQ(p->properties(), nullptr);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_TRUE(tool.sets().empty()); // no "GUIVisible" without an editor
    tool.destroy(inst);
}

TEST_F(Editor, WithoutTheToolsHostTheEditorStillOpensAndCloses)
{
    // The Host request left unfilled: the frontend binds null, and every
    // platform question its model asks through it gets the tool's answer
    // for no instance.
    // An instance with every interface first, so that the tool's Host table
    // is the one the calls go through.
    tool.destroy(tool.instantiate(*frontend));
    korva::Provide provide;
    provide.host = false;
    ToolInstance* inst = tool.instantiate(*frontend, provide);
    ASSERT_NE(inst, nullptr);
    QuarnPlugin* p = plugin(inst);
    ASSERT_NE(p, nullptr);
    // Entry 4 holds the Host instance, left null here because provide.host is false.
    EXPECT_EQ(inst->instances()[4].m_instance, nullptr);
    HWND d = open(inst);
    ASSERT_NE(p->panel(), nullptr);
    ASSERT_NE(p->properties(), nullptr);
    // With no host bound, the model's platform query gives an all-zero GUID.
    EXPECT_EQ(p->properties()->getPlatform(), GUID{});
    tool.closeDialog(d);
    EXPECT_EQ(p->panel(), nullptr);
    tool.destroy(inst);
}

TEST_F(Editor, HelpShowsTheAboutPanelWhileOpen)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    QuarnPlugin* p = plugin(inst);
    HWND d = open(inst);
    ASSERT_NE(p->panel(), nullptr);
    auto aboutShown = [&] {
        for (juce::Component* c : p->panel()->getChildren())
            if (dynamic_cast<QuarnAboutPanel*>(c) && c->isVisible())
                return true;
        return false;
    };
    EXPECT_FALSE(aboutShown());
    // Help returns true and makes the About panel visible at once, before any pumping.
    EXPECT_TRUE(tool.help(inst, d));
    EXPECT_TRUE(aboutShown());
    tool.pumpMessages(30);
    tool.closeDialog(d);
    // After the dialog closes, Help reports false again.
    EXPECT_FALSE(tool.help(inst, d));
    tool.destroy(inst);
}

TEST_F(Editor, TwoDialogsShareTheFrameworkUntilTheLastCloses)
{
    ToolInstance* a = tool.instantiate(*frontend);
    ToolInstance* b = tool.instantiate(*frontend);
    HWND da = open(a);
    HWND db = open(b);
    ASSERT_NE(plugin(a)->panel(), nullptr);
    ASSERT_NE(plugin(b)->panel(), nullptr);
    tool.closeDialog(da);
    // The first close leaves the MessageManager in place while b's editor still uses it; only the
    // last close removes it.
    EXPECT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    tool.pumpMessages(30); // the other editor still runs
    EXPECT_NE(plugin(b)->panel(), nullptr);
    tool.closeDialog(db);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    // A frontend may open its dialog again.
    HWND again = open(a);
    EXPECT_NE(plugin(a)->panel(), nullptr);
    tool.closeDialog(again);
    tool.destroy(a);
    tool.destroy(b);
}

// Holds the render thread inside the creation of any context but the one to
// keep, until the test lets it go: an editor closed while its context is
// still being created.
struct HeldContextCreation {
    // Installed as the GL function lookup. A thread creating a context other than keep blocks here
    // until released is set, then waits 200 ms more; keep's own lookups pass straight through.
    static void* lookup(const char*)
    {
        juce::OpenGLContext* current = juce::OpenGLContext::getCurrentContext();
        // released is read here without the mutex, so it is atomic; the wait predicate reads it
        // again under the mutex.
        if (current != keep && !released.load()) {
            {
                std::lock_guard<std::mutex> g(m);
                held = true;
            }
            cv.notify_all();
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [] { return released.load(); });
            // Long enough for the closing editor to reach its detach.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Returns a non-null pointer for every name, so no requested function appears missing.
        return reinterpret_cast<void*>(&lookup); // every entry point present
    }
    static juce::OpenGLContext* keep;
    static std::atomic<bool> released;
    static bool held;
    static std::mutex m;
    static std::condition_variable cv;
};
juce::OpenGLContext* HeldContextCreation::keep = nullptr;
std::atomic<bool> HeldContextCreation::released{false};
bool HeldContextCreation::held = false;
std::mutex HeldContextCreation::m;
std::condition_variable HeldContextCreation::cv;

// Both editors' contexts live on the framework's one render thread: the
// one closed during its first frame must not stay current there once it is
// destroyed, or the thread's next switch, to the other, reads freed memory.
TEST_F(Editor, ClosedWhileItsContextIsCreatedLeavesTheOtherEditorRunning)
{
    ToolInstance* a = tool.instantiate(*frontend);
    ToolInstance* b = tool.instantiate(*frontend);
    HWND db = open(b);
    ASSERT_NE(plugin(b)->panel(), nullptr);
    // b's context is kept free, so only a's context, created on the same render thread, is held.
    HeldContextCreation::keep = &plugin(b)->panel()->mGLContext;
    HeldContextCreation::released = false;
    HeldContextCreation::held = false;
    OpenGLManager::sGLFunctionLookup = &HeldContextCreation::lookup;
    // The guard puts the lookup back to null on every exit, failed ASSERTs included.
    const juce::ScopeGuard restore{[] { OpenGLManager::sGLFunctionLookup = nullptr; }};

    HWND da = tool.openDialog(a);
    ASSERT_NE(da, nullptr);
    // Pumps the message loop until the render thread reports that it is blocked inside a's context
    // creation.
    const bool held = frontend_test::pumpUntil(tool, [] {
        std::lock_guard<std::mutex> g(HeldContextCreation::m);
        return HeldContextCreation::held;
    });
    {
        std::lock_guard<std::mutex> g(HeldContextCreation::m);
        HeldContextCreation::released = true;
    }
    HeldContextCreation::cv.notify_all();
    // This is checked only after release, so a failed check never leaves the render thread
    // blocked.
    ASSERT_TRUE(held) << "the second editor's context was never created";
    ASSERT_NE(plugin(a)->panel(), nullptr);
    // a is closed while its context creation may still be ending, which is the case the test sets
    // up.
    tool.closeDialog(da); // waits for the held creation to end

    // The other editor goes on drawing frames on the same render thread: one
    // of its spectrum view is awaited. Its frames hold the message thread's
    // lock, so the render time is cleared here with no frame running.
    ASSERT_NE(plugin(b)->panel(), nullptr);
    QuarnSpectrumDrawer& drawer = plugin(b)->panel()->mSpectrumPanel->getDrawer();
    // The render time is reset and a redraw requested, then the test waits up to 120000 for a
    // nonzero time, which proves that b drew a frame after a's context was gone.
    drawer.mLastRenderTime = 0;
    drawer.requestRedraw();
    EXPECT_TRUE(frontend_test::pumpUntil(tool, [&] { return drawer.mLastRenderTime.load() != 0; }, 120000))
        << "the other editor drew no frame";
    tool.closeDialog(db);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    tool.destroy(a);
    tool.destroy(b);
}

TEST_F(Editor, DestroyingTheFrontendWithItsEditorOpenWritesNothing)
{
    ToolInstance* inst = tool.instantiate(*frontend);
    // A second object of the class, bound to the same tool instances, that
    // this test deletes while its dialog is still up.
    InterfaceEntry* array = InstantiateClass<QuarnPlugin>(&inst->filledRecord());
    ASSERT_NE(array, nullptr);
    QuarnPlugin* p = static_cast<QuarnPlugin*>(static_cast<V1::Notifications::Host_*>(array[0].m_instance));
    static QuarnPlugin* s_live = nullptr;
    s_live = p;
    // A captureless lambda converts to a DLGPROC; it reaches the object through the static s_live,
    // which the lambda cannot capture.
    DLGPROC proc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        LRESULT r = 0;
        if (s_live)
            s_live->WindowProc(V1::GUIWindows::SettingsDialog, w, m, wp, lp, r);
        return m == WM_INITDIALOG ? TRUE : FALSE;
    };
    HWND d = CreateDialogParamW(p->GetResourceHandle(), MAKEINTRESOURCEW(104), nullptr, proc, 0);
    ASSERT_NE(d, nullptr);
    tool.pumpMessages(150);
    ASSERT_NE(p->panel(), nullptr);
    tool.clearLogs();

    // s_live is cleared before the object is destroyed, so later dialog messages are not forwarded
    // to a freed object.
    s_live = nullptr;
    destroyInstance(array);
    // Destroying the frontend with its editor open writes no property and stops the framework.
    EXPECT_TRUE(tool.sets().empty());
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    DestroyWindow(d);
    tool.pumpMessages(10);

    // The destroyed editor no longer counts as open: the effect's next
    // editor is its only one, and closing it ends "GUIVisible".
    HWND again = open(inst);
    ASSERT_NE(plugin(inst)->panel(), nullptr);
    tool.clearLogs();
    tool.closeDialog(again);
    // Closing the editor opened for inst writes exactly one property, "GUIVisible" set to false.
    ASSERT_EQ(tool.sets().size(), 1u);
    EXPECT_EQ(tool.sets()[0].name, "GUIVisible");
    EXPECT_EQ(tool.sets()[0].value, PropertyValue::ofBool(false));
    tool.destroy(inst);
}

} // namespace

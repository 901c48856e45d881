#include "QuarnPlugin.h"

#include <cstring>
#include <map>

#include <juce_gui_basics/juce_gui_basics.h>

#include "QuarnPanel.h"
#include "QuarnWwiseProperties.h"

namespace juce {
// The framework's own step of its event loop: dispatches one pending event
// and returns false when none was waiting.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

// Where the frontend finds its own module.
HINSTANCE g_resourceHandle = nullptr;

// On the desktop system the framework's messages travel through the tool's
// message queue. Here the framework keeps an event loop of its own, so the
// tool's message loop serves it through a hook while any editor holds the
// framework. Counted like the framework's references: the UI thread only.
int g_frameworkUsers = 0;

void serveFramework(void*)
{
    // Bounded, so that a framework that keeps posting cannot starve the
    // tool's own messages.
    for (int i = 0; i < 256; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            break;
}

void frameworkTaken()
{
    if (g_frameworkUsers++ == 0)
        KorvaAddMessageLoopHook(&serveFramework, nullptr);
}

void frameworkReleased()
{
    if (--g_frameworkUsers == 0)
        KorvaRemoveMessageLoopHook(&serveFramework, nullptr);
}

// Open editors per effect: "GUIVisible" (the effect's monitoring) stays true
// until the last of them closes. Keyed by the effect's PropertySet instance:
// this rests on the tool binding every frontend of one effect to the same
// instance. Never destroyed, so that a frontend
// the host destroys after this library's static destructors have run (as when
// tearing down at exit) still finds it; it holds no memory once every editor
// has closed. The UI thread only.
using EditorCounts = std::map<const void*, int>;
EditorCounts& openEditors()
{
    static EditorCounts* const counts = new EditorCounts;
    return *counts;
}

} // namespace

QuarnPlugin::QuarnPlugin() : mHwnd(nullptr), mEditorCounted(false) {}

QuarnPlugin::~QuarnPlugin()
{
    // Destroyed with its editor open: the editor no longer counts, but
    // nothing is written.
    editorGone();
    mPanel.reset();
    mProperties.reset();
    if (mJuceInitialiser) {
        frameworkReleased();
        mJuceInitialiser.reset();
    }
}

// ------------------------------------------------------------- GUIWindows

HINSTANCE QuarnPlugin::GetResourceHandle() const
{
    if (!g_resourceHandle) {
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&g_resourceHandle), &module) ||
            !module)
            module = GetModuleHandleA(nullptr);
        g_resourceHandle = module;
    }
    return g_resourceHandle;
}

bool QuarnPlugin::GetDialog(eDialog, UINT& out_uiDialogID, const PopulateTableItem*& out_pTable) const
{
    out_uiDialogID = kQuarnDialogId;
    out_pTable = nullptr;
    return true;
}

bool QuarnPlugin::WindowProc(eDialog, HWND in_hWnd, UINT in_message, WPARAM, LPARAM, LRESULT& out_lResult)
{
    switch (in_message) {
    case WM_INITDIALOG:
        mHwnd = in_hWnd;
        PostMessageW(in_hWnd, kOpenEditorMessage, 0, 0);
        break;
    case kOpenEditorMessage:
        openEditor();
        break;
    case WM_DESTROY:
        closeEditor();
        break;
    default:
        break;
    }
    // The tool's own handling of every message goes on.
    out_lResult = 0;
    return false;
}

bool QuarnPlugin::Help(HWND, eDialog, const char*) const
{
    if (!mPanel)
        return false;
    mPanel->showAbout();
    return true;
}

void QuarnPlugin::openEditor()
{
    // A second open while an editor is up: the old panel goes before the
    // model it refers to.
    mPanel.reset();

    mProperties.reset(new QuarnWwiseProperties(RequestedHostInterface<AK::Wwise::Plugin::V2::Host>::m_instance,
                                               RequestedHostInterface<AK::Wwise::Plugin::V2::PropertySet>::m_instance,
                                               RequestedHostInterface<AK::Wwise::Plugin::V1::UndoManager>::m_instance));
    // The new reference is taken before an old one is released, so the
    // framework never stops in between.
    const bool first = !mJuceInitialiser;
    mJuceInitialiser.reset(new juce::ScopedJuceInitialiser_GUI());
    if (first)
        frameworkTaken();

    mProperties->enableBroadcaster(true);
    mProperties->migrateProperties();

    mPanel.reset(new QuarnPanel());
    mPanel->setParamManager(mProperties.get());
    mPanel->setOpaque(true);
    mPanel->hideMonitoringNotice();

    HWND host = GetDlgItem(mHwnd, kQuarnEditorHostControlId);
    RECT r;
    if (host && GetWindowRect(host, &r))
        mPanel->setEditorScale(static_cast<float>(r.right - r.left) / static_cast<float>(mPanel->getWidth()));
    else
        host = mHwnd; // never with dialog 104, which always holds the control
    mPanel->addToDesktop(0, reinterpret_cast<void*>(host));
    mPanel->setVisible(true);

    mProperties->broadcastAll();
    mPanel->resized();
    if (!mEditorCounted) {
        ++openEditors()[effectKey()];
        mEditorCounted = true;
    }
    mProperties->setBoolProperty(L"GUIVisible", true);
}

const void* QuarnPlugin::effectKey() const
{
    return RequestedHostInterface<AK::Wwise::Plugin::V2::PropertySet>::m_instance;
}

bool QuarnPlugin::editorGone()
{
    if (!mEditorCounted)
        return false;
    mEditorCounted = false;
    EditorCounts& counts = openEditors();
    const auto it = counts.find(effectKey());
    if (it == counts.end() || --it->second > 0)
        return false;
    counts.erase(it);
    return true;
}

void QuarnPlugin::closeEditor()
{
    mHwnd = nullptr;
    mPanel.reset();
    const bool last = editorGone();
    if (mProperties) {
        if (last)
            mProperties->setBoolProperty(L"GUIVisible", false);
        mProperties->enableBroadcaster(false);
    }
    mProperties.reset();
    if (mJuceInitialiser) {
        frameworkReleased();
        mJuceInitialiser.reset();
    }
}

// ---------------------------------------------------------- notifications

juce::String QuarnPlugin::propertyChangeMessage(const char* in_szPropertyName)
{
    const juce::String name(juce::CharPointer_UTF8(in_szPropertyName ? in_szPropertyName : ""));
    if (name.startsWith("Band"))
        return "Band" + name.substring(5);
    if (name.startsWith("Crossover"))
        return "Crossover";
    return name;
}

void QuarnPlugin::NotifyPropertyChanged(const GUID&, const char* in_szPropertyName)
{
    if (!mProperties || !mProperties->getActionBroadcaster())
        return;
    mProperties->getActionBroadcaster()->sendActionMessage(propertyChangeMessage(in_szPropertyName));
}

void QuarnPlugin::NotifyMonitorData(AkUInt32 in_time, const AK::Wwise::Plugin::V1::MonitorData* in_data,
                                    AkUInt32 in_count, bool in_realtime)
{
    if (!mProperties)
        return;
    QuarnWwiseProperties& model = *mProperties;
    EnterCriticalSection(&model.mLock);
    if (in_count == 0 || !in_data) {
        LeaveCriticalSection(&model.mLock);
        return;
    }
    if (in_count > 1) {
        for (AkUInt32 i = 0; i < in_count; ++i)
            NotifyMonitorData(in_time, &in_data[i], 1, in_realtime);
        LeaveCriticalSection(&model.mLock);
        return;
    }

    const bool stored = intakeMonitorRecord(model, in_data[0]);
    LeaveCriticalSection(&model.mLock);

    if (stored && model.getActionBroadcaster())
        model.getActionBroadcaster()->sendActionMessage("Monitoring");
}

bool QuarnPlugin::intakeMonitorRecord(QuarnWwiseProperties& io_model, const AK::Wwise::Plugin::V1::MonitorData& in_entry)
{
    // A record must hold its header and every sample it announces, and
    // announce no more than the effect can send; anything else is dropped
    // rather than read past its end or sized into huge histories.
    const auto* record = static_cast<const korva_quarn_monitoring_t*>(in_entry.m_data);
    if (!record || in_entry.m_size < KORVA_QUARN_MONITORING_HEADER_BYTES)
        return false;
    const std::int64_t c = record->num_channels;
    const std::int64_t n = record->num_output_samples;
    if (c < 1 || c > kQuarnMonitorMaxChannels || n < 0 || n > kQuarnMonitorMaxSamples)
        return false;
    if (static_cast<std::int64_t>(in_entry.m_size) < KORVA_QUARN_MONITORING_HEADER_BYTES + 2 * c * n)
        return false;
    storeMonitorRecord(io_model, *record);
    return true;
}

void QuarnPlugin::storeMonitorRecord(QuarnWwiseProperties& io_model, const korva_quarn_monitoring_t& in_record)
{
    const int channels = in_record.num_channels;
    const int n = in_record.num_output_samples;
    const float scale = in_record.output_sample_scale;
    const std::int16_t* samples = korva_quarn_monitoring_samples_const(&in_record);
    const int length = kQuarnMonitorHistoryLength;

    std::memcpy(&io_model.mMonitoring, &in_record, sizeof(korva_quarn_monitoring_t));
    io_model.mSampleHistory.resize(channels);
    for (int c = 0; c < channels; ++c) {
        juce::Array<float>& h = io_model.mSampleHistory.getReference(c);
        h.resize(length);
        float* d = h.getRawDataPointer();
        const std::int16_t* s = samples + static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
        if (n < length) {
            std::memmove(d, d + n, sizeof(float) * static_cast<std::size_t>(length - n));
            for (int i = 0; i < n; ++i)
                d[length - n + i] = static_cast<float>(s[i]) * scale;
        } else {
            for (int i = 0; i < length; ++i)
                d[i] = static_cast<float>(s[n - length + i]) * scale;
        }
    }
}

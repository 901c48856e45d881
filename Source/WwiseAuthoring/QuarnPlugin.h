#ifndef KORVA_QUARN_PLUGIN_H
#define KORVA_QUARN_PLUGIN_H

// The authoring tool's visual object for one effect: supplies the dialog,
// hosts the editor in it while it is open, and turns the tool's property and
// monitoring notifications into editor messages and monitoring snapshots.

#include <memory>

#include <juce_events/juce_events.h>

#include "AK/Wwise/Plugin/HostInterfaces.h"
#include "AK/Wwise/Plugin/PluginInterfaces.h"
#include "dsp/quarn/quarn.h"
#include "windows.h"

class QuarnPanel;
class QuarnWwiseProperties;

namespace juce {
class ScopedJuceInitialiser_GUI;
}

// The dialog the tool builds from this library's resources, and its control
// that hosts the editor.
enum : WORD { kQuarnDialogId = 104 };
enum : int { kQuarnEditorHostControlId = 21011 };
// Posted by the dialog to itself on WM_INITDIALOG: the editor is built once
// the dialog has finished its own initialisation.
enum : UINT { kOpenEditorMessage = 0x2615 };
// Samples kept per channel of the monitored output.
enum : int { kQuarnMonitorHistoryLength = 4096 };
// The most a record from the running effect can announce (and it announces
// at least one channel: the engine refuses to run with none). The sound
// engine counts a channel configuration's channels in eight bits and hands
// out buffers of at most 65535 (16-bit) frames, and the effect posts one
// record per buffer. Together with the history length this caps the histories one
// record can make at 255 x 4096 floats (4 MiB), whatever its header claims.
enum : int { kQuarnMonitorMaxChannels = 255 };
enum : int { kQuarnMonitorMaxSamples = 65535 };

class QuarnPlugin : public AK::Wwise::Plugin::V1::GUIWindows,
                    public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V2::PropertySet>,
                    public AK::Wwise::Plugin::V1::Notifications::PropertySet_,
                    public AK::Wwise::Plugin::V1::Notifications::Monitor,
                    public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V2::Host>,
                    public AK::Wwise::Plugin::V1::Notifications::Host_,
                    public AK::Wwise::Plugin::RequestedHostInterface<AK::Wwise::Plugin::V1::UndoManager> {
public:
    QuarnPlugin();
    ~QuarnPlugin() override;

    QuarnPlugin(const QuarnPlugin&) = delete;
    QuarnPlugin& operator=(const QuarnPlugin&) = delete;

    // GUIWindows
    HINSTANCE GetResourceHandle() const override;
    bool GetDialog(eDialog in_eDialog, UINT& out_uiDialogID, const PopulateTableItem*& out_pTable) const override;
    bool WindowProc(eDialog in_eDialog, HWND in_hWnd, UINT in_message, WPARAM in_wParam, LPARAM in_lParam,
                    LRESULT& out_lResult) override;
    bool Help(HWND in_hWnd, eDialog in_eDialog, const char* in_szLanguageCode) const override;

    // Notifications
    void NotifyPropertyChanged(const GUID& in_guidPlatform, const char* in_szPropertyName) override;
    void NotifyMonitorData(AkUInt32 in_time, const AK::Wwise::Plugin::V1::MonitorData* in_data, AkUInt32 in_count,
                           bool in_realtime) override;

    // The editor message for a property the tool reports as changed: band
    // and crossover numbers removed ("Band3Ratio" gives "BandRatio").
    static juce::String propertyChangeMessage(const char* in_szPropertyName);
    // The intake of one monitoring entry: stores it (storeMonitorRecord) when
    // it holds a whole record within the limits above, and returns whether it
    // did; anything else is dropped and changes nothing. The caller holds the
    // model's lock. Needs no editor and no display.
    static bool intakeMonitorRecord(QuarnWwiseProperties& io_model,
                                    const AK::Wwise::Plugin::V1::MonitorData& in_entry);
    // Stores one record's fixed part and newest output samples in the
    // model's snapshot and histories. The caller holds the model's lock.
    static void storeMonitorRecord(QuarnWwiseProperties& io_model, const korva_quarn_monitoring_t& in_record);

    // State for tests: whether an editor is open, and its parts.
    HWND dialogWindow() const { return mHwnd; }
    QuarnWwiseProperties* properties() const { return mProperties.get(); }
    QuarnPanel* panel() const { return mPanel.get(); }

private:
    void openEditor();
    void closeEditor();
    // The effect this frontend shows: the property set it shares with the
    // effect's other frontends.
    const void* effectKey() const;
    // Takes this frontend's open editor off its effect's count; true when it
    // was the effect's last.
    bool editorGone();

    HWND mHwnd;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuceInitialiser;
    std::unique_ptr<QuarnWwiseProperties> mProperties;
    std::unique_ptr<QuarnPanel> mPanel;
    bool mEditorCounted; // this frontend's open editor is in its effect's count
};

#endif

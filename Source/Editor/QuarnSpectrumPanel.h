#pragma once

#include "CrossoverDragger.h"
#include "QuarnParamManager.h"
#include "QuarnSpectrumDrawer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The spectrum area of the editor: paints the drawer's off-screen image of
// spectrum and band responses, carries the three crossover handles, a solo
// and a bypass button per band, the Add Band and Remove Band buttons and the
// monitoring notice. Handle drags become crossover changes, presses on a band
// are announced as "SelectBand0" .. "SelectBand3" on this panel's own
// broadcaster, and the display follows the model's messages, not the mouse.
class QuarnSpectrumPanel : public juce::Component,
                           public juce::ActionListener,
                           public juce::ActionBroadcaster,
                           public juce::Button::Listener
{
public:
    static constexpr int kDesignWidth = 544;
    static constexpr int kDesignHeight = 248;
    static constexpr juce::uint32 kBypassColour = 0xff882020;
    static constexpr juce::uint32 kBypassOnColour = 0xffb52a2a;
    static constexpr juce::uint32 kSoloColour = 0xff5e6316;
    static constexpr juce::uint32 kSoloOnColour = 0xff949c1f;
    // Where a double click puts each crossover back.
    static constexpr float kDefaultCrossovers[3] = { 200.0f, 2000.0f, 10000.0f };

    QuarnSpectrumPanel();
    ~QuarnSpectrumPanel() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void actionListenerCallback(const juce::String& message) override;
    void buttonClicked(juce::Button* button) override;

    // Keeps the model (not owned), registers the drawer's image with the
    // nearest OpenGLManager ancestor and makes the drawer and then this panel
    // listeners of the model's messages.
    void setParamManager(QuarnParamManager* manager);
    // Skin colours of the S/B buttons, the handles' skin, the drawer's band
    // colours; the caller repaints.
    void applySkin();
    void setSelectedBand(int band);
    void hideMonitoringNotice();

    // The warped frequency scale shared by the whole spectrum view:
    // t = x / width in [0, 1] stands for 10 + 5000 t^2 + 14990 t^4 Hz.
    static double xToFrequency(double t);
    // The inverse, times width. Frequencies at or below 10 Hz map to 0.
    static double frequencyToX(double hz, double width);

    // Band-control and crossover layout from the model.
    void updateBandControls();
    void updateCrossovers();
    // Crossover i from a drag to panel x, kept clear of its neighbours and
    // the edges; nothing is written where the handle cannot move towards x,
    // would go past it, or would keep its value.
    void setCrossoverFromX(int index, double x);
    // A write of the editor's own during a handle drag has closed the drag's
    // undo group: the drag's next write opens it again.
    void dragGroupClosed();

    int getHoveredBand() const { return mHoveredBand; }
    bool isNearLastCrossover() const { return mNearLastCrossover; }
    QuarnSpectrumDrawer& getDrawer() { return *mDrawer; }

    std::unique_ptr<QuarnSpectrumDrawer> mDrawer;
    std::array<CrossoverDragger*, 3> mCrossovers {};
    std::array<juce::TextButton*, 4> mSoloButtons {};
    std::array<juce::TextButton*, 4> mBypassButtons {};

private:
    // The model's band count, kept to the 1 .. 4 bands the controls exist for.
    int numBands() const;
    // Where a drag of handle i towards panel x stops: clear of its neighbours
    // and the edges.
    double reachableCrossoverX(int index, double x) const;
    // Whether hz lies strictly between the stored crossovers of handle i's
    // used neighbours.
    bool inOrderWithNeighbours(int index, float hz) const;
    // The double-click reset: crossover i towards its default, as far as a
    // drag towards it could go, in one write or none.
    void resetCrossover(int index);
    void updateHover(const juce::MouseEvent& e);
    void updateCrossoverVisibility();
    float desktopScale() const;

    QuarnParamManager* mParamManager = nullptr;
    int mHoveredBand = -1;
    bool mNearLastCrossover = false;
    bool mNoticeEnabled = false;
    // The handle drag's undo group is open: it opens with the drag's first write.
    bool mDragGroupOpen = false;
    // The handle a press grabbed (-1: none), where the pointer was pressed,
    // and where the handle stood then (panel x, and its stored value).
    struct HandleDrag
    {
        int index = -1;
        double pressX = 0.0;
        double fromX = 0.0;
        float fromHz = 0.0f;
    };
    HandleDrag mDrag;

public:
    std::unique_ptr<CrossoverDragger> mCrossover1;
    std::unique_ptr<CrossoverDragger> mCrossover2;
    std::unique_ptr<CrossoverDragger> mCrossover3;
    std::unique_ptr<juce::TextButton> mBypassBand1;
    std::unique_ptr<juce::TextButton> mSoloBand1;
    std::unique_ptr<juce::TextButton> mBypassBand2;
    std::unique_ptr<juce::TextButton> mSoloBand2;
    std::unique_ptr<juce::TextButton> mBypassBand3;
    std::unique_ptr<juce::TextButton> mSoloBand3;
    std::unique_ptr<juce::TextButton> mBypassBand4;
    std::unique_ptr<juce::TextButton> mSoloBand4;
    std::unique_ptr<juce::Label> mMonitoringNotice;
    std::unique_ptr<juce::ImageButton> mRemoveBand;
    std::unique_ptr<juce::ImageButton> mAddBand;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuarnSpectrumPanel)
};

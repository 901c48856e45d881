#pragma once

#include "OpenGLManager.h"
#include "QuarnLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QuarnParamManager;
class QuarnAboutPanel;
class QuarnLogoComponent;
class QuarnSpectrumPanel;
class SidechainPanel;
class ValueSpinner;

// The editor's root component: gain controls and meters on the left, the
// spectrum view with the selected band's controls on the right, the logo
// strip on top. Built at 960 x 540; it is also the OpenGL manager that renders
// the spectrum view. The property model is attached once with
// setParamManager before the panel is shown; until then it lays nothing out.
class QuarnPanel : public juce::Component,
                   public OpenGLManager,
                   public juce::ActionListener,
                   public juce::ChangeListener,
                   public juce::TextEditor::Listener,
                   public juce::FocusChangeListener,
                   public juce::Slider::Listener,
                   public juce::Button::Listener
{
public:
    QuarnPanel();
    ~QuarnPanel() override;

    // Hands the model to every part of the editor and starts listening to it.
    void setParamManager(QuarnParamManager* manager);
    void hideMonitoringNotice();
    // Logical-to-physical scale of the whole editor.
    void setEditorScale(float scale);
    // Shows the About panel on top of everything.
    void showAbout();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void broughtToFront() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void actionListenerCallback(const juce::String& message) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void globalFocusChanged(juce::Component* focusedComponent) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    // The sidechain or About panel is shown over the controls.
    bool isCovered() const;

    // Called by the spinners and gain fields as they lose the keyboard focus
    // and as Escape is pressed in them, before the framework's later
    // notifications.
    void entryFocusLost(juce::TextEditor& entry);
    void entryEscapePressed(juce::TextEditor& entry);
    // Called by the spinners and gain fields as they receive the keyboard focus.
    void entryFocusGained(juce::TextEditor& entry);

    // Styles every child from the active skin, then lays the panel out again.
    void applySkin();
    // Colours of the band controls and the band meter for the selected band.
    void applyBandColours();
    void selectBand(int band);
    // Moves the band pointer over the selected band's frequency span.
    void positionBandPointer();

    // Painters for the CustomSubComponent children and the meters' dB scale.
    void paintSubComponent(juce::Component* subComponent, juce::Graphics& g);
    void paintBandPointer(juce::Graphics& g);
    void paintMeterScales(juce::Graphics& g);

    // Zones per gain meter; each keeps the highest bar of one more update.
    static constexpr int kMeterZones = 40;
    // Meters are updated at most this often, however often monitoring arrives.
    static constexpr juce::uint32 kMeterIntervalMs = 46;

    // State, readable for inspection; only the panel writes it.
    int mSelectedBand = 0;
    QuarnParamManager* mParamManager = nullptr;
    juce::Component* mUndoGroupOwner = nullptr;
    std::shared_ptr<QuarnLookAndFeel> mLookAndFeel;
    juce::uint32 mLastMeterUpdateMs = 0;
    juce::Colour mSelectionColour { 0xff000000 };
    juce::Colour mBorderColour { 0xff000000 };
    bool mEditCancelled = false;

    // Placeholders and painted sub-areas; see the constructor for which are children.
    std::unique_ptr<juce::Component> mLeftColumnArea;
    std::unique_ptr<juce::Component> mCornerMask;
    std::unique_ptr<juce::Component> mBandControlsArea;
    std::unique_ptr<juce::Component> mBandPointer;
    std::unique_ptr<juce::Component> mUpperDivider;
    std::unique_ptr<juce::Component> mLowerDivider;
    std::unique_ptr<QuarnAboutPanel> mAboutPanel;
    std::unique_ptr<SidechainPanel> mSidechainPanel;

    std::unique_ptr<QuarnLogoComponent> mLogo;
    std::unique_ptr<juce::Label> mRatioLabel;
    std::unique_ptr<juce::Label> mAttackLabel;
    std::unique_ptr<juce::Label> mReleaseLabel;
    std::unique_ptr<juce::Label> mThresholdLabel;
    std::unique_ptr<juce::Slider> mThresholdSlider;
    std::unique_ptr<juce::Label> mGainLabel;
    std::unique_ptr<QuarnSpectrumPanel> mSpectrumPanel;
    std::unique_ptr<ValueSpinner> mRatioSpinner;
    std::unique_ptr<ValueSpinner> mAttackSpinner;
    std::unique_ptr<ValueSpinner> mReleaseSpinner;
    std::unique_ptr<ValueSpinner> mGainSpinner;
    std::unique_ptr<juce::TextButton> mToggleCenter;
    std::unique_ptr<juce::TextButton> mToggleLFE;
    std::unique_ptr<juce::TextButton> mToggleOther;
    std::unique_ptr<juce::Label> mFocusEater;
    std::unique_ptr<juce::Slider> mInputGainSlider;
    std::unique_ptr<juce::Label> mInputGainLabel;
    std::unique_ptr<juce::Slider> mOutputGainSlider;
    std::unique_ptr<juce::Label> mOutputGainLabel;
    std::unique_ptr<juce::Label> mWetMixLabel;
    std::unique_ptr<ValueSpinner> mWetMixSpinner;
    std::unique_ptr<juce::TextButton> mLimitToggle;
    std::unique_ptr<juce::TextButton> mSidechainToggle;
    std::unique_ptr<juce::Label> mProcessChannelsLabel;
    std::unique_ptr<juce::TextEditor> mInputGainEditor;
    std::unique_ptr<juce::TextEditor> mOutputGainEditor;
    std::unique_ptr<juce::TextEditor> mThresholdEditor;

private:
    void updateMeters();
    void hideMeters();
    // The stored value of a gain field's property, as its message shows it.
    void refreshGainField(juce::TextEditor& editor);
    float storedGainFieldValue(const juce::TextEditor& field) const;
    // The bare number, all selected, as a field being typed in shows it.
    void showForTyping(juce::TextEditor& field, float value);
    void commitGainField(juce::TextEditor& field);
    void closeGroupForSingleWrite();
    // Closes the undo group this editor's drag holds open; the drag, if it
    // goes on, opens a new one with its next change.
    void endDragGroup();
    // Once the window has lost the keyboard focus, no control keeps a claim
    // on it: see the definition.
    void dropFocusClaim();
    // Takes the keyboard focus from any control that `cover` hides.
    void uncover(juce::Component& cover);

    // The gain field that has received the keyboard focus since the desktop
    // last reported the focus.
    juce::TextEditor* mFieldGainingFocus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuarnPanel)
};

#pragma once

#include "QuarnParamManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Overlay over the whole editor for the sidechain settings: a dimming veil
// with a box holding the mode drop-down, the base name of the game parameters
// the write modes produce, a close button and a description of the chosen
// mode. Combo and field write straight to the model; what they show follows
// the model's "SidechainMode", "SidechainOutputName" and "NumBands" messages.
class SidechainPanel : public juce::Component,
                       public juce::ActionListener,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener
{
public:
    // The sidechain modes as the "SidechainMode" property stores them; the
    // drop-down's item id is the mode + 1.
    enum Mode
    {
        Off = 0,
        ReadSingle = 1,
        WriteSingle = 2,
        ReadMultiple = 3,
        WriteMultiple = 4,
    };

    static constexpr int kDesignWidth = 720;
    static constexpr int kDesignHeight = 480;
    static constexpr juce::uint32 kVeilColour = 0x60000000;
    static constexpr juce::uint32 kBoxColour = 0xff719dff;
    // The effect keeps at most this many bytes of the output name (UTF-8) and
    // drives the game parameter of what it kept; the field takes no more, so
    // the name shown and stored is the one driven.
    static constexpr size_t kMaxOutputNameBytes = 62;

    SidechainPanel();
    ~SidechainPanel() override;

    void paint(juce::Graphics& g) override;
    // The children keep their constructed bounds whatever the panel's size.
    void resized() override {}

    void actionListenerCallback(const juce::String& message) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void buttonClicked(juce::Button* button) override;

    // Keeps the model (not owned) and listens to its messages.
    void setParamManager(QuarnParamManager* manager);

    // What the stored mode does, naming the stored output name and band count.
    static juce::String describe(int mode, const juce::String& name, int numBands);
    void updateDescription();

    static juce::Rectangle<int> getBoxBounds() { return { 117, 76, 440, 252 }; }

private:
    QuarnParamManager* mParamManager = nullptr;

public:
    std::unique_ptr<juce::ComboBox> mSidechainMode;
    std::unique_ptr<juce::Label> mSidechainModeLabel;
    std::unique_ptr<juce::Label> mOutputParameterLabel;
    std::unique_ptr<juce::TextEditor> mOutputParam;
    std::unique_ptr<juce::TextButton> mCloseButton;
    std::unique_ptr<juce::Label> mDescription;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SidechainPanel)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One coloured value zone of a slider: the main panel keeps meter levels in
// these, and the slider drawing turns a component's chain of zones (index 0,
// 1, ... up to the first missing or invisible one) into coloured segments.
struct SliderZone
{
    juce::Component* component = nullptr; // key; only compared, never used
    int index = 0;                        // key
    juce::Colour colour { 0xffffffff };
    float value = 0.0f;                   // zone end, in the slider's value units
    bool visible = true;
};

// The editor's look-and-feel: the compiled-in Quicksand and Aileron fonts
// under the skin's family words, text buttons and linear sliders in the
// skin's style, and the slider zone store.
class QuarnLookAndFeel : public juce::LookAndFeel_V3
{
public:
    QuarnLookAndFeel();
    ~QuarnLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;

    void drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider) override;
    void drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider) override;

    // Toggles (buttons whose name contains "toggle") take the skin's toggle
    // colour; every other button a faint black.
    juce::Colour getButtonOutlineColour(juce::Button& button);

    // The record for (component, index), created white, visible and at 0 at
    // the front of the store when absent. The reference lasts until the next
    // record is created.
    SliderZone& getZone(juce::Component* component, int index);
    // The record or null; never creates one.
    SliderZone* findZone(juce::Component* component, int index);
    // Each stores one field of getZone's record and repaints the component.
    void setZoneVisible(juce::Component* component, int index, bool visible);
    void setZoneValue(juce::Component* component, int index, float value);
    void setZoneColour(juce::Component* component, int index, juce::Colour colour);
    float getZoneValue(juce::Component* component, int index);
    const juce::Array<SliderZone>& getZones() const { return mZones; }

private:
    juce::Array<SliderZone> mZones;
    juce::Typeface::Ptr mQuicksandTypefaces[2];  // Regular, Bold
    juce::Typeface::Ptr mAileronTypefaces[4];    // Regular, SemiBold, Bold, Heavy
    juce::Typeface::Ptr mDefaultTypefaces[2];    // the default sans-serif family: Quicksand

    JUCE_DECLARE_NON_COPYABLE(QuarnLookAndFeel)
};

// Remembers the look-and-feel that every open editor shares. The editors own
// it through their shared pointers; the holder keeps only a weak reference.
struct SharedLookAndFeelHolder
{
    juce::SpinLock mLock;
    std::weak_ptr<QuarnLookAndFeel> mInstance;
};

// The live shared instance, or a new one when no editor holds it any more.
std::shared_ptr<QuarnLookAndFeel> getSharedLookAndFeel(SharedLookAndFeelHolder& holder);

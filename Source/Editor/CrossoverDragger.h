#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Marks one crossover frequency on the spectrum view: a 1-pixel vertical line
// over the whole height, a 20 x 40 grab handle on it near the bottom and a
// frequency label right of the handle. It only draws and records whether the
// current press started on the handle; its owner moves it and turns drags
// into crossover changes.
class CrossoverDragger : public juce::Component
{
public:
    CrossoverDragger();
    ~CrossoverDragger() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Not clamped; repaints.
    void setFrequency(float hz);
    float getFrequency() const { return mFrequency; }
    // Moves the component horizontally so that the handle's centre lies at x
    // (parent coordinates).
    void placeHandleCentre(int x);
    // Colours and font from the skin's "crossovers" group; the caller repaints.
    void applySkin();

    juce::Rectangle<float> getHandleBounds() const { return mHandleBounds; }
    juce::Rectangle<float> getLabelBounds() const { return mLabelBounds; }
    juce::String getLabelText() const;

private:
    bool handleContains(juce::Point<float> position) const;

    juce::Rectangle<float> mHandleBounds;
    juce::Rectangle<float> mLabelBounds;

public:
    // True while the current mouse press started inside the handle.
    bool mHandleGrabbed = false;

private:
    float mFrequency = 1000.0f;
    juce::Colour mColour;
    juce::Colour mBackgroundColour;
    juce::Font mFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CrossoverDragger)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's numeric entry control: a small drum showing the value and its
// unit. Drag vertically to change it (the pointer hides and may travel without
// limit), click once to type a number, double-click quickly to reset it.
// Listeners are notified synchronously after every drag step, on release of a
// drag, on every loss of keyboard focus and after a reset. Leaving the field
// with its text as shown keeps the held value exactly.
class ValueSpinner : public juce::TextEditor,
                     public juce::ChangeBroadcaster,
                     public juce::TextEditor::Listener,
                     public juce::Timer
{
public:
    ValueSpinner();
    ~ValueSpinner() override;

    // Clamps into the range, stores and shows the value. Never notifies.
    void setValue(double value);
    double getValue() const { return mValue; }
    bool isDragging() const { return mDragging; }
    void setUnit(const juce::String& unit);
    // The held value is clamped into the new range and shown again.
    void setRange(double minimum, double maximum, double dragSensitivity, bool logarithmic, double defaultValue);
    juce::String getValueText(bool withUnit) const;
    // Colours, font and text nudge from the skin's "spinners" group.
    void applySkin();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;

    void textEditorTextChanged(juce::TextEditor&) override;
    void timerCallback() override;

    // A key or a paste the input restriction refuses entirely changes nothing.
    void insertTextAtCaret(const juce::String& text) override;

protected:
    void returnPressed() override;
    void escapePressed() override;

private:
    void centreText();
    // The field shows the held value with its unit, as when idle or focused by Tab.
    bool showsValueWithUnit() const;
    static void refreshMouseCursor();

    bool mDragging = false;
    juce::Point<float> mLastDragPosition;
    double mValue = 1.0;
    juce::String mUnit;
    bool mCancelEdit = false;
    double mMinimum = 0.01;
    double mMaximum = 100.0;
    double mDefaultValue = 1.0;
    double mDragSensitivity = 1.0;
    bool mLogarithmic = false;
    float mVerticalTextNudge = 0.0f;
    bool mResetArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValueSpinner)
};

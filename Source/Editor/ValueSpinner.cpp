#include "ValueSpinner.h"

#include "FilteredTextEditor.h"
#include "NumberText.h"
#include "QuarnSkin.h"

#include <algorithm>
#include <cmath>

namespace
{
// How long after a click's release a second click still counts as a reset.
constexpr int kResetWindowMs = 400;
constexpr int kMaxTypedCharacters = 6;
}

ValueSpinner::ValueSpinner()
    : juce::TextEditor(juce::String(), 0)
{
    setMultiLine(false);
    setReturnKeyStartsNewLine(false);
    setReadOnly(false);
    setCaretVisible(true);
    setPopupMenuEnabled(false);
    setSelectAllWhenFocused(true);
    // A press must not focus the field: the release of a plain click does.
    setMouseClickGrabsKeyboardFocus(false);
    setInputRestrictions(kMaxTypedCharacters, "0123456789,.-");
    setJustification(juce::Justification::centred);
    applySkin();
    setValue(1.0);
    addListener(this);
}

ValueSpinner::~ValueSpinner()
{
    stopTimer();
    removeListener(this);
}

void ValueSpinner::setValue(double value)
{
    // The maximum wins if the limits cross.
    mValue = std::min(std::max(value, mMinimum), mMaximum);
    setText(getValueText(true), true);
}

void ValueSpinner::setUnit(const juce::String& unit)
{
    mUnit = unit;
    setValue(mValue);
}

void ValueSpinner::setRange(double minimum, double maximum, double dragSensitivity, bool logarithmic,
                            double defaultValue)
{
    mMinimum = minimum;
    mMaximum = maximum;
    mDragSensitivity = dragSensitivity;
    mLogarithmic = logarithmic;
    mDefaultValue = defaultValue;
    setValue(mValue);
}

juce::String ValueSpinner::getValueText(bool withUnit) const
{
    const juce::String number = formatValueText(mValue);
    return withUnit ? number + mUnit : number;
}

void ValueSpinner::applySkin()
{
    Json::Value& skin = activeSkin["spinners"];
    setColour(juce::TextEditor::backgroundColourId, colourFromJson(skin["background_color"]));
    setColour(juce::TextEditor::highlightColourId, colourFromJson(skin["highlight_color"]));
    setColour(juce::TextEditor::outlineColourId, colourFromJson(skin["outline_color"]));
    setColour(juce::TextEditor::textColourId, colourFromJson(skin["text_color"]));
    applyFontToAllText(fontFromJson(skin["font"]), true);
    mVerticalTextNudge = skin["vertical_text_nudge"].asFloat();
    centreText();
}

void ValueSpinner::mouseDown(const juce::MouseEvent& e)
{
    // A field reached without a click still shows the unit: the press only
    // opens it on release, as a plain click does, and places no caret.
    if (hasKeyboardFocus(false) && !showsValueWithUnit())
        juce::TextEditor::mouseDown(e);
}

void ValueSpinner::mouseDrag(const juce::MouseEvent& e)
{
    if (hasKeyboardFocus(false))
    {
        juce::TextEditor::mouseDrag(e);
        return;
    }

    // Each event applies only the movement since the previous one, so a step
    // clamped at a limit is left at once when the drag turns around.
    float y0 = mLastDragPosition.y;
    mLastDragPosition = e.position;
    if (!mDragging)
    {
        mDragging = true;
        y0 = static_cast<float>(e.getMouseDownPosition().y);
        e.source.enableUnboundedMouseMovement(true);
    }
    const float dy = e.position.y - y0;

    const double next = mLogarithmic ? mValue * std::exp(-dy * mDragSensitivity)
                                     : mValue - dy * mDragSensitivity;
    setValue(next);
    sendSynchronousChangeMessage();
}

void ValueSpinner::mouseUp(const juce::MouseEvent& e)
{
    if (mDragging)
    {
        mDragging = false;
        sendSynchronousChangeMessage();
        refreshMouseCursor();
    }
    else if (hasKeyboardFocus(false))
    {
        // Focused by Tab, the value with its unit fills the character limit:
        // a click inside opens the bare number, all selected, ready for a new
        // number, instead of dropping the selection.
        if (e.mouseWasClicked() && showsValueWithUnit())
        {
            setText(getValueText(false), true);
            selectAll();
        }
        else
            juce::TextEditor::mouseUp(e);
    }
    else
    {
        // A plain click opens the field with the bare number, all selected.
        if (!isTimerRunning())
        {
            startTimer(kResetWindowMs);
            mResetArmed = true;
        }
        setText(getValueText(false), true);
        grabKeyboardFocus();
        refreshMouseCursor();
    }
}

void ValueSpinner::mouseDoubleClick(const juce::MouseEvent& e)
{
    stopTimer();
    if (mResetArmed)
    {
        mResetArmed = false;
        // A focused spinner commits its text first.
        if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
            juce::Component::unfocusAllComponents();
        setValue(mDefaultValue);
        sendSynchronousChangeMessage();
    }
    if (hasKeyboardFocus(false))
        juce::TextEditor::mouseDoubleClick(e);
}

juce::MouseCursor ValueSpinner::getMouseCursor()
{
    if (hasKeyboardFocus(false))
        return juce::TextEditor::getMouseCursor();
    if (mDragging)
        return juce::MouseCursor::NoCursor;
    return juce::MouseCursor::PointingHandCursor;
}

void ValueSpinner::timerCallback()
{
    stopTimer();
    mResetArmed = false;
}

void ValueSpinner::insertTextAtCaret(const juce::String& text)
{
    // A refused letter must not delete the selected number it would have replaced.
    if (!filterRefusesAll(*this, text))
        juce::TextEditor::insertTextAtCaret(text);
}

void ValueSpinner::returnPressed()
{
    juce::Component::unfocusAllComponents();
    juce::TextEditor::returnPressed();
}

void ValueSpinner::escapePressed()
{
    mCancelEdit = true;
    juce::Component::unfocusAllComponents();
    juce::TextEditor::escapePressed();
}

void ValueSpinner::focusLost(FocusChangeType cause)
{
    if (mCancelEdit)
    {
        mCancelEdit = false;
        setValue(mValue);
    }
    else
    {
        // A field left as it was shown keeps the held value: re-reading the
        // rounded display (or a unit with digits, as in ":1") would change it.
        const juce::String text = getText();
        if (text == getValueText(false) || text == getValueText(true))
            setValue(mValue);
        else // out-of-range numbers are clamped without a word
            setValue(parseTypedNumber(text.endsWith(mUnit) ? text.dropLastCharacters(mUnit.length()) : text));
    }
    setHighlightedRegion(juce::Range<int>(0, 0));
    juce::TextEditor::focusLost(cause);
    refreshMouseCursor();
    sendSynchronousChangeMessage();
}

void ValueSpinner::resized()
{
    juce::TextEditor::resized();
    centreText();
}

void ValueSpinner::textEditorTextChanged(juce::TextEditor&)
{
    centreText();
}

void ValueSpinner::centreText()
{
    // The text editor lays its text out in a block inside a viewport, its
    // first child; the viewport keeps its size and moves so that the block
    // sits in the middle, shifted by the skin's nudge.
    juce::Component* viewport = getChildComponent(0);
    if (viewport == nullptr)
        return;
    const int x = (getWidth() - getTextWidth()) / 2;
    const int y = static_cast<int>(static_cast<float>((getHeight() - getTextHeight()) / 2) + mVerticalTextNudge);
    viewport->setTopLeftPosition(x, y);
}

bool ValueSpinner::showsValueWithUnit() const
{
    const juce::String text = getText();
    return text == getValueText(true) && text != getValueText(false);
}

void ValueSpinner::refreshMouseCursor()
{
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

void ValueSpinner::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.fillAll(findColour(juce::TextEditor::backgroundColourId));

    Json::Value& skin = activeSkin["spinners"];

    // Grooves along both sides; one pixel of drag moves them by one pixel, so
    // they follow the pointer.
    const float spacing = skin["groove_spacing"].asFloat();
    const float length = skin["groove_length"].asFloat();
    if (spacing > 0.0f)
    {
        g.setColour(colourFromJson(skin["groove_color"]));
        double p = mLogarithmic ? std::log(mMinimum / mValue) : mMinimum - mValue;
        p = p / mDragSensitivity / spacing;
        for (double y = (p - std::floor(p)) * spacing; y < h; y += spacing)
        {
            const float fy = static_cast<float>(y);
            g.drawLine(0.0f, fy, length, fy);
            g.drawLine(w, fy, w - length, fy);
        }
    }

    // Soft shadows at the top and bottom edge.
    const float shadowHeight = skin["shadow_height"].asFloat();
    const juce::Colour shadow = colourFromJson(skin["shadow_color"]);
    const int shadowPixels = static_cast<int>(shadowHeight);
    g.setGradientFill(juce::ColourGradient(shadow, 0.0f, 0.0f, shadow.withAlpha(0.0f), 0.0f, shadowHeight, false));
    g.fillRect(0, 0, getWidth(), shadowPixels);
    g.setGradientFill(juce::ColourGradient(shadow, 0.0f, h, shadow.withAlpha(0.0f), 0.0f, h - shadowHeight, false));
    g.fillRect(0, static_cast<int>(h - shadowHeight), getWidth(), shadowPixels);
}

void ValueSpinner::paintOverChildren(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float cx = w / 2.0f;
    g.setColour(findColour(juce::TextEditor::outlineColourId));
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, w, h), 1.0f);
    g.drawLine(cx, 3.0f, cx - 3.0f, 6.0f);
    g.drawLine(cx, 3.0f, cx + 3.0f, 6.0f);
    g.drawLine(cx, h - 3.0f, cx - 3.0f, h - 6.0f);
    g.drawLine(cx, h - 3.0f, cx + 3.0f, h - 6.0f);
}

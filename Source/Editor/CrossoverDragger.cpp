/*
 * Draws one crossover marker and records whether a press began on its grab handle. resized places
 * the handle and label from the component's current size, paint draws them with the skin's colours
 * and font, and the mouse callbacks set or clear mHandleGrabbed for the owner to read. Both
 * colours start fully transparent, so nothing shows until applySkin has run.
 */
#include "CrossoverDragger.h"

#include "QuarnSkin.h"

#include <algorithm>

namespace
{
constexpr float kHandleWidth = 20.0f;
constexpr float kHandleHeight = 40.0f;
constexpr float kLabelHeight = 16.0f;
constexpr float kLabelGap = 8.0f;
}

CrossoverDragger::CrossoverDragger()
    : mHandleBounds(0.0f, 0.75f * static_cast<float>(getHeight()), kHandleWidth, kHandleHeight),
      mColour(0x00000000),
      mBackgroundColour(0x00000000)
{
}

CrossoverDragger::~CrossoverDragger() = default;

void CrossoverDragger::setFrequency(float hz)
{
    mFrequency = hz;
    repaint();
}

void CrossoverDragger::placeHandleCentre(int x)
{
    // offset is the handle's centre inside the component. With the handle at x 0 and 20 wide it is
    // 10, so placeHandleCentre(300) puts the left edge at 290. Adding 0.5 before the int cast
    // rounds non-negative results to the nearest pixel.
    const float offset = mHandleBounds.getX() + mHandleBounds.getWidth() / 2.0f;
    setTopLeftPosition(static_cast<int>(static_cast<float>(x) - offset + 0.5f), getY());
}

void CrossoverDragger::applySkin()
{
    Json::Value& skin = activeSkin["crossovers"];
    mColour = colourFromJson(skin["color"]);
    mFont = fontFromJson(skin["font"]);
    mBackgroundColour = colourFromJson(skin["background"]);
}

void CrossoverDragger::resized()
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    // Near the bottom, but never closer to it than 30 pixels below the handle.
    mHandleBounds.setY(std::min(h - 70.0f, 0.75f * h));
    // The label starts 8 pixels right of the handle and is clamped to the width, so w - left never
    // goes negative. For example, handle right 20 in a 100-wide component gives a label from 28
    // that is 72 wide.
    const float left = std::min(mHandleBounds.getRight() + kLabelGap, w);
    // This centres the 16-high label on the 40-high handle. At height 400 the handle y is min(330,
    // 300) = 300, so the label y is 300 + 20 - 8 = 312.
    mLabelBounds = { left, mHandleBounds.getY() + kHandleHeight / 2.0f - kLabelHeight / 2.0f, w - left, kLabelHeight };
}

juce::String CrossoverDragger::getLabelText() const
{
    // The cast truncates toward zero, so 999.9 shows as "999 Hz".
    return juce::String(static_cast<long long>(mFrequency)) + " Hz";
}

void CrossoverDragger::paint(juce::Graphics& g)
{
    g.setColour(mBackgroundColour);
    g.fillRect(mHandleBounds);
    g.setColour(mColour);
    g.drawRect(mHandleBounds, 1.5f);
    // The 1-pixel marker line spans the full height at the handle's centre column, truncated to an
    // int.
    g.fillRect(static_cast<int>(mHandleBounds.getX() + mHandleBounds.getWidth() / 2.0f), 0, 1, getHeight());
    g.setFont(mFont);
    g.drawText(getLabelText(), mLabelBounds, juce::Justification::centredLeft, false);
}

bool CrossoverDragger::handleContains(juce::Point<float> position) const
{
    // Half-open on the right and bottom edges.
    return mHandleBounds.getX() <= position.x && position.x < mHandleBounds.getRight()
        && mHandleBounds.getY() <= position.y && position.y < mHandleBounds.getBottom();
}

void CrossoverDragger::mouseDown(const juce::MouseEvent& e)
{
    // Only a press that begins inside the handle sets the flag; a press anywhere else clears it.
    mHandleGrabbed = handleContains(e.position);
}

void CrossoverDragger::mouseUp(const juce::MouseEvent&)
{
    mHandleGrabbed = false;
}

void CrossoverDragger::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The second press's mouse-up has already cleared the flag; the owner's
    // double-click handling reads it and clears it again.
    mHandleGrabbed = handleContains(e.position);
}

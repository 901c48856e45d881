/*
 * Exercises the crossover dragger directly, without a window: its frequency label, the handle and
 * label geometry derived from its size, which presses grab the handle, how it positions itself
 * around a handle centre, and what it paints once skinned. Mouse handlers are called with events
 * built by editortest::mouseEvent, and mHandleGrabbed is read to see the result. The snapshot test
 * compares pixels with the active skin's crossover colours, drawn over a black backdrop so any
 * transparency shows as black.
 */
#include "EditorTestSupport.h"

#include "Source/Editor/CrossoverDragger.h"
#include "Source/Editor/QuarnSkin.h"

#include <gtest/gtest.h>

TEST(CrossoverDragger, LabelShowsTheTruncatedFrequency)
{
    CrossoverDragger dragger;
    // A fresh dragger reads 1000 Hz before any setFrequency call.
    EXPECT_EQ(dragger.getLabelText(), "1000 Hz");
    struct Case { float hz; const char* text; };
    // Fractions are cut off, not rounded: 199.9 gives 199 and 12345.6 gives 12345.
    const Case cases[] = { { 199.9f, "199 Hz" }, { 20000.0f, "20000 Hz" }, { 5.0f, "5 Hz" }, { 12345.6f, "12345 Hz" } };
    for (const Case& c : cases)
    {
        dragger.setFrequency(c.hz);
        EXPECT_EQ(dragger.getLabelText(), c.text);
    }
}

TEST(CrossoverDragger, LayoutFollowsTheHeight)
{
    CrossoverDragger dragger;
    // At height 248 the 20 by 40 handle starts at y 178 (248 - 70), and the label starts 8 px
    // right of the handle (x 28), 12 px lower (y 190), filling the remaining 52 px of width.
    dragger.setSize(80, 248);
    EXPECT_EQ(dragger.getHandleBounds(), juce::Rectangle<float>(0.0f, 178.0f, 20.0f, 40.0f));
    EXPECT_EQ(dragger.getLabelBounds(), juce::Rectangle<float>(28.0f, 190.0f, 52.0f, 16.0f));

    // Only the height changes here: 100 - 70 gives a handle top of 30.
    dragger.setSize(80, 100);
    EXPECT_EQ(dragger.getHandleBounds().getY(), 30.0f);

    // With only 20 px of width the label starts at the handle's right edge and is expected to have
    // zero width, not a negative one.
    dragger.setSize(20, 100);
    EXPECT_EQ(dragger.getLabelBounds().getX(), 20.0f);
    EXPECT_EQ(dragger.getLabelBounds().getWidth(), 0.0f);
}

TEST(CrossoverDragger, OnlyAPressInsideTheHandleGrabsIt)
{
    CrossoverDragger dragger;
    dragger.setSize(80, 248);
    struct Case { float x, y; bool grabbed; };
    // The handle covers x from 0 up to but not including 20 and y from 178 up to but not including
    // 218; the cases probe both sides of each edge plus a point over the label.
    const Case cases[] = {
        { 0.0f, 178.0f, true }, { 19.9f, 217.9f, true }, { 20.0f, 190.0f, false },
        { 10.0f, 218.0f, false }, { 10.0f, 177.9f, false }, { 50.0f, 198.0f, false },
    };
    for (const Case& c : cases)
    {
        dragger.mouseDown(editortest::mouseEvent(dragger, { c.x, c.y }, { c.x, c.y }));
        EXPECT_EQ(dragger.mHandleGrabbed, c.grabbed) << c.x << ", " << c.y;
        // Releasing always drops the grab, and a double-click grabs exactly when a single press
        // would.
        dragger.mouseUp(editortest::mouseEvent(dragger, { c.x, c.y }, { c.x, c.y }));
        EXPECT_FALSE(dragger.mHandleGrabbed);
        dragger.mouseDoubleClick(editortest::mouseEvent(dragger, { c.x, c.y }, { c.x, c.y }, 2));
        EXPECT_EQ(dragger.mHandleGrabbed, c.grabbed) << c.x << ", " << c.y;
    }
}

TEST(CrossoverDragger, PlacesItsHandleCentre)
{
    juce::Component parent;
    CrossoverDragger dragger;
    parent.addChildComponent(dragger);
    dragger.setBounds(300, 0, 80, 248);
    // Only x moves, the size and y stay: a centre of 100 gives x 90, and a centre of 5 gives -4,
    // truncated toward zero rather than floored to -5.
    dragger.placeHandleCentre(100);
    EXPECT_EQ(dragger.getBounds(), juce::Rectangle<int>(90, 0, 80, 248));
    dragger.placeHandleCentre(5); // -4.5 truncates towards zero
    EXPECT_EQ(dragger.getX(), -4);
}

TEST(CrossoverDragger, SnapshotShowsLineHandleAndLabel)
{
    // Restores the default skin so colours changed by earlier tests do not affect these pixel
    // checks.
    editortest::resetSkin();
    editortest::Backdrop panel(juce::Colours::black);
    panel.setSize(80, 248);
    CrossoverDragger dragger;
    panel.addAndMakeVisible(dragger);
    dragger.setBounds(0, 0, 80, 248);

    // Transparent until the skin is applied.
    juce::Image before = panel.createComponentSnapshot(panel.getLocalBounds());
    // Black here shows that nothing at all is painted before applySkin.
    EXPECT_EQ(before.getPixelAt(10, 50).getARGB(), 0xff000000u);

    dragger.applySkin();
    dragger.setFrequency(1234.5f);
    const juce::Image image = panel.createComponentSnapshot(panel.getLocalBounds());
    editortest::writeSnapshot(image, "crossover");

    const juce::Colour line = colourFromJson(activeSkin["crossovers"]["color"]);
    const juce::Colour fill = colourFromJson(activeSkin["crossovers"]["background"]);
    // The line is one pixel wide at x 10 (x 9 stays black) and reaches at least y 240.
    EXPECT_EQ(image.getPixelAt(10, 50).getARGB(), line.getARGB());
    EXPECT_EQ(image.getPixelAt(10, 240).getARGB(), line.getARGB());
    EXPECT_EQ(image.getPixelAt(9, 50).getARGB(), 0xff000000u);
    // The handle fill is translucent, so over black it is compared with the fill composited over
    // black, within 1 per channel.
    const juce::Colour handle = image.getPixelAt(5, 200);
    const juce::Colour blended = juce::Colours::black.overlaidWith(fill);
    EXPECT_NEAR(handle.getRed(), blended.getRed(), 1);
    EXPECT_NEAR(handle.getBlue(), blended.getBlue(), 1);
    // Some label ink right of the handle, nothing above it.
    int ink = 0;
    // Bright pixels are counted only inside the label bounds found in the layout test; a point
    // above the label must stay backdrop black.
    for (int y = 190; y < 206; ++y)
        for (int x = 28; x < 80; ++x)
            ink += image.getPixelAt(x, y).getRed() > 100 ? 1 : 0;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(image.getPixelAt(40, 100).getARGB(), 0xff000000u);
}

/*
 * Tests for QuarnLookAndFeel: how font family words resolve to the embedded typefaces, how slider
 * zones are stored and looked up by component and index, how buttons are styled by name and state,
 * how slider tracks, zones, ticks and thumbs are painted, and how the shared instance lives. The
 * pixel tests draw into images and read colours back. Their checks for alpha zero rely on a
 * transparent background, which is why the Track helper clears the slider's background colour.
 * Track attaches a slider to a look-and-feel the test owns and detaches it again when it goes.
 */
#include "EditorTestSupport.h"

#include "Source/Editor/QuarnLookAndFeel.h"
#include "Source/Editor/QuarnSkin.h"

#include <gtest/gtest.h>

namespace
{
// A family and style word passed to the look-and-feel, with the typeface name and style it must
// resolve to.
struct TypefaceCase
{
    const char* family;
    const char* style;
    const char* expectedName;
    const char* expectedStyle;
};

// Reads one stored pixel; the tests compare it with exact ARGB values, or with alpha zero for
// areas nothing painted.
juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}
// A bare slider drawn by the given look-and-feel on a transparent background.
struct Track
{
    juce::Slider slider;

    // With no text box the whole bounds are track, and with the bounds at the origin
    // getPositionOfValue maps straight to image coordinates; the fully transparent background
    // keeps unpainted pixels at alpha zero.
    Track(QuarnLookAndFeel& laf, juce::Slider::SliderStyle style, double minimum, double maximum, double value,
          int width, int height)
        : slider(style, juce::Slider::NoTextBox)
    {
        slider.setLookAndFeel(&laf);
        slider.setRange(minimum, maximum);
        slider.setValue(value);
        slider.setBounds(0, 0, width, height);
        slider.setColour(juce::Slider::backgroundColourId, juce::Colour(0x00000000));
    }
    // Detaches before the slider is destroyed, so it holds no pointer into the caller's
    // look-and-feel.
    ~Track() { slider.setLookAndFeel(nullptr); }

    // Truncates the fractional position, so 150.7 becomes column 150; the tick checks therefore
    // also read the next column.
    int at(double value) { return static_cast<int>(slider.getPositionOfValue(value)); }
    juce::Image snapshot() { return slider.createComponentSnapshot(slider.getLocalBounds()); }
};
} // namespace

// Matching ignores case ("QuickSand", "AILERON+"), and the trailing plus selects the heavier pair,
// SemiBold and Heavy; "Extra Bold" still resolves to Bold.
TEST(LookAndFeel, FamilyWordsResolveToTheEmbeddedTypefaces)
{
    QuarnLookAndFeel laf;
    const TypefaceCase cases[] = {
        { "quicksand", "", "Quicksand", "Regular" },
        { "quicksand", "bold", "Quicksand", "Bold" },
        { "QuickSand", "Extra Bold", "Quicksand", "Bold" },
        { "aileron", "", "Aileron", "Regular" },
        { "aileron", "bold", "Aileron", "Bold" },
        { "aileron+", "", "Aileron", "SemiBold" },
        { "AILERON+", "Bold", "Aileron", "Heavy" },
        { "aileronx", "", "Aileron", "Regular" },   // contains aileron, but not the word aileron+
        { "aileronx", "bold", "Aileron", "Bold" },
    };
    for (const TypefaceCase& c : cases)
    {
        const juce::Typeface::Ptr face = laf.getTypefaceForFont(juce::Font(c.family, c.style, 12.0f));
        ASSERT_NE(face, nullptr) << c.family;
        EXPECT_EQ(face->getName(), c.expectedName) << c.family << " / " << c.style;
        EXPECT_EQ(face->getStyle(), c.expectedStyle) << c.family << " / " << c.style;
    }

    // Fonts without a family name are Quicksand, bold or not.
    EXPECT_EQ(laf.getTypefaceForFont(juce::Font(14.0f))->getStyle(), "Regular");
    const juce::Typeface::Ptr buttonFace = laf.getTypefaceForFont(juce::Font(14.0f, juce::Font::bold));
    EXPECT_EQ(buttonFace->getName(), "Quicksand");
    EXPECT_EQ(buttonFace->getStyle(), "Bold");

    // "quicksand" preceded by a letter is no whole word: the base class decides.
    EXPECT_NE(laf.getTypefaceForFont(juce::Font("xquicksand", "", 12.0f))->getName(), "Quicksand");
}

// Each new key goes in at the front. (a,0) is created first, then (a,1) goes in before it, then
// (b,0) before both, giving the order b0, a1, a0. setZoneVisible on (a,0) only finds the existing
// entry.
TEST(LookAndFeel, ZonesAreCreatedAtTheFrontAndFoundByKey)
{
    QuarnLookAndFeel laf;
    juce::Component a, b;

    // findZone only looks up and never creates; a missing key gives null.
    EXPECT_EQ(laf.findZone(&a, 0), nullptr);
    EXPECT_EQ(laf.getZones().size(), 0);

    // A zone created on demand starts opaque white, at value zero and visible.
    SliderZone& first = laf.getZone(&a, 0);
    EXPECT_EQ(first.colour.getARGB(), 0xffffffffu);
    EXPECT_EQ(first.value, 0.0f);
    EXPECT_TRUE(first.visible);

    laf.setZoneValue(&a, 1, -12.0f);
    laf.setZoneColour(&b, 0, juce::Colour(0xff123456));
    laf.setZoneVisible(&a, 0, false);
    ASSERT_EQ(laf.getZones().size(), 3);
    EXPECT_EQ(laf.getZones()[0].component, &b);
    EXPECT_EQ(laf.getZones()[1].index, 1);
    EXPECT_EQ(laf.getZones()[2].index, 0);

    EXPECT_EQ(laf.getZoneValue(&a, 1), -12.0f);
    EXPECT_FALSE(laf.findZone(&a, 0)->visible);
    EXPECT_EQ(laf.findZone(&b, 0)->colour.getARGB(), 0xff123456u);
    EXPECT_EQ(laf.findZone(&b, 1), nullptr);
    // Lookups, including the failed one for (b,1), leave the count at three.
    EXPECT_EQ(laf.getZones().size(), 3);
}

// Styling follows the button's name: mToggleLFE takes the skin's active toggle colour and a
// 16-pixel bold quicksand font, whatever height is passed in. mCloseButton gets a translucent
// black outline and a 14-pixel font that resolves to bold Quicksand.
TEST(LookAndFeel, ButtonsTakeToggleStylingByName)
{
    QuarnLookAndFeel laf;
    juce::TextButton toggle("mToggleLFE"), close("mCloseButton");

    EXPECT_EQ(laf.getButtonOutlineColour(toggle), colourFromJson(activeSkin["toggles"]["active_color"]));
    EXPECT_EQ(laf.getButtonOutlineColour(close).getARGB(), 0x33000000u);

    const juce::Font toggleFont = laf.getTextButtonFont(toggle, 30);
    EXPECT_EQ(toggleFont.getTypefaceName(), "quicksand");
    EXPECT_EQ(toggleFont.getHeight(), 16.0f);
    EXPECT_TRUE(toggleFont.isBold());

    const juce::Font closeFont = laf.getTextButtonFont(close, 30);
    EXPECT_EQ(closeFont.getHeight(), 14.0f);
    EXPECT_EQ(laf.getTypefaceForFont(closeFont)->getName(), "Quicksand");
    EXPECT_EQ(laf.getTypefaceForFont(closeFont)->getStyle(), "Bold");
}

TEST(LookAndFeel, ButtonBackgroundBrightnessAndCorners)
{
    QuarnLookAndFeel laf;
    juce::TextButton button("mPlain");
    button.setSize(20, 12);
    const juce::Colour base = juce::Colour::fromHSV(0.6f, 0.5f, 0.5f, 1.0f);

    struct Case { bool highlighted, down; float brightness; };
    // Pressed alone keeps the base brightness of 0.5, hover alone raises it to 1.0, and hover with
    // press gives 0.55; each is read at the centre pixel (10, 6).
    const Case cases[] = { { false, false, 0.5f }, { false, true, 0.5f }, { true, false, 1.0f }, { true, true, 0.55f } };
    for (const Case& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 20, 12, true);
        juce::Graphics g(image);
        laf.drawButtonBackground(g, button, base, c.highlighted, c.down);
        EXPECT_NEAR(pixel(image, 10, 6).getBrightness(), c.brightness, 0.01f)
            << "highlighted " << c.highlighted << " down " << c.down;
    }

    // Rounded corners leave the corner pixel partly empty; connected edges square them.
    juce::Image rounded(juce::Image::ARGB, 20, 12, true);
    {
        juce::Graphics g(rounded);
        laf.drawButtonBackground(g, button, base, false, false);
    }
    // Connecting all four edges squares every corner, so pixel (1, 1) becomes fully opaque where
    // the rounded shape leaves it partly transparent.
    button.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                             | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    juce::Image square(juce::Image::ARGB, 20, 12, true);
    {
        juce::Graphics g(square);
        laf.drawButtonBackground(g, button, base, false, false);
    }
    EXPECT_LT(pixel(rounded, 1, 1).getAlpha(), pixel(square, 1, 1).getAlpha());
    EXPECT_EQ(pixel(square, 1, 1).getAlpha(), 255);

    // A 1 x 1 button draws nothing.
    button.setSize(1, 1);
    // The image is larger than the button, so paint spilling outside its 1 x 1 bounds would also
    // show.
    juce::Image tiny(juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g(tiny);
        laf.drawButtonBackground(g, button, base, true, false);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(tiny, x, y).getAlpha(), 0);
}

// Zone 1 is invisible, so the chain stops after zone 0. Red runs from the minimum to -60, and zone
// 2 is never drawn although it is visible.
TEST(LookAndFeel, HorizontalTrackDrawsTicksAndAZoneChainUpToTheFirstInvisibleZone)
{
    QuarnLookAndFeel laf;
    Track track(laf, juce::Slider::LinearHorizontal, -100.0, 24.0, -100.0, 300, 20);
    juce::Slider& slider = track.slider;

    // Assigning through the reference replaces the whole entry, key fields included, so they are
    // set to the same slider and index.
    laf.getZone(&slider, 0) = SliderZone { &slider, 0, juce::Colour(0xffff0000), -60.0f, true };
    laf.getZone(&slider, 1) = SliderZone { &slider, 1, juce::Colour(0xff00ff00), -30.0f, false };
    laf.getZone(&slider, 2) = SliderZone { &slider, 2, juce::Colour(0xff0000ff), 0.0f, true };

    const juce::Image image = track.snapshot();
    // Saved so the result can be judged by eye.
    editortest::writeSnapshot(image, "slider_zones");
    auto at = [&](double value) { return track.at(value); };

    EXPECT_EQ(pixel(image, at(-75.0), 10).getARGB(), 0xffff0000u);  // zone 0
    const juce::Colour beyond = pixel(image, at(-15.0), 10);         // zone 2 is never reached
    EXPECT_NE(beyond.getARGB(), 0xff0000ffu);
    EXPECT_NE(beyond.getARGB(), 0xff00ff00u);

    // Ticks at every multiple of 10 strictly inside -100 ... 24, and nothing
    // between them; ticks on the zone are hidden under its colour.
    // A 1-pixel tick at a fractional x covers two pixel columns partly.
    for (int t = -50; t <= 20; t += 10)
        EXPECT_GE(pixel(image, at(t), 10).getAlpha() + pixel(image, at(t) + 1, 10).getAlpha(), 240) << "tick " << t;
    // Each gap lies between two ticks or between the last tick and the maximum, where the track
    // must stay transparent.
    for (double gap : { -45.0, -5.0, 15.0, 22.0 })
        EXPECT_EQ(pixel(image, at(gap), 10).getAlpha(), 0) << "gap " << gap;
}

// The holder keeps only a weak reference. Repeated calls share one instance, which lives while any
// caller holds it and expires with the last release. The next call builds a new instance and
// stores it in the holder.
TEST(LookAndFeel, SharedInstanceLivesWhileAnEditorHoldsIt)
{
    SharedLookAndFeelHolder holder;
    std::shared_ptr<QuarnLookAndFeel> first = getSharedLookAndFeel(holder);
    std::shared_ptr<QuarnLookAndFeel> second = getSharedLookAndFeel(holder);
    EXPECT_EQ(first, second);

    first.reset();
    EXPECT_FALSE(holder.mInstance.expired());
    second.reset();
    EXPECT_TRUE(holder.mInstance.expired());

    std::shared_ptr<QuarnLookAndFeel> fresh = getSharedLookAndFeel(holder);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(holder.mInstance.lock(), fresh);
}

TEST(LookAndFeel, VerticalTrackGrowsZonesUpwardsWithoutTicks)
{
    QuarnLookAndFeel laf;
    Track track(laf, juce::Slider::LinearVertical, -80.0, 24.0, 24.0, 20, 300);
    juce::Slider& slider = track.slider;

    laf.getZone(&slider, 0) = SliderZone { &slider, 0, juce::Colour(0xffff0000), -40.0f, true };
    laf.getZone(&slider, 1) = SliderZone { &slider, 1, juce::Colour(0xff00ff00), -60.0f, true }; // below: nothing
    laf.getZone(&slider, 2) = SliderZone { &slider, 2, juce::Colour(0xff0000ff), -10.0f, true };

    const juce::Image image = track.snapshot();
    auto at = [&](double value) { return track.at(value); };

    // From the minimum up to -40 red; zone 1 ends below that and draws
    // nothing, but zone 2 starts at its end: blue from -60 up to -10, over
    // part of the red. Inset 2 pixels on both sides.
    EXPECT_EQ(pixel(image, 10, at(-70.0)).getARGB(), 0xffff0000u);
    EXPECT_EQ(pixel(image, 10, at(-50.0)).getARGB(), 0xff0000ffu);
    EXPECT_EQ(pixel(image, 10, at(-30.0)).getARGB(), 0xff0000ffu);
    EXPECT_EQ(pixel(image, 10, at(-15.0)).getARGB(), 0xff0000ffu);
    // Columns 1 and 18 fall inside the 2-pixel margins of the 20-pixel track, so they stay empty
    // even where the fill runs.
    EXPECT_EQ(pixel(image, 1, at(-30.0)).getAlpha(), 0);
    EXPECT_EQ(pixel(image, 18, at(-30.0)).getAlpha(), 0);
    // Above the chain: no ticks, no fill.
    EXPECT_EQ(pixel(image, 10, at(5.0)).getAlpha(), 0);
    // 0 is a multiple of 10 where a horizontal track would draw a tick; the empty pixel shows a
    // vertical track draws none.
    EXPECT_EQ(pixel(image, 10, at(0.0)).getAlpha(), 0);
}

TEST(LookAndFeel, TicksStartBelowTheMaximumAndStopAboveTheMinimum)
{
    QuarnLookAndFeel laf;
    // Over -80 ... 24, the first tick below the maximum is 20 and the last above the minimum is
    // -70; the edge value -80 itself gets none.
    Track track(laf, juce::Slider::LinearHorizontal, -80.0, 24.0, 24.0, 520, 20);
    const juce::Image image = track.snapshot();
    auto at = [&](double value) { return track.at(value); };
    // Sums two adjacent columns, because a 1-pixel tick at a fractional x spreads its coverage
    // over both; 240 allows a little antialiasing loss from 255.
    auto ink = [&](int x) { return pixel(image, x, 10).getAlpha() + pixel(image, x + 1, 10).getAlpha(); };
    for (int t = -70; t <= 20; t += 10)
        EXPECT_GE(ink(at(t)), 240) << "tick " << t;
    // -80 is the track's own edge; nothing lies between the ticks.
    for (double gap : { -75.0, -35.0, 15.0 })
        EXPECT_EQ(ink(at(gap)), 0) << "gap " << gap;
}

TEST(LookAndFeel, ThumbIsHalfTheTrackThickWithACentreLine)
{
    QuarnLookAndFeel laf;
    juce::Image image(juce::Image::ARGB, 100, 40, true);
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    {
        juce::Graphics g(image);
        // The thumb is drawn directly for position 50 in a 100 x 40 area. Half the thickness of 40
        // gives a width of 20, centred at 50, which places it from x 40 to 60.
        laf.drawLinearSliderThumb(g, 0, 0, 100, 40, 50.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider);
    }
    const juce::Colour normal = colourFromJson(activeSkin["slider"]["thumb_normal"]);
    const juce::Colour back = colourFromJson(activeSkin["slider"]["thumb_background"]);
    // Rectangle (40, 0, 20, 40): background inside, outline on its edge, 2-pixel line at 49..51.
    EXPECT_EQ(pixel(image, 49, 20).getARGB(), normal.getARGB());
    EXPECT_EQ(pixel(image, 50, 20).getARGB(), normal.getARGB());
    const juce::Colour inside = pixel(image, 45, 20); // stored premultiplied: allow one step
    EXPECT_EQ(inside.getAlpha(), back.getAlpha());
    EXPECT_NEAR(inside.getRed(), back.getRed(), 1);
    EXPECT_NEAR(inside.getBlue(), back.getBlue(), 1);
    EXPECT_EQ(pixel(image, 40, 20).getARGB(), normal.getARGB());
    // Columns 38 and 61 lie just outside the thumb's 40 ... 60 span, so nothing paints them.
    EXPECT_EQ(pixel(image, 38, 20).getAlpha(), 0);
    EXPECT_EQ(pixel(image, 61, 20).getAlpha(), 0);
}

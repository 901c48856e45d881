#include "EditorTestSupport.h"

#include "Source/Editor/QuarnLookAndFeel.h"
#include "Source/Editor/QuarnSkin.h"

#include <gtest/gtest.h>

namespace
{
struct TypefaceCase
{
    const char* family;
    const char* style;
    const char* expectedName;
    const char* expectedStyle;
};

juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}
} // namespace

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

TEST(LookAndFeel, ZonesAreCreatedAtTheFrontAndFoundByKey)
{
    QuarnLookAndFeel laf;
    juce::Component a, b;

    EXPECT_EQ(laf.findZone(&a, 0), nullptr);
    EXPECT_EQ(laf.getZones().size(), 0);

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
    EXPECT_EQ(laf.getZones().size(), 3);
}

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
    juce::Image tiny(juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g(tiny);
        laf.drawButtonBackground(g, button, base, true, false);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(tiny, x, y).getAlpha(), 0);
}

TEST(LookAndFeel, HorizontalTrackDrawsTicksAndAZoneChainUpToTheFirstInvisibleZone)
{
    QuarnLookAndFeel laf;
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    slider.setRange(-100.0, 24.0);
    slider.setValue(-100.0);
    slider.setBounds(0, 0, 300, 20);
    slider.setColour(juce::Slider::backgroundColourId, juce::Colour(0x00000000));

    laf.getZone(&slider, 0) = SliderZone { &slider, 0, juce::Colour(0xffff0000), -60.0f, true };
    laf.getZone(&slider, 1) = SliderZone { &slider, 1, juce::Colour(0xff00ff00), -30.0f, false };
    laf.getZone(&slider, 2) = SliderZone { &slider, 2, juce::Colour(0xff0000ff), 0.0f, true };

    const juce::Image image = slider.createComponentSnapshot(slider.getLocalBounds());
    editortest::writeSnapshot(image, "slider_zones");
    auto at = [&](double value) { return static_cast<int>(slider.getPositionOfValue(value)); };

    EXPECT_EQ(pixel(image, at(-75.0), 10).getARGB(), 0xffff0000u);  // zone 0
    const juce::Colour beyond = pixel(image, at(-15.0), 10);         // zone 2 is never reached
    EXPECT_NE(beyond.getARGB(), 0xff0000ffu);
    EXPECT_NE(beyond.getARGB(), 0xff00ff00u);

    // Ticks at every multiple of 10 strictly inside -100 ... 24, and nothing
    // between them; ticks on the zone are hidden under its colour.
    // A 1-pixel tick at a fractional x covers two pixel columns partly.
    for (int t = -50; t <= 20; t += 10)
        EXPECT_GE(pixel(image, at(t), 10).getAlpha() + pixel(image, at(t) + 1, 10).getAlpha(), 240) << "tick " << t;
    for (double gap : { -45.0, -5.0, 15.0, 22.0 })
        EXPECT_EQ(pixel(image, at(gap), 10).getAlpha(), 0) << "gap " << gap;
    slider.setLookAndFeel(nullptr);
}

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

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The font words the skin writes next to "-∞ dB" and "-∞", resolved through
// the shared look-and-feel as the editor resolves them.
struct FaceCase
{
    const char* family;
    const char* style;
    const char* expectedName;
    const char* expectedStyle;
};

const FaceCase kFaces[] = {
    { "aileron", "", "Aileron", "Regular" },
    { "aileron+", "", "Aileron", "SemiBold" },
    { "aileron", "bold", "Aileron", "Bold" },
    { "aileron+", "bold", "Aileron", "Heavy" },
    { "quicksand", "", "Quicksand", "Regular" },
    { "quicksand", "bold", "Quicksand", "Bold" },
};

const juce::juce_wchar kInfinity = 0x221E;
const juce::juce_wchar kNoFontHasThis = 0xE000;  // private use: drawn as the missing-glyph box

juce::Typeface::Ptr typefaceFor(const FaceCase& c)
{
    return juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont(juce::Font(c.family, c.style, 12.0f));
}

juce::Path outlineOf(juce::Typeface& face, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions(juce::String::charToString(character), glyphs, offsets);
    juce::Path path;
    if (glyphs.size() == 1)
        face.getOutlineForGlyph(glyphs[0], path);
    return path;
}

std::string describe(const FaceCase& c)
{
    return std::string(c.family) + " / " + c.style;
}
} // namespace

TEST(EditorFonts, EveryTextFaceHasAnInfinitySignWithOpenCounters)
{
    for (const FaceCase& c : kFaces)
    {
        SCOPED_TRACE(describe(c));
        const juce::Typeface::Ptr face = typefaceFor(c);
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->getName(), c.expectedName);
        ASSERT_EQ(face->getStyle(), c.expectedStyle);

        const juce::Path infinity = outlineOf(*face, kInfinity);
        const juce::Path missing = outlineOf(*face, kNoFontHasThis);
        ASSERT_FALSE(infinity.isEmpty());
        EXPECT_FALSE(infinity == missing) << "the infinity sign is the missing-glyph box";

        // A little wider than 'o', as an infinity sign is.
        const float width = face->getStringWidth(juce::String::charToString(kInfinity));
        const float oWidth = face->getStringWidth("o");
        EXPECT_GT(width, 1.1f * oWidth);
        EXPECT_LT(width, 1.6f * oWidth);

        // A figure eight: about twice as wide as high, filled where the
        // strokes cross and empty in the middle of both loops under the
        // non-zero winding rule. Ours (Aileron's) sits on the maths axis of '='.
        const juce::Rectangle<float> box = infinity.getBounds();
        EXPECT_GT(box.getWidth(), 1.6f * box.getHeight());
        EXPECT_LT(box.getWidth(), 2.6f * box.getHeight());
        if (juce::String(c.expectedName) == "Aileron")
        {
            EXPECT_NEAR(box.getCentreY(), outlineOf(*face, '=').getBounds().getCentreY(), 0.02f * box.getHeight());
        }
        EXPECT_TRUE(infinity.isUsingNonZeroWinding());
        const float y = box.getCentreY();
        EXPECT_TRUE(infinity.contains(box.getCentreX(), y)) << "the crossing is empty";
        EXPECT_FALSE(infinity.contains(box.getX() + 0.25f * box.getWidth(), y)) << "the left loop is filled";
        EXPECT_FALSE(infinity.contains(box.getX() + 0.75f * box.getWidth(), y)) << "the right loop is filled";
        EXPECT_TRUE(infinity.contains(box.getX() + 0.01f * box.getWidth(), y)) << "the left end is open";
        EXPECT_TRUE(infinity.contains(box.getRight() - 0.01f * box.getWidth(), y)) << "the right end is open";
    }
}

// Draws the gain editors' text in every face large enough to judge by eye.
TEST(EditorFonts, DrawsMinusInfinityDecibels)
{
    const int rowHeight = 200;
    const int numFaces = static_cast<int>(std::size(kFaces));
    juce::Image image(juce::Image::RGB, 1400, rowHeight * numFaces, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    for (int i = 0; i < numFaces; ++i)
    {
        const FaceCase& c = kFaces[i];
        juce::Rectangle<int> row(20, i * rowHeight, image.getWidth() - 40, rowHeight);
        const juce::String text = juce::String::fromUTF8("-\xe2\x88\x9e dB");
        g.setFont(juce::Font(c.family, c.style, 150.0f));
        g.drawText(text + "  o=+", row, juce::Justification::centredLeft, false);
        // And at the sizes the editor uses.
        g.setFont(juce::Font(c.family, c.style, 13.0f));
        g.drawText(text, row.withLeft(900).withHeight(rowHeight / 2), juce::Justification::centredLeft, false);
        g.setFont(juce::Font(c.family, c.style, 26.0f));
        g.drawText(text, row.withLeft(1000).withHeight(rowHeight / 2), juce::Justification::centredLeft, false);
        g.setFont(juce::Font(24.0f));
        g.drawText(describe(c), row.removeFromBottom(30), juce::Justification::bottomRight, false);
    }

    editortest::writeSnapshot(image, "fonts_minus_infinity_db");
}

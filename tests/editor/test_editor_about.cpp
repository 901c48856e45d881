/*
 * Checks the about panel and the logo component without a window. The tests read the panel's child
 * components directly to check their texts, tooltips, visibility and bounds, call buttonClicked
 * and triggerClick to exercise closing, and render snapshots to check exact pixel colours of the
 * card, its outline and the veil around it. The update link's visibility follows setUpdateVersion
 * in both directions. Snapshots are also written to disk over an editor-like backdrop for visual
 * inspection.
 */
#include "EditorTestSupport.h"

#include "Source/Editor/QuarnAboutPanel.h"
#include "Source/Editor/QuarnSkin.h"

#include <gtest/gtest.h>

TEST(AboutPanel, StartsWithVersionAndWithoutUpdateLink)
{
    // No setSize call: 720 by 480 is the size the panel gives itself.
    QuarnAboutPanel panel;
    EXPECT_EQ(panel.getWidth(), 720);
    EXPECT_EQ(panel.getHeight(), 480);
    EXPECT_EQ(panel.mVersionLabel->getText(), "Version 2025.1.3.216");
    EXPECT_EQ(panel.mNameLabel->getText(), "Korvanthe Quarn");
    EXPECT_EQ(panel.mManualLink->getButtonText(), "View User's Manual");
    EXPECT_EQ(panel.mManualLink->getTooltip(), QuarnLinks::kManual);
    EXPECT_EQ(panel.mCreditsLink->getTooltip(), QuarnLinks::kCredits);
    EXPECT_EQ(panel.mCloseButton->getButtonText(), "X");
    EXPECT_FALSE(panel.mUpdateLink->isVisible());

    // A non-empty version shows the link with that version in its text; an empty one hides it
    // again.
    panel.setUpdateVersion("2026.1.0");
    EXPECT_TRUE(panel.mUpdateLink->isVisible());
    EXPECT_EQ(panel.mUpdateLink->getButtonText(), "Update to version 2026.1.0");
    panel.setUpdateVersion("");
    EXPECT_FALSE(panel.mUpdateLink->isVisible());
}

TEST(AboutPanel, LaysOutAroundTheMiddle)
{
    QuarnAboutPanel panel;
    // At 600 by 400 the expected bounds are centred: card x (600 - 320) / 2 = 140, name label (600
    // - 200) / 2 = 200, notice (600 - 260) / 2 = 170, and the close button at the card's right
    // edge 460 minus 32 and its top 14 plus 10.
    panel.setSize(600, 400);
    EXPECT_EQ(panel.getCardBounds(), juce::Rectangle<int>(140, 14, 320, 298));
    EXPECT_EQ(panel.mCloseButton->getBounds(), juce::Rectangle<int>(428, 24, 20, 20));
    EXPECT_EQ(panel.mNameLabel->getBounds(), juce::Rectangle<int>(200, 32, 200, 24));
    EXPECT_EQ(panel.mNoticeLabel->getBounds(), juce::Rectangle<int>(170, 256, 260, 44));
}

TEST(AboutPanel, CloseButtonRemovesItFromItsParent)
{
    juce::Component editor;
    QuarnAboutPanel panel;
    panel.buttonClicked(panel.mCloseButton.get()); // no parent: nothing happens
    editor.addAndMakeVisible(panel);
    // A click on another button must leave the panel attached.
    panel.buttonClicked(panel.mManualLink.get());
    EXPECT_EQ(panel.getParentComponent(), &editor);
    panel.mCloseButton->triggerClick();
    // Checked only after a pump, so a removal posted to the message loop rather than done inside
    // the click is also seen.
    editortest::pump();
    EXPECT_EQ(panel.getParentComponent(), nullptr);
}

TEST(AboutPanel, SnapshotShowsVeilAndCard)
{
    QuarnAboutPanel panel;
    panel.setSize(960, 540);
    panel.setUpdateVersion("2026.2.0");
    const juce::Image alone = panel.createComponentSnapshot(panel.getLocalBounds());
    // At width 960 the centre is 480; x = 330 is expected on the card, while 650 (170 px right of
    // centre) and y = 400 lie on the veil.
    const int mid = 480;
    EXPECT_EQ(alone.getPixelAt(mid - 150, 300).getARGB(), 0xffe4b88bu); // the card
    // With nothing beneath the panel, the veil pixel keeps its own alpha instead of being blended.
    EXPECT_EQ(alone.getPixelAt(10, 10).getARGB(), 0x60000000u);         // the veil
    EXPECT_EQ(alone.getPixelAt(mid + 170, 300).getARGB(), 0x60000000u);
    EXPECT_EQ(alone.getPixelAt(mid, 400).getARGB(), 0x60000000u);

    // Over an editor-like background, for a person to look at.
    editortest::Backdrop editor(colourFromJson(activeSkin["background_color"]));
    editor.setSize(960, 540);
    editor.addAndMakeVisible(panel);
    editortest::writeSnapshot(editor.createComponentSnapshot(editor.getLocalBounds()), "about_panel");
    // Detached before returning, because the backdrop was declared after the panel and is
    // destroyed first.
    editor.removeChildComponent(&panel);
}

TEST(Logo, DecodesTheImageAndPaintsItOnWhite)
{
    QuarnLogoComponent logo;
    EXPECT_TRUE(logo.hasLogo());
    EXPECT_EQ(logo.getWidth(), 1352);
    EXPECT_EQ(logo.getHeight(), 48);
    EXPECT_FALSE(logo.isOpaque());
    EXPECT_EQ(logo.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

    // Only the left 400 px are captured: two corner-area points must be white, and the count below
    // checks that enough dark logo pixels were drawn inside x 8 to 345, y 8 to 39.
    const juce::Image image = logo.createComponentSnapshot({ 0, 0, 400, 48 });
    editortest::writeSnapshot(image, "logo");
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xffffffffu);
    EXPECT_EQ(image.getPixelAt(360, 24).getARGB(), 0xffffffffu);
    int dark = 0;
    for (int y = 8; y < 40; ++y)
        for (int x = 8; x < 346; ++x)
            dark += image.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT(dark, 200);
}

TEST(AboutPanel, CardHasATwoPixelFaintOutline)
{
    QuarnAboutPanel panel;
    panel.setSize(600, 400);
    const juce::Image image = panel.createComponentSnapshot(panel.getLocalBounds());
    // The expected outline is the card colour with the translucent edge colour composited over it;
    // each channel may differ by 1 from blending rounding.
    const juce::Colour edge = juce::Colour(0xffe4b88bu).overlaidWith(juce::Colour(0x3e000000u));
    // Card (140, 14, 320, 298): the outline covers its two outermost pixels.
    for (juce::Point<int> p : { juce::Point<int>(140, 100), juce::Point<int>(141, 100), juce::Point<int>(459, 100),
                                juce::Point<int>(300, 14), juce::Point<int>(300, 311) })
    {
        const juce::Colour got = image.getPixelAt(p.x, p.y);
        EXPECT_EQ(got.getAlpha(), 255) << p.x << ", " << p.y;
        EXPECT_NEAR(got.getRed(), edge.getRed(), 1) << p.x << ", " << p.y;
        EXPECT_NEAR(got.getGreen(), edge.getGreen(), 1) << p.x << ", " << p.y;
        EXPECT_NEAR(got.getBlue(), edge.getBlue(), 1) << p.x << ", " << p.y;
    }
    // One pixel further in is plain card, and one pixel outside on the left (139) or below (312,
    // since 14 + 298 = 312) is veil.
    EXPECT_EQ(image.getPixelAt(142, 100).getARGB(), 0xffe4b88bu);
    EXPECT_EQ(image.getPixelAt(139, 100).getARGB(), 0x60000000u);
    EXPECT_EQ(image.getPixelAt(300, 312).getARGB(), 0x60000000u);
}

/*
 * Checks the editor's main panel against a recording parameter model, with no window and with
 * OpenGL switched off. Each fixture test opens a fresh panel the way the frontend does: it
 * attaches the model, broadcasts every property and lays the panel out. It then clears the record
 * and compares the calls the panel makes. Property changes reach the panel as action-message names
 * passed to actionListenerCallback, and user input is simulated with clicks, mouse events, typed
 * text and focus changes. Layout and colour checks read values back from activeSkin, so they
 * follow whichever skin block the current size selects.
 */
#include "EditorTestSupport.h"
#include "test_editor_main_panel_model.h"

#include "Source/Editor/NumberText.h"
#include "Source/Editor/QuarnAboutPanel.h"
#include "Source/Editor/QuarnPanel.h"
#include "Source/Editor/QuarnSkin.h"
#include "Source/Editor/QuarnSpectrumPanel.h"
#include "Source/Editor/SidechainPanel.h"
#include "Source/Editor/ValueSpinner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The text the input and output gain fields show once a value falls to the silence cutoff. It is
// built from UTF-8 bytes so that juce::String decodes the multibyte sign as a single character.
const juce::String kMinusInfinityDB = juce::String(juce::CharPointer_UTF8("-\xe2\x88\x9e dB"));

// Position of a frequency on the spectrum view's scale, straight from its
// definition f = 10 + 5000 t^2 + 14990 t^4 (32-bit, as the panel computes it).
float scalePosition(float hz)
{
    return std::sqrt((std::sqrt(25000000.0f - 59960.0f * (10.0f - hz)) - 5000.0f) / 29980.0f);
}

// Reads a skin colour with the same conversion the panel uses, so expected and painted colours
// compare exactly.
juce::Colour skinColour(const Json::Value& v) { return colourFromJson(v); }

// Holds one recording model and one panel per test. Every test begins with an empty call record
// after the opening broadcast.
class MainPanelTest : public ::testing::Test
{
protected:
    // Setting the switch to "0" keeps the panel from attaching its OpenGL context; see
    // OnlyALeadingNonZeroNumberAttachesTheContext for how the value is read. The skin is reset
    // before the panel is built, so layout starts from the built-in skin and not from one a
    // previous test edited.
    void SetUp() override
    {
        setenv("KORVA_QUARN_OPENGL", "0", 1);
        editortest::resetSkin();
        open();
    }

    // The panel is destroyed before the skin is reset. Edits that tests make to activeSkin, such
    // as band_controls_height or meter_db_spacing, therefore never leak into the next test.
    void TearDown() override
    {
        panel.reset();
        editortest::resetSkin();
    }

    // The frontend's opening sequence, without a window.
    void open()
    {
        panel = std::make_unique<QuarnPanel>();
        panel->setParamManager(&model);
        panel->hideMonitoringNotice();
        model.broadcastAll();
        editortest::pump();
        panel->resized();
        model.calls.clear();
        model.values.clear();
    }

    // The calls recorded since the last clear, as one comma-separated line.
    std::string calls() const
    {
        std::string all;
        for (const std::string& c : model.calls)
            all += (all.empty() ? "" : ", ") + c;
        return all;
    }

    // Empties both the call names and the recorded values. model.values.size() then counts only
    // the writes made after this point.
    void clearCalls()
    {
        model.calls.clear();
        model.values.clear();
    }

    // Looks up zone i of a component in the panel's look-and-feel. Gain meters have
    // QuarnPanel::kMeterZones zones; the tests use indices up to 39. On the threshold slider, zone
    // 0 and zone 1 are the band meter's two bars.
    SliderZone& zone(juce::Component& c, int i) { return panel->mLookAndFeel->getZone(&c, i); }

    MainPanelModel model;
    std::unique_ptr<QuarnPanel> panel;
};

// The default size is 960 x 540. Child index order is stacking order, so index 0 is painted first
// and the sidechain overlay, the last child, sits on top of everything.
TEST_F(MainPanelTest, BuildsItsChildrenInStackingOrderWithTheirSettings)
{
    QuarnPanel& p = *panel;
    EXPECT_EQ(p.getWidth(), 960);
    EXPECT_EQ(p.getHeight(), 540);

    struct Named { juce::Component* component; const char* name; };
    // The names must match exactly. The corner mask, the band pointer and the sidechain panel have
    // empty names.
    const std::vector<Named> stack = {
        { p.mLogo.get(), "mLogo" },
        { p.mRatioLabel.get(), "mRatioLabel" },
        { p.mAttackLabel.get(), "mAttackLabel" },
        { p.mReleaseLabel.get(), "mReleaseLabel" },
        { p.mThresholdLabel.get(), "mThresholdLabel" },
        { p.mThresholdSlider.get(), "mThresholdSlider" },
        { p.mGainLabel.get(), "mGainLabel" },
        { p.mSpectrumPanel.get(), "mSpectrumPanel" },
        { p.mRatioSpinner.get(), "mRatioSpinner" },
        { p.mAttackSpinner.get(), "mAttackSpinner" },
        { p.mReleaseSpinner.get(), "mReleaseSpinner" },
        { p.mGainSpinner.get(), "mGainSpinner" },
        { p.mToggleCenter.get(), "mToggleCenter" },
        { p.mToggleLFE.get(), "mToggleLFE" },
        { p.mToggleOther.get(), "mToggleOther" },
        { p.mFocusEater.get(), "mFocusEater" },
        { p.mInputGainSlider.get(), "mInputGainSlider" },
        { p.mInputGainLabel.get(), "mInputGainLabel" },
        { p.mOutputGainSlider.get(), "mOutputGainSlider" },
        { p.mOutputGainLabel.get(), "mOutputGainLabel" },
        { p.mWetMixLabel.get(), "mWetMixLabel" },
        { p.mWetMixSpinner.get(), "mWetMixSpinner" },
        { p.mLimitToggle.get(), "mLimitToggle" },
        { p.mSidechainToggle.get(), "mSidechainToggle" },
        { p.mProcessChannelsLabel.get(), "mProcessChannelsLabel" },
        { p.mInputGainEditor.get(), "mInputGainEditor" },
        { p.mOutputGainEditor.get(), "mOutputGainEditor" },
        { p.mThresholdEditor.get(), "mThresholdEditor" },
        { p.mCornerMask.get(), "" },
        { p.mBandPointer.get(), "" },
        { p.mSidechainPanel.get(), "" },
    };
    // The exact child count guards against controls being added twice. It also confirms that the
    // about panel and the layout placeholders are not children at opening.
    ASSERT_EQ(p.getNumChildComponents(), static_cast<int>(stack.size()));
    for (size_t i = 0; i < stack.size(); ++i)
    {
        EXPECT_EQ(p.getChildComponent(static_cast<int>(i)), stack[i].component) << i;
        EXPECT_EQ(stack[i].component->getName(), stack[i].name) << i;
        // Every child is visible except the sidechain overlay, which stays hidden until the
        // SIDECHAIN button opens it.
        EXPECT_EQ(stack[i].component->isVisible(), stack[i].component != p.mSidechainPanel.get()) << i;
    }
    EXPECT_EQ(p.mAboutPanel->getParentComponent(), nullptr);
    // The panel is the OpenGL manager of the spectrum drawer's image.
    ASSERT_EQ(p.mImages.size(), 1);
    EXPECT_EQ(p.mImages[0], static_cast<OpenGLDynamicImage*>(&p.mSpectrumPanel->getDrawer()));
    EXPECT_EQ(p.mSpectrumPanel->getDrawer().mManager, static_cast<OpenGLManager*>(&p));
    // The left-column, band-controls and divider components only carry bounds for layout and
    // painting; they never join the component tree.
    for (juce::Component* placeholder : { p.mLeftColumnArea.get(), p.mBandControlsArea.get(), p.mUpperDivider.get(),
                                          p.mLowerDivider.get() })
        EXPECT_EQ(placeholder->getParentComponent(), nullptr);
    // Both flags must be false, so clicks pass through the mask and the pointer to the spectrum
    // panel and the band controls underneath.
    for (juce::Component* sub : { p.mCornerMask.get(), p.mBandPointer.get() })
    {
        bool self = true, children = true;
        sub->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children);
    }

    struct Labelled { juce::Label* label; const char* text; };
    // The channel label's text ends in a newline, and the focus eater is an empty label. No label
    // is editable.
    for (const Labelled& l : { Labelled { p.mRatioLabel.get(), "Ratio" }, Labelled { p.mAttackLabel.get(), "Attack" },
                               Labelled { p.mReleaseLabel.get(), "Release" },
                               Labelled { p.mThresholdLabel.get(), "Threshold" }, Labelled { p.mGainLabel.get(), "Gain" },
                               Labelled { p.mInputGainLabel.get(), "Input" },
                               Labelled { p.mOutputGainLabel.get(), "Output" },
                               Labelled { p.mWetMixLabel.get(), "Effect Amount" },
                               Labelled { p.mProcessChannelsLabel.get(), "Process Channels\n" },
                               Labelled { p.mFocusEater.get(), "" } })
    {
        EXPECT_EQ(l.label->getText(), l.text);
        EXPECT_FALSE(l.label->isEditable());
    }
    // All five toggle buttons are connected on all four edges, which gives them square corners.
    for (juce::TextButton* b : { p.mToggleCenter.get(), p.mToggleLFE.get(), p.mToggleOther.get(), p.mLimitToggle.get(),
                                 p.mSidechainToggle.get() })
        EXPECT_TRUE(b->isConnectedOnLeft() && b->isConnectedOnRight() && b->isConnectedOnTop()
                    && b->isConnectedOnBottom())
            << b->getName();
    EXPECT_EQ(p.mToggleCenter->getButtonText(), "CENTER");
    EXPECT_EQ(p.mSidechainToggle->getButtonText(), "SIDECHAIN");
    // The limit toggle flips its own state on click. The sidechain toggle does not: its state
    // follows the sidechain mode property instead, as ToggleClicksWriteTheirProperty shows.
    EXPECT_TRUE(p.mLimitToggle->getClickingTogglesState());
    EXPECT_FALSE(p.mSidechainToggle->getClickingTogglesState());

    struct Focus { juce::Component* component; int order; };
    // Explicit focus orders run from 1 at the focus eater through the wet-mix spinner, the three
    // gain fields, the four band spinners and the three channel toggles, ending at 12.
    for (const Focus& f : { Focus { p.mFocusEater.get(), 1 }, Focus { p.mWetMixSpinner.get(), 2 },
                            Focus { p.mInputGainEditor.get(), 3 }, Focus { p.mOutputGainEditor.get(), 4 },
                            Focus { p.mThresholdEditor.get(), 5 }, Focus { p.mRatioSpinner.get(), 6 },
                            Focus { p.mGainSpinner.get(), 7 }, Focus { p.mAttackSpinner.get(), 8 },
                            Focus { p.mReleaseSpinner.get(), 9 }, Focus { p.mToggleCenter.get(), 10 },
                            Focus { p.mToggleLFE.get(), 11 }, Focus { p.mToggleOther.get(), 12 } })
        EXPECT_EQ(f.component->getExplicitFocusOrder(), f.order) << f.component->getName();

    // Ranges show in the clamping; units in the text.
    struct Range { ValueSpinner* spinner; double minimum, maximum; const char* shownAtMinimum; };
    for (const Range& r : { Range { p.mRatioSpinner.get(), 1.0, 20.0, "1.0:1" },
                            Range { p.mAttackSpinner.get(), 1.0, 999.9, "1.0ms" },
                            Range { p.mReleaseSpinner.get(), 1.0, 999.9, "1.0ms" },
                            Range { p.mGainSpinner.get(), -24.0, 24.0, "-24.0dB" },
                            Range { p.mWetMixSpinner.get(), 0.0, 100.0, "0.0%" } })
    {
        // Setting a value far outside the range clamps it to the limit. The text at the minimum
        // shows the one-decimal format with its unit, such as "1.0:1" or "-24.0dB".
        r.spinner->setValue(-1.0e6);
        EXPECT_EQ(r.spinner->getValue(), r.minimum);
        EXPECT_EQ(r.spinner->getText(), r.shownAtMinimum);
        r.spinner->setValue(1.0e6);
        EXPECT_EQ(r.spinner->getValue(), r.maximum);
    }

    // An interval of 0 makes the threshold continuous, unlike the gain sliders' 0.1 steps. A
    // double-click returns it to -24 dB.
    EXPECT_EQ(p.mThresholdSlider->getRange(), juce::Range<double>(-80.0, 24.0));
    EXPECT_EQ(p.mThresholdSlider->getInterval(), 0.0);
    EXPECT_EQ(p.mThresholdSlider->getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ(p.mThresholdSlider->getDoubleClickReturnValue(), -24.0);
    for (juce::Slider* s : { p.mInputGainSlider.get(), p.mOutputGainSlider.get() })
    {
        EXPECT_EQ(s->getRange(), juce::Range<double>(-100.0, 24.0));
        EXPECT_EQ(s->getInterval(), 0.1);
        EXPECT_EQ(s->getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ(s->getTextValueSuffix(), "dB");
        EXPECT_EQ(s->getDoubleClickReturnValue(), 0.0);
        EXPECT_EQ(s->getTextBoxPosition(), juce::Slider::NoTextBox);
        // Every meter zone starts at -100, the bottom of the gain range, so no bar shows before
        // the first monitoring update.
        for (int i = 0; i < QuarnPanel::kMeterZones; ++i)
            ASSERT_EQ(zone(*s, i).value, -100.0f) << i;
    }
}

// Without a parameter manager, setSize lays nothing out and no skin block is chosen, so
// currentSkinName stays "". The overlays keep their design widths, and the focus eater already
// sits at the fixed bounds it keeps after every layout.
TEST(MainPanelBeforeModel, LaysNothingOut)
{
    setenv("KORVA_QUARN_OPENGL", "0", 1);
    editortest::resetSkin();
    QuarnPanel panel;
    const juce::Rectangle<int> logo = panel.mLogo->getBounds();
    panel.setSize(600, 380);
    EXPECT_EQ(panel.mLogo->getBounds(), logo);
    EXPECT_EQ(panel.mAboutPanel->getWidth(), QuarnAboutPanel::kDesignWidth);
    EXPECT_EQ(panel.mSidechainPanel->getWidth(), SidechainPanel::kDesignWidth);
    EXPECT_EQ(currentSkinName, "");
    EXPECT_EQ(panel.mFocusEater->getBounds(), juce::Rectangle<int>(-8, 472, 56, 12));
}

// Widths below 700 select the narrow overrides and heights below 400 select the short ones; both
// together select the combined block. The final 960 x 540 entry checks that going back drops the
// overrides and restores the base skin.
TEST_F(MainPanelTest, LayoutFollowsTheSkinAtEverySize)
{
    struct Size { int w, h; const char* skin; };
    const Size sizes[] = { { 960, 540, "" },
                           { 700, 540, "" },
                           { 699, 540, "narrow_overrides" },
                           { 960, 400, "" },
                           { 960, 399, "short_overrides" },
                           { 699, 399, "narrow_short_overrides" },
                           { 960, 540, "" } };
    QuarnPanel& p = *panel;
    for (const Size& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        p.setSize(s.w, s.h);
        ASSERT_EQ(currentSkinName, s.skin);
        // All geometry below is read from the active skin, so the same checks hold for every
        // override block.
        Json::Value& skin = activeSkin;
        const int M = skin["margin"].asInt();
        const int GW = skin["gain_meter_width"].asInt();
        const int BH = skin["band_controls_height"].asInt();
        const int BM = skin["band_controls_margin"].asInt();
        const int AT = skin["above_threshold_height"].asInt();
        const int SW = skin["spinners"]["width"].asInt();
        const int SH = skin["spinners"]["height"].asInt();
        const int EW = skin["gain_editors"]["width"].asInt();
        const int EH = skin["gain_editors"]["height"].asInt();
        const int LH = skin["labels"]["height"].asInt();

        // The logo strip is always 48 high across the full width, and the main row starts a margin
        // below it.
        EXPECT_EQ(p.mLogo->getBounds(), juce::Rectangle<int>(0, 0, s.w, 48));

        const juce::Rectangle<int> left = p.mLeftColumnArea->getBounds();
        EXPECT_EQ(left.getX(), M);
        EXPECT_EQ(left.getY(), 48 + M);
        EXPECT_EQ(left.getBottom(), s.h - M);
        // The left column's width is only bounded, because its share of the row changes with the
        // panel's width.
        EXPECT_GT(left.getWidth(), 80);
        EXPECT_LE(left.getWidth(), 300);

        const juce::Rectangle<int> right = p.mCornerMask->getBounds();
        // A 15-pixel gap separates the columns. The corner mask covers the whole right column and
        // so marks its bounds.
        EXPECT_EQ(right.getX(), left.getRight() + 15);
        EXPECT_EQ(right.getRight(), s.w - M);
        EXPECT_EQ(right.getY(), left.getY());
        EXPECT_EQ(right.getBottom(), left.getBottom());

        const juce::Rectangle<int> band = p.mBandControlsArea->getBounds();
        // The band controls take the bottom band_controls_height of the right column, and the
        // spectrum fills everything above them.
        EXPECT_EQ(band, right.withTop(right.getBottom() - BH));
        EXPECT_EQ(p.mSpectrumPanel->getBounds(), right.withBottom(band.getY()));

        const juce::Rectangle<int> threshold = p.mThresholdSlider->getBounds();
        // The threshold slider is inset by BM - 10 on each side, which is 10 pixels wider than the
        // band margin each way. Its top is above_threshold_height below the band area's top, and
        // it is as high as a gain meter is wide.
        EXPECT_EQ(threshold, juce::Rectangle<int>(band.getX() + BM - 10, band.getY() + AT,
                                                  band.getWidth() - 2 * (BM - 10), GW));
        EXPECT_EQ(p.mThresholdEditor->getRight(), band.getRight() - BM);
        EXPECT_EQ(p.mThresholdEditor->getWidth(), EW);
        EXPECT_EQ(p.mThresholdEditor->getHeight(), EH);
        EXPECT_EQ(p.mThresholdLabel->getX(), band.getX() + BM);

        // Spinner groups: spread across the row, each label above its spinner.
        EXPECT_EQ(p.mRatioSpinner->getX(), band.getX() + BM);
        EXPECT_EQ(p.mReleaseSpinner->getRight(), band.getRight() - BM);
        for (ValueSpinner* sp : { p.mRatioSpinner.get(), p.mGainSpinner.get(), p.mAttackSpinner.get(),
                                  p.mReleaseSpinner.get() })
        {
            EXPECT_EQ(sp->getWidth(), SW);
            EXPECT_GE(sp->getHeight(), SH);
        }
        EXPECT_LT(p.mRatioSpinner->getX(), p.mGainSpinner->getX());
        EXPECT_LT(p.mGainSpinner->getX(), p.mAttackSpinner->getX());
        EXPECT_EQ(p.mRatioLabel->getX(), p.mRatioSpinner->getX());
        // A 6-pixel gap separates each label from its spinner. Spinner heights are checked with GE
        // because the rows may grow past the skin height.
        EXPECT_EQ(p.mRatioLabel->getBottom() + 6, p.mRatioSpinner->getY());
        EXPECT_GE(p.mRatioLabel->getHeight(), LH);

        // Left column: the effect amount on top, the meters between the dividers.
        EXPECT_EQ(p.mWetMixSpinner->getWidth(), SW);
        EXPECT_EQ(p.mWetMixSpinner->getHeight(), SH);
        EXPECT_NEAR(p.mWetMixSpinner->getBounds().getCentreX(), left.getCentreX(), 1);
        EXPECT_EQ(p.mWetMixLabel->getY(), left.getY() + 10);
        EXPECT_EQ(p.mUpperDivider->getHeight(), 1);
        EXPECT_EQ(p.mUpperDivider->getWidth(), left.getWidth());
        EXPECT_EQ(p.mLowerDivider->getHeight(), 1);
        // The limit and sidechain toggles are 80 wide with 5 pixels between them, and the upper
        // divider sits 5 pixels below them.
        EXPECT_EQ(p.mLimitToggle->getWidth(), 80);
        EXPECT_EQ(p.mLimitToggle->getRight() + 5, p.mSidechainToggle->getX());
        EXPECT_EQ(p.mLimitToggle->getBottom() + 5, p.mUpperDivider->getY());
        EXPECT_EQ(p.mInputGainLabel->getY(), p.mUpperDivider->getBottom() + 10);
        EXPECT_EQ(p.mInputGainSlider->getBottom() + 10, p.mLowerDivider->getY());
        for (juce::Slider* meter : { p.mInputGainSlider.get(), p.mOutputGainSlider.get() })
            EXPECT_EQ(meter->getWidth(), GW);
        EXPECT_EQ(p.mInputGainEditor->getWidth(), EW);
        EXPECT_EQ(p.mInputGainEditor->getHeight(), EH);
        EXPECT_LT(p.mInputGainSlider->getRight(), p.mOutputGainSlider->getX());
        // The channel toggles sit edge to edge, with their bottoms 10 pixels above the left
        // column's bottom.
        EXPECT_EQ(p.mToggleLFE->getBottom(), left.getBottom() - 10);
        EXPECT_EQ(p.mToggleCenter->getRight(), p.mToggleLFE->getX());
        EXPECT_EQ(p.mToggleLFE->getRight(), p.mToggleOther->getX());

        // The pointer sits on the band area; the overlays cover the panel.
        EXPECT_EQ(p.mBandPointer->getWidth(), 50);
        EXPECT_EQ(p.mBandPointer->getHeight(), 20);
        EXPECT_EQ(p.mBandPointer->getBottom(), band.getY());
        EXPECT_EQ(p.mFocusEater->getBounds(), juce::Rectangle<int>(-8, 472, 56, 12));
        EXPECT_EQ(p.mAboutPanel->getBounds(), p.getLocalBounds());
        EXPECT_EQ(p.mSidechainPanel->getBounds(), p.getLocalBounds());
    }
}

// Fractional edges are truncated separately, not rounded. The left column ends at 16 + 218.83 =
// 234.83, so its width is 234 - 16 = 218. The right column runs from 249.83 to 944, giving x 249
// and width 695. In the meter row, the input label starts at 26 with width 77.75, which truncates
// to 77. The input slider's x is 26 + (77.75 - 50) / 2 = 39.875, so 39. The output slider's x is
// 26 + 77.75 + 43.33 + 13.875 = 160.96, so 160.
TEST_F(MainPanelTest, DesignSizeLayoutHasTheBoxTreesExactBounds)
{
    // Worked out by hand from the box tree and the built-in skin at 960 x 540:
    // the main row is 928 x 460 at (16, 64); the left column takes
    // 80 + 833 / 6 = 218.83 of it, the right one 833 * 5 / 6 from x = 249.83;
    // the meter row grows to 253 and splits 198.83 as 77.75 | 43.33 | 77.75.
    QuarnPanel& p = *panel;
    struct Expected { juce::Component* component; juce::Rectangle<int> bounds; };
    // Further derived edges: the band area starts at 524 - 176 = 348. The threshold slider's x of
    // 259 and width of 675 come from a 20-pixel band margin. The spinner labels start at 438 + 8 =
    // 446, and the spinners at 446 + 26 = 472. The wet-mix spinner's x is the column centre 125.4
    // minus 40, so 85.
    const Expected expected[] = {
        { p.mLeftColumnArea.get(), { 16, 64, 218, 460 } },
        { p.mCornerMask.get(), { 249, 64, 695, 460 } },
        { p.mSpectrumPanel.get(), { 249, 64, 695, 284 } },
        { p.mBandControlsArea.get(), { 249, 348, 695, 176 } },
        { p.mThresholdLabel.get(), { 269, 358, 100, 20 } },
        { p.mThresholdEditor.get(), { 864, 355, 60, 25 } },
        { p.mThresholdSlider.get(), { 259, 388, 675, 50 } },
        { p.mRatioLabel.get(), { 269, 446, 80, 20 } },
        { p.mRatioSpinner.get(), { 269, 472, 80, 40 } },
        { p.mGainSpinner.get(), { 461, 472, 80, 40 } },
        { p.mReleaseSpinner.get(), { 844, 472, 80, 40 } },
        { p.mWetMixLabel.get(), { 16, 74, 218, 20 } },
        { p.mWetMixSpinner.get(), { 85, 104, 80, 40 } },
        { p.mLimitToggle.get(), { 42, 159, 80, 25 } },
        { p.mSidechainToggle.get(), { 127, 159, 80, 25 } },
        { p.mUpperDivider.get(), { 16, 189, 218, 1 } },
        { p.mInputGainLabel.get(), { 26, 200, 77, 20 } },
        { p.mInputGainEditor.get(), { 34, 220, 60, 25 } },
        { p.mInputGainSlider.get(), { 39, 245, 50, 208 } },
        { p.mOutputGainSlider.get(), { 160, 245, 50, 208 } },
        { p.mLowerDivider.get(), { 16, 463, 218, 1 } },
        { p.mProcessChannelsLabel.get(), { 16, 464, 218, 20 } },
    };
    for (const Expected& e : expected)
        EXPECT_EQ(e.component->getBounds(), e.bounds) << e.component->getName();
    // The channel toggles, fitted to their text, sit centred in the row.
    const int channelLeft = p.mToggleCenter->getX();
    const int channelRight = p.mToggleOther->getRight();
    // The channel row spans 21 to 229, the left column inset by 5 pixels. The outer gaps may
    // differ by one pixel because of truncation.
    EXPECT_NEAR(channelLeft - 21, 229 - channelRight, 1);
    // Zeroing x and width compares only the row. Its y is 489, and 489 + 25 = 514, which is 10
    // pixels above the column's bottom at 524.
    EXPECT_EQ(p.mToggleLFE->getBounds().withX(0).withWidth(0), juce::Rectangle<int>(0, 489, 0, 25));
}

TEST_F(MainPanelTest, SpinnerGroupsOverflowDownwardsRatherThanShrink)
{
    // 100 - 40 - 50 - 8 - 4 leaves the spinner row no height at all.
    QuarnPanel& p = *panel;
    // Shrinking the band area and calling resized() directly re-lays out against the edited skin
    // without changing the panel's size.
    activeSkin["band_controls_height"] = 100;
    p.resized();
    // The label row still starts 8 pixels below the threshold slider. Labels keep 80 x 20 and
    // spinners keep 80 x 40 at rowTop + 26, so the groups run past the band area's bottom instead
    // of being squeezed.
    const int rowTop = p.mThresholdSlider->getBottom() + 8;
    for (const auto& [label, spinner] : { std::pair<juce::Label*, ValueSpinner*> { p.mRatioLabel.get(), p.mRatioSpinner.get() },
                                          { p.mGainLabel.get(), p.mGainSpinner.get() },
                                          { p.mAttackLabel.get(), p.mAttackSpinner.get() },
                                          { p.mReleaseLabel.get(), p.mReleaseSpinner.get() } })
    {
        EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(spinner->getX(), rowTop, 80, 20)) << label->getName();
        EXPECT_EQ(spinner->getBounds(), juce::Rectangle<int>(label->getX(), rowTop + 26, 80, 40)) << spinner->getName();
    }
    EXPECT_GT(p.mRatioSpinner->getBottom(), p.mBandControlsArea->getBottom());
}

TEST_F(MainPanelTest, SkinIsReappliedOnlyWhenTheOverrideBlockChanges)
{
    QuarnPanel& p = *panel;
    // The base skin sets label fonts to 20 and the narrow block sets them to 16.
    EXPECT_EQ(p.mRatioLabel->getFont().getHeight(), 20.0f);
    p.setSize(699, 540);
    EXPECT_EQ(p.mRatioLabel->getFont().getHeight(), 16.0f);

    // Same block: the skin is not touched again.
    p.mRatioLabel->setFont(juce::Font(9.0f));
    p.setSize(650, 500);
    EXPECT_EQ(p.mRatioLabel->getFont().getHeight(), 9.0f);

    // Returning to the base block reapplies every font, including the 17-point threshold editor.
    p.setSize(960, 540);
    EXPECT_EQ(p.mRatioLabel->getFont().getHeight(), 20.0f);
    EXPECT_EQ(p.mThresholdEditor->getFont().getHeight(), 17.0f);
}

TEST_F(MainPanelTest, OpeningFillsEveryControlFromTheModel)
{
    QuarnPanel& p = *panel;
    // Gain fields show one decimal with a "dB" suffix. These values come from the model's opening
    // broadcast.
    EXPECT_EQ(p.mInputGainEditor->getText(), "-6.0dB");
    EXPECT_EQ(p.mOutputGainEditor->getText(), "1.5dB");
    EXPECT_EQ(p.mThresholdEditor->getText(), "-24.0dB");
    EXPECT_EQ(p.mInputGainSlider->getValue(), -6.0);
    EXPECT_EQ(p.mRatioSpinner->getValue(), 2.0);
    EXPECT_EQ(p.mAttackSpinner->getValue(), 30.0);
    EXPECT_EQ(p.mWetMixSpinner->getValue(), 80.0);
    EXPECT_TRUE(p.mToggleCenter->getToggleState());
    // Channel toggles light up when the channel is processed, so a bypassed LFE shows as off.
    EXPECT_FALSE(p.mToggleLFE->getToggleState()); // LFE bypassed
    EXPECT_FALSE(p.mLimitToggle->getToggleState());
    EXPECT_FALSE(p.mSidechainToggle->getToggleState());
    // "MonitoringOff" hid the bars.
    EXPECT_FALSE(zone(*p.mInputGainSlider, 0).visible);
    EXPECT_FALSE(zone(*p.mThresholdSlider, 1).visible);
    // The spectrum panel and the sidechain panel heard the same messages.
    EXPECT_TRUE(p.mSpectrumPanel->mCrossover3->isVisible());
    EXPECT_EQ(p.mSidechainPanel->mSidechainMode->getSelectedId(), 1);
}

TEST_F(MainPanelTest, GainFieldsShowTheStoredValueWithUnit)
{
    QuarnPanel& p = *panel;
    struct Case { float value; const char* shown; };
    // A null entry means the field should show the silence sign. -99.95f is already at the cutoff,
    // while -99.94f still shows as a number. -0.04f rounds to "0.0dB" with no minus sign.
    const Case cases[] = { { -100.0f, nullptr }, { -99.95f, nullptr }, { -99.94f, "-99.9dB" },
                           { -99.9f, "-99.9dB" }, { -0.04f, "0.0dB" }, { 12.3f, "12.3dB" } };
    for (const Case& c : cases)
    {
        model.inputGain = c.value;
        model.outputGain = c.value;
        model.threshold[0] = c.value;
        for (const char* m : { "InputGain", "OutputGain", "BandThreshold" })
            p.actionListenerCallback(m);
        const juce::String gain = c.shown == nullptr ? kMinusInfinityDB : juce::String(c.shown);
        EXPECT_EQ(p.mInputGainEditor->getText(), gain) << c.value;
        EXPECT_EQ(p.mOutputGainEditor->getText(), gain) << c.value;
        // The threshold field has no silence sign.
        EXPECT_EQ(p.mThresholdEditor->getText(), formatValueText(c.value) + "dB") << c.value;
    }
}

TEST_F(MainPanelTest, SlidersSetByMessagesFollowWithoutWriting)
{
    QuarnPanel& p = *panel;
    model.inputGain = -12.0f;
    model.outputGain = 3.25f;
    model.threshold[0] = -31.7f;
    for (const char* m : { "InputGain", "OutputGain", "BandThreshold" })
        p.actionListenerCallback(m);
    // The messages move the sliders without notification, so no set call comes back to the model.
    // The empty record proves there is no feedback loop.
    editortest::pump();
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(p.mInputGainSlider->getValue(), -12.0);
    // The output slider snaps 3.25 to its 0.1 grid, which is counted from -100: 1032.5 steps
    // rounds to 1033, giving 3.3.
    EXPECT_NEAR(p.mOutputGainSlider->getValue(), 3.3, 1e-9); // the slider's 0.1 steps
    // With a 0 interval the threshold keeps the exact float, widened to double.
    EXPECT_EQ(p.mThresholdSlider->getValue(), static_cast<double>(-31.7f));
}

TEST_F(MainPanelTest, TogglesFollowTheirPropertiesWithoutWriting)
{
    QuarnPanel& p = *panel;
    model.bypassCenter = true;
    model.bypassLFE = false;
    model.limit = true;
    model.sidechainMode = 2;
    // bypassCenter true turns CENTER off, and bypassLFE false turns LFE on. The limit toggle
    // follows limit. The sidechain toggle lights for mode 2, while it was off at the opening's
    // mode.
    for (const char* m : { "BypassCenter", "BypassLFE", "BypassOther", "LimitOutput", "SidechainMode" })
        p.actionListenerCallback(m);
    editortest::pump();
    EXPECT_FALSE(p.mToggleCenter->getToggleState());
    EXPECT_TRUE(p.mToggleLFE->getToggleState());
    EXPECT_TRUE(p.mToggleOther->getToggleState());
    EXPECT_TRUE(p.mLimitToggle->getToggleState());
    EXPECT_TRUE(p.mSidechainToggle->getToggleState());
    EXPECT_EQ(calls(), "");

    // Unknown and band-less messages the panel does not handle change nothing.
    for (const char* m : { "BandSolo", "SidechainOutputName", "SelectBand4", "SelectBand", "Nonsense" })
        p.actionListenerCallback(m);
    EXPECT_EQ(p.mSelectedBand, 0);
    EXPECT_EQ(calls(), "");
}

TEST_F(MainPanelTest, ToggleClicksWriteTheirProperty)
{
    QuarnPanel& p = *panel;
    struct Case { juce::TextButton* button; const char* call; double value; };
    // A click flips the toggle first, and the bypass written is the inverse of the new state.
    // CENTER going from on to off writes 1, and LFE going from off to on writes 0. Each click
    // gives exactly one call and one value.
    const Case cases[] = { { p.mToggleCenter.get(), "setBypassCenter", 1.0 }, // on -> off: bypassed
                           { p.mToggleLFE.get(), "setBypassLFE", 0.0 },       // off -> on
                           { p.mToggleOther.get(), "setBypassOther", 1.0 },
                           { p.mLimitToggle.get(), "setLimitOutput", 1.0 } };
    for (const Case& c : cases)
    {
        clearCalls();
        c.button->triggerClick();
        editortest::pump();
        EXPECT_EQ(calls(), c.call);
        ASSERT_EQ(model.values.size(), 1u);
        EXPECT_EQ(model.values[0], c.value) << c.call;
    }

    // SIDECHAIN opens the overlay and writes nothing; its state follows the mode.
    clearCalls();
    // The click only shows the overlay. The toggle stays unlit because its state is driven by the
    // sidechain mode, not by clicks.
    p.mSidechainToggle->triggerClick();
    editortest::pump();
    EXPECT_TRUE(p.mSidechainPanel->isVisible());
    EXPECT_FALSE(p.mSidechainToggle->getToggleState());
    EXPECT_EQ(calls(), "");
}

TEST_F(MainPanelTest, SpinnerDragsAreOneUndoGroupEachAndTypingIsASingleWrite)
{
    QuarnPanel& p = *panel;
    struct Case { ValueSpinner* spinner; const char* group; const char* write; };
    const Case cases[] = { { p.mRatioSpinner.get(), "Change Band Ratio", "setBandRatio 0" },
                           { p.mAttackSpinner.get(), "Change Band Attack", "setBandAttack 0" },
                           { p.mReleaseSpinner.get(), "Change Band Release", "setBandRelease 0" },
                           { p.mGainSpinner.get(), "Change Band Gain", "setBandGain 0" },
                           { p.mWetMixSpinner.get(), "Change % Wet", "setWetMix" } };
    for (const Case& c : cases)
    {
        ValueSpinner& s = *c.spinner;
        // Presses and drags are at the spinner's centre. Each drag moves the pointer 1, 2 and then
        // 3 pixels up from the press point, so every step changes the value.
        const float x = s.getWidth() / 2.0f, y = s.getHeight() / 2.0f;
        clearCalls();
        s.mouseDown(editortest::mouseEvent(s, { x, y }, { x, y }));
        for (float dy : { 1.0f, 2.0f, 3.0f })
            s.mouseDrag(editortest::mouseEvent(s, { x, y - dy }, { x, y }, 1, true));
        s.mouseUp(editortest::mouseEvent(s, { x, y - 3.0f }, { x, y }, 1, true));
        // The release closes the group, then writes the final value once more.
        const std::string w = c.write;
        // The press opens a named undo group, and each of the three drag steps writes once. The
        // release ends the group and then writes the final value again outside it. That makes four
        // recorded values, the last equal to the spinner's value.
        EXPECT_EQ(calls(), "beginUndoGroup " + std::string(c.group) + ", " + w + ", " + w + ", " + w
                               + ", endUndoGroup, " + w);
        ASSERT_EQ(model.values.size(), 4u);
        EXPECT_FLOAT_EQ(static_cast<float>(model.values.back()), static_cast<float>(s.getValue()));
        // The spinner gives up ownership of the undo group on release, so the next gesture starts
        // a new one.
        EXPECT_EQ(p.mUndoGroupOwner, nullptr);

        clearCalls();
        // Typed text is committed only when focus is lost, as a single write with no group around
        // it.
        s.setText("4", false);
        s.focusLost(juce::Component::focusChangedByMouseClick);
        EXPECT_EQ(calls(), w);
        EXPECT_EQ(model.values.at(0), 4.0);
    }

    // Band controls write the selected band.
    p.actionListenerCallback("SelectBand2");
    clearCalls();
    p.mGainSpinner->setText("2", false);
    p.mGainSpinner->focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(calls(), "setBandGain 2");
}

TEST_F(MainPanelTest, SliderDragsAreOneUndoGroupEach)
{
    QuarnPanel& p = *panel;
    struct Case { juce::Slider* slider; const char* group; const char* write; };
    const Case cases[] = { { p.mInputGainSlider.get(), "Change Input Gain", "setInputGain" },
                           { p.mOutputGainSlider.get(), "Change Output Gain", "setOutputGain" },
                           { p.mThresholdSlider.get(), "Change Band Threshold", "setBandThreshold 0" } };
    for (const Case& c : cases)
    {
        juce::Slider& s = *c.slider;
        const juce::Point<float> from = s.getLocalBounds().getCentre().toFloat();
        const juce::Point<float> to = from + juce::Point<float>(-20.0f, -20.0f);
        clearCalls();
        s.mouseDown(editortest::mouseEvent(s, from, from));
        // One drag 20 pixels up-left of the centre. How many intermediate writes JUCE produces is
        // not fixed, so only the first call, the last call and the names in between are checked.
        s.mouseDrag(editortest::mouseEvent(s, to, from, 1, true));
        s.mouseUp(editortest::mouseEvent(s, to, from, 1, true));
        ASSERT_GE(model.calls.size(), 3u);
        EXPECT_EQ(model.calls.front(), std::string("beginUndoGroup ") + c.group);
        EXPECT_EQ(model.calls.back(), "endUndoGroup");
        for (size_t i = 1; i + 1 < model.calls.size(); ++i)
            EXPECT_EQ(model.calls[i], c.write);
        EXPECT_FLOAT_EQ(static_cast<float>(model.values.back()), static_cast<float>(s.getValue()));
        // Unlike a spinner, a slider stays the undo-group owner after release.
        EXPECT_EQ(p.mUndoGroupOwner, &s);
    }
}

TEST_F(MainPanelTest, SliderResetsAreSingleWritesOutsideAnyGroup)
{
    QuarnPanel& p = *panel;
    struct Case { juce::Slider* slider; const char* group; const char* write; double reset; };
    const Case cases[] = { { p.mInputGainSlider.get(), "Change Input Gain", "setInputGain", 0.0 },
                           { p.mOutputGainSlider.get(), "Change Output Gain", "setOutputGain", 0.0 },
                           { p.mThresholdSlider.get(), "Change Band Threshold", "setBandThreshold 0", -24.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.write);
        juce::Slider& s = *c.slider;
        const juce::Point<float> at = s.getLocalBounds().getCentre().toFloat() + juce::Point<float>(-20.0f, -20.0f);
        // Builds a press at the same point every time with a given click count. This lets the
        // double-click sequence replay exactly as the desktop would deliver it.
        const auto press = [&](juce::ModifierKeys mods, int clicks) {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f,
                                    0.0f, 0.0f, &s, &s, juce::Time::getCurrentTime(), at,
                                    juce::Time::getCurrentTime(), clicks, false);
        };
        const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);

        // A double-click: each press is a drag of the thumb to the pointer
        // (the first one moves it there, the second moves nothing and opens
        // no group), then the reset is one plain write.
        s.setValue(10.0, juce::dontSendNotification);
        clearCalls();
        s.mouseDown(press(left, 1));
        s.mouseUp(press(left, 1));
        s.mouseDown(press(left, 2));
        s.mouseUp(press(left, 2));
        s.mouseDoubleClick(press(left, 2));
        const std::string begin = std::string("beginUndoGroup ") + c.group;
        // Exactly one grouped write comes from the first press. The second press opens nothing
        // because the value is already at the pointer. The reset is then one write outside any
        // group, to 0 dB for the gains and -24 dB for the threshold.
        EXPECT_EQ(calls(), begin + ", " + c.write + ", endUndoGroup, " + c.write);
        EXPECT_EQ(model.values.back(), c.reset);
        EXPECT_EQ(s.getValue(), c.reset);

        // An Alt-click returns the slider to the same value, also outside any group.
        s.setValue(10.0, juce::dontSendNotification);
        clearCalls();
        // Alt with the left button held gives the same reset as a double-click, as one ungrouped
        // write.
        s.mouseDown(press(left.withFlags(juce::ModifierKeys::altModifier), 1));
        s.mouseUp(press(left.withFlags(juce::ModifierKeys::altModifier), 1));
        EXPECT_EQ(calls(), c.write);
        EXPECT_EQ(model.values.back(), c.reset);
    }
}

TEST_F(MainPanelTest, GainFieldsWriteTypedNumbersAsRead)
{
    QuarnPanel& p = *panel;
    struct Case { juce::TextEditor* field; const char* typed; const char* call; double value; };
    // Text is read as far as it forms a number. "+ 3,5" stops at the comma and gives 3, " -12.5
    // dB" gives -12.5, and "abc" gives 0. Values are written without range clamping, so 200 is
    // stored as typed.
    const Case cases[] = { { p.mOutputGainEditor.get(), "+ 3,5", "setOutputGain", 3.0 },
                           { p.mInputGainEditor.get(), " -12.5 dB", "setInputGain", -12.5 },
                           { p.mInputGainEditor.get(), "200", "setInputGain", 200.0 }, // no range check
                           { p.mThresholdEditor.get(), "abc", "setBandThreshold 0", 0.0 } };
    for (const Case& c : cases)
    {
        clearCalls();
        // Focus shows the bare stored number, all of it selected, once the
        // desktop reports it.
        c.field->focusGained(juce::Component::focusChangedDirectly);
        p.globalFocusChanged(c.field);
        EXPECT_EQ(c.field->getText(), c.field == p.mOutputGainEditor.get() ? "1.5"
                                      : c.field == p.mInputGainEditor.get() ? "-6.0"
                                                                            : "-24.0");
        EXPECT_EQ(c.field->getHighlightedRegion().getLength(), c.field->getTotalNumChars());
        c.field->setText(c.typed, false);
        // A window created meanwhile (the field's own menu) has the desktop
        // report the focus again, where it was: the typed text stays.
        p.globalFocusChanged(c.field);
        EXPECT_EQ(c.field->getText(), juce::String(c.typed));
        // Return then loss of focus makes exactly one write, and the selection is cleared
        // afterwards.
        c.field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        c.field->focusLost(juce::Component::focusChangedDirectly);
        editortest::pump();
        EXPECT_EQ(calls(), c.call) << c.typed;
        ASSERT_EQ(model.values.size(), 1u);
        EXPECT_EQ(model.values[0], c.value) << c.typed;
        EXPECT_TRUE(c.field->getHighlightedRegion().isEmpty());
    }
}

TEST_F(MainPanelTest, EscapeInAGainFieldRestoresTheStoredValue)
{
    QuarnPanel& p = *panel;
    p.mThresholdEditor->focusGained(juce::Component::focusChangedDirectly);
    p.globalFocusChanged(p.mThresholdEditor.get());
    p.mThresholdEditor->setText("-3", false);
    // Escape marks the edit as cancelled. The next loss of focus then restores the formatted
    // stored value, writes nothing and clears the flag.
    p.mThresholdEditor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    p.mThresholdEditor->focusLost(juce::Component::focusChangedDirectly);
    editortest::pump();
    EXPECT_EQ(p.mThresholdEditor->getText(), "-24.0dB");
    EXPECT_FALSE(p.mEditCancelled);
    EXPECT_EQ(calls(), "");

    // The cancel lasts for one loss of focus only.
    p.mThresholdEditor->setText("-3", false);
    p.mThresholdEditor->focusLost(juce::Component::focusChangedDirectly);
    editortest::pump();
    EXPECT_EQ(calls(), "setBandThreshold 0");
}

TEST_F(MainPanelTest, AddAndRemoveBandAreOneUndoGroupEach)
{
    QuarnPanel& p = *panel;
    // Both panels are told about the band count, because the add and remove buttons live on the
    // spectrum panel.
    model.bands = 2;
    p.actionListenerCallback("NumBands");
    p.mSpectrumPanel->actionListenerCallback("NumBands");
    p.mSpectrumPanel->mAddBand->triggerClick();
    editortest::pump();
    // Adding a band places a new crossover for band 1 and then raises the count, all inside one
    // undo group.
    EXPECT_EQ(calls(), "beginUndoGroup Add Band, setCrossover 1, setNumBands, endUndoGroup");

    clearCalls();
    p.mSpectrumPanel->mRemoveBand->triggerClick();
    editortest::pump();
    // Removing a band only changes the count, and the last value written is 1.
    EXPECT_EQ(calls(), "beginUndoGroup Remove Band, setNumBands, endUndoGroup");
    EXPECT_EQ(model.values.back(), 1.0);
}

TEST_F(MainPanelTest, MetersRiseAtOnceAndFallAtTheSkinRate)
{
    QuarnPanel& p = *panel;
    juce::Slider& in = *p.mInputGainSlider;
    juce::Slider& out = *p.mOutputGainSlider;
    // Pretends the previous update was elapsedMs ago.
    const auto monitoringAfter = [&](juce::uint32 elapsedMs) {
        p.mLastMeterUpdateMs = juce::Time::getMillisecondCounter() - elapsedMs;
        p.actionListenerCallback("Monitoring");
    };

    model.monitorInput = -10.0f;
    model.monitorOutput = -20.0f;
    // A rise takes effect at once, whatever the fall rate. The first update makes the bars visible
    // and sets them to the new levels.
    monitoringAfter(1000);
    EXPECT_TRUE(zone(in, 0).visible);
    EXPECT_EQ(zone(in, 0).value, -10.0f);
    EXPECT_EQ(zone(out, 0).value, -20.0f);

    // Too soon after the last update: nothing moves.
    model.monitorInput = model.monitorOutput = -100.0f;
    // 30 ms is within the minimum interval between updates, so the levels stay where they are.
    monitoringAfter(30);
    EXPECT_EQ(zone(in, 0).value, -10.0f);

    // 200 dB/s over 100 ms steps; zone i keeps the highest of the last i + 1 bars.
    const float expected[] = { -30.0f, -50.0f, -70.0f, -90.0f, -100.0f };
    for (float e : expected)
    {
        monitoringAfter(100);
        EXPECT_NEAR(zone(in, 0).value, e, 0.5f);
    }
    EXPECT_EQ(zone(in, 5).value, -10.0f);
    EXPECT_NEAR(zone(in, 4).value, -30.0f, 0.5f);
    EXPECT_NEAR(zone(in, 1).value, -90.0f, 0.5f);
    EXPECT_EQ(zone(out, 5).value, -20.0f);
    EXPECT_EQ(zone(in, 39).value, -10.0f);

    // A second of silence or more falls by at most one second's worth.
    model.monitorInput = -100.0f;
    // Starting from 150 with 5 s elapsed, the fall is capped at one second's worth: 150 - 200 =
    // -50.
    zone(in, 0).value = 150.0f;
    monitoringAfter(5000);
    EXPECT_EQ(zone(in, 0).value, -50.0f);

    // MonitoringOff hides the zones but keeps their values, so the meters resume from where they
    // were.
    p.actionListenerCallback("MonitoringOff");
    EXPECT_FALSE(zone(in, 0).visible);
    EXPECT_FALSE(zone(out, 0).visible);
    EXPECT_EQ(zone(in, 0).value, -50.0f); // values kept
    EXPECT_EQ(zone(in, 39).value, -10.0f);

    // Differences of the 32-bit counter are unsigned: a last update that
    // reads as 1 s in the future is far in the past, so the meters update,
    // but the elapsed time, taken as signed, counts as nothing and nothing falls.
    const juce::uint32 future = juce::Time::getMillisecondCounter() + 1000;
    p.mLastMeterUpdateMs = future;
    p.actionListenerCallback("Monitoring");
    EXPECT_NE(p.mLastMeterUpdateMs, future);
    EXPECT_TRUE(zone(in, 0).visible);
    EXPECT_EQ(zone(in, 0).value, -50.0f);
}

TEST_F(MainPanelTest, BandMeterShowsTheSelectedBandsLevelAndGain)
{
    QuarnPanel& p = *panel;
    juce::Slider& t = *p.mThresholdSlider;
    model.monitorBandInput[1] = -20.0f;
    model.monitorBandGain[1] = -6.0f;
    // Zone 0 adds the gain reduction, the makeup gain weighted by the wet mix, and the input: -6 -
    // 80 * 5 / 100 - 20 = -6 - 4 - 20 = -30. Zone 1 is the band input alone, -20.
    model.gain[1] = 5.0f;   // makeup, weighted by the effect amount 80 %
    p.actionListenerCallback("SelectBand1");
    p.mLastMeterUpdateMs = juce::Time::getMillisecondCounter() - 100;
    p.actionListenerCallback("Monitoring");
    EXPECT_TRUE(zone(t, 0).visible && zone(t, 1).visible);
    EXPECT_FLOAT_EQ(zone(t, 0).value, -6.0f - 80.0f * 5.0f / 100.0f - 20.0f);
    EXPECT_EQ(zone(t, 1).value, -20.0f);
    // Both bars take the selected band's colours: zone 0 uses "meter" and zone 1 uses
    // "meter_reduced".
    EXPECT_EQ(zone(t, 0).colour, skinColour(activeSkin["band_colors"][1]["meter"]));
    EXPECT_EQ(zone(t, 1).colour, skinColour(activeSkin["band_colors"][1]["meter_reduced"]));

    p.actionListenerCallback("MonitoringOff");
    EXPECT_FALSE(zone(t, 0).visible || zone(t, 1).visible);
    EXPECT_EQ(zone(t, 1).value, -20.0f);
}

TEST_F(MainPanelTest, MeterZonesTakeTheSkinsFadingColours)
{
    const juce::Colour meter = skinColour(activeSkin["meter_color"]);
    const juce::Colour fade = skinColour(activeSkin["meter_fade_color"]);
    // The fade colour's alpha of 204 is what the rounding in the expected values below depends on.
    ASSERT_EQ(fade.getAlpha(), 204);
    juce::Slider& in = *panel->mInputGainSlider;
    EXPECT_EQ(zone(in, 0).colour, meter);
    // Zone 0 uses the meter colour and zone 1 uses the full fade colour. From zone 2 on, the
    // fade's alpha is scaled by 1 - 0.025 * (i - 1) and rounded. Zone 2 gets 0.975 * 204 = 198.9,
    // so 199, and zone 39 gets 0.05 * 204 = 10.2, so 10.
    EXPECT_EQ(zone(in, 1).colour, fade);
    EXPECT_EQ(zone(in, 2).colour, fade.withAlpha(static_cast<juce::uint8>(199))); // 0.975 * 204 = 198.9
    EXPECT_EQ(zone(in, 39).colour, fade.withAlpha(static_cast<juce::uint8>(10))); // 0.05 * 204 = 10.2
    // Both gain meters share the same zone colours.
    EXPECT_EQ(zone(*panel->mOutputGainSlider, 39).colour, zone(in, 39).colour);
}

TEST_F(MainPanelTest, SelectingABandReadsItAndMovesThePointer)
{
    QuarnPanel& p = *panel;
    const int x0 = p.mSpectrumPanel->getX();
    const int w = p.mSpectrumPanel->getWidth();
    // Converts a frequency to a panel x the way the panel does it: the scale position times the
    // spectrum width, truncated, plus the spectrum's x.
    const auto at = [&](float hz) { return x0 + static_cast<int>(scalePosition(hz) * static_cast<float>(w)); };
    // The pointer is 50 wide and centred on the truncated midpoint of the band's two ends. It sits
    // 20 pixels above the band area.
    const auto pointerSpan = [&](int left, int right) {
        return juce::Rectangle<int>(static_cast<int>(0.5f * static_cast<float>(left + right)) - 25,
                                    p.mBandControlsArea->getY() - 20, 50, 20);
    };
    // At opening band 0 is selected. It runs from the spectrum's left edge to the first crossover,
    // at 200 Hz.
    EXPECT_EQ(p.mBandPointer->getBounds(), pointerSpan(x0, at(200.0f)));

    p.actionListenerCallback("SelectBand2");
    EXPECT_EQ(p.mSelectedBand, 2);
    // Selecting a band reloads every band control from that band's properties, and recolours the
    // spinners, the threshold field and the selection colour from band_colors[2].
    EXPECT_EQ(p.mThresholdEditor->getText(), "-12.5dB");
    EXPECT_EQ(p.mRatioSpinner->getValue(), 4.5);
    EXPECT_EQ(p.mGainSpinner->getValue(), -3.0);
    EXPECT_EQ(p.mAttackSpinner->getValue(), 5.0);
    EXPECT_EQ(p.mReleaseSpinner->getValue(), 250.0);
    const Json::Value& colours = activeSkin["band_colors"][2];
    EXPECT_EQ(p.mRatioSpinner->findColour(juce::TextEditor::backgroundColourId), skinColour(colours["spinners"]));
    EXPECT_EQ(p.mThresholdEditor->findColour(juce::TextEditor::backgroundColourId), skinColour(colours["meter"]));
    // The wet-mix spinner is not a band control, so it keeps the skin's spinner background.
    EXPECT_EQ(p.mWetMixSpinner->findColour(juce::TextEditor::backgroundColourId),
              skinColour(activeSkin["spinners"]["background_color"]));
    EXPECT_EQ(p.mSelectionColour, skinColour(colours["selection_widget"]));
    EXPECT_EQ(p.mBandPointer->getBounds(), pointerSpan(at(2000.0f), at(10000.0f)));

    // The last band reaches the spectrum's right edge; fewer bands reselect.
    p.actionListenerCallback("SelectBand3");
    // The last band has no upper crossover, so its end is the spectrum's right edge.
    EXPECT_EQ(p.mBandPointer->getBounds(), pointerSpan(at(10000.0f), x0 + w));
    model.bands = 3;
    // Dropping to three bands clamps the selection from 3 to 2. Band 2 is now the last band, so
    // its pointer reaches the right edge.
    p.actionListenerCallback("NumBands");
    EXPECT_EQ(p.mSelectedBand, 2);
    EXPECT_EQ(p.mBandPointer->getBounds(), pointerSpan(at(2000.0f), x0 + w));

    // No bands at all: the first band stays selected.
    model.bands = 0;
    // With zero bands the selection falls back to band 0 rather than going negative.
    p.actionListenerCallback("NumBands");
    EXPECT_EQ(p.mSelectedBand, 0);

    // A crossover below the scale's 10 Hz puts the pointer's end at the left edge.
    model.bands = 2;
    model.crossovers[0] = 5.0f;
    // A 5 Hz crossover lies below the scale. Band 1's left end is placed at x0, and as the last
    // band its right end is the edge.
    p.actionListenerCallback("SelectBand1");
    EXPECT_EQ(p.mBandPointer->getBounds(), pointerSpan(x0, x0 + w));
}

TEST_F(MainPanelTest, SelectBandMessagesArriveFromTheSpectrumPanel)
{
    // sendActionMessage posts the message, so pump() is needed before the panel sees the selection
    // and loads band 1's ratio.
    panel->mSpectrumPanel->sendActionMessage("SelectBand1");
    editortest::pump();
    EXPECT_EQ(panel->mSelectedBand, 1);
    EXPECT_EQ(panel->mRatioSpinner->getValue(), 3.0);
}

TEST_F(MainPanelTest, ShowAboutAddsOnePanelOnTop)
{
    QuarnPanel& p = *panel;
    // A release away from the logo opens nothing.
    p.mLogo->mouseUp(editortest::mouseEvent(*p.mLogo, { 5000.0f, 5000.0f }, { 10.0f, 10.0f }));
    EXPECT_EQ(p.mAboutPanel->getParentComponent(), nullptr);

    p.setSize(800, 500);
    // Calling it twice still adds the about panel only once. It goes on top, making the 31 opening
    // children 32.
    p.showAbout();
    p.showAbout();
    EXPECT_EQ(p.getIndexOfChildComponent(p.mAboutPanel.get()), p.getNumChildComponents() - 1);
    EXPECT_EQ(p.getNumChildComponents(), 32);
    EXPECT_TRUE(p.mAboutPanel->isVisible());
    EXPECT_EQ(p.mAboutPanel->getBounds(), juce::Rectangle<int>(0, 0, 800, 500));
    // The update link shows only after the model reports an update version, and showAbout re-reads
    // that each time it is called.
    EXPECT_FALSE(p.mAboutPanel->mUpdateLink->isVisible());

    model.updateVersion = "2026.2.0";
    p.showAbout();
    EXPECT_TRUE(p.mAboutPanel->mUpdateLink->isVisible());
    // Close removes the about panel from the tree instead of just hiding it.
    p.mAboutPanel->mCloseButton->triggerClick();
    editortest::pump();
    EXPECT_EQ(p.mAboutPanel->getParentComponent(), nullptr);
}

TEST_F(MainPanelTest, MeterScalesFollowTheSkinSpacing)
{
    QuarnPanel& p = *panel;
    const juce::Slider& a = *p.mInputGainSlider;
    const juce::Slider& t = *p.mThresholdSlider;
    const juce::Colour tick = skinColour(activeSkin["border_color"]);
    const int top = a.getY();
    const int left = a.getRight();
    // The ticks are the gap between the input and output meters halved, minus 18. A 37-pixel gap
    // therefore gives 0 and a 38-pixel gap gives 1.
    const int length = (p.mOutputGainSlider->getX() - left) / 2 - 18;
    ASSERT_GT(length, 0);
    // Rounds the slider's fractional position to a pixel row, matching how the ticks are drawn.
    const auto rowOf = [&](double dB) { return static_cast<int>(top + a.getPositionOfValue(dB) + 0.5); };
    const auto scales = [&] {
        juce::Image image(juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g(image);
        p.paintMeterScales(g);
        return image;
    };

    juce::Image image = scales();
    // The 6.5 offset truncates to left + 6, the first column of the left ticks.
    const int x = static_cast<int>(left + 6.5);
    // 0 dB: two pixels thick and two longer; others one pixel.
    const int zero = rowOf(0.0);
    EXPECT_EQ(image.getPixelAt(x, zero), tick);
    EXPECT_EQ(image.getPixelAt(x, zero + 1), tick);
    EXPECT_EQ(image.getPixelAt(x + length + 1, zero), tick);
    EXPECT_EQ(image.getPixelAt(x + length + 2, zero).getAlpha(), 0);
    const int minus10 = rowOf(-10.0);
    EXPECT_EQ(image.getPixelAt(x, minus10), tick);
    EXPECT_EQ(image.getPixelAt(x + length - 1, minus10), tick);
    EXPECT_EQ(image.getPixelAt(x + length, minus10).getAlpha(), 0);
    // Threshold ticks: major every 10 dB from -70 (darker at 0 dB), minor between.
    const int middle = t.getY() + t.getHeight() / 2;
    const auto tickX = [&](double dB) { return static_cast<int>(t.getX() + t.getPositionOfValue(dB) + 0.5); };
    // Threshold ticks are drawn in vertical alpha steps: 0x60 at 0 dB, 0x30 elsewhere. Major ticks
    // reach at least 14 pixels from the middle. The minor tick at -75 reaches 10 pixels above but
    // not 11.
    EXPECT_EQ(image.getPixelAt(tickX(0.0), middle - 15).getAlpha(), 0x60);
    EXPECT_EQ(image.getPixelAt(tickX(-70.0) + 1, middle + 14).getAlpha(), 0x30);
    EXPECT_EQ(image.getPixelAt(tickX(-75.0), middle - 10).getAlpha(), 0x30);
    EXPECT_EQ(image.getPixelAt(tickX(-75.0), middle - 11).getAlpha(), 0);

    // With 20 dB spacing the gain scale ticks at -20 and no longer at -10.
    activeSkin["meter_db_spacing"] = 20;
    image = scales();
    EXPECT_EQ(image.getPixelAt(x, rowOf(-20.0)), tick);
    EXPECT_EQ(image.getPixelAt(x, minus10).getAlpha(), 0);

    // Meters 37 pixels apart leave no room for ticks.
    p.mOutputGainSlider->setBounds(p.mOutputGainSlider->getBounds().withX(left + 37));
    image = scales();
    EXPECT_EQ(image.getPixelAt(x, zero).getAlpha(), 0);
    // At 38 pixels the ticks are one pixel long (three at 0 dB), from left + 6
    // and from right - 8 (right - 10 at 0 dB); the labels sit between them.
    p.mOutputGainSlider->setBounds(p.mOutputGainSlider->getBounds().withX(left + 38));
    // With length 1, left ticks are single pixels at left + 6, and 0 dB spans left + 6 to left +
    // 8. On the right the 0 dB tick spans left + 28 to left + 30, starting at right - 10.
    image = scales();
    const int minus20 = rowOf(-20.0);
    EXPECT_EQ(image.getPixelAt(left + 6, minus20), tick);
    EXPECT_EQ(image.getPixelAt(left + 5, minus20).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(left + 7, minus20).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(left + 8, zero), tick);
    EXPECT_EQ(image.getPixelAt(left + 28, zero + 1), tick);
    EXPECT_EQ(image.getPixelAt(left + 30, zero), tick);
    EXPECT_EQ(image.getPixelAt(left + 31, zero).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(left + 9, zero).getAlpha(), 0);
}

TEST_F(MainPanelTest, BandAreaTopLineStopsAtThePointer)
{
    QuarnPanel& p = *panel;
    const juce::Rectangle<int> area = p.mBandControlsArea->getBounds();
    const juce::Colour border = p.mBorderColour;
    ASSERT_NE(border, p.mSelectionColour);
    // Moves the pointer, repaints only the panel's own background, and reads the band area's top
    // row at x.
    const auto topRowAt = [&](int pointerX, int pointerWidth, int x) {
        p.mBandPointer->setBounds(pointerX, area.getY() - 20, pointerWidth, 20);
        juce::Image image(juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g(image);
        p.paint(g);
        return image.getPixelAt(x, area.getY());
    };
    // The selection colour covers exactly the pointer's columns, from its x to just before x +
    // width. Outside them the line stays in the border colour.
    EXPECT_EQ(topRowAt(area.getX() + 100, 50, area.getX() + 99), border);
    EXPECT_EQ(topRowAt(area.getX() + 100, 50, area.getX() + 120), p.mSelectionColour);
    EXPECT_EQ(topRowAt(area.getX() + 100, 50, area.getX() + 150), border);
    EXPECT_EQ(topRowAt(area.getX(), 50, area.getX()), p.mSelectionColour);
    EXPECT_EQ(topRowAt(area.getX(), 50, area.getX() + 60), border);
    // A pointer as wide as the area turns the whole top line into the selection colour, up to its
    // last pixel.
    EXPECT_EQ(topRowAt(area.getX(), area.getWidth(), area.getRight() - 1), p.mSelectionColour);
}

TEST_F(MainPanelTest, BandPointerFollowsCrossoversAndIsClippedToTheSpectrum)
{
    // The first crossover at the scale's 10 Hz end centres the first band's
    // pointer on the spectrum's left edge: only its right half shows.
    QuarnPanel& p = *panel;
    // At 10 Hz the scale position is exactly 0, so the first band's midpoint, and with it the
    // pointer's centre, lands on the spectrum's left edge.
    model.crossovers[0] = 10.0f;
    p.actionListenerCallback("Crossover");
    const int x0 = p.mSpectrumPanel->getX();
    const juce::Rectangle<int> pointer = p.mBandPointer->getBounds();
    ASSERT_EQ(pointer.getCentreX(), x0);
    // A full snapshot shows the clipping. Right of x0 the pointer is in the selection colour,
    // while left of it the panel background shows.
    const juce::Image image = p.createComponentSnapshot(p.getLocalBounds());
    const int y = pointer.getBottom() - 2;
    EXPECT_EQ(image.getPixelAt(x0 + 5, y), p.mSelectionColour);
    EXPECT_EQ(image.getPixelAt(x0 - 5, y), skinColour(activeSkin["background_color"]));
}

TEST_F(MainPanelTest, EditorScaleSizesTheSpectrumImageInPhysicalPixels)
{
    QuarnSpectrumDrawer& drawer = panel->mSpectrumPanel->getDrawer();
    const int w = panel->mSpectrumPanel->getWidth();
    const int h = panel->mSpectrumPanel->getHeight();
    // The scale goes to the desktop's global factor, and the drawer's image becomes width times
    // 1.5 and height times 1.5, truncated to integers.
    panel->setEditorScale(1.5f);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
    EXPECT_EQ(drawer.mWidth.load(), static_cast<int>(w * 1.5f));
    EXPECT_EQ(drawer.mHeight.load(), static_cast<int>(h * 1.5f));
    // Going back to 1 restores the image size. The components' bounds never change with the scale.
    panel->setEditorScale(1.0f);
    EXPECT_EQ(drawer.mWidth.load(), w);
    // The layout stays in logical pixels.
    EXPECT_EQ(panel->getWidth(), 960);
    EXPECT_EQ(panel->mSpectrumPanel->getWidth(), w);
}

TEST(MainPanelOpenGLSwitch, OnlyALeadingNonZeroNumberAttachesTheContext)
{
    editortest::resetSkin();
    struct Case { const char* value; bool attached; };
    // The value is read as a base-10 integer prefix. Leading spaces and a sign are allowed, and
    // trailing text is ignored, so "2x" gives 2 and "0x5" gives 0. An unset variable attaches the
    // context, while an empty string reads as 0 and does not.
    const Case cases[] = { { nullptr, true }, { "1", true }, { " 7", true }, { "-3", true }, { "2x", true },
                           { "0", false }, { "abc", false }, { "0x5", false }, { "", false } };
    for (const Case& c : cases)
    {
        if (c.value == nullptr)
            unsetenv("KORVA_QUARN_OPENGL");
        else
            setenv("KORVA_QUARN_OPENGL", c.value, 1);
        QuarnPanel panel;
        // The context is attached exactly when its target component is the panel.
        EXPECT_EQ(panel.mGLContext.getTargetComponent() == &panel, c.attached) << (c.value == nullptr ? "(unset)" : c.value);
    }
    // Restores the switch used elsewhere, so panels built by later tests stay without OpenGL.
    setenv("KORVA_QUARN_OPENGL", "0", 1);
}

// Runs the fixture once per panel size given as the parameter.
class MainPanelSnapshot : public MainPanelTest, public ::testing::WithParamInterface<juce::Point<int>>
{
};

TEST_P(MainPanelSnapshot, PaintsFrameBandAreaAndMeters)
{
    QuarnPanel& p = *panel;
    const juce::Point<int> size = GetParam();
    p.setSize(size.x, size.y);
    // Level values chosen so that every bar sits clearly inside its meter. The 100 ms age lets the
    // update through at once.
    model.monitorInput = -12.0f;
    model.monitorOutput = -30.0f;
    model.monitorBandInput[0] = -18.0f;
    model.monitorBandGain[0] = -4.0f;
    p.mLastMeterUpdateMs = juce::Time::getMillisecondCounter() - 100;
    p.actionListenerCallback("Monitoring");

    const juce::Image image = p.createComponentSnapshot(p.getLocalBounds());
    // Saves the rendered image under a name that includes the size, for inspection alongside the
    // pixel checks.
    editortest::writeSnapshot(image, "main_panel_" + std::to_string(size.x) + "x" + std::to_string(size.y));

    const juce::Colour background = skinColour(activeSkin["background_color"]);
    const juce::Rectangle<int> frame = p.mCornerMask->getBounds();
    // The corner mask hides the spectrum's black corner; inside it is black.
    EXPECT_EQ(image.getPixelAt(frame.getX(), frame.getY()), background);
    EXPECT_EQ(image.getPixelAt(frame.getRight() - 2, frame.getBottom() - 2), background);
    EXPECT_EQ(image.getPixelAt(frame.getX() + 30, frame.getY() + 30), juce::Colour(0xff000000));
    // Band area in the selected band's colour, under the pointer's tip too.
    const juce::Rectangle<int> band = p.mBandControlsArea->getBounds();
    // The band area and the pointer's tip share the selected band's colour.
    EXPECT_EQ(image.getPixelAt(band.getX() + 4, band.getBottom() - 6), p.mSelectionColour);
    EXPECT_EQ(image.getPixelAt(p.mBandPointer->getBounds().getCentreX(), p.mBandPointer->getBottom() - 2),
              p.mSelectionColour);
    // The input bar: meter colour just above the slider's bottom.
    const juce::Slider& in = *p.mInputGainSlider;
    // At -12 dB the input bar fills the slider's lower part, so a point 20 pixels above its bottom
    // shows the meter colour.
    EXPECT_EQ(image.getPixelAt(in.getBounds().getCentreX(), in.getBottom() - 20),
              skinColour(activeSkin["meter_color"]));
}

// The design size and the size that selects the combined narrow and short overrides.
INSTANTIATE_TEST_SUITE_P(Sizes, MainPanelSnapshot,
                         ::testing::Values(juce::Point<int>(960, 540), juce::Point<int>(699, 399)));
} // namespace

#include "EditorTestSupport.h"
#include "FakeParamManager.h"

#include "Source/Editor/NumberText.h"
#include "Source/Editor/QuarnSkin.h"
#include "Source/Editor/ValueSpinner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>

namespace
{
// Counts notifications and what isDragging said at each.
struct Recorder : juce::ChangeListener
{
    std::vector<bool> draggingAt;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override
    {
        draggingAt.push_back(static_cast<ValueSpinner*>(source)->isDragging());
    }
};

// Groups a spinner's drag into one undo step the way the main panel does.
struct UndoGroupingListener : juce::ChangeListener
{
    QuarnParamManager& model;
    juce::String name;
    ValueSpinner* owner = nullptr;

    UndoGroupingListener(QuarnParamManager& m, juce::String n) : model(m), name(std::move(n)) {}

    void changeListenerCallback(juce::ChangeBroadcaster* source) override
    {
        auto* spinner = static_cast<ValueSpinner*>(source);
        if (owner != spinner && spinner->isDragging())
        {
            model.beginUndoGroup("Change " + name);
            owner = spinner;
        }
        else if (owner == spinner && !spinner->isDragging())
        {
            model.endUndoGroup();
            owner = nullptr;
        }
        model.setBandRatio(0, static_cast<float>(spinner->getValue()));
    }
};

enum class Kind { Ratio, Attack, Release, Gain, WetMix };

void configure(ValueSpinner& s, Kind kind)
{
    switch (kind)
    {
    case Kind::Ratio: s.setUnit(":1"); s.setRange(1.0, 20.0, 0.005, true, 2.0); break;
    case Kind::Attack: s.setUnit("ms"); s.setRange(1.0, 999.9, 0.01, true, 30.0); break;
    case Kind::Release: s.setUnit("ms"); s.setRange(1.0, 999.9, 0.01, true, 80.0); break;
    case Kind::Gain: s.setUnit("dB"); s.setRange(-24.0, 24.0, 0.1, false, 0.0); break;
    case Kind::WetMix: s.setUnit("%"); s.setRange(0.0, 100.0, 0.25, false, 100.0); break;
    }
}

class SpinnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editortest::resetSkin();
        spinner.setSize(80, 40);
        spinner.addChangeListener(&recorder);
    }

    void TearDown() override
    {
        spinner.removeChangeListener(&recorder);
        editortest::resetSkin();
    }

    void drag(std::initializer_list<float> ys, float downY)
    {
        for (float y : ys)
            spinner.mouseDrag(editortest::mouseEvent(spinner, { 40.0f, y }, { 40.0f, downY }, 1, true));
    }

    void release(float y, float downY, bool dragged)
    {
        spinner.mouseUp(editortest::mouseEvent(spinner, { 40.0f, y }, { 40.0f, downY }, 1, dragged));
    }

    // Types text into the open field and lets it lose focus.
    void commit(const juce::String& typed)
    {
        spinner.setText(typed, false);
        spinner.focusLost(juce::Component::focusChangedByMouseClick);
    }

    ValueSpinner spinner;
    Recorder recorder;
};
} // namespace

TEST(NumberText, DisplaysOneDecimalWithoutNegativeZero)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        { 2.0, "2.0" }, { 2.37, "2.4" }, { 999.9, "999.9" }, { -24.0, "-24.0" }, { -0.04, "0.0" },
        { -0.05, "-0.1" }, { 0.0, "0.0" }, { -0.0, "0.0" }, { 100.0, "100.0" }, { 12.25, "12.2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatValueText(c.value), c.text) << c.value;
}

TEST(NumberText, DisplaysAFullStopInACommaLocale)
{
    // A host may switch the process to its user's locale.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no comma locale installed";
    EXPECT_EQ(formatValueText(2.4), "2.4");
    EXPECT_EQ(formatValueText(-24.37), "-24.4");
    EXPECT_EQ(parseTypedNumber(formatValueText(2.4)), 2.4);
    std::setlocale(LC_ALL, "C");
}

TEST(NumberText, ReadsTypedNumbers)
{
    struct Case { const char* text; double value; };
    const Case cases[] = {
        { "+12", 12.0 }, { "  ++ 5", 5.0 }, { "+ 12,5", 12.0 }, { "1,5", 1.0 }, { "", 0.0 },
        { "abc", 0.0 }, { "-3.25", -3.25 }, { "\t 7.5dB", 7.5 }, { "12a3", 123.0 }, { "1.2.3", 1.2 },
        { "- 4", -4.0 }, { "x+5", 5.0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(parseTypedNumber(c.text), c.value) << "'" << c.text << "'";
}

TEST_F(SpinnerTest, ShowsValueWithUnitAndClampsWithoutNotifying)
{
    EXPECT_EQ(spinner.getText(), "1.0");

    struct Case { Kind kind; double value; const char* text; };
    const Case cases[] = {
        { Kind::Gain, -0.04, "0.0dB" }, { Kind::Ratio, 2.37, "2.4:1" }, { Kind::Attack, 999.9, "999.9ms" },
        { Kind::Attack, 5000.0, "999.9ms" }, { Kind::WetMix, 100.0, "100.0%" }, { Kind::Gain, -30.0, "-24.0dB" },
        { Kind::Ratio, 0.5, "1.0:1" },
    };
    for (const Case& c : cases)
    {
        configure(spinner, c.kind);
        spinner.setValue(c.value);
        EXPECT_EQ(spinner.getText(), c.text);
        EXPECT_EQ(spinner.getValueText(true), c.text);
    }
    EXPECT_EQ(spinner.getValueText(false), "1.0");

    // A new range clamps the held value into it, silently.
    configure(spinner, Kind::Gain);
    spinner.setValue(-20.0);
    spinner.setRange(-10.0, 10.0, 0.1, false, 0.0);
    EXPECT_EQ(spinner.getValue(), -10.0);
    EXPECT_EQ(spinner.getText(), "-10.0dB");
    EXPECT_TRUE(recorder.draggingAt.empty());
}

TEST_F(SpinnerTest, TypedEntryIsParsedClampedAndNotifiesOnce)
{
    struct Case { Kind kind; const char* typed; double value; const char* shown; };
    const Case cases[] = {
        { Kind::Gain, "+12", 12.0, "12.0dB" },
        { Kind::Gain, "  ++ 5", 5.0, "5.0dB" },
        { Kind::Gain, "1,5", 1.0, "1.0dB" },
        { Kind::Ratio, "", 1.0, "1.0:1" },
        { Kind::Attack, "9999", 999.9, "999.9ms" },
        { Kind::Gain, "-0.04", -0.04, "0.0dB" },
        { Kind::Ratio, "2.5:1", 2.5, "2.5:1" }, // edited with the unit still behind it
    };
    for (const Case& c : cases)
    {
        configure(spinner, c.kind);
        recorder.draggingAt.clear();
        commit(c.typed);
        EXPECT_DOUBLE_EQ(spinner.getValue(), c.value) << c.typed;
        EXPECT_EQ(spinner.getText(), c.shown) << c.typed;
        EXPECT_EQ(recorder.draggingAt.size(), 1u) << c.typed;
    }
}

TEST_F(SpinnerTest, LeavingTheFieldAsShownKeepsTheHeldValueAndStillNotifies)
{
    // Opened by a click (bare number) or reached by Tab (with the unit); a
    // re-read would round, or take the ratio's ":1" for a digit.
    struct Case { Kind kind; double value; const char* shown; };
    const Case cases[] = { { Kind::Ratio, 2.37, "2.4" }, { Kind::Ratio, 2.0, "2.0:1" }, { Kind::Ratio, 4.5, "4.5:1" },
                           { Kind::Attack, 12.34, "12.3ms" }, { Kind::Gain, 1.04, "1.0" } };
    for (const Case& c : cases)
    {
        configure(spinner, c.kind);
        spinner.setValue(static_cast<float>(c.value));
        recorder.draggingAt.clear();
        commit(c.shown);
        EXPECT_EQ(spinner.getValue(), static_cast<double>(static_cast<float>(c.value))) << c.shown;
        EXPECT_EQ(spinner.getText(), spinner.getValueText(true)) << c.shown;
        EXPECT_EQ(recorder.draggingAt.size(), 1u) << c.shown;
    }
}

TEST_F(SpinnerTest, EscapeRestoresTheHeldValueAndStillNotifies)
{
    configure(spinner, Kind::Attack);
    spinner.setValue(30.0);
    spinner.setText("55", false);
    spinner.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    spinner.focusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(spinner.getValue(), 30.0);
    EXPECT_EQ(spinner.getText(), "30.0ms");
    EXPECT_EQ(recorder.draggingAt.size(), 1u);

    // The cancel lasts for one loss of focus only.
    commit("45");
    EXPECT_EQ(spinner.getValue(), 45.0);
}

TEST_F(SpinnerTest, TypingIsLimitedToSixAllowedCharacters)
{
    spinner.setHighlightedRegion({ 0, spinner.getTotalNumChars() });
    spinner.insertTextAtCaret("12a34567");
    EXPECT_EQ(spinner.getText(), "123456");

    spinner.setHighlightedRegion({ 0, spinner.getTotalNumChars() });
    spinner.insertTextAtCaret("-1,5.x");
    EXPECT_EQ(spinner.getText(), "-1,5.");

    // The display itself may be longer than what can be typed.
    configure(spinner, Kind::Attack);
    spinner.setValue(999.9);
    EXPECT_EQ(spinner.getText().length(), 7);
}

// Text the restriction refuses entirely leaves the field as it was, the
// selection included; text with an allowed character in it replaces the
// selection with what is allowed, and cutting still deletes.
TEST_F(SpinnerTest, RefusedTextChangesNothingNotEvenTheSelection)
{
    struct Case
    {
        const char* text;
        juce::Range<int> selected;
        std::function<void()> act;
        const char* textAfter;
        juce::Range<int> selectedAfter;
    };
    const Case cases[] = {
        { "66.7", { 0, 4 }, [&] { spinner.insertTextAtCaret("a"); }, "66.7", { 0, 4 } },
        { "66.7", { 1, 3 }, [&] { spinner.insertTextAtCaret("x+?"); }, "66.7", { 1, 3 } },
        { "123456", { 2, 3 }, [&] { spinner.insertTextAtCaret("b"); }, "123456", { 2, 3 } },
        { "66.7", { 0, 4 }, [&] { spinner.insertTextAtCaret("a5"); }, "5", { 1, 1 } },
        { "123456", { 2, 3 }, [&] { spinner.insertTextAtCaret("x9"); }, "129456", { 3, 3 } },
        { "66.7", { 0, 2 }, [&] { spinner.cut(); }, ".7", { 0, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.selected.getStart()));
        spinner.setText(c.text, false);
        spinner.setHighlightedRegion(c.selected);
        c.act();
        EXPECT_EQ(spinner.getText(), juce::String(c.textAfter));
        EXPECT_EQ(spinner.getHighlightedRegion(), c.selectedAfter);
    }
}

TEST_F(SpinnerTest, DragStepsFollowThePointerAndClampPerStep)
{
    // Logarithmic: each pixel up multiplies by e^sensitivity.
    configure(spinner, Kind::Ratio);
    spinner.setValue(2.0);
    drag({ 10.0f, 15.5f, 15.5f }, 20.3f); // the press counts at y 20, the nearest pixel
    double expected = 2.0 * std::exp(10.0 * 0.005);
    expected *= std::exp(-5.5 * 0.005);
    EXPECT_NEAR(spinner.getValue(), expected, 1e-12);
    ASSERT_EQ(recorder.draggingAt.size(), 3u); // a step of 0 pixels notifies too
    EXPECT_TRUE(recorder.draggingAt[0] && recorder.draggingAt[1] && recorder.draggingAt[2]);
    EXPECT_TRUE(spinner.isDragging());

    release(15.5f, 20.3f, true);
    EXPECT_FALSE(spinner.isDragging());
    ASSERT_EQ(recorder.draggingAt.size(), 4u);
    EXPECT_FALSE(recorder.draggingAt[3]);

    // Linear: each pixel down subtracts the sensitivity.
    configure(spinner, Kind::Gain);
    spinner.setValue(0.0);
    drag({ 30.0f, 26.0f }, 20.0f);
    EXPECT_NEAR(spinner.getValue(), -1.0 + 0.4, 1e-12);
    release(26.0f, 20.0f, true);

    // Past the top the value holds; the first pixel back lowers it at once.
    configure(spinner, Kind::Ratio);
    spinner.setValue(20.0);
    drag({ 10.0f, 0.0f, 1.0f }, 20.0f);
    EXPECT_NEAR(spinner.getValue(), 20.0 * std::exp(-0.005), 1e-12);
    release(1.0f, 20.0f, true);
}

TEST_F(SpinnerTest, ADragIsOneUndoGroupClosedOnRelease)
{
    FakeParamManager model;
    UndoGroupingListener grouping(model, "Band Ratio");
    configure(spinner, Kind::Ratio);
    spinner.setValue(2.0);
    spinner.addChangeListener(&grouping);

    drag({ 19.0f, 18.0f, 17.0f }, 20.0f);
    release(17.0f, 20.0f, true);
    spinner.removeChangeListener(&grouping);

    const std::vector<std::string> expected = {
        "beginUndoGroup Change Band Ratio", "setBandRatio 0", "setBandRatio 0", "setBandRatio 0",
        "endUndoGroup", "setBandRatio 0",
    };
    EXPECT_EQ(model.calls, expected);
    EXPECT_FLOAT_EQ(static_cast<float>(model.values.back()), static_cast<float>(2.0 * std::exp(3 * 0.005)));
}

TEST_F(SpinnerTest, QuickDoubleClickResetsAndALateOneDoesNot)
{
    configure(spinner, Kind::Release);
    spinner.setValue(200.0);

    // A click opens the field with the bare number and arms the reset.
    release(20.0f, 20.0f, false);
    EXPECT_EQ(spinner.getText(), "200.0");
    spinner.mouseDoubleClick(editortest::mouseEvent(spinner, { 40.0f, 20.0f }, { 40.0f, 20.0f }, 2));
    EXPECT_EQ(spinner.getValue(), 80.0);
    EXPECT_EQ(spinner.getText(), "80.0ms");
    EXPECT_EQ(recorder.draggingAt.size(), 1u);

    // After the 400 ms window a double-click resets nothing. The window ends
    // by a timer, which a loaded machine may run late.
    spinner.setValue(200.0);
    release(20.0f, 20.0f, false);
    ASSERT_TRUE(spinner.isTimerRunning());
    ASSERT_TRUE(editortest::pumpUntil([&] { return !spinner.isTimerRunning(); }));
    spinner.mouseDoubleClick(editortest::mouseEvent(spinner, { 40.0f, 20.0f }, { 40.0f, 20.0f }, 2));
    EXPECT_EQ(spinner.getValue(), 200.0);
    EXPECT_EQ(recorder.draggingAt.size(), 1u);
}

TEST_F(SpinnerTest, TextIsCentredWithTheSkinNudge)
{
    configure(spinner, Kind::Gain);
    spinner.setValue(-3.0);
    editortest::pump();
    juce::Component* viewport = spinner.getChildComponent(0);
    ASSERT_NE(viewport, nullptr);
    const int nudge = activeSkin["spinners"]["vertical_text_nudge"].asInt();
    EXPECT_EQ(viewport->getX(), (spinner.getWidth() - spinner.getTextWidth()) / 2);
    EXPECT_EQ(viewport->getY(), (spinner.getHeight() - spinner.getTextHeight()) / 2 + nudge);
}

TEST_F(SpinnerTest, SnapshotShowsOutlineChevronsAndValue)
{
    // On the panel's background, as the editor shows it.
    editortest::Backdrop panel(colourFromJson(activeSkin["background_color"]));
    panel.setSize(120, 60);
    panel.addAndMakeVisible(spinner);
    spinner.setTopLeftPosition(20, 10);
    configure(spinner, Kind::Ratio);
    spinner.setValue(2.0);
    editortest::pump();

    const juce::Image image = panel.createComponentSnapshot(panel.getLocalBounds());
    editortest::writeSnapshot(image, "spinner");

    const juce::Colour outline = colourFromJson(activeSkin["spinners"]["outline_color"]);
    const juce::Colour background = colourFromJson(activeSkin["background_color"]);
    // The body is transparent in the built-in skin: grooves and shadows too.
    EXPECT_EQ(image.getPixelAt(20 + 3, 10 + 20).getARGB(), background.getARGB());
    EXPECT_EQ(image.getPixelAt(20 + 40, 10 + 12).getARGB(), background.getARGB());
    // The outline lies on the spinner's edge pixels.
    EXPECT_EQ(image.getPixelAt(20 + 10, 10).getARGB(), outline.getARGB());
    EXPECT_EQ(image.getPixelAt(20, 10 + 20).getARGB(), outline.getARGB());
    EXPECT_EQ(image.getPixelAt(20 + 79, 10 + 39).getARGB(), outline.getARGB());
    // Chevrons between y 3 and 6 from the top and bottom edge, at the middle.
    auto brightest = [&](int top) {
        int red = 0;
        for (int y = top; y < top + 3; ++y)
            for (int x = 36; x <= 44; ++x)
                red = std::max(red, static_cast<int>(image.getPixelAt(20 + x, 10 + y).getRed()));
        return red;
    };
    EXPECT_GT(brightest(3), background.getRed() + 60);
    EXPECT_GT(brightest(34), background.getRed() + 60);
    // The value's ink in the middle.
    int ink = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 60; ++x)
            ink += image.getPixelAt(20 + x, 10 + y).getRed() > 200 ? 1 : 0;
    EXPECT_GT(ink, 40);
}

TEST_F(SpinnerTest, GroovesFollowTheValueOnePixelPerDragPixel)
{
    // Opaque grooves on black, no shadows, so single pixels can be read.
    Json::Value& skin = activeSkin["spinners"];
    skin["groove_color"] = "ffff0000";
    skin["background_color"] = "ff000000";
    skin["shadow_color"] = "00000000";
    spinner.applySkin();
    configure(spinner, Kind::Gain); // linear, 0.1 dB per pixel, grooves every 4 pixels, 6 long

    auto red = [&](const juce::Image& image, int x, int y) { return image.getPixelAt(x, y).getRed() > 200; };
    // -0.05 dB puts the grooves half a pixel down: lines centred on y 0.5, 4.5, ...
    // fill whole rows 0, 4, 8, ...; one more drag pixel (-0.15 dB) moves them to 1, 5, 9, ...
    struct Case { double value; int firstRow; };
    for (const Case& c : { Case { -0.05, 0 }, Case { -0.15, 1 }, Case { -0.35, 3 } })
    {
        spinner.setValue(c.value);
        const juce::Image image = spinner.createComponentSnapshot(spinner.getLocalBounds());
        for (int row = c.firstRow + 4; row < 36; row += 4)
        {
            EXPECT_TRUE(red(image, 3, row)) << c.value << " row " << row;
            EXPECT_TRUE(red(image, 76, row)) << c.value << " row " << row;
            EXPECT_FALSE(red(image, 3, row + 2)) << c.value << " row " << row + 2;
            EXPECT_FALSE(red(image, 8, row)) << c.value << " beyond the groove length";
        }
    }

    // Logarithmic spinners space them by the logarithm of the value.
    configure(spinner, Kind::Ratio);
    const double p = std::log(1.0 / 1.5) / 0.005 / 4.0;
    const double y0 = (p - std::floor(p)) * 4.0; // where the first groove is centred
    spinner.setValue(1.5);
    const juce::Image image = spinner.createComponentSnapshot(spinner.getLocalBounds());
    const int row = static_cast<int>(std::floor(y0 + 8.0));
    EXPECT_GT(image.getPixelAt(3, row).getRed() + image.getPixelAt(3, row - 1).getRed()
                  + image.getPixelAt(3, row + 1).getRed(), 200);
    EXPECT_FALSE(red(image, 3, static_cast<int>(std::floor(y0 + 10.0))));
}

TEST_F(SpinnerTest, ShadowsFadeOutOverTheSkinHeightAtBothEdges)
{
    Json::Value& skin = activeSkin["spinners"];
    skin["groove_color"] = "00000000";
    skin["background_color"] = "ff000000";
    skin["shadow_color"] = "ffff0000";
    skin["outline_color"] = "00000000";
    spinner.applySkin();
    spinner.setText("", false);
    const juce::Image image = spinner.createComponentSnapshot(spinner.getLocalBounds());
    auto red = [&](int y) { return static_cast<int>(image.getPixelAt(3, y).getRed()); };

    // Height 8: full colour at the edge, fading to nothing 8 pixels in.
    EXPECT_GT(red(0), 200);
    EXPECT_GT(red(39), 200);
    EXPECT_GT(red(0), red(4));
    EXPECT_GT(red(4), red(7));
    EXPECT_GT(red(39), red(35));
    EXPECT_GT(red(35), red(32));
    for (int y = 8; y < 32; ++y)
        EXPECT_EQ(red(y), 0) << y;
}

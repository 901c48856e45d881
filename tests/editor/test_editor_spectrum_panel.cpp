#include "EditorTestSupport.h"
#include "FakeParamManager.h"

#include "Source/Editor/OpenGLManager.h"
#include "Source/Editor/QuarnSkin.h"
#include "Source/Editor/QuarnSpectrumPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace
{
// The panel's design width: 544, as the built bounds and frequencyToX(20000, W) below both show.
constexpr double W = QuarnSpectrumPanel::kDesignWidth;

// Keeps the band properties the panel writes and reads them back; like the
// host, it reports a change only when the test says so.
struct BandModel : FakeParamManager
{
    int bands = 4;
    // Equal to the values the reset tests treat as the defaults ("on its default" writes nothing).
    float crossovers[3] = { 200.0f, 2000.0f, 10000.0f };
    bool solo[4] = {};
    bool bypass[4] = {};
    // Handed to the panel through getActionBroadcaster; notify sends on it.
    juce::ActionBroadcaster broadcaster;

    int getNumBands() override { return bands; }
    void setNumBands(int v) override
    {
        // The base is called first so the write lands in calls and values, which the tests
        // compare. The local copy is what the next notify feeds back to the panel.
        FakeParamManager::setNumBands(v);
        bands = v;
    }
    // i indexes the three crossovers and b the four bands, matching the array sizes; nothing here
    // checks the range.
    float getCrossover(int i) override { return crossovers[i]; }
    void setCrossover(int i, float v) override
    {
        FakeParamManager::setCrossover(i, v);
        crossovers[i] = v;
    }
    bool getBandSolo(int b) override { return solo[b]; }
    void setBandSolo(int b, bool v) override
    {
        FakeParamManager::setBandSolo(b, v);
        solo[b] = v;
    }
    bool getBandBypass(int b) override { return bypass[b]; }
    void setBandBypass(int b, bool v) override
    {
        FakeParamManager::setBandBypass(b, v);
        bypass[b] = v;
    }
    juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

    // sendActionMessage delivers asynchronously, so the pump is what makes the panel see the
    // change before notify returns. Tests that change a field without calling this check that the
    // panel still shows the old value.
    void notify(std::initializer_list<const char*> properties)
    {
        for (const char* p : properties)
            broadcaster.sendActionMessage(p);
        editortest::pump();
    }
    // Clears the recorded writes so the next assertion sees only the calls that follow.
    void forget()
    {
        calls.clear();
        values.clear();
    }
};

// Collects the panel's own action messages, such as "SelectBand2", in the order they arrive.
struct MessageLog : juce::ActionListener
{
    juce::StringArray messages;
    void actionListenerCallback(const juce::String& m) override { messages.add(m); }
};

struct SpectrumPanelTest : ::testing::Test
{
    BandModel model;
    QuarnSpectrumPanel panel;
    MessageLog selections;

    // The listener is added before anything can be sent. setParamManager makes the panel listen to
    // the model's broadcaster, so it has to precede setBands for the notify to reach the panel.
    void SetUp() override
    {
        editortest::resetSkin();
        panel.addActionListener(&selections);
        panel.setParamManager(&model);
        setBands(4);
    }

    // Pumping after the listener is removed delivers any queued messages while the panel is still
    // alive.
    void TearDown() override
    {
        panel.removeActionListener(&selections);
        editortest::pump();
    }

    // NumBands and Crossover are sent together so the visible handles and their positions are both
    // re-read. forget drops anything earlier, so later call checks start empty.
    void setBands(int n)
    {
        model.bands = n;
        model.notify({ "NumBands", "Crossover" });
        model.forget();
    }

    // Mouse events as the framework delivers them: the component under the
    // mouse first, then this panel as its mouse listener.
    juce::MouseEvent at(juce::Component& c, float x, float y, int clicks = 1)
    {
        // Position and mouse-down position are the same, so the event carries no drag travel.
        return editortest::mouseEvent(c, { x, y }, { x, y }, clicks);
    }
    void move(float x, float y) { panel.mouseMove(at(panel, x, y)); }
    // The same event goes to the child, in its own coordinates, and then to the panel as that
    // child's mouse listener.
    void press(juce::Component& c, float x, float y, int clicks = 1)
    {
        const juce::MouseEvent e = at(c, x, y, clicks);
        if (&c != &panel)
            c.mouseDown(e);
        panel.mouseDown(e);
    }
    void release(juce::Component& c, float x, float y, int clicks = 1)
    {
        const juce::MouseEvent e = at(c, x, y, clicks);
        if (&c != &panel)
            c.mouseUp(e);
        panel.mouseUp(e);
        // A double click follows the mouse-up, as the framework orders it.
        if (clicks >= 2)
        {
            if (&c != &panel)
                c.mouseDoubleClick(e);
            panel.mouseDoubleClick(e);
        }
    }
    // Drags handle i's grab handle so that the pointer ends at panel x.
    void dragHandle(int i, float toPanelX)
    {
        // Handles are 80 wide and start 10 left of their line, so x 10 presses on the line and y
        // 200 is low in the strip. The drag event keeps the mouse-down at (10, 200) and places the
        // pointer so its panel x is toPanelX. Example: the 2000 Hz handle has x 253; dragging to
        // 300 gives a handle-local x of 47, a travel of 37.
        CrossoverDragger& h = *panel.mCrossovers[static_cast<size_t>(i)];
        press(h, 10.0f, 200.0f);
        const juce::MouseEvent e = editortest::mouseEvent(h, { toPanelX - static_cast<float>(h.getX()), 200.0f },
                                                          { 10.0f, 200.0f }, 1, true);
        panel.mouseDrag(e);
        release(h, e.position.x, 200.0f);
    }

    // Undoes the 10 px offset, so this is the line's integer x, e.g. 100 for 200 Hz at x 100.96.
    int handleCentre(int i) const { return panel.mCrossovers[static_cast<size_t>(i)]->getX() + 10; }

    // Where dragHandle takes a handle that stands at hz (pressed on its
    // line, the pointer ending at panel x): moved by the pointer's travel.
    static double travelled(double hz, float toPanelX)
    {
        // The press is at int(from), so the travel is toPanelX - int(from) and the handle keeps
        // its fraction. Example: 2000 Hz at 263.12 dragged to 300 gives 263.12 + 37 = 300.12.
        const double from = QuarnSpectrumPanel::frequencyToX(hz, W);
        return from + (toPanelX - static_cast<int>(from));
    }
};
} // namespace

// The axis spans 10 Hz at x 0 to 20 kHz at the right edge, with 2196.875 Hz at the middle. The
// pixel cases use W, and the round trip uses a width of 1, so positions are fractions there.
TEST(SpectrumPanelScale, WarpedFrequencyAxis)
{
    EXPECT_DOUBLE_EQ(QuarnSpectrumPanel::xToFrequency(0.0), 10.0);
    EXPECT_DOUBLE_EQ(QuarnSpectrumPanel::xToFrequency(0.5), 2196.875);
    EXPECT_DOUBLE_EQ(QuarnSpectrumPanel::xToFrequency(1.0), 20000.0);
    struct Case { double hz, x; };
    for (const Case c : { Case { 200.0, 100.96 }, { 2000.0, 263.12 }, { 10000.0, 444.10 }, { 10.0, 0.0 },
                          { 20000.0, 544.0 } })
        EXPECT_NEAR(QuarnSpectrumPanel::frequencyToX(c.hz, W), c.x, 0.005) << c.hz;
    // t runs 0.05, 0.15 … 0.95 and stays clear of both ends.
    for (double t = 0.05; t < 1.0; t += 0.1)
        EXPECT_NEAR(QuarnSpectrumPanel::frequencyToX(QuarnSpectrumPanel::xToFrequency(t), 1.0), t, 1e-9);
    // No position below the scale's 10 Hz: such values sit at the left edge.
    EXPECT_EQ(QuarnSpectrumPanel::frequencyToX(5.0, W), 0.0);
    EXPECT_EQ(QuarnSpectrumPanel::frequencyToX(-100.0, W), 0.0);
}

TEST(SpectrumPanelBuild, ChildrenAsDesigned)
{
    QuarnSpectrumPanel panel;
    // A default-built panel already has the design size, 544 by 248.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 544, 248));
    EXPECT_TRUE(panel.isOpaque());
    struct Child { const char* name; juce::Rectangle<int> bounds; };
    const Child children[] = {
        { "mCrossover1", { 88, 0, 64, 248 } },    { "mCrossover2", { 224, 0, 64, 248 } },
        { "mCrossover3", { 384, 0, 64, 248 } },   { "mBypassBand1", { 24, 216, 16, 16 } },
        { "mSoloBand1", { 48, 216, 16, 16 } },    { "mBypassBand2", { 176, 216, 16, 16 } },
        { "mSoloBand2", { 200, 216, 16, 16 } },   { "mBypassBand3", { 312, 216, 16, 16 } },
        { "mSoloBand3", { 336, 216, 16, 16 } },   { "mBypassBand4", { 480, 216, 16, 16 } },
        { "mSoloBand4", { 504, 216, 16, 16 } },   { "mMonitoringNotice", { 120, 128, 336, 16 } },
        { "mRemoveBand", { 456, 16, 16, 16 } },   { "mAddBand", { 480, 16, 16, 16 } },
    };
    // The drawer comes first and is never shown.
    ASSERT_EQ(panel.getNumChildComponents(), 15);
    // Index 0 is the drawer; the named children follow from index 1 in construction order, hence i
    // + 1.
    EXPECT_EQ(panel.getChildComponent(0), &panel.getDrawer());
    EXPECT_FALSE(panel.getDrawer().isVisible());
    for (int i = 0; i < 14; ++i)
    {
        juce::Component* child = panel.getChildComponent(i + 1);
        EXPECT_EQ(child->getName(), children[i].name);
        EXPECT_EQ(child->getBounds(), children[i].bounds) << children[i].name;
    }
    for (size_t i = 0; i < 4; ++i)
    {
        juce::TextButton& b = *panel.mBypassButtons[i];
        juce::TextButton& s = *panel.mSoloButtons[i];
        EXPECT_EQ(b.getButtonText(), "B");
        EXPECT_EQ(s.getButtonText(), "S");
        EXPECT_EQ(b.findColour(juce::TextButton::buttonColourId).getARGB(), 0xff882020u);
        EXPECT_EQ(b.findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xffb52a2au);
        EXPECT_EQ(s.findColour(juce::TextButton::buttonColourId).getARGB(), 0xff5e6316u);
        EXPECT_EQ(s.findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xff949c1fu);
        EXPECT_TRUE(s.getClickingTogglesState());
        EXPECT_FALSE(s.getWantsKeyboardFocus());
        // 15 sets all four connected-edge flags, so the buttons draw square-cornered.
        EXPECT_EQ(s.getConnectedEdgeFlags(), 15);
    }
    EXPECT_EQ(panel.mMonitoringNotice->getText(), "Press \"Start Capture\" to enable real-time display");
    const juce::Label& notice = *panel.mMonitoringNotice;
    EXPECT_EQ(notice.findColour(juce::Label::backgroundColourId).getARGB(), 0x80000000u);
    EXPECT_EQ(notice.findColour(juce::Label::textColourId).getARGB(), 0xffd86e6eu);
    EXPECT_EQ(notice.getFont().getHeight(), 16.0f);
    EXPECT_EQ(notice.getJustificationType(), juce::Justification(juce::Justification::centred));
    EXPECT_FALSE(notice.isEditable());
    bool clicks = true, childClicks = true;
    // Both are false, so a press on the notice goes through to what lies below it.
    notice.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(childClicks);
    // The add and remove images are 32 wide while the buttons are 16.
    EXPECT_EQ(panel.mAddBand->getNormalImage().getWidth(), 32);
    EXPECT_EQ(panel.mRemoveBand->getNormalImage().getWidth(), 32);
}

TEST(SpectrumPanelBuild, RegistersTheDrawerWithTheNearestOpenGLManager)
{
    // Only the root is an OpenGLManager; the panel sits under a plain middle component, so
    // registration has to search past its direct parent.
    struct GLRoot : juce::Component, OpenGLManager {};
    GLRoot root;
    juce::Component middle;
    root.addChildComponent(middle);
    BandModel model;
    {
        // The inner scope destroys the panel before the check below, and the drawer has to
        // unregister itself then.
        QuarnSpectrumPanel panel;
        middle.addChildComponent(panel);
        panel.setParamManager(&model);
        ASSERT_EQ(root.mImages.size(), 1);
        EXPECT_EQ(root.mImages[0], static_cast<OpenGLDynamicImage*>(&panel.getDrawer()));
    }
    EXPECT_EQ(root.mImages.size(), 0);
    // Drawer and panel left the broadcaster: a message reaches nobody.
    model.notify({ "Crossover", "NumBands" });
}

TEST_F(SpectrumPanelTest, HandlesFollowTheStoredCrossovers)
{
    for (int i = 0; i < 3; ++i)
    {
        const CrossoverDragger& h = *panel.mCrossovers[static_cast<size_t>(i)];
        const int x = static_cast<int>(QuarnSpectrumPanel::frequencyToX(model.crossovers[i], W));
        // Each handle spans line - 10 to line + 70 over the full height.
        EXPECT_EQ(h.getBounds(), juce::Rectangle<int>(x - 10, 0, 80, 248)) << i;
        EXPECT_EQ(h.getFrequency(), model.crossovers[i]);
        EXPECT_TRUE(h.isVisible());
    }
    EXPECT_EQ(panel.mCrossover1->getX(), 90); // 200 Hz at x 100.96

    model.crossovers[1] = 5000.0f;
    // The count changes here, but only Crossover is sent, so visibility below still reflects four
    // bands; the loop then sends NumBands.
    model.bands = 3;
    EXPECT_EQ(panel.mCrossover2->getFrequency(), 2000.0f); // not before the message
    model.notify({ "Crossover" });
    EXPECT_EQ(panel.mCrossover2->getFrequency(), 5000.0f);
    EXPECT_EQ(handleCentre(1), static_cast<int>(QuarnSpectrumPanel::frequencyToX(5000.0, W)));
    EXPECT_TRUE(panel.mCrossover3->isVisible());
    // n bands use n - 1 handles: none for one band, all three for four.
    for (int n = 1; n <= 4; ++n)
    {
        model.bands = n;
        model.notify({ "NumBands" });
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panel.mCrossovers[static_cast<size_t>(i)]->isVisible(), i < n - 1) << n << " " << i;
    }
    // The display never wrote anything.
    EXPECT_TRUE(model.calls.empty());
}

// With three bands the lines are at 100.96 and 263.12 (integers 100 and 263). The boundary is the
// fractional line: 100.9 stays in band 0 and 101.0 is band 1; 263.0 is band 1 and 263.2 is band 2.
TEST_F(SpectrumPanelTest, HoverShowsTheBandsButtons)
{
    setBands(3);
    const int c0 = static_cast<int>(QuarnSpectrumPanel::frequencyToX(200.0, W));
    const int c1 = static_cast<int>(QuarnSpectrumPanel::frequencyToX(2000.0, W));
    struct Case { float x; int band; };
    // Exactly on a crossover's position belongs to the band on its right.
    for (const Case c : { Case { 0.0f, 0 }, { 100.9f, 0 }, { 101.0f, 1 }, { 263.0f, 1 }, { 263.2f, 2 }, { 543.9f, 2 } })
    {
        move(c.x, 100.0f);
        EXPECT_EQ(panel.getHoveredBand(), c.band) << c.x;
        EXPECT_EQ(panel.getDrawer().getHoveredBand(), c.band);
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_EQ(panel.mSoloButtons[static_cast<size_t>(b)]->isVisible(), b == c.band);
            EXPECT_EQ(panel.mBypassButtons[static_cast<size_t>(b)]->isVisible(), b == c.band);
        }
    }

    // S just left and B just right of each band's centre, 24 pixels above the bottom.
    const int lefts[3] = { 0, c0 - 10, c1 - 10 };
    const int rights[3] = { c0 - 10, c1 - 10, 544 };
    for (int b = 0; b < 3; ++b)
    {
        const int centre = (lefts[b] + rights[b]) / 2;
        EXPECT_EQ(panel.mSoloButtons[static_cast<size_t>(b)]->getBounds(), juce::Rectangle<int>(centre - 18, 208, 16, 16));
        EXPECT_EQ(panel.mBypassButtons[static_cast<size_t>(b)]->getBounds(), juce::Rectangle<int>(centre + 2, 208, 16, 16));
    }

    // Leaving resets the hover; engaged buttons stay, the others go.
    model.solo[1] = true;
    model.bypass[2] = true;
    model.notify({ "BandSolo", "BandBypass" });
    // x 600 lies outside the 544 width.
    panel.mouseExit(at(panel, 600.0f, 100.0f));
    EXPECT_EQ(panel.getHoveredBand(), -1);
    EXPECT_EQ(panel.getDrawer().getHoveredBand(), -1);
    EXPECT_FALSE(panel.isNearLastCrossover());
    const bool soloShown[4] = { false, true, false, false };
    const bool bypassShown[4] = { false, false, true, false };
    for (size_t b = 0; b < 4; ++b)
    {
        EXPECT_EQ(panel.mSoloButtons[b]->isVisible(), soloShown[b]) << b;
        EXPECT_EQ(panel.mBypassButtons[b]->isVisible(), bypassShown[b]) << b;
        EXPECT_EQ(panel.mSoloButtons[b]->getToggleState(), soloShown[b]);
        EXPECT_EQ(panel.mBypassButtons[b]->getToggleState(), bypassShown[b]);
    }
    // A band above the count shows nothing, engaged or not.
    model.solo[3] = true;
    model.notify({ "BandSolo" });
    EXPECT_FALSE(panel.mSoloBand4->isVisible());
}

TEST_F(SpectrumPanelTest, AddBandOfferedOverTheLastBandWhileThereIsRoom)
{
    // With one band every x is in the last band. The add button is centred on it: 544 / 2 - 8 =
    // 264.
    setBands(1);
    for (float x : { 10.0f, 272.0f, 540.0f })
    {
        move(x, 50.0f);
        EXPECT_TRUE(panel.mAddBand->isVisible()) << x;
        EXPECT_EQ(panel.mAddBand->getBounds(), juce::Rectangle<int>(264, 16, 16, 16));
        EXPECT_FALSE(panel.mRemoveBand->isVisible());
    }

    setBands(3);
    // x 50 is in band 0, not the last, so add stays hidden.
    move(50.0f, 50.0f);
    EXPECT_FALSE(panel.mAddBand->isVisible());
    move(400.0f, 50.0f);
    EXPECT_TRUE(panel.mAddBand->isVisible());
    // The last band runs from handle 2's left edge to 544, and the button is centred there minus
    // half its 16 px width.
    const int lastCentre = (panel.mCrossover2->getX() + 544) / 2;
    EXPECT_EQ(panel.mAddBand->getX(), lastCentre - 8);
    model.crossovers[1] = 8000.0f; // no room any more
    model.notify({ "Crossover" });
    move(500.0f, 50.0f);
    EXPECT_FALSE(panel.mAddBand->isVisible());

    // Four bands is the limit, so add never shows.
    setBands(4);
    move(530.0f, 50.0f);
    EXPECT_FALSE(panel.mAddBand->isVisible());
}

TEST_F(SpectrumPanelTest, RemoveBandOfferedNearTheLastUsedHandle)
{
    setBands(3);
    // Distance is measured from the handle's left x (line - 10), and "near" means strictly under
    // 50 px either way.
    const float xl = static_cast<float>(panel.mCrossover2->getX());
    struct Case { float dx; bool near; };
    for (const Case c : { Case { 0.0f, true }, { -49.9f, true }, { 49.9f, true }, { -50.0f, false }, { 50.0f, false } })
    {
        move(xl + c.dx, 30.0f);
        EXPECT_EQ(panel.isNearLastCrossover(), c.near) << c.dx;
        EXPECT_EQ(panel.mRemoveBand->isVisible(), c.near) << c.dx;
    }
    move(xl, 30.0f);
    const int line = static_cast<int>(QuarnSpectrumPanel::frequencyToX(2000.0, W));
    EXPECT_EQ(panel.mRemoveBand->getBounds(), juce::Rectangle<int>(line + 8, 16, 16, 16));
    // Near the first handle is not near the last one.
    move(static_cast<float>(panel.mCrossover1->getX()), 30.0f);
    EXPECT_FALSE(panel.mRemoveBand->isVisible());
}

TEST_F(SpectrumPanelTest, HandleDragIsOneUndoGroup)
{
    // The drag to 300 takes the handle to x 300.12 (see travelled), so exactly one setCrossover is
    // written inside the group and nothing is written while dragging.
    dragHandle(1, 300.0f);
    ASSERT_EQ(model.calls, (std::vector<std::string> { "beginUndoGroup Change Crossover", "setCrossover 1",
                                                        "endUndoGroup" }));
    EXPECT_EQ(static_cast<float>(model.values[0]),
              static_cast<float>(QuarnSpectrumPanel::xToFrequency(travelled(2000.0, 300.0f) / W)));
    EXPECT_FALSE(panel.mCrossover2->mHandleGrabbed);
    EXPECT_TRUE(selections.messages.isEmpty());
    // The handle waits for the model's message.
    EXPECT_EQ(panel.mCrossover2->getFrequency(), 2000.0f);
    model.notify({ "Crossover" });
    EXPECT_EQ(handleCentre(1), static_cast<int>(QuarnSpectrumPanel::frequencyToX(model.crossovers[1], W)));
}

TEST_F(SpectrumPanelTest, DraggedHandlesKeepClearOfEdgesAndNeighbours)
{
    struct Case { int bands, handle; float toX; double limitX; };
    const Case cases[] = {
        { 4, 0, -200.0f, 10.0 },                 // 11.69 Hz
        { 2, 0, 900.0f, W - 80.0 },              // the last used handle: 11581.28 Hz
        { 4, 2, 900.0f, W - 80.0 },
        { 4, 1, 0.0f, -1.0 },                    // 70 pixels right of handle 0's centre
        { 4, 0, 900.0f, -2.0 },                  // 90 pixels left of handle 1's centre
        { 3, 1, 600.0f, W - 80.0 },              // handle 2 is unused
    };
    // Every case resets all three crossovers, since the previous drag wrote one.
    for (const Case& c : cases)
    {
        setBands(c.bands);
        model.crossovers[0] = 200.0f;
        model.crossovers[1] = 2000.0f;
        model.crossovers[2] = 10000.0f;
        model.notify({ "Crossover" });
        // -1 and -2 are resolved only after notify, because the neighbour's handle position
        // depends on the layout just applied. Example: handleCentre(0) is 100, so handle 1 stops
        // at 170; handleCentre(1) is 263, so handle 0 stops at 173.
        double limit = c.limitX;
        if (limit == -1.0)
            limit = handleCentre(0) + 70;
        else if (limit == -2.0)
            limit = handleCentre(1) - 90;
        // Clearing here leaves only the drag's begin, write and end, hence three calls.
        model.forget();
        dragHandle(c.handle, c.toX);
        ASSERT_EQ(model.calls.size(), 3u);
        EXPECT_EQ(model.calls[1], "setCrossover " + std::to_string(c.handle));
        EXPECT_FLOAT_EQ(model.crossovers[c.handle], static_cast<float>(QuarnSpectrumPanel::xToFrequency(limit / W)))
            << c.bands << " " << c.handle << " " << c.toX;
    }
    // These pin the Hz quoted beside the cases: x 10 is about 11.69 Hz, and W - 80 = 464 is about
    // 11581.28 Hz.
    EXPECT_NEAR(QuarnSpectrumPanel::xToFrequency(10.0 / W), 11.69, 0.005);
    EXPECT_NEAR(QuarnSpectrumPanel::xToFrequency((W - 80.0) / W), 11581.28, 0.005);
}

TEST_F(SpectrumPanelTest, PressOffTheHandleSelectsTheBand)
{
    // On handle 1's strip, above its grab handle: band 2 begins at its line.
    CrossoverDragger& h = *panel.mCrossover2;
    // Handle 1 starts at x 253, so local x 15 is panel x 268, right of the 263.12 line, which is
    // band 2. y 50 is above the grab handle, so this selects the band instead of dragging.
    press(h, 15.0f, 50.0f);
    release(h, 15.0f, 50.0f);
    press(panel, 20.0f, 100.0f);
    release(panel, 20.0f, 100.0f);
    press(*panel.mSoloBand4, 4.0f, 4.0f);
    release(*panel.mSoloBand4, 4.0f, 4.0f);
    // Selection messages are action messages too and arrive only once the queue is pumped.
    editortest::pump();
    EXPECT_EQ(selections.messages, juce::StringArray({ "SelectBand2", "SelectBand0", "SelectBand3" }));
    // No undo group was opened or closed.
    EXPECT_EQ(model.calls, std::vector<std::string> {});
}

TEST_F(SpectrumPanelTest, DoubleClickResetsTheCrossoverOutsideAnyGroup)
{
    model.crossovers[0] = 300.0f;
    model.crossovers[1] = 3000.0f;
    model.crossovers[2] = 9000.0f;
    model.notify({ "Crossover" });
    for (int i = 0; i < 3; ++i)
    {
        CrossoverDragger& h = *panel.mCrossovers[static_cast<size_t>(i)];
        model.forget();
        // The single click comes first so the double click arrives as the second press of a run,
        // as in use.
        press(h, 10.0f, 200.0f);
        release(h, 10.0f, 200.0f);
        press(h, 10.0f, 200.0f, 2);
        release(h, 10.0f, 200.0f, 2);
        // The presses moved nothing: no undo group, not even an empty one.
        EXPECT_EQ(model.calls, std::vector<std::string> { "setCrossover " + std::to_string(i) });
        EXPECT_EQ(model.crossovers[i], QuarnSpectrumPanel::kDefaultCrossovers[i]);
        EXPECT_FALSE(h.mHandleGrabbed);
    }
    // Off the grab handle a double click resets nothing.
    model.forget();
    // (40, 50) is on the strip but off the grab handle, so the double click resets nothing.
    press(*panel.mCrossover1, 40.0f, 50.0f, 2);
    release(*panel.mCrossover1, 40.0f, 50.0f, 2);
    EXPECT_EQ(model.calls, std::vector<std::string> {});
}

// A reset moves a handle only towards its default, as far as a drag towards
// it could go, in one write; where it cannot move towards it, or stands on it
// already, nothing is written.
TEST_F(SpectrumPanelTest, DoubleClickResetMovesOnlyTowardsTheDefault)
{
    // Turns a panel x into the Hz stored there, so cases can be placed in pixels.
    const auto hz = [](double x) { return static_cast<float>(QuarnSpectrumPanel::xToFrequency(x / W)); };
    struct Case
    {
        const char* what;
        std::array<float, 3> crossovers;
        int handle;
        // Where the reset puts it; nothing when empty.
        std::function<std::optional<float>()> expected;
    };
    const std::optional<float> none;
    const Case cases[] = {
        { "packed at the left edge, handle 1", { hz(10.0), hz(80.0), hz(150.0) }, 0, [&] { return none; } },
        { "packed at the left edge, handle 2", { hz(10.0), hz(80.0), hz(150.0) }, 1, [&] { return none; } },
        { "packed mid-range, handle 2", { 300.0f, hz(192.0), hz(262.0) }, 1, [&] { return none; } },
        { "on its default", { 200.0f, 2000.0f, 10000.0f }, 1, [&] { return none; } },
        { "next to its lower neighbour", { 2500.0f, 6000.0f, 15000.0f }, 1,
          [&] { return std::optional<float>(hz(handleCentre(0) + 70)); } },
        { "behind its lower neighbour, the default between", { 1000.0f, 300.0f, 10000.0f }, 1,
          [] { return std::optional<float>(2000.0f); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::copy(c.crossovers.begin(), c.crossovers.end(), model.crossovers);
        model.notify({ "Crossover" });
        const std::optional<float> expected = c.expected();
        model.forget();
        CrossoverDragger& h = *panel.mCrossovers[static_cast<size_t>(c.handle)];
        press(h, 10.0f, 200.0f);
        release(h, 10.0f, 200.0f);
        press(h, 10.0f, 200.0f, 2);
        release(h, 10.0f, 200.0f, 2);
        std::vector<std::string> calls;
        if (expected)
            calls.push_back("setCrossover " + std::to_string(c.handle));
        EXPECT_EQ(model.calls, calls);
        // When nothing is expected, the stored value must be the case's own.
        EXPECT_EQ(model.crossovers[c.handle], expected.value_or(c.crossovers[static_cast<size_t>(c.handle)]));
    }
}

// Crossovers stored closer than a drag keeps them, or beyond its reach: a
// drag or a reset never writes one out of order with its neighbours as
// stored, nor moves a handle away from where it is sent or past the pointer;
// then nothing is written. So also when a
// neighbour's new value has not reached its handle yet, and for a third
// click of a run.
TEST_F(SpectrumPanelTest, CrossoversStoredCloseStayInOrder)
{
    // The inverse of hz: the panel x of a frequency.
    const auto x = [](double hz) { return static_cast<float>(QuarnSpectrumPanel::frequencyToX(hz, W)); };
    // Presses and releases with click counts 1 up to count, so clicks(i, 2) is a double click on
    // handle i.
    const auto clicks = [&](int i, int count) {
        CrossoverDragger& h = *panel.mCrossovers[static_cast<size_t>(i)];
        for (int n = 1; n <= count; ++n)
        {
            press(h, 10.0f, 200.0f, n);
            release(h, 10.0f, 200.0f, n);
        }
    };
    struct Case
    {
        const char* what;
        std::array<float, 3> crossovers;
        std::function<void()> act;
        std::optional<float> written; // to the handle acted on
        int handle;
    };
    const std::optional<float> none;
    const Case cases[] = {
        { "8000/9000/12000, handle 2 reset", { 8000.0f, 9000.0f, 12000.0f }, [&] { clicks(1, 2); }, none, 1 },
        { "8000/9000/12000, handle 2 dragged 6 px left", { 8000.0f, 9000.0f, 12000.0f },
          [&] { dragHandle(1, x(9000.0) - 6.0f); }, none, 1 },
        { "15000/16000/17000, handle 2 reset", { 15000.0f, 16000.0f, 17000.0f }, [&] { clicks(1, 2); }, none, 1 },
        { "1000/1100/10000, handle 2 dragged left, away from its room", { 1000.0f, 1100.0f, 10000.0f },
          [&] { dragHandle(1, x(1100.0) - 6.0f); }, none, 1 },
        { "handle 1 raised to 1900 unseen, handle 2 dragged to 1800", { 200.0f, 2000.0f, 10000.0f },
          [&] {
              // Stored without notify, so handle 0 still shows 200 Hz while the model holds 1900.
              model.crossovers[0] = 1900.0f;
              dragHandle(1, x(1800.0) + 2.0f);
          },
          none, 1 },
        { "200/5000/5100, a double click on handle 3, a third click on handle 2 it uncovered",
          { 200.0f, 5000.0f, 5100.0f },
          [&] {
              clicks(2, 2);
              // Delivers handle 3's reset so the third click on handle 2 sees the moved neighbour;
              // forget then drops that write from the check.
              model.notify({ "Crossover" });
              model.forget(); // handle 3's reset
              CrossoverDragger& h = *panel.mCrossover2;
              press(h, 10.0f, 200.0f, 3);
              release(h, 10.0f, 200.0f, 3);
          },
          none, 1 },
        // Stored beyond the reach of a drag (80 px from the right edge): the
        // handle waits until the pointer is within it, never going past it.
        { "200/2000/17000, handle 3 dragged 6 px left", { 200.0f, 2000.0f, 17000.0f },
          [&] { dragHandle(2, x(17000.0) - 6.0f); }, none, 2 },
        { "200/2000/17000, handle 3 dragged into reach", { 200.0f, 2000.0f, 17000.0f },
          [&] { dragHandle(2, static_cast<float>(W - 90.0)); },
          static_cast<float>(QuarnSpectrumPanel::xToFrequency(travelled(17000.0, static_cast<float>(W - 90.0)) / W)), 2 },
        // Where there is room, as before.
        { "8000/9000/12000, handle 1 reset", { 8000.0f, 9000.0f, 12000.0f }, [&] { clicks(0, 2); }, 200.0f, 0 },
        { "200/2000/10000, handle 2 dragged to x 300", { 200.0f, 2000.0f, 10000.0f },
          [&] { dragHandle(1, 300.0f); },
          static_cast<float>(QuarnSpectrumPanel::xToFrequency(travelled(2000.0, 300.0f) / W)), 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::copy(c.crossovers.begin(), c.crossovers.end(), model.crossovers);
        model.notify({ "Crossover" });
        model.forget();
        c.act();
        std::vector<std::string> writes;
        // Only setCrossover calls count; rfind at position 0 is a prefix test, so undo-group begin
        // and end are ignored here.
        for (const std::string& call : model.calls)
            if (call.rfind("setCrossover", 0) == 0)
                writes.push_back(call);
        EXPECT_EQ(writes, c.written ? std::vector<std::string> { "setCrossover " + std::to_string(c.handle) }
                                    : std::vector<std::string>());
        if (c.written)
        {
            EXPECT_EQ(model.crossovers[c.handle], *c.written);
        }
    }
}

TEST_F(SpectrumPanelTest, SoloAndBypassWriteSingleChanges)
{
    // Hovering band 0 shows its buttons before they are clicked.
    move(20.0f, 100.0f);
    // triggerClick posts the click, so the pump below is needed before the writes appear; 1.0 in
    // values is true.
    panel.mSoloBand1->triggerClick();
    panel.mBypassBand3->triggerClick();
    editortest::pump();
    EXPECT_EQ(model.calls, (std::vector<std::string> { "setBandSolo 0", "setBandBypass 2" }));
    EXPECT_EQ(model.values, (std::vector<double> { 1.0, 1.0 }));

    // The model refuses the solo: its message puts the button back.
    model.solo[0] = false;
    model.notify({ "BandSolo" });
    EXPECT_FALSE(panel.mSoloBand1->getToggleState());
    EXPECT_TRUE(panel.mBypassBand3->getToggleState());
    // Band 2's bypass stays shown although the hover is on band 0, because it is engaged.
    EXPECT_TRUE(panel.mBypassBand3->isVisible());

    model.forget();
    panel.mBypassBand3->triggerClick();
    editortest::pump();
    EXPECT_EQ(model.calls, std::vector<std::string> { "setBandBypass 2" });
    EXPECT_EQ(model.values, std::vector<double> { 0.0 });
}

TEST_F(SpectrumPanelTest, AddAndRemoveBandAreOneUndoGroupEach)
{
    setBands(2);
    // x 400 is in the last of two bands, where add is offered.
    move(400.0f, 50.0f);
    ASSERT_TRUE(panel.mAddBand->isVisible());
    const int addX = panel.mAddBand->getX();
    panel.buttonClicked(panel.mAddBand.get());
    EXPECT_EQ(model.calls, (std::vector<std::string> { "beginUndoGroup Add Band", "setCrossover 1", "setNumBands",
                                                        "endUndoGroup" }));
    // The new crossover is placed at the add button's left x: addX / W through the scale.
    EXPECT_FLOAT_EQ(model.crossovers[1], static_cast<float>(QuarnSpectrumPanel::xToFrequency(addX / W)));
    EXPECT_EQ(model.bands, 3);

    model.forget();
    panel.buttonClicked(panel.mRemoveBand.get());
    EXPECT_EQ(model.calls, (std::vector<std::string> { "beginUndoGroup Remove Band", "setNumBands", "endUndoGroup" }));
    EXPECT_EQ(model.bands, 2);
    // Removing only lowers the count; the crossover written by the add stays stored.
    EXPECT_FLOAT_EQ(model.crossovers[1], static_cast<float>(QuarnSpectrumPanel::xToFrequency(addX / W)));

    // At the limits the group opens and closes with nothing in it.
    setBands(1);
    panel.buttonClicked(panel.mRemoveBand.get());
    EXPECT_EQ(model.calls, (std::vector<std::string> { "beginUndoGroup Remove Band", "endUndoGroup" }));
    setBands(4);
    panel.buttonClicked(panel.mAddBand.get());
    EXPECT_EQ(model.calls, (std::vector<std::string> { "beginUndoGroup Add Band", "endUndoGroup" }));
}

TEST_F(SpectrumPanelTest, SkinColoursTheBandButtons)
{
    panel.applySkin();
    // Reads the skin the panel was just given. Each button kind uses prefix_color, _on_color,
    // _text and _on_text.
    const auto skin = [](const char* key) { return colourFromJson(activeSkin[key]).getARGB(); };
    for (size_t i = 0; i < 4; ++i)
    {
        struct Case { juce::TextButton* button; const char* prefix; };
        for (const Case c : { Case { panel.mBypassButtons[i], "bypass" }, Case { panel.mSoloButtons[i], "solo" } })
        {
            const std::string p = c.prefix;
            EXPECT_EQ(c.button->findColour(juce::TextButton::buttonColourId).getARGB(), skin((p + "_color").c_str())) << p << i;
            EXPECT_EQ(c.button->findColour(juce::TextButton::buttonOnColourId).getARGB(), skin((p + "_on_color").c_str())) << p << i;
            EXPECT_EQ(c.button->findColour(juce::TextButton::textColourOffId).getARGB(), skin((p + "_text").c_str())) << p << i;
            EXPECT_EQ(c.button->findColour(juce::TextButton::textColourOnId).getARGB(), skin((p + "_on_text").c_str())) << p << i;
        }
    }
}

TEST_F(SpectrumPanelTest, ResizeSizesTheImageAndRelaysOut)
{
    // The drawer's atomic width and height follow the component size.
    panel.setSize(700, 200);
    EXPECT_EQ(panel.getDrawer().mWidth.load(), 700);
    EXPECT_EQ(panel.getDrawer().mHeight.load(), 200);
    const int x = static_cast<int>(QuarnSpectrumPanel::frequencyToX(2000.0, 700.0));
    // The handle is relaid on the 700-wide scale, and its height follows the new 200.
    EXPECT_EQ(panel.mCrossover2->getBounds(), juce::Rectangle<int>(x - 10, 0, 80, 200));
}

TEST_F(SpectrumPanelTest, SnapshotOfThreeBands)
{
    setBands(3);
    panel.applySkin();
    // Only BandSolo is sent, so the panel never reads the engaged bypass of band 2.
    model.solo[0] = true;
    model.bypass[2] = true;
    model.notify({ "BandSolo" });
    // x 200 lies between the lines at 100.96 and 263.12, so band 1 is hovered.
    move(200.0f, 100.0f);
    const juce::Image image = panel.createComponentSnapshot(panel.getLocalBounds());
    editortest::writeSnapshot(image, "spectrum_panel");

    // Outside an OpenGL render the view is black; no notice is shown.
    EXPECT_FALSE(panel.mMonitoringNotice->isVisible());
    EXPECT_EQ(image.getPixelAt(300, 50).getARGB(), 0xff000000u);
    EXPECT_EQ(image.getPixelAt(200, 140).getARGB(), 0xff000000u);
    // Crossover lines over the full height, and the handles' labels.
    const juce::Colour line = colourFromJson(activeSkin["crossovers"]["color"]);
    for (int i = 0; i < 2; ++i)
    {
        const int cx = handleCentre(i);
        EXPECT_EQ(image.getPixelAt(cx, 5).getARGB(), line.getARGB()) << i;
        EXPECT_EQ(image.getPixelAt(cx, 247).getARGB(), line.getARGB()) << i;
        // One pixel right of a line is black, so the line is one pixel wide.
        EXPECT_EQ(image.getPixelAt(cx + 1, 5).getARGB(), 0xff000000u) << i;
    }
    EXPECT_EQ(image.getPixelAt(handleCentre(2), 5).getARGB(), 0xff000000u); // unused, hidden
    // Hovered band 1 shows its S and B; band 0's engaged S shows without hover.
    const auto inside = [&](juce::TextButton& b) { return image.getPixelAt(b.getX() + 2, b.getY() + 8); };
    EXPECT_TRUE(panel.mSoloBand2->isVisible() && panel.mBypassBand2->isVisible());
    EXPECT_NE(inside(*panel.mSoloBand2).getARGB(), 0xff000000u);
    EXPECT_NE(inside(*panel.mBypassBand2).getARGB(), 0xff000000u);
    EXPECT_NE(inside(*panel.mSoloBand1).getARGB(), 0xff000000u);
    EXPECT_EQ(inside(*panel.mBypassBand1).getARGB(), 0xff000000u);
}

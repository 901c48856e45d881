// The editor in the stand-in tool's dialog, driven as a person drives it:
// pointer and key events enter through the X server (XTest) and reach the
// editor the way a real keyboard's and mouse's do. Stored values lie off the
// controls' display grids, so any re-reading of a rounded display shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "AuthoringTool.h"
#include "CrossoverDragger.h"
#include "KorvantheQuarnAuthoring.h"
#include "NumberText.h"
#include "QuarnAboutPanel.h"
#include "QuarnLookAndFeel.h"
#include "QuarnPanel.h"
#include "QuarnPlugin.h"
#include "QuarnSpectrumPanel.h"
#include "QuarnWwiseProperties.h"
#include "SidechainPanel.h"
#include "ValueSpinner.h"
#include "authoring/frontend_support.h"

// Last: X's macros (None, Bool) would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace AK::Wwise::Plugin;
using korva::AuthoringTool;
using korva::PropertyType;
using korva::PropertyValue;
using korva::ToolInstance;

namespace {

const char* kProperties = KORVA_PROPERTIES_JSON;
const GUID& kWin = korva::kToolPlatformWindows;

std::vector<std::string> propertyNames()
{
    std::vector<std::string> names;
    const juce::var description = juce::JSON::parse(juce::File(kProperties));
    if (const juce::Array<juce::var>* list = description["properties"].getArray())
        for (const juce::var& p : *list)
            names.push_back(p["name"].toString().toStdString());
    return names;
}

std::uint32_t bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Bit for bit, so that -0.0 and 0.0 or two neighbouring floats differ.
bool identical(const PropertyValue& a, const PropertyValue& b)
{
    if (a.type != b.type)
        return false;
    return a.type == PropertyType::Real32 ? bits(a.realValue) == bits(b.realValue) : a == b;
}

// Values a control cannot show exactly: each display rounds them.
void storeOffGridValues(AuthoringTool& tool)
{
    const auto real = [&](const std::string& name, float v) { tool.setProperty(kWin, name, PropertyValue::ofReal(v)); };
    tool.setProperty(kWin, "Version", PropertyValue::ofInt(2));
    tool.setProperty(kWin, "NumBands", PropertyValue::ofInt(4));
    real("InputGain", -6.25f);
    real("OutputGain", 3.14f);
    real("WetMix", 66.66f);
    real("Crossover1", 123.4f);
    real("Crossover2", 1234.5f);
    real("Crossover3", 6789.1f);
    const float thresholds[4] = {-24.37f, -30.05f, -12.34f, -40.71f};
    const float ratios[4] = {4.5f, 2.0f, 3.33f, 7.77f};
    for (int b = 0; b < 4; ++b) {
        const std::string band = "Band" + std::to_string(b + 1);
        real(band + "Threshold", thresholds[b]);
        real(band + "Ratio", ratios[b]);
        real(band + "Gain", 1.04f + static_cast<float>(b));
        real(band + "Attack", 12.34f + static_cast<float>(b));
        real(band + "Release", 87.65f + static_cast<float>(b));
    }
}

class EditorInput : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs an X display";
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(x, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest";
        // A host may switch the process to its user's locale.
        if (std::setlocale(LC_ALL, GetParam()) == nullptr)
            GTEST_SKIP() << "locale " << GetParam() << " is not installed";
        // The spectrum view's continuous rendering is not what is tested here.
        setenv("KORVA_QUARN_OPENGL", "0", 1);

        std::string error_;
        ASSERT_TRUE(tool.loadPropertyDescription(kProperties, error_)) << error_;
        ASSERT_TRUE(tool.loadContainer(&GetPluginContainerKorvantheQuarn, error_)) << error_;
        storeOffGridValues(tool);
        for (const std::string& name : propertyNames())
            before[name] = tool.property(kWin, name);
        ASSERT_GT(before.size(), 40u);

        ASSERT_NO_FATAL_FAILURE(openEditor(inst, plugin, dialog));
        panel = plugin->panel();
    }

    // A new frontend of the effect with its dialog open; `move` places the
    // dialog before the editor shows.
    void openEditor(ToolInstance*& instance, QuarnPlugin*& frontend, HWND& window,
                    const std::function<void(HWND)>& move = nullptr)
    {
        instance = tool.instantiate(*tool.findClass(kInterfaceGUIWindows));
        ASSERT_NE(instance, nullptr);
        frontend = static_cast<QuarnPlugin*>(
            static_cast<V1::GUIWindows*>(instance->entry(kInterfaceGUIWindows)->m_instance));
        window = tool.openDialog(instance);
        ASSERT_NE(window, nullptr);
        if (move)
            move(window);
        QuarnPlugin* f = frontend;
        ASSERT_TRUE(pumpUntil([f] { return f->panel() != nullptr && f->panel()->isShowing(); }));
        tool.pumpMessages(200);
    }

    void TearDown() override
    {
        if (dialog)
            tool.closeDialog(dialog);
        if (inst)
            tool.destroy(inst);
        if (x) {
            XTestFakeMotionEvent(x, -1, 0, 0, 0);
            XCloseDisplay(x);
        }
        std::setlocale(LC_ALL, "C");
        unsetenv("KORVA_QUARN_OPENGL");
    }

    bool pumpUntil(const std::function<bool()>& done) { return frontend_test::pumpUntil(tool, done); }

    // The dialog closed (unless it is already) and opened again: a fresh
    // editor under the hands.
    void reopen()
    {
        if (dialog)
            tool.closeDialog(dialog);
        dialog = tool.openDialog(inst);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(pumpUntil([this] { return plugin->panel() != nullptr && plugin->panel()->isShowing(); }));
        tool.pumpMessages(200);
        panel = plugin->panel();
    }

    float crossover(int i) const { return tool.property(kWin, "Crossover" + std::to_string(i + 1)).realValue; }

    // The crossovers stored as by the tool, and shown.
    void place(const std::array<float, 3>& hz)
    {
        for (int i = 0; i < 3; ++i)
            tool.setProperty(kWin, "Crossover" + std::to_string(i + 1), PropertyValue::ofReal(hz[static_cast<size_t>(i)]));
        tool.pumpMessages(200);
    }

    // The middle of crossover handle i's grip, in panel coordinates.
    juce::Point<int> grip(int i)
    {
        CrossoverDragger& handle = *panel->mSpectrumPanel->mCrossovers[static_cast<size_t>(i)];
        return panel->getLocalPoint(&handle, handle.getHandleBounds().getCentre().toInt());
    }

    // Until the next press counts as a new click: the framework's double-click
    // interval has passed, and every spinner's reset window (closed by its
    // timer, which a loaded machine runs late) has closed.
    void betweenClicks()
    {
        tool.pumpMessages(450);
        const std::function<bool(juce::Component&)> resetWindowOpen = [&](juce::Component& c) {
            if (auto* spinner = dynamic_cast<ValueSpinner*>(&c); spinner != nullptr && spinner->isTimerRunning())
                return true;
            for (juce::Component* child : c.getChildren())
                if (resetWindowOpen(*child))
                    return true;
            return false;
        };
        EXPECT_TRUE(pumpUntil([&] {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (resetWindowOpen(*juce::Desktop::getInstance().getComponent(i)))
                    return false;
            return true;
        }));
    }

    // The names of stored values that differ from before the editor opened.
    std::vector<std::string> changedProperties()
    {
        std::vector<std::string> changed;
        for (const auto& [name, value] : before)
            if (name != "GUIVisible" && !identical(value, tool.property(kWin, name)))
                changed.push_back(name + " " + value.toString() + " -> " + tool.property(kWin, name).toString());
        return changed;
    }

    // --- the person's hands -------------------------------------------------

    // Screen position of a point given in the panel's logical coordinates.
    juce::Point<int> onScreen(juce::Point<int> p)
    {
        int rx = 0, ry = 0;
        ::Window child = 0;
        const auto own = reinterpret_cast<::Window>(panel->getWindowHandle());
        XTranslateCoordinates(x, own, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        return {rx + juce::roundToInt(static_cast<float>(p.x) * scale),
                ry + juce::roundToInt(static_cast<float>(p.y) * scale)};
    }

    juce::Point<int> centreOf(juce::Component& c)
    {
        return panel->getLocalArea(&c, c.getLocalBounds()).getCentre();
    }

    void moveTo(juce::Point<int> panelPoint)
    {
        const juce::Point<int> s = onScreen(panelPoint);
        XTestFakeMotionEvent(x, -1, s.x, s.y, 0);
        settle();
    }

    void button(bool down)
    {
        XTestFakeButtonEvent(x, 1, down ? True : False, 0);
        settle();
    }

    // Both clicks sent together, so that a loaded machine cannot stretch
    // them past the double-click interval.
    void doubleClick(juce::Point<int> panelPoint)
    {
        moveTo(panelPoint);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(x, 1, True, 0);
            XTestFakeButtonEvent(x, 1, False, 0);
        }
        settle();
    }

    void click(juce::Point<int> panelPoint)
    {
        moveTo(panelPoint);
        button(true);
        button(false);
    }

    // A touchpad tap, or a click a busy editor hears late: press and release
    // reach the editor together, before it hears that its window has the focus.
    void tap(juce::Point<int> panelPoint)
    {
        moveTo(panelPoint);
        XTestFakeButtonEvent(x, 1, True, 0);
        XTestFakeButtonEvent(x, 1, False, 0);
        settle();
    }

    // Another window takes the keyboard focus.
    void focusElsewhere()
    {
        XSetInputFocus(x, DefaultRootWindow(x), RevertToPointerRoot, CurrentTime);
        settle(100);
    }

    // The writes since the logs were cleared, once `count` of them that
    // `counts` have arrived and a while has passed for any that should not.
    std::vector<std::string> writesOnceThere(size_t count,
                                             const std::function<bool(const std::string&)>& counts = nullptr)
    {
        pumpUntil([&] {
            const std::vector<std::string> all = writes();
            return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& w) {
                       return !counts || counts(w);
                   })) >= count;
        });
        tool.pumpMessages(300);
        return writes();
    }

    void key(KeySym sym, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(x, XK_Shift_L);
        const KeyCode code = XKeysymToKeycode(x, sym);
        if (shift)
            XTestFakeKeyEvent(x, shiftCode, True, 0);
        XTestFakeKeyEvent(x, code, True, 0);
        XTestFakeKeyEvent(x, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(x, shiftCode, False, 0);
        settle();
    }

    // A right click on a field that has its menu: the menu opens, in a
    // window of its own.
    void openMenuOf(juce::Component& field)
    {
        moveTo(centreOf(field));
        XTestFakeButtonEvent(x, 3, True, 0);
        XTestFakeButtonEvent(x, 3, False, 0);
        settle();
        ASSERT_TRUE(pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }))
            << "no menu";
    }

    // A click on the entry `text` of the open menu, as a hand gives it: the
    // pointer rests on the entry, the button is held 100 ms. The menu takes
    // no release in its first 250 ms; a hand is slower.
    void chooseFromMenu(const juce::String& text)
    {
        juce::Component* menu = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        ASSERT_NE(menu, nullptr) << "no menu";
        juce::Component* entry = nullptr;
        for (juce::Component* c : menu->getChildren())
            if (juce::AccessibilityHandler* h = c->getAccessibilityHandler(); h != nullptr && h->getTitle() == text)
                entry = c;
        ASSERT_NE(entry, nullptr) << "no entry " << text;
        moveTo(panel->getLocalPoint(entry, entry->getLocalBounds().getCentre()));
        tool.pumpMessages(300);
        button(true);
        tool.pumpMessages(100);
        button(false);
        ASSERT_TRUE(pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }))
            << "the menu stayed open";
    }

    void wheelUp()
    {
        XTestFakeButtonEvent(x, 4, True, 0);
        XTestFakeButtonEvent(x, 4, False, 0);
        settle();
    }

    // Where the thumb of `s` sits, in the panel's coordinates.
    juce::Point<int> thumbOf(juce::Slider& s)
    {
        const int along = static_cast<int>(s.getPositionOfValue(s.getValue()));
        return panel->getLocalPoint(&s, s.isVertical() ? juce::Point<int>(s.getWidth() / 2, along)
                                                        : juce::Point<int>(along, s.getHeight() / 2));
    }

    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            key(*c == '.' ? XK_period : *c == '-' ? XK_minus : static_cast<KeySym>(*c));
    }

    // A click into a field, a number typed and Return, as a person enters
    // one; until Return has taken the focus from the field.
    void enterInto(juce::Component& field, const char* text)
    {
        click(centreOf(field));
        type(text);
        key(XK_Return);
        EXPECT_TRUE(pumpUntil([&] { return !field.hasKeyboardFocus(true); })) << "Return was never handled";
    }

    // Lets the server deliver the events and the editor handle them.
    void settle(int ms = 30)
    {
        XSync(x, False);
        tool.pumpMessages(ms);
    }

    // A point of the panel where the panel itself, no child, takes the click.
    juce::Point<int> panelBackground()
    {
        for (int y = 60; y < panel->getHeight(); y += 3)
            for (int x_ = 2; x_ < 40; x_ += 3)
                if (panel->getComponentAt(x_, y) == panel)
                    return {x_, y};
        ADD_FAILURE() << "no bare panel area";
        return {};
    }

    juce::Point<int> visiblePointOf(juce::Component& c)
    {
        const juce::Rectangle<int> area = panel->getLocalArea(&c, c.getLocalBounds()).getIntersection(panel->getLocalBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x_ = area.getX(); x_ < area.getRight(); ++x_)
                if (panel->getComponentAt(x_, y) == &c)
                    return {x_, y};
        ADD_FAILURE() << c.getName() << " cannot be clicked";
        return {};
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // The tool's write log, one "Name value" each.
    // The screen as a person sees it, into the build tree, one file a locale.
    void snapshot(const std::string& stem)
    {
        const juce::File dir(KORVA_SNAPSHOT_DIR);
        dir.createDirectory();
        const juce::File shot = dir.getChildFile(stem + (std::strcmp(GetParam(), "C") == 0 ? "_C" : "_comma") + ".png");
        std::system(("import -window root '" + shot.getFullPathName().toStdString() + "'").c_str());
    }

    std::vector<std::string> writes() const
    {
        std::vector<std::string> all;
        for (const korva::SetRecord& s : tool.sets())
            all.push_back(s.name + " " + s.value.toString());
        return all;
    }

    // A slow hand: press at `from`, `steps` moves of `step`, each heard back
    // before the next, and let go there.
    void slowDrag(juce::Point<int> from, juce::Point<int> step, int steps)
    {
        moveTo(from);
        button(true);
        slowMoves(from, step, steps);
        button(false);
        tool.pumpMessages(300);
    }

    // `steps` moves of `step` on from `from`, each heard before the next.
    void slowMoves(juce::Point<int> from, juce::Point<int> step, int steps)
    {
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + step * i);
            tool.pumpMessages(60);
        }
    }

    // A quick hand: press at `from`, `steps` moves of `step`, and let go one
    // step further before the editor has heard back about the last one.
    void quickDrag(juce::Point<int> from, juce::Point<int> step, int steps)
    {
        moveTo(from);
        button(true);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + step * i);
        const juce::Point<int> end = onScreen(from + step * (steps + 1));
        XTestFakeMotionEvent(x, -1, end.x, end.y, 0);
        button(false);
        tool.pumpMessages(300); // the model's messages come back, the control settles
    }

    // Since the logs were cleared: one undo group named `group`, holding
    // every write, all of them to `property`.
    void expectOneGroupHoldingEveryWrite(const std::string& property, const std::string& group)
    {
        SCOPED_TRACE(property);
        const std::vector<korva::UndoEvent>& undo = tool.undoEvents();
        ASSERT_EQ(undo.size(), 2u);
        EXPECT_TRUE(undo[0].open);
        EXPECT_FALSE(undo[1].open);
        EXPECT_EQ(undo[1].name, group);
        EXPECT_EQ(undo[0].setsBefore, 0u);
        EXPECT_EQ(undo[1].setsBefore, tool.sets().size()) << "written after its group";
        EXPECT_GE(tool.sets().size(), 2u);
        for (const korva::SetRecord& w : tool.sets())
            EXPECT_EQ(w.name, property);
    }

    // Since the logs were cleared: each unbroken run of writes to `property`
    // is one undo group named `group`, and there is no other group.
    void expectAGroupForEachRunOf(const std::string& property, const std::string& group)
    {
        const std::vector<std::string> written = writes();
        const auto toProperty = [&](size_t i) {
            return i < written.size() && written[i].substr(0, written[i].find(' ')) == property;
        };
        std::vector<std::string> expected;
        for (size_t i = 0; i <= written.size(); ++i) {
            const bool previous = i > 0 && toProperty(i - 1);
            if (toProperty(i) && !previous)
                expected.push_back("open before write " + std::to_string(i));
            if (!toProperty(i) && previous)
                expected.push_back("close \"" + group + "\" before write " + std::to_string(i));
        }
        std::vector<std::string> actual;
        for (const korva::UndoEvent& u : tool.undoEvents())
            actual.push_back((u.open ? std::string("open") : "close \"" + u.name + "\"") + " before write "
                             + std::to_string(u.setsBefore));
        EXPECT_EQ(actual, expected) << ::testing::PrintToString(written);
    }

    // A drag the button can hold: what it writes, its undo group, where it
    // starts and the step of each move.
    struct HeldDrag {
        const char* property;
        const char* group;
        juce::Point<int> from;
        juce::Point<int> step;
    };
    HeldDrag heldDrag(const std::string& property)
    {
        const HeldDrag drags[] = {
            {"Crossover2", "Change Crossover", grip(1), {-9, 0}},
            {"Band1Attack", "Change Band Attack", centreOf(*panel->mAttackSpinner), {0, -6}},
            {"WetMix", "Change % Wet", centreOf(*panel->mWetMixSpinner), {0, 6}},
            {"Band1Threshold", "Change Band Threshold", thumbOf(*panel->mThresholdSlider), {9, 0}},
            {"OutputGain", "Change Output Gain", thumbOf(*panel->mOutputGainSlider), {0, -9}},
        };
        for (const HeldDrag& d : drags)
            if (property == d.property)
                return d;
        ADD_FAILURE() << "no held drag of " << property;
        return drags[0];
    }

    // The button pressed on the drag's start and moved by its step four
    // times, each move heard before the next; it stays down.
    void holdDrag(const HeldDrag& d)
    {
        moveTo(d.from);
        button(true);
        slowMoves(d.from, d.step, 4);
    }

    AuthoringTool tool;
    std::map<std::string, PropertyValue> before;
    ToolInstance* inst = nullptr;
    QuarnPlugin* plugin = nullptr;
    HWND dialog = nullptr;
    QuarnPanel* panel = nullptr;
    Display* x = nullptr;
};

TEST_P(EditorInput, VisitingControlsKeepsEveryStoredValueAndADragIsOneUndoGroup)
{
    // Opening shows every value and writes back only what is stored.
    EXPECT_EQ(changedProperties(), std::vector<std::string>());
    EXPECT_EQ(panel->mInputGainEditor->getText(), "-6.2dB"); // -6.25 rounds to even
    EXPECT_EQ(panel->mRatioSpinner->getText(), "4.5:1");
    EXPECT_EQ(panel->mWetMixSpinner->getText(), "66.7%");
    tool.clearLogs();

    // Tab forward from the focus eater through every focusable control until
    // focus comes round again, then back the same way.
    click(visiblePointOf(*panel->mFocusEater));
    ASSERT_EQ(focused(), panel->mFocusEater.get());
    std::vector<juce::Component*> forward, backward;
    for (int i = 0; i < 40 && (forward.empty() || focused() != panel->mFocusEater.get()); ++i) {
        key(XK_Tab);
        forward.push_back(focused());
    }
    for (int i = 0; i < 40 && (backward.empty() || focused() != panel->mFocusEater.get()); ++i) {
        key(XK_Tab, true);
        backward.push_back(focused());
    }
    const std::vector<juce::Component*> fields = {
        panel->mWetMixSpinner.get(), panel->mInputGainEditor.get(), panel->mOutputGainEditor.get(),
        panel->mThresholdEditor.get(), panel->mRatioSpinner.get(), panel->mGainSpinner.get(),
        panel->mAttackSpinner.get(), panel->mReleaseSpinner.get()};
    // In the explicit focus order first, all of them both ways.
    ASSERT_GE(forward.size(), fields.size() + 1);
    EXPECT_EQ(std::vector<juce::Component*>(forward.begin(), forward.begin() + 8), fields);
    EXPECT_EQ(forward.back(), panel->mFocusEater.get());
    for (juce::Component* f : fields)
        EXPECT_NE(std::find(backward.begin(), backward.end(), f), backward.end()) << f->getName();
    EXPECT_EQ(backward.size(), forward.size());
    EXPECT_EQ(changedProperties(), std::vector<std::string>());
    EXPECT_TRUE(tool.sets().empty()) << tool.sets().size() << " writes by tabbing";

    // Click into every field and spinner in turn, then onto the bare panel.
    for (juce::Component* f : fields) {
        click(centreOf(*f));
        EXPECT_TRUE(f->hasKeyboardFocus(false)) << f->getName();
        // A hand's clicks lie apart; one sent within a few milliseconds of
        // the last can reach the spinner as a drag of no length.
        tool.pumpMessages(150);
    }
    click(panelBackground());
    EXPECT_EQ(focused(), nullptr);
    tool.pumpMessages(100);
    // The fields show their values with units again.
    EXPECT_EQ(panel->mThresholdEditor->getText(), "-24.4dB");
    EXPECT_EQ(panel->mRatioSpinner->getText(), "4.5:1");
    EXPECT_EQ(changedProperties(), std::vector<std::string>());
    EXPECT_TRUE(tool.sets().empty()) << tool.sets().size() << " writes, the first " << tool.sets()[0].name;
    EXPECT_TRUE(tool.undoEvents().empty());

    // Drag the threshold slider's thumb to the right and let go.
    juce::Slider& threshold = *panel->mThresholdSlider;
    const juce::Point<int> thumb =
        panel->getLocalPoint(&threshold, juce::Point<int>(static_cast<int>(threshold.getPositionOfValue(-24.37)),
                                                          threshold.getHeight() / 2));
    quickDrag(thumb, {8, 0}, 7);
    ASSERT_NO_FATAL_FAILURE(expectOneGroupHoldingEveryWrite("Band1Threshold", "Change Band Threshold"));

    const std::vector<std::string> changed = changedProperties();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].substr(0, 15), "Band1Threshold ");
    EXPECT_GT(tool.property(kWin, "Band1Threshold").realValue, -24.0f);
}

TEST_P(EditorInput, ReturnCommitsADoubleClickCommitsThenResetsAndTheLogoOpensAbout)
{
    tool.clearLogs();

    // Return commits the typed number at once, in a gain field and a spinner.
    enterInto(*panel->mThresholdEditor, "-7.5");
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(focused(), nullptr);
    tool.pumpMessages(150);
    // The slider, set by the model's message, follows without writing.
    EXPECT_EQ(writes(), std::vector<std::string>({"Band1Threshold -7.5"}));
    EXPECT_EQ(panel->mThresholdSlider->getValue(), -7.5);
    EXPECT_EQ(panel->mThresholdEditor->getText(), "-7.5dB");

    // Also when the field's own menu was opened, and closed by Escape, in between.
    const struct {
        juce::TextEditor* field;
        const char* typed;
        const char* write;
    } withMenu[] = {
        {panel->mInputGainEditor.get(), "-3", "InputGain -3"},
        {panel->mOutputGainEditor.get(), "-5", "OutputGain -5"},
        {panel->mThresholdEditor.get(), "-17", "Band1Threshold -17"},
    };
    for (const auto& m : withMenu) {
        SCOPED_TRACE(m.field->getName());
        betweenClicks();
        tool.clearLogs();
        click(centreOf(*m.field));
        type(m.typed);
        ASSERT_NO_FATAL_FAILURE(openMenuOf(*m.field));
        EXPECT_EQ(m.field->getText(), juce::String(m.typed));
        if (&m == &withMenu[0])
            snapshot("gain_field_menu_open");
        key(XK_Escape);
        ASSERT_TRUE(pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        EXPECT_TRUE(m.field->hasKeyboardFocus(false));
        key(XK_Return);
        EXPECT_EQ(writesOnceThere(1), std::vector<std::string>({m.write}));
        EXPECT_EQ(focused(), nullptr);
    }

    tool.clearLogs();
    enterInto(*panel->mAttackSpinner, "42");
    EXPECT_EQ(writes(), std::vector<std::string>({"Band1Attack 42"}));
    EXPECT_EQ(focused(), nullptr);
    betweenClicks(); // the reset window of that click has closed

    // A double-click whose first click opened the field: what was typed in
    // between is committed before the reset to the default. The gesture is
    // sent at once, so that it falls inside the reset window however late
    // the editor hears it; the key goes to the editor's window, which holds
    // the keyboard focus since the entry above.
    tool.clearLogs();
    ::Window keysGoTo = 0;
    int revert = 0;
    XGetInputFocus(x, &keysGoTo, &revert);
    ASSERT_EQ(keysGoTo, reinterpret_cast<::Window>(panel->getWindowHandle())) << "the typed digit would go elsewhere";
    moveTo(centreOf(*panel->mReleaseSpinner));
    const KeyCode three = XKeysymToKeycode(x, XK_3);
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    XTestFakeKeyEvent(x, three, True, 0);
    XTestFakeKeyEvent(x, three, False, 0);
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    settle();
    EXPECT_EQ(writesOnceThere(2), std::vector<std::string>({"Band1Release 3", "Band1Release 80"}));
    EXPECT_EQ(focused(), nullptr);
    tool.pumpMessages(100);
    EXPECT_EQ(panel->mReleaseSpinner->getText(), "80.0ms");
    EXPECT_TRUE(tool.undoEvents().empty());

    // A press on the logo let go outside it opens nothing; a click does.
    betweenClicks();
    const juce::Point<int> logo = visiblePointOf(*panel->mLogo);
    moveTo(logo);
    button(true);
    moveTo(panelBackground());
    button(false);
    EXPECT_FALSE(panel->mAboutPanel->isShowing());
    click(logo);
    EXPECT_TRUE(panel->mAboutPanel->isShowing());
    EXPECT_EQ(panel->getIndexOfChildComponent(panel->mAboutPanel.get()), panel->getNumChildComponents() - 1);
}

// Whatever changes the selected band (a click in the spectrum view, the band
// count shrinking under it), an entry open in a band control is committed to
// the band it was typed for, as one plain write, and the controls then show
// the new band with nothing left focused.
TEST_P(EditorInput, AnEntryOpenWhenTheBandChangesLandsInTheBandItWasTypedFor)
{
    const auto setsOf = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const korva::SetRecord& s : tool.sets())
            if (s.name == name)
                found.push_back(s.value.toString());
        return found;
    };
    // Centre of a band's span in the spectrum view, from the view's scale
    // f = 10 + 5000 t^2 + 14990 t^4.
    const auto position = [](double hz) {
        return std::sqrt((std::sqrt(25000000.0 - 59960.0 * (10.0 - hz)) - 5000.0) / 29980.0);
    };
    const auto clickBand = [&](int band) {
        const int n = tool.property(kWin, "NumBands").intValue;
        const double lo = band == 0 ? 10.0 : tool.property(kWin, "Crossover" + std::to_string(band)).realValue;
        const double hi = band == n - 1 ? 20000.0 : tool.property(kWin, "Crossover" + std::to_string(band + 1)).realValue;
        const juce::Rectangle<int> view = panel->mSpectrumPanel->getBounds();
        click({view.getX() + static_cast<int>(0.5 * (position(lo) + position(hi)) * view.getWidth()),
               view.getY() + view.getHeight() * 2 / 5});
        tool.pumpMessages(200);
        ASSERT_EQ(panel->mSelectedBand, band) << "the click missed band " << band + 1;
    };
    const auto shrinkToThreeBands = [&] {
        tool.setProperty(kWin, "NumBands", PropertyValue::ofInt(3));
        tool.pumpMessages(200);
    };

    struct Case {
        const char* what;
        juce::Component* control;
        int startBand;
        const char* typed;
        std::function<void()> changeBand;
        int newBand;
        const char* property;
        float value;
        const char* shownAfter;
    };
    const std::vector<Case> cases = {
        {"release, spectrum click", panel->mReleaseSpinner.get(), 0, "5", [&] { clickBand(2); }, 2, "Band1Release", 5.0f,
         "89.7ms"},
        {"threshold field, spectrum click", panel->mThresholdEditor.get(), 0, "-7.5", [&] { clickBand(2); }, 2,
         "Band1Threshold", -7.5f, "-12.3dB"},
        {"attack, band removed", panel->mAttackSpinner.get(), 3, "7", shrinkToThreeBands, 2, "Band4Attack", 7.0f,
         "14.3ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickBand(c.startBand);
        tool.clearLogs();
        click(centreOf(*c.control));
        ASSERT_TRUE(c.control->hasKeyboardFocus(false));
        type(c.typed);
        c.changeBand();
        ASSERT_EQ(panel->mSelectedBand, c.newBand);
        tool.pumpMessages(200);

        // One write, outside any group: its own undo step.
        EXPECT_EQ(setsOf(c.property), std::vector<std::string>({PropertyValue::ofReal(c.value).toString()}));
        EXPECT_TRUE(identical(tool.property(kWin, c.property), PropertyValue::ofReal(c.value)));
        EXPECT_TRUE(tool.undoEvents().empty());
        // Nothing else is written by the editor (the band count is the tool's own change).
        for (const korva::SetRecord& s : tool.sets()) {
            if (s.name != c.property && s.name != "NumBands")
                ADD_FAILURE() << "also written: " << s.name << " " << s.value.toString();
        }
        EXPECT_EQ(focused(), nullptr);
        EXPECT_EQ(dynamic_cast<juce::TextEditor*>(c.control)->getText(), c.shownAfter);

        // Clicking away afterwards has nothing left to write.
        const size_t writes = tool.sets().size();
        click(panelBackground());
        tool.pumpMessages(200);
        EXPECT_EQ(tool.sets().size(), writes);
        EXPECT_EQ(dynamic_cast<juce::TextEditor*>(c.control)->getText(), c.shownAfter);

        if (c.control == panel->mReleaseSpinner.get())
            snapshot("entry_then_band_change");
    }
}

// A double click on a crossover handle puts its default back where a drag
// could put it; next to close neighbours, where a drag towards the default
// stops. Either way one plain write, and the crossovers stay in order.
TEST_P(EditorInput, ACrossoverResetByDoubleClickKeepsTheCrossoversInOrder)
{
    QuarnSpectrumPanel& view = *panel->mSpectrumPanel;

    struct Case {
        const char* what;
        std::array<float, 3> crossovers;
        int handle;      // 0-based
        int towards;     // where the default lies: -1 left, +1 right, 0 within reach
    };
    const std::vector<Case> cases = {
        {"100/500/1500, handle 2", {100.0f, 500.0f, 1500.0f}, 1, +1},
        {"15/150/3000, handle 1", {15.0f, 150.0f, 3000.0f}, 0, +1},
        {"2500/4500/9000, handle 2", {2500.0f, 4500.0f, 9000.0f}, 1, -1},
        {"100/1000/8000, handle 2", {100.0f, 1000.0f, 8000.0f}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string property = "Crossover" + std::to_string(c.handle + 1);
        place(c.crossovers);
        float expected = QuarnSpectrumPanel::kDefaultCrossovers[c.handle];
        if (c.towards != 0) {
            // Out of reach: where a drag of the handle towards it stops.
            quickDrag(grip(c.handle), {9 * c.towards, 0}, 12);
            expected = crossover(c.handle);
            ASSERT_NE(expected, QuarnSpectrumPanel::kDefaultCrossovers[c.handle]);
            place(c.crossovers);
        }
        betweenClicks(); // no double click with the drag's press
        tool.clearLogs();

        doubleClick(grip(c.handle));
        tool.pumpMessages(200);

        // One write, and no undo group: the presses moved nothing.
        EXPECT_EQ(writes(), std::vector<std::string>({property + " " + PropertyValue::ofReal(expected).toString()}));
        EXPECT_TRUE(identical(tool.property(kWin, property), PropertyValue::ofReal(expected)));
        EXPECT_EQ(tool.undoEvents().size(), 0u) << "a group for presses that moved nothing";

        // In order, and so drawn.
        EXPECT_LT(crossover(0), crossover(1));
        EXPECT_LT(crossover(1), crossover(2));
        EXPECT_LT(view.mCrossover1->getX(), view.mCrossover2->getX());
        EXPECT_LT(view.mCrossover2->getX(), view.mCrossover3->getX());
        if (&c == &cases.front())
            snapshot("crossover_reset_in_order");
        betweenClicks();
    }
}

// The effect keeps the first 62 bytes of the output name and drives the game
// parameter of what it kept. The name field, typed or pasted into, keeps no
// more than that, in whole characters; so the name shown and stored is the
// one the effect drives.
TEST_P(EditorInput, TheOutputNameKeptByTheFieldIsTheGameParameterTheEffectDrives)
{
    // The game parameters the effect drives over a buffer, set up as the
    // sound engine sets it up from the bank data the backend writes.
    const auto drivenGameParameters = [&] {
        std::vector<unsigned char> block;
        ToolInstance* backend = tool.instantiate(*tool.findClass(kInterfaceAudioPlugin));
        EXPECT_TRUE(tool.getBankParameters(backend, kWin, block));
        tool.destroy(backend);
        std::set<AkRtpcID> driven;
        standin::PluginLibrary library;
        std::string error;
        EXPECT_TRUE(library.Load(KORVA_EFFECT_LIBRARY, &error)) << error;
        const AK::PluginRegistration* reg = library.Find(AkPluginTypeEffect, 1207, 213);
        if (reg == nullptr) {
            ADD_FAILURE() << "no effect in " << KORVA_EFFECT_LIBRARY;
            return driven;
        }
        standin::HostAllocator alloc;
        standin::HostGlobalContext global(256);
        standin::EffectInstance effect(*reg, alloc, global);
        AkAudioFormat format;
        format.uSampleRate = 48000;
        format.channelConfig = AkChannelConfig(2, AK_SPEAKER_SETUP_STEREO);
        EXPECT_EQ(effect.Init(format, block.data(), static_cast<AkUInt32>(block.size())), AK_Success);
        std::vector<std::vector<float>> audio(2, std::vector<float>(256, 0.25f));
        effect.ProcessPlanar(audio);
        for (const standin::RtpcCall& call : global.rtpcCalls)
            driven.insert(call.id);
        return driven;
    };
    const auto withControl = [&](KeySym sym) {
        const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
        XTestFakeKeyEvent(x, control, True, 0);
        key(sym);
        XTestFakeKeyEvent(x, control, False, 0);
        settle();
    };
    // Over the whole text, or behind it.
    const auto paste = [&](const std::string& text, bool over) {
        juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text.c_str()));
        if (over)
            withControl(XK_a);
        else
            key(XK_End);
        withControl(XK_v);
    };
    const auto typeAtEnd = [&](const char* text) {
        key(XK_End);
        type(text);
    };

    const std::string sixty = "Sidechain_output_level_of_the_music_bus_for_the_ambience_012"; // 60 bytes
    const std::string seventyTwo = sixty + "_and_the_voi"; // 72 bytes
    std::string cjk; // 21 characters of 3 bytes: a cut at 62 bytes falls inside the last
    for (int i = 0; i < 21; ++i)
        cjk += "\xe9\x9f\xb3";
    const std::string shortName = "Ausgangspegel_\xc3\xa4\xc3\x9f_\xe9\x9f\xb3";
    ASSERT_EQ(sixty.size(), 60u);
    ASSERT_EQ(seventyTwo.size(), 72u);

    struct Case {
        const char* what;
        std::string before;
        std::function<void()> enter;
        std::string kept;
        size_t writes;
    };
    const std::vector<Case> cases = {
        {"72 bytes pasted", "Quarn_Output_Level", [&] { paste(seventyTwo, true); }, seventyTwo.substr(0, 62), 1},
        {"a multi-byte name pasted", "Quarn_Output_Level", [&] { paste(cjk, true); }, cjk.substr(0, 60), 1},
        {"a short multi-byte name pasted", "Quarn_Output_Level", [&] { paste(shortName, true); }, shortName, 1},
        {"typed behind 60 bytes", sixty, [&] { typeAtEnd("abc"); }, sixty + "ab", 2},
        {"two 2-byte characters pasted behind 60 bytes", sixty, [&] { paste("\xc3\xa4\xc3\xa4", false); },
         sixty + "\xc3\xa4", 1},
        {"pasted behind 62 bytes", sixty + "ab", [&] { paste("cd", false); }, sixty + "ab", 0},
    };

    tool.setProperty(kWin, "SidechainMode", PropertyValue::ofInt(2));
    tool.pumpMessages(200);
    click(visiblePointOf(*panel->mSidechainToggle));
    SidechainPanel& sidechain = *panel->mSidechainPanel;
    ASSERT_TRUE(sidechain.isShowing());
    juce::TextEditor& field = *sidechain.mOutputParam;
    ASSERT_TRUE(field.isEnabled());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.setProperty(kWin, "SidechainOutputName", PropertyValue::ofString(c.before));
        tool.pumpMessages(200);
        ASSERT_EQ(field.getText().toStdString(), c.before);
        tool.clearLogs();

        click(centreOf(field));
        ASSERT_TRUE(field.hasKeyboardFocus(false));
        c.enter();
        tool.pumpMessages(200);

        const std::string shown = field.getText().toStdString();
        EXPECT_EQ(shown, c.kept);
        EXPECT_EQ(tool.property(kWin, "SidechainOutputName").stringValue, shown);
        EXPECT_EQ(tool.sets().size(), c.writes);
        for (const korva::SetRecord& s : tool.sets()) {
            EXPECT_EQ(s.name, "SidechainOutputName");
            EXPECT_LE(s.value.stringValue.size(), 62u);
        }
        EXPECT_EQ(drivenGameParameters(), std::set<AkRtpcID>({standin::HashName(shown.c_str())}))
            << "the effect drives another name than the stored \"" << shown << "\"";
        betweenClicks();
    }
}

// A spinner reached by Tab shows its value with the unit, all selected; a
// click inside opens the bare number as a click on an idle spinner does, so
// the typed number replaces it however many characters the display had.
TEST_P(EditorInput, ASpinnerReachedByTabTakesATypedNumberAfterAClickInside)
{
    struct Case {
        ValueSpinner* spinner;
        const char* tabbed;
        const char* opened;
        const char* typed;
        const char* write;
    };
    const std::vector<Case> cases = {
        {panel->mAttackSpinner.get(), "12.3ms", "12.3", "42", "Band1Attack 42"},
        {panel->mReleaseSpinner.get(), "87.7ms", "87.7", "250", "Band1Release 250"},
        {panel->mRatioSpinner.get(), "4.5:1", "4.5", "6", "Band1Ratio 6"},
        {panel->mWetMixSpinner.get(), "66.7%", "66.7", "25", "WetMix 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spinner->getName());
        click(visiblePointOf(*panel->mFocusEater));
        for (int i = 0; i < 20 && focused() != c.spinner; ++i)
            key(XK_Tab);
        ASSERT_EQ(focused(), c.spinner);
        EXPECT_EQ(c.spinner->getText(), c.tabbed);
        tool.pumpMessages(150);
        tool.clearLogs();

        click(centreOf(*c.spinner));
        EXPECT_TRUE(c.spinner->hasKeyboardFocus(false));
        EXPECT_EQ(c.spinner->getText(), c.opened);
        EXPECT_EQ(c.spinner->getHighlightedRegion(), juce::Range<int>(0, c.spinner->getText().length()));
        type(c.typed);
        key(XK_Return);
        EXPECT_EQ(writes(), std::vector<std::string>({c.write}));
        EXPECT_EQ(focused(), nullptr);
        betweenClicks(); // the click's reset window closes
    }
}

// Closing the dialog takes the keyboard focus from the editor first, as the
// desktop system does: an open entry is written once, whole, to its own
// property, before "GUIVisible" goes false, and the editor opened again shows it.
TEST_P(EditorInput, AnEntryOpenWhenTheDialogClosesIsWrittenOnceBeforeItGoes)
{
    struct Case {
        juce::TextEditor& (*control)(QuarnPanel&);
        const char* typed;
        const char* write;
        const char* shownAgain;
        bool menuOpen = false; // the field's own menu, opened after typing
        bool slowClick = false; // the button held past the field's caret blink
    };
    const auto inputGain = [](QuarnPanel& p) -> juce::TextEditor& { return *p.mInputGainEditor; };
    const auto outputGain = [](QuarnPanel& p) -> juce::TextEditor& { return *p.mOutputGainEditor; };
    const auto threshold = [](QuarnPanel& p) -> juce::TextEditor& { return *p.mThresholdEditor; };
    const std::vector<Case> cases = {
        {[](QuarnPanel& p) -> juce::TextEditor& { return *p.mAttackSpinner; }, "42", "Band1Attack 42", "42.0ms"},
        {[](QuarnPanel& p) -> juce::TextEditor& { return *p.mWetMixSpinner; }, "25", "WetMix 25", "25.0%"},
        {threshold, "-7.5", "Band1Threshold -7.5", "-7.5dB"},
        {inputGain, "-3", "InputGain -3", "-3.0dB"},
        {inputGain, "-4", "InputGain -4", "-4.0dB", true},
        {outputGain, "-5", "OutputGain -5", "-5.0dB", true},
        {threshold, "-17", "Band1Threshold -17", "-17.0dB", true},
        {inputGain, "-2", "InputGain -2", "-2.0dB", false, true},
        {outputGain, "-1", "OutputGain -1", "-1.0dB", false, true},
        {threshold, "-9", "Band1Threshold -9", "-9.0dB", false, true},
    };
    for (const Case& c : cases) {
        juce::TextEditor& control = c.control(*panel);
        SCOPED_TRACE(control.getName() + (c.menuOpen ? ", its menu open" : "") + (c.slowClick ? ", a slow click" : ""));
        if (c.slowClick) {
            moveTo(centreOf(control));
            button(true);
            tool.pumpMessages(600);
            button(false);
        } else {
            click(centreOf(control));
        }
        ASSERT_TRUE(control.hasKeyboardFocus(false));
        type(c.typed);
        if (c.menuOpen) {
            ASSERT_NO_FATAL_FAILURE(openMenuOf(control));
        }
        tool.clearLogs();

        tool.closeDialog(dialog);
        dialog = nullptr;
        EXPECT_EQ(writes(), std::vector<std::string>({c.write, "GUIVisible false"}));
        EXPECT_TRUE(tool.undoEvents().empty());
        tool.pumpMessages(200);
        EXPECT_EQ(writes(), std::vector<std::string>({c.write, "GUIVisible false"})) << "written after closing";

        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(c.control(*panel).getText(), juce::String(c.shownAgain));
    }
}

// An entry of a gain field's own menu, chosen with the mouse, acts on the
// open field: the field stays open with the keyboard focus, nothing is written
// until Return, and the field shows only the stored number or what is typed.
TEST_P(EditorInput, AnEntryOfAGainFieldsOwnMenuChosenWithTheMouseActsOnTheOpenField)
{
    struct Field {
        std::unique_ptr<juce::TextEditor> QuarnPanel::*field;
        const char* property;
    };
    const Field fields[] = {
        {&QuarnPanel::mInputGainEditor, "InputGain"},
        {&QuarnPanel::mOutputGainEditor, "OutputGain"},
        {&QuarnPanel::mThresholdEditor, "Band1Threshold"},
    };
    struct Case {
        const char* typedBefore; // into the field just opened
        const char* entry;
        const char* shown; // after the entry; null: the number the field opened with
        const char* typedAfter;
        const char* written; // by Return; null: nothing
    };
    const Case cases[] = {
        {"-5", "Select All", "-5", "4", "4"},
        {"", "Paste", "-7", "", "-7"}, // the clipboard's -7 replaces the selected number
        {"", "Cut", "", "-3", "-3"},
        {"", "Delete", "", "2", "2"},
        {"-5", "Undo", nullptr, "", nullptr},
    };
    for (const Field& f : fields)
        for (const Case& c : cases) {
            juce::TextEditor& field = *(panel->*f.field);
            SCOPED_TRACE(field.getName() + ", " + c.entry);
            storeOffGridValues(tool); // what the last case wrote is undone
            tool.pumpMessages(200);
            juce::SystemClipboard::copyTextToClipboard("-7");
            tool.clearLogs();
            click(centreOf(field));
            ASSERT_TRUE(field.hasKeyboardFocus(false));
            // The stored number, all selected, as a field opened for typing shows it.
            const juce::String opened = formatValueText(tool.property(kWin, f.property).realValue);
            ASSERT_TRUE(pumpUntil([&] { return field.getText() == opened; })) << field.getText();
            type(c.typedBefore);
            ASSERT_NO_FATAL_FAILURE(openMenuOf(field));
            ASSERT_NO_FATAL_FAILURE(chooseFromMenu(c.entry));
            tool.pumpMessages(100);
            EXPECT_EQ(writes(), std::vector<std::string>()) << "written at the entry";
            EXPECT_TRUE(field.hasKeyboardFocus(false));
            EXPECT_EQ(field.getText(), c.shown ? juce::String(c.shown) : opened);

            type(c.typedAfter);
            key(XK_Return);
            const std::vector<std::string> expected =
                c.written ? std::vector<std::string>({std::string(f.property) + " " + c.written})
                          : std::vector<std::string>();
            EXPECT_EQ(writesOnceThere(expected.size()), expected);
            EXPECT_EQ(focused(), nullptr);
            betweenClicks();
        }
}

// Sliders take no keyboard focus, so a gain or threshold field stays open
// while its slider is dragged, wheeled or reset. The field shows each new
// value as an open field does, the bare number all selected: a number typed
// then replaces it and is written as typed; left untouched, nothing is written.
TEST_P(EditorInput, AGainFieldLeftOpenWhileItsSliderMovesTakesTheTypedNumber)
{
    enum class Move { drag, wheel, reset };
    struct Case {
        std::unique_ptr<juce::TextEditor> QuarnPanel::*field;
        std::unique_ptr<juce::Slider> QuarnPanel::*slider;
        Move move;
        const char* typed;
        const char* write; // none when null
    };
    const Case cases[] = {
        {&QuarnPanel::mOutputGainEditor, &QuarnPanel::mOutputGainSlider, Move::drag, "5", "OutputGain 5"},
        {&QuarnPanel::mInputGainEditor, &QuarnPanel::mInputGainSlider, Move::wheel, "5", "InputGain 5"},
        {&QuarnPanel::mInputGainEditor, &QuarnPanel::mInputGainSlider, Move::reset, "6", "InputGain 6"},
        {&QuarnPanel::mThresholdEditor, &QuarnPanel::mThresholdSlider, Move::wheel, "-1", "Band1Threshold -1"},
        {&QuarnPanel::mThresholdEditor, &QuarnPanel::mThresholdSlider, Move::drag, "-12", "Band1Threshold -12"},
        {&QuarnPanel::mOutputGainEditor, &QuarnPanel::mOutputGainSlider, Move::wheel, "", nullptr},
    };
    for (const Case& c : cases) {
        juce::TextEditor& field = *(panel->*c.field);
        juce::Slider& slider = *(panel->*c.slider);
        SCOPED_TRACE(field.getName() + " " + juce::String(static_cast<int>(c.move)) + " " + c.typed);
        click(centreOf(field));
        ASSERT_TRUE(field.hasKeyboardFocus(false));
        betweenClicks(); // no double-click with the slider's clicks
        const double before = slider.getValue();

        const juce::Point<int> thumb = thumbOf(slider);
        if (c.move == Move::drag) {
            quickDrag(thumb, slider.isVertical() ? juce::Point<int>(0, -9) : juce::Point<int>(9, 0), 3);
        } else if (c.move == Move::wheel) {
            moveTo(thumb);
            wheelUp();
        } else {
            doubleClick(thumb);
        }
        tool.pumpMessages(200);
        ASSERT_NE(slider.getValue(), before) << "the slider did not move";
        ASSERT_TRUE(field.hasKeyboardFocus(false));
        EXPECT_EQ(field.getText(), formatValueText(static_cast<float>(slider.getValue())));
        EXPECT_EQ(field.getHighlightedRegion(), juce::Range<int>(0, field.getTotalNumChars()));
        if (&c == &cases[0])
            snapshot("gain_field_open_after_drag");

        tool.clearLogs();
        type(c.typed);
        key(XK_Return);
        tool.pumpMessages(150);
        EXPECT_EQ(writes(), c.write ? std::vector<std::string>({c.write}) : std::vector<std::string>());
        EXPECT_EQ(focused(), nullptr);
        betweenClicks();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, EditorInput, ::testing::Values("C", "de_DE.UTF-8"));

// The effect's editor opened a second time, over the first (as a user opens
// it twice): the person's hands work on the top one, `under` follows.
class TwoEditors : public EditorInput {
protected:
    void SetUp() override
    {
        EditorInput::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        under = panel;
        // Offset, so that both editors can be seen; through the window
        // layer's own connection, which created the window.
        Display* layer = static_cast<Display*>(KorvaDisplay());
        ASSERT_NE(layer, nullptr);
        ASSERT_NO_FATAL_FAILURE(openEditor(topInst, topPlugin, topDialog, [layer](HWND window) {
            XMoveWindow(layer, KorvaNativeWindow(window), 320, 200);
            XSync(layer, False);
        }));
        panel = top = topPlugin->panel();
    }

    void TearDown() override
    {
        if (topDialog)
            tool.closeDialog(topDialog);
        if (topInst)
            tool.destroy(topInst);
        EditorInput::TearDown();
    }

    bool guiVisible() const { return tool.property(kWin, "GUIVisible").boolValue; }

    // Drags a slider of the top editor; the hands come back to `panel`.
    void dragInTop(std::unique_ptr<juce::Slider> QuarnPanel::*slider, bool quick)
    {
        QuarnPanel* const was = panel;
        panel = top;
        juce::Slider& s = *(top->*slider);
        const juce::Point<int> step = s.isVertical() ? juce::Point<int>(0, 7) : juce::Point<int>(7, 0);
        if (quick)
            quickDrag(thumbOf(s), step, 3);
        else
            slowDrag(thumbOf(s), step, 6);
        panel = was;
    }

    QuarnPanel* under = nullptr;
    QuarnPanel* top = nullptr;
    ToolInstance* topInst = nullptr;
    QuarnPlugin* topPlugin = nullptr;
    HWND topDialog = nullptr;
};

TEST_P(TwoEditors, EachUserActionIsWrittenOnceAndTheOtherEditorFollowsWithoutWriting)
{
    // A change made elsewhere (the tool's own property view): both editors
    // show it, and neither writes anything back.
    tool.clearLogs();
    struct Follow {
        const char* name;
        PropertyValue value;
        std::function<bool(QuarnPanel&)> shows;
    };
    const Follow follows[] = {
        {"Band1Threshold", PropertyValue::ofReal(-12.5f),
         [](QuarnPanel& p) { return p.mThresholdSlider->getValue() == -12.5 && p.mThresholdEditor->getText() == "-12.5dB"; }},
        {"InputGain", PropertyValue::ofReal(-3.5f),
         [](QuarnPanel& p) { return p.mInputGainSlider->getValue() == -3.5 && p.mInputGainEditor->getText() == "-3.5dB"; }},
        {"OutputGain", PropertyValue::ofReal(2.5f),
         [](QuarnPanel& p) { return p.mOutputGainSlider->getValue() == 2.5 && p.mOutputGainEditor->getText() == "2.5dB"; }},
        {"Band1Attack", PropertyValue::ofReal(42.0f), [](QuarnPanel& p) { return p.mAttackSpinner->getText() == "42.0ms"; }},
        {"WetMix", PropertyValue::ofReal(55.0f), [](QuarnPanel& p) { return p.mWetMixSpinner->getText() == "55.0%"; }},
        {"LimitOutput", PropertyValue::ofBool(true), [](QuarnPanel& p) { return p.mLimitToggle->getToggleState(); }},
        {"BypassLFE", PropertyValue::ofBool(true), [](QuarnPanel& p) { return !p.mToggleLFE->getToggleState(); }},
        {"Crossover1", PropertyValue::ofReal(250.0f),
         [](QuarnPanel& p) { return p.mSpectrumPanel->mCrossover1->getFrequency() == 250.0f; }},
        {"Band2Solo", PropertyValue::ofBool(true),
         [](QuarnPanel& p) { return p.mSpectrumPanel->mSoloButtons[1]->getToggleState(); }},
        {"SidechainMode", PropertyValue::ofInt(2),
         [](QuarnPanel& p) {
             return p.mSidechainToggle->getToggleState() && p.mSidechainPanel->mSidechainMode->getSelectedId() == 3;
         }},
        {"SidechainOutputName", PropertyValue::ofString("Other_Level"),
         [](QuarnPanel& p) { return p.mSidechainPanel->mOutputParam->getText() == "Other_Level"; }},
    };
    for (const Follow& f : follows) {
        ASSERT_TRUE(tool.setProperty(kWin, f.name, f.value)) << f.name;
        tool.pumpMessages(150);
        EXPECT_TRUE(f.shows(*panel)) << f.name << " in the top editor";
        EXPECT_TRUE(f.shows(*under)) << f.name << " in the other editor";
        EXPECT_EQ(writes(), std::vector<std::string>()) << "after " << f.name;
        EXPECT_TRUE(tool.undoEvents().empty()) << f.name;
        tool.clearLogs();
    }

    // A quick drag of each slider in the top editor: press on the thumb,
    // three moves, let go at once. Every write lies inside its one group.
    const struct {
        std::unique_ptr<juce::Slider> QuarnPanel::*slider;
        std::unique_ptr<juce::TextEditor> QuarnPanel::*field;
        const char* property;
        const char* group;
        juce::Point<int> step;
    } drags[] = {
        {&QuarnPanel::mThresholdSlider, &QuarnPanel::mThresholdEditor, "Band1Threshold", "Change Band Threshold", {9, 0}},
        {&QuarnPanel::mInputGainSlider, &QuarnPanel::mInputGainEditor, "InputGain", "Change Input Gain", {0, -9}},
        {&QuarnPanel::mOutputGainSlider, &QuarnPanel::mOutputGainEditor, "OutputGain", "Change Output Gain", {0, -9}},
    };
    for (const auto& d : drags) {
        tool.clearLogs();
        juce::Slider& s = *(panel->*d.slider);
        const juce::String before = (under->*d.field)->getText();
        quickDrag(thumbOf(s), d.step, 3);
        ASSERT_NO_FATAL_FAILURE(expectOneGroupHoldingEveryWrite(d.property, d.group));
        // The other editor shows where the drag ended.
        EXPECT_EQ(static_cast<float>((under->*d.slider)->getValue()), static_cast<float>(s.getValue())) << d.property;
        EXPECT_EQ((under->*d.field)->getText(), (panel->*d.field)->getText()) << d.property;
        EXPECT_NE((under->*d.field)->getText(), before) << d.property;
    }
    // The same with a crossover handle in the spectrum view.
    {
        tool.clearLogs();
        CrossoverDragger& handle = *panel->mSpectrumPanel->mCrossover2;
        const juce::Point<int> grip = panel->getLocalPoint(&handle, handle.getHandleBounds().getCentre().toInt());
        quickDrag(grip, {-9, 0}, 3);
        ASSERT_NO_FATAL_FAILURE(expectOneGroupHoldingEveryWrite("Crossover2", "Change Crossover"));
        const float stored = tool.property(kWin, "Crossover2").realValue;
        EXPECT_LT(stored, 1234.5f);
        EXPECT_EQ(under->mSpectrumPanel->mCrossover2->getFrequency(), stored);
        EXPECT_EQ(under->mSpectrumPanel->mCrossover2->getX(), handle.getX());
    }
    betweenClicks(); // no double click with what follows

    // Typed commits and a toggle click in the top editor: each is one write,
    // outside any group, and the other editor shows it.
    tool.clearLogs();
    enterInto(*panel->mThresholdEditor, "-7.5");
    tool.pumpMessages(150);
    EXPECT_EQ(writes(), std::vector<std::string>({"Band1Threshold -7.5"}));
    EXPECT_EQ(under->mThresholdEditor->getText(), "-7.5dB");
    EXPECT_EQ(under->mThresholdSlider->getValue(), -7.5);

    tool.clearLogs();
    enterInto(*panel->mReleaseSpinner, "55");
    tool.pumpMessages(150);
    EXPECT_EQ(writes(), std::vector<std::string>({"Band1Release 55"}));
    EXPECT_EQ(under->mReleaseSpinner->getText(), "55.0ms");

    betweenClicks();
    tool.clearLogs();
    click(visiblePointOf(*panel->mLimitToggle));
    tool.pumpMessages(150);
    EXPECT_EQ(writes(), std::vector<std::string>({"LimitOutput false"}));
    EXPECT_FALSE(under->mLimitToggle->getToggleState());
    EXPECT_TRUE(tool.undoEvents().empty());
}


// "GUIVisible" turns the running effect's monitoring on: it stays true while
// any editor of the effect is open, whichever closes first, and an editor of
// another effect has no say in it.
TEST_P(TwoEditors, GUIVisibleStaysTrueUntilTheLastEditorOfTheEffectCloses)
{
    // As the effect runs: it monitors, and posts records, by "GUIVisible".
    const auto effectRecords = [](const AuthoringTool& t) {
        return frontend_test::effectRecords(KORVA_EFFECT_LIBRARY, 2, 512,
                                            t.property(kWin, "GUIVisible").boolValue);
    };
    const auto metering = [](QuarnPanel& p) { return p.mLookAndFeel->getZone(p.mInputGainSlider.get(), 0).visible; };
    EXPECT_TRUE(guiVisible());
    EXPECT_FALSE(metering(*under));

    // Another effect with its editor open.
    AuthoringTool other;
    std::string error;
    ASSERT_TRUE(other.loadPropertyDescription(kProperties, error)) << error;
    ASSERT_TRUE(other.loadContainer(&GetPluginContainerKorvantheQuarn, error)) << error;
    ToolInstance* otherInst = other.instantiate(*other.findClass(kInterfaceGUIWindows));
    ASSERT_NE(otherInst, nullptr);
    const auto* otherPlugin =
        static_cast<QuarnPlugin*>(static_cast<V1::GUIWindows*>(otherInst->entry(kInterfaceGUIWindows)->m_instance));
    HWND otherDialog = other.openDialog(otherInst);
    ASSERT_NE(otherDialog, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return otherPlugin->panel() != nullptr; }));
    tool.pumpMessages(100);
    EXPECT_TRUE(other.property(kWin, "GUIVisible").boolValue);

    // The top editor closes: the one under it keeps its meters.
    tool.clearLogs();
    tool.closeDialog(topDialog);
    topDialog = nullptr;
    tool.pumpMessages(50);
    EXPECT_TRUE(guiVisible());
    EXPECT_EQ(writes(), std::vector<std::string>());
    const std::vector<frontend_test::Record> records = effectRecords(tool);
    ASSERT_EQ(records.size(), 2u);
    // Shown until records stop for 100 ms: they keep coming, as from a
    // running effect, until the meters show.
    EXPECT_TRUE(pumpUntil([&] {
        if (metering(*under))
            return true;
        tool.notifyMonitorData(records);
        return false;
    }));
    EXPECT_EQ(plugin->properties()->getMonitorSampleRate(), 48000);

    // The other effect's editor closes: only that effect stops monitoring.
    other.closeDialog(otherDialog);
    EXPECT_FALSE(other.property(kWin, "GUIVisible").boolValue);
    EXPECT_TRUE(guiVisible());
    EXPECT_EQ(writes(), std::vector<std::string>());

    // The last editor of the effect closes; opening any editor sets it again.
    tool.closeDialog(dialog);
    dialog = nullptr;
    EXPECT_EQ(writes(), std::vector<std::string>({"GUIVisible false"}));
    EXPECT_TRUE(effectRecords(tool).empty());
    topDialog = tool.openDialog(topInst);
    ASSERT_TRUE(pumpUntil([&] { return topPlugin->panel() != nullptr; }));
    EXPECT_TRUE(guiVisible());
}

// An entry left open in the editor underneath is committed when a press in
// the top editor takes the keyboard focus, before that press opens its
// drag's undo group: its own plain write, once, and the group holds only the
// dragged property.
TEST_P(TwoEditors, AnEntryOpenInOneEditorIsWrittenOnItsOwnBeforeTheOthersDrag)
{
    struct Case {
        juce::TextEditor& (*entry)(QuarnPanel&);
        const char* typed;
        const char* write;
        std::unique_ptr<juce::Slider> QuarnPanel::*dragged;
        bool quick;
        const char* property;
        const char* group;
    };
    const auto ratio = [](QuarnPanel& p) -> juce::TextEditor& { return *p.mRatioSpinner; };
    const auto wetMix = [](QuarnPanel& p) -> juce::TextEditor& { return *p.mWetMixSpinner; };
    const auto inputGain = [](QuarnPanel& p) -> juce::TextEditor& { return *p.mInputGainEditor; };
    const std::vector<Case> cases = {
        {ratio, "5", "Band1Ratio 5", &QuarnPanel::mThresholdSlider, false, "Band1Threshold", "Change Band Threshold"},
        {ratio, "6", "Band1Ratio 6", &QuarnPanel::mThresholdSlider, true, "Band1Threshold", "Change Band Threshold"},
        {wetMix, "25", "WetMix 25", &QuarnPanel::mOutputGainSlider, false, "OutputGain", "Change Output Gain"},
        {wetMix, "30", "WetMix 30", &QuarnPanel::mOutputGainSlider, true, "OutputGain", "Change Output Gain"},
        {inputGain, "-3", "InputGain -3", &QuarnPanel::mOutputGainSlider, false, "OutputGain", "Change Output Gain"},
        {inputGain, "-4", "InputGain -4", &QuarnPanel::mOutputGainSlider, true, "OutputGain", "Change Output Gain"},
    };
    for (const Case& c : cases) {
        juce::TextEditor& entry = c.entry(*under);
        SCOPED_TRACE(entry.getName() + (c.quick ? ", quick drag" : ", slow drag"));
        panel = under;
        click(visiblePointOf(entry));
        ASSERT_TRUE(entry.hasKeyboardFocus(false));
        type(c.typed);
        tool.clearLogs();

        dragInTop(c.dragged, c.quick);
        const std::vector<std::string> all = writes();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[0], c.write);
        const std::vector<korva::UndoEvent>& undo = tool.undoEvents();
        ASSERT_EQ(undo.size(), 2u);
        EXPECT_TRUE(undo[0].open);
        EXPECT_EQ(undo[0].setsBefore, 1u) << "the entry is not written on its own before the group";
        EXPECT_EQ(undo[1].name, c.group);
        EXPECT_EQ(undo[1].setsBefore, all.size()) << "written after the group";
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_EQ(all[i].substr(0, all[i].find(' ')), c.property) << "inside the group: " << all[i];
        EXPECT_FALSE(under->hasKeyboardFocus(true));
        betweenClicks();
    }
}

// Working in the other editor, or anywhere else on the desktop, takes the
// keyboard focus from the editor underneath; a click there into a gain field
// then goes to that field, which takes the typed number. Nothing else of that
// editor is written but the entry left open in it, once, as typed.
TEST_P(TwoEditors, AClickIntoAFieldAfterWorkingElsewhereGoesToThatField)
{
    struct Case {
        const char* what;
        std::unique_ptr<ValueSpinner> QuarnPanel::*left;
        const char* typedThere;
        std::function<void()> elsewhere;
        std::unique_ptr<juce::TextEditor> QuarnPanel::*clicked;
        const char* typed;
        std::vector<std::string> writes; // leaving out the other editor's drag
        const char* dragged;
    };
    const std::vector<Case> cases = {
        {"WetMix, a slow drag of the other's output gain", &QuarnPanel::mWetMixSpinner, "25",
         [&] { dragInTop(&QuarnPanel::mOutputGainSlider, false); }, &QuarnPanel::mInputGainEditor, "-3",
         {"WetMix 25", "InputGain -3"}, "OutputGain"},
        {"Ratio, a quick drag of the other's threshold", &QuarnPanel::mRatioSpinner, "",
         [&] { dragInTop(&QuarnPanel::mThresholdSlider, true); }, &QuarnPanel::mInputGainEditor, "-4",
         {"InputGain -4"}, "Band1Threshold"},
        {"WetMix, another window takes the focus", &QuarnPanel::mWetMixSpinner, "40",
         [&] { focusElsewhere(); },
         &QuarnPanel::mOutputGainEditor, "-2", {"WetMix 40", "OutputGain -2"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel = under;
        ValueSpinner& left = *(under->*c.left);
        juce::TextEditor& clicked = *(under->*c.clicked);
        click(visiblePointOf(left));
        ASSERT_TRUE(left.hasKeyboardFocus(false));
        type(c.typedThere);
        tool.clearLogs();

        c.elsewhere();
        EXPECT_FALSE(under->hasKeyboardFocus(true));
        click(visiblePointOf(clicked));
        tool.pumpMessages(100);
        EXPECT_EQ(focused(), &clicked);
        type(c.typed);
        key(XK_Return);
        tool.pumpMessages(150);
        std::vector<std::string> written;
        for (const std::string& w : writes())
            if (w.substr(0, w.find(' ')) != c.dragged)
                written.push_back(w);
        EXPECT_EQ(written, c.writes);
        EXPECT_EQ(focused(), nullptr);
        betweenClicks();
    }
}

// A tap reaches the editor before it hears that its window has the keyboard
// focus again; the framework then hands the focus back to whatever had it
// when the window lost it. The tapped spinner keeps it and takes the number.
TEST_P(EditorInput, ATapAfterTheWindowLostTheFocusGoesToTheTappedSpinner)
{
    const std::string limitWrite =
        std::string("LimitOutput ") + (tool.property(kWin, "LimitOutput").boolValue ? "false" : "true");
    struct Case {
        const char* what;
        std::function<void()> held; // what had the focus when the window lost it
        std::vector<std::string> heldWrites;
        std::unique_ptr<ValueSpinner> QuarnPanel::*tapped;
        const char* typed;
        const char* write;
    };
    const std::vector<Case> cases = {
        {"Attack typed", [&] { click(visiblePointOf(*panel->mAttackSpinner)); type("21"); }, {"Band1Attack 21"},
         &QuarnPanel::mReleaseSpinner, "77", "Band1Release 77"},
        {"the input gain field typed", [&] { click(visiblePointOf(*panel->mInputGainEditor)); type("-3"); },
         {"InputGain -3"}, &QuarnPanel::mRatioSpinner, "4", "Band1Ratio 4"},
        {"a caption clicked, the focus eater takes the focus",
         [&] {
             click(visiblePointOf(*panel->mRatioLabel));
             EXPECT_EQ(focused(), panel->mFocusEater.get());
         },
         {}, &QuarnPanel::mAttackSpinner, "33", "Band1Attack 33"},
        {"LIMIT clicked", [&] { click(visiblePointOf(*panel->mLimitToggle)); }, {limitWrite}, &QuarnPanel::mGainSpinner,
         "5", "Band1Gain 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueSpinner& tapped = *(panel->*c.tapped);
        tool.clearLogs();
        c.held();
        SCOPED_TRACE("the focus held by " + (focused() ? focused()->getName() : juce::String("nothing")).toStdString());
        focusElsewhere();
        ASSERT_FALSE(panel->hasKeyboardFocus(true));

        tap(visiblePointOf(tapped));
        EXPECT_TRUE(pumpUntil([&] { return focused() == &tapped; }));
        type(c.typed);
        key(XK_Return);
        std::vector<std::string> expected = c.heldWrites;
        expected.push_back(c.write);
        EXPECT_EQ(writesOnceThere(expected.size()), expected);
        EXPECT_EQ(focused(), nullptr);
        betweenClicks();
    }
}

// The same across two editors of one effect, also when the other editor was
// worked in after the focus left: what the framework hands back is the
// entry of the window's last focus loss, however old.
TEST_P(TwoEditors, ATapAfterTheFocusLeftGoesToTheTappedSpinner)
{
    struct Case {
        const char* what;
        const char* typedThere;
        std::function<void()> elsewhere;
        const char* typed;
        std::vector<std::string> writes; // leaving out the other editor's drag
    };
    const std::vector<Case> cases = {
        {"another window takes the focus", "35", [&] { focusElsewhere(); }, "4", {"WetMix 35", "Band1Ratio 4"}},
        {"another window, then a drag in the other editor", "36",
         [&] {
             focusElsewhere();
             dragInTop(&QuarnPanel::mOutputGainSlider, false);
         },
         "5", {"WetMix 36", "Band1Ratio 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel = under;
        click(visiblePointOf(*under->mWetMixSpinner));
        ASSERT_TRUE(under->mWetMixSpinner->hasKeyboardFocus(false));
        type(c.typedThere);
        tool.clearLogs();

        c.elsewhere();
        ASSERT_FALSE(under->hasKeyboardFocus(true));
        tap(visiblePointOf(*under->mRatioSpinner));
        EXPECT_TRUE(pumpUntil([&] { return focused() == under->mRatioSpinner.get(); }));
        type(c.typed);
        key(XK_Return);
        const auto notDragged = [](const std::string& w) { return w.rfind("OutputGain ", 0) != 0; };
        std::vector<std::string> written;
        for (const std::string& w : writesOnceThere(c.writes.size(), notDragged))
            if (notDragged(w))
                written.push_back(w);
        EXPECT_EQ(written, c.writes);
        EXPECT_EQ(focused(), nullptr);
        betweenClicks();
    }
}

// The sidechain panel covers the editor: no control behind it holds the
// keyboard focus, so typed keys never reach one the user cannot see. An
// entry open when it opens is written as leaving it writes it; the name
// field clicked after the window got the focus back takes the typed name.
TEST_P(EditorInput, TheNameFieldTakesTheTypedNameAndNothingBehindTheSidechainPanelHoldsTheFocus)
{
    tool.setProperty(kWin, "SidechainMode", PropertyValue::ofInt(2)); // "Write single level"
    tool.pumpMessages(200);
    SidechainPanel& sidechain = *panel->mSidechainPanel;
    juce::TextEditor& field = *sidechain.mOutputParam;
    const std::string limitWrite =
        std::string("LimitOutput ") + (tool.property(kWin, "LimitOutput").boolValue ? "false" : "true");
    const auto wetMix = [&](const char* typed) {
        return [this, typed] {
            click(visiblePointOf(*panel->mWetMixSpinner));
            type(typed);
        };
    };
    struct Case {
        const char* what;
        std::function<void()> held;
        std::vector<std::string> heldWrites;
        bool focusLostFirst; // before SIDECHAIN is pressed
        bool tapSidechain;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"WetMix typed, focus lost, SIDECHAIN clicked", wetMix("40"), {"WetMix 40"}, true, false, "duck2"},
        {"WetMix typed, focus lost, SIDECHAIN tapped", wetMix("41"), {"WetMix 41"}, true, true, "duck3"},
        {"WetMix typed, SIDECHAIN clicked", wetMix("42"), {"WetMix 42"}, false, false, "duck4"},
        {"LIMIT clicked, focus lost, SIDECHAIN tapped", [&] { click(visiblePointOf(*panel->mLimitToggle)); },
         {limitWrite}, true, true, "duck5"},
    };
    const auto nothingBehindHoldsTheFocus = [&] {
        return focused() == nullptr || sidechain.isParentOf(focused());
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.setProperty(kWin, "SidechainOutputName", PropertyValue::ofString(""));
        tool.pumpMessages(200);
        tool.clearLogs();
        c.held();
        if (c.focusLostFirst)
            focusElsewhere();
        const juce::Point<int> sidechainButton = visiblePointOf(*panel->mSidechainToggle);
        if (c.tapSidechain)
            tap(sidechainButton);
        else
            click(sidechainButton);
        ASSERT_TRUE(pumpUntil([&] { return sidechain.isShowing(); }));
        // By now the window has heard that it has the focus back, and the
        // framework has handed it to what had it before.
        EXPECT_EQ(writesOnceThere(c.heldWrites.size()), c.heldWrites);
        EXPECT_TRUE(nothingBehindHoldsTheFocus()) << focused()->getName();

        focusElsewhere();
        click(centreOf(field));
        EXPECT_TRUE(pumpUntil([&] { return focused() == &field; }));
        type(c.name);
        key(XK_Return);
        std::vector<std::string> expected = c.heldWrites;
        for (size_t n = 1; n <= std::strlen(c.name); ++n)
            expected.push_back("SidechainOutputName \"" + std::string(c.name, n) + "\"");
        EXPECT_EQ(writesOnceThere(expected.size()), expected);
        EXPECT_EQ(field.getText().toStdString(), c.name);
        EXPECT_TRUE(nothingBehindHoldsTheFocus()) << focused()->getName();
        if (!shot) {
            snapshot("sidechain_name_field_focused");
            shot = true;
        }

        click(centreOf(*sidechain.mCloseButton));
        ASSERT_FALSE(sidechain.isShowing());
        betweenClicks();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, TwoEditors, ::testing::Values("C", "de_DE.UTF-8"));

// The window's keyboard focus coming back, panels covering the editor, and
// a dialog closed while the mouse button holds a drag.
class FocusAndCovers : public EditorInput {
protected:
    // Both clicks of a double click reach the editor together, before it
    // hears that its window has the focus.
    void doubleTap(juce::Point<int> panelPoint) { doubleClick(panelPoint); }

    // The window is given the keyboard focus back without a press in it.
    void focusBack()
    {
        XSetInputFocus(x, reinterpret_cast<::Window>(panel->getWindowHandle()), RevertToParent, CurrentTime);
        settle(100);
    }

    // A toggle's write when clicked once more.
    std::string flipped(const std::string& property)
    {
        return property + (tool.property(kWin, property).boolValue ? " false" : " true");
    }

    // No control that takes a key: nothing, or the focus eater.
    bool focusNowhere() { return focused() == nullptr || focused() == panel->mFocusEater.get(); }
};

// After the window lost the keyboard focus (an open entry written then), a
// click, tap or double tap puts the focus where it puts it in a window that
// never lost it, whatever held the focus before: the digits typed next go
// nowhere, and nothing is written but the entry and what the input writes.
TEST_P(FocusAndCovers, AfterTheWindowLostTheFocusTheInputAloneDecidesWhereItGoes)
{
    int n = 20; // a new number for each entry, so that each is a change
    const auto typedInto = [&](std::unique_ptr<ValueSpinner> QuarnPanel::*spinner, const char* property) {
        return [this, &n, spinner, property] {
            click(visiblePointOf(*(panel->*spinner)));
            const std::string typed = std::to_string(++n);
            type(typed.c_str());
            return std::vector<std::string>({std::string(property) + " " + typed});
        };
    };
    const auto inputGainTyped = [&] {
        click(visiblePointOf(*panel->mInputGainEditor));
        const std::string typed = "-" + std::to_string(++n);
        type(typed.c_str());
        return std::vector<std::string>({"InputGain " + typed});
    };
    const auto attackTyped = typedInto(&QuarnPanel::mAttackSpinner, "Band1Attack");
    // A gain field typed in, and its own menu opened over it.
    const auto typedWithItsMenu = [&](std::unique_ptr<juce::TextEditor> QuarnPanel::*field, const char* property) {
        return [this, &n, field, property] {
            click(visiblePointOf(*(panel->*field)));
            const std::string typed = "-" + std::to_string(++n);
            type(typed.c_str());
            openMenuOf(*(panel->*field));
            return std::vector<std::string>({std::string(property) + " " + typed});
        };
    };
    const auto limitClicked = [&] {
        const std::string write = flipped("LimitOutput");
        click(visiblePointOf(*panel->mLimitToggle));
        return std::vector<std::string>({write});
    };
    const auto toggle = [&](std::unique_ptr<juce::TextButton> QuarnPanel::*button, const char* property, bool tapped) {
        return [this, button, property, tapped] {
            const std::string write = flipped(property);
            if (tapped)
                tap(visiblePointOf(*(panel->*button)));
            else
                click(visiblePointOf(*(panel->*button)));
            return std::vector<std::string>({write});
        };
    };
    const auto releaseDoubleTapped = [&] {
        tool.setProperty(kWin, "Band1Release", PropertyValue::ofReal(87.65f));
        tool.pumpMessages(200);
        doubleTap(visiblePointOf(*panel->mReleaseSpinner));
        return std::vector<std::string>({"Band1Release 80"});
    };
    // The panel opened, the focus lost again, its close button tapped.
    const auto sidechainClosedByTap = [&] {
        click(visiblePointOf(*panel->mSidechainToggle));
        EXPECT_TRUE(pumpUntil([&] { return panel->mSidechainPanel->isShowing(); }));
        focusElsewhere();
        tap(centreOf(*panel->mSidechainPanel->mCloseButton));
        EXPECT_TRUE(pumpUntil([&] { return !panel->mSidechainPanel->isShowing(); }));
        return std::vector<std::string>();
    };
    const auto aboutClosedByTap = [&] {
        click(visiblePointOf(*panel->mLogo));
        EXPECT_TRUE(pumpUntil([&] { return panel->mAboutPanel->isShowing(); }));
        focusElsewhere();
        tap(centreOf(*panel->mAboutPanel->mCloseButton));
        EXPECT_TRUE(pumpUntil([&] { return !panel->mAboutPanel->isShowing(); }));
        return std::vector<std::string>();
    };
    const auto noPress = [&] {
        focusBack();
        return std::vector<std::string>();
    };

    using Writes = std::function<std::vector<std::string>()>;
    struct Case {
        const char* what;
        Writes held;  // gives a control the focus before the window loses it
        Writes input; // after the loss
        juce::TextButton* focusedAfter; // none: no control that takes a key
    };
    const std::vector<Case> cases = {
        {"Attack typed, CENTER tapped", attackTyped, toggle(&QuarnPanel::mToggleCenter, "BypassCenter", true),
         panel->mToggleCenter.get()},
        {"input gain typed, LFE clicked", inputGainTyped, toggle(&QuarnPanel::mToggleLFE, "BypassLFE", false),
         panel->mToggleLFE.get()},
        {"LIMIT clicked, OTHER tapped", limitClicked, toggle(&QuarnPanel::mToggleOther, "BypassOther", true),
         panel->mToggleOther.get()},
        {"Attack typed, LIMIT tapped", attackTyped, toggle(&QuarnPanel::mLimitToggle, "LimitOutput", true),
         panel->mLimitToggle.get()},
        {"Attack typed, Release double-tapped", attackTyped, releaseDoubleTapped, nullptr},
        {"input gain typed, Release double-tapped", inputGainTyped, releaseDoubleTapped, nullptr},
        {"LIMIT clicked, Release double-tapped", limitClicked, releaseDoubleTapped, nullptr},
        {"WetMix typed, the sidechain panel's close button tapped", typedInto(&QuarnPanel::mWetMixSpinner, "WetMix"),
         sidechainClosedByTap, nullptr},
        {"Attack typed, the About panel's close button tapped", attackTyped, aboutClosedByTap, nullptr},
        {"Attack typed, the focus given back without a press", attackTyped, noPress, nullptr},
        {"input gain typed, its menu opened, CENTER tapped", typedWithItsMenu(&QuarnPanel::mInputGainEditor, "InputGain"),
         toggle(&QuarnPanel::mToggleCenter, "BypassCenter", true), panel->mToggleCenter.get()},
        {"output gain typed, its menu opened, LFE clicked", typedWithItsMenu(&QuarnPanel::mOutputGainEditor, "OutputGain"),
         toggle(&QuarnPanel::mToggleLFE, "BypassLFE", false), panel->mToggleLFE.get()},
        {"threshold typed, its menu opened, the focus given back without a press",
         typedWithItsMenu(&QuarnPanel::mThresholdEditor, "Band1Threshold"), noPress, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.clearLogs();
        std::vector<std::string> expected = c.held();
        focusElsewhere();
        ASSERT_FALSE(panel->hasKeyboardFocus(true));
        ASSERT_EQ(writesOnceThere(expected.size()), expected) << "written as the focus left";

        for (const std::string& w : c.input())
            expected.push_back(w);
        if (c.focusedAfter != nullptr) {
            EXPECT_TRUE(pumpUntil([&] { return focused() == c.focusedAfter; }))
                << (focused() ? focused()->getName() : juce::String("nothing"));
        }
        // The window hears that it has the focus back before the digits.
        tool.pumpMessages(100);
        if (c.focusedAfter == nullptr) {
            EXPECT_TRUE(focusNowhere()) << focused()->getName();
        }

        type("7");
        click(panelBackground());
        EXPECT_EQ(writesOnceThere(expected.size()), expected);
        EXPECT_EQ(focused(), nullptr);
        betweenClicks();
    }
}

// A panel over the editor (the About panel opened by the logo or the tool's
// Help, the sidechain panel by its button): an entry open under it is
// written as leaving it writes it, no key reaches a control it covers, and
// Tab goes round the panel's own controls.
TEST_P(FocusAndCovers, APanelOverTheEditorTakesTheFocusFromWhatItCoversAndKeepsTabToItsOwn)
{
    tool.setProperty(kWin, "SidechainMode", PropertyValue::ofInt(2)); // the name field takes a name
    tool.pumpMessages(200);
    QuarnAboutPanel& about = *panel->mAboutPanel;
    SidechainPanel& sidechain = *panel->mSidechainPanel;
    const auto byLogo = [&]() -> juce::Component& {
        click(visiblePointOf(*panel->mLogo));
        return about;
    };
    const auto byHelp = [&]() -> juce::Component& {
        EXPECT_TRUE(tool.help(inst, dialog));
        return about;
    };
    const auto bySidechain = [&]() -> juce::Component& {
        click(visiblePointOf(*panel->mSidechainToggle));
        return sidechain;
    };
    struct Case {
        const char* what;
        juce::Component& (*entry)(QuarnPanel&);
        const char* typed;
        const char* write;
        std::function<juce::Component&()> cover;
        juce::Component& (*inside)(QuarnPanel&); // where Tab starts
        juce::Component& (*close)(QuarnPanel&);
    };
    const auto attack = [](QuarnPanel& p) -> juce::Component& { return *p.mAttackSpinner; };
    const auto inputGain = [](QuarnPanel& p) -> juce::Component& { return *p.mInputGainEditor; };
    const auto aboutClose = [](QuarnPanel& p) -> juce::Component& { return *p.mAboutPanel->mCloseButton; };
    const auto aboutName = [](QuarnPanel& p) -> juce::Component& { return *p.mAboutPanel->mNameLabel; };
    const auto nameField = [](QuarnPanel& p) -> juce::Component& { return *p.mSidechainPanel->mOutputParam; };
    const auto sidechainClose = [](QuarnPanel& p) -> juce::Component& { return *p.mSidechainPanel->mCloseButton; };
    const std::vector<Case> cases = {
        {"Attack, the logo", attack, "5", "Band1Attack 5", byLogo, aboutName, aboutClose},
        {"input gain, the logo", inputGain, "-3", "InputGain -3", byLogo, aboutName, aboutClose},
        {"Attack, Help", attack, "6", "Band1Attack 6", byHelp, aboutName, aboutClose},
        {"input gain, SIDECHAIN", inputGain, "-4", "InputGain -4", bySidechain, nameField, sidechainClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.clearLogs();
        click(visiblePointOf(c.entry(*panel)));
        ASSERT_TRUE(c.entry(*panel).hasKeyboardFocus(false));
        type(c.typed);
        juce::Component& cover = c.cover();
        ASSERT_TRUE(pumpUntil([&] { return cover.isShowing(); }));
        const auto nothingCoveredHoldsTheFocus = [&] { return focused() == nullptr || cover.isParentOf(focused()); };
        EXPECT_EQ(writesOnceThere(1), std::vector<std::string>({c.write}));
        EXPECT_TRUE(nothingCoveredHoldsTheFocus()) << focused()->getName();

        // Keys with nothing focused reach nothing.
        type("7");
        key(XK_Tab);
        key(XK_Return);
        EXPECT_TRUE(nothingCoveredHoldsTheFocus()) << focused()->getName();
        EXPECT_EQ(writesOnceThere(1), std::vector<std::string>({c.write}));

        // Tab from a control of the panel visits only the panel's controls
        // and comes round to where it started, both ways.
        click(visiblePointOf(c.inside(*panel)));
        juce::Component* const start = focused();
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(cover.isParentOf(start));
        for (const bool back : {false, true}) {
            std::vector<juce::Component*> visited;
            for (int i = 0; i < 10 && (visited.empty() || focused() != start); ++i) {
                key(XK_Tab, back);
                visited.push_back(focused());
                EXPECT_TRUE(focused() != nullptr && cover.isParentOf(focused()))
                    << (focused() ? focused()->getName() : juce::String("nothing")) << " after Tab " << i + 1;
            }
            EXPECT_EQ(focused(), start) << "Tab does not come round";
            EXPECT_GE(visited.size(), 2u);
        }
        EXPECT_EQ(writes(), std::vector<std::string>({c.write}));

        click(centreOf(c.close(*panel)));
        ASSERT_TRUE(pumpUntil([&] { return !cover.isShowing(); }));
        betweenClicks();
    }
}

// The dialog closes while an entry is open and the button holds a drag: the
// drag's group closes, the entry is written as its own undo step, and then
// "GUIVisible" goes false. When another window takes the focus instead and
// the drag goes on, the rest of the drag is a group again. Also for a drag
// held where it was pressed, or let go there and started again: every group
// holds a write.
TEST_P(FocusAndCovers, ClosingWithAnEntryOpenAndADragHeldWritesTheEntryOutsideTheDrag)
{
    enum class Then {
        closes,       // the dialog closes
        goesOn,       // another window takes the focus, the drag goes on and is let go
        startsAgain,  // another window takes the focus, the button is let go, a new drag
    };
    const struct {
        const char* dragged;
        bool moved; // before the dialog closes or the focus goes
        Then then;
    } drags[] = {
        {"Crossover2", true, Then::closes}, {"Band1Attack", true, Then::closes},
        {"Band1Threshold", true, Then::closes}, {"OutputGain", true, Then::closes},
        {"Crossover2", true, Then::goesOn}, {"Band1Threshold", true, Then::goesOn},
        {"OutputGain", true, Then::goesOn},
        {"Crossover2", false, Then::closes}, {"OutputGain", false, Then::closes},
        {"Crossover2", false, Then::goesOn}, {"OutputGain", false, Then::goesOn},
        {"Crossover2", false, Then::startsAgain},
    };
    struct Entry {
        std::unique_ptr<juce::TextEditor> QuarnPanel::*field;
        std::unique_ptr<ValueSpinner> QuarnPanel::*spinner;
        const char* typed;
        const char* write;
    };
    const Entry entries[] = {
        {&QuarnPanel::mInputGainEditor, nullptr, "-3", "InputGain -3"},
        {nullptr, &QuarnPanel::mWetMixSpinner, "25", "WetMix 25"},
    };
    const char* const thens[] = {"closed", "focus lost", "focus lost, let go, dragged again"};
    for (const Entry& e : entries)
        for (const auto& [drag, moved, then] : drags) {
            juce::Component& entry = e.field ? static_cast<juce::Component&>(*(panel->*e.field))
                                             : static_cast<juce::Component&>(*(panel->*e.spinner));
            SCOPED_TRACE(entry.getName() + ", " + drag + (moved ? "" : " held unmoved") + ", "
                         + thens[static_cast<int>(then)]);
            storeOffGridValues(tool); // what the last case typed and dragged is undone
            tool.pumpMessages(200);
            click(visiblePointOf(entry));
            ASSERT_TRUE(entry.hasKeyboardFocus(false));
            type(e.typed);
            betweenClicks();
            tool.clearLogs();
            const HeldDrag d = heldDrag(drag);
            if (moved) {
                holdDrag(d);
                ASSERT_FALSE(tool.sets().empty()) << "the drag moved nothing";
            } else {
                moveTo(d.from);
                button(true);
            }
            ASSERT_TRUE(entry.hasKeyboardFocus(false)) << "the drag took the focus";
            const size_t before = tool.sets().size();

            if (then == Then::closes) {
                tool.closeDialog(dialog);
                dialog = nullptr;
                const std::vector<std::string> written = writes();
                ASSERT_EQ(written.size(), before + 2);
                EXPECT_EQ(written[before], e.write);
                EXPECT_EQ(written.back(), "GUIVisible false");
                expectAGroupForEachRunOf(d.property, d.group);
                button(false);
                ASSERT_NO_FATAL_FAILURE(reopen());
                betweenClicks();
                continue;
            }

            focusElsewhere();
            ASSERT_FALSE(panel->hasKeyboardFocus(true));
            const juce::Point<int> held = d.from + (moved ? d.step * 4 : juce::Point<int>());
            if (then == Then::goesOn) {
                // Back the way it came: a slider held at its end moves again.
                slowMoves(held, moved ? -d.step : d.step, 4);
                button(false);
            } else {
                button(false);
                betweenClicks();
                moveTo(d.from);
                button(true);
                slowMoves(d.from, d.step, 4);
                button(false);
            }
            ASSERT_TRUE(pumpUntil([] { return !juce::Desktop::getInstance().getMainMouseSource().isDragging(); }))
                << "the release was never heard";
            // The drag's steps, the entry, the rest of the drag; each part
            // of the drag in a group of its own, the entry in none.
            const std::vector<std::string> written = writes();
            ASSERT_GE(written.size(), before + 2) << "the drag went on without a write";
            EXPECT_EQ(written[before], e.write);
            for (size_t i = 0; i < written.size(); ++i) {
                if (i != before) {
                    EXPECT_EQ(written[i].substr(0, written[i].find(' ')), d.property) << written[i];
                }
            }
            expectAGroupForEachRunOf(d.property, d.group);
            betweenClicks();
        }
}

// The dialog closed during a drag and opened again, the button let go before
// or after: the new editor starts with no press in progress. Moving the
// pointer writes nothing; the next click opens the spinner clicked.
TEST_P(FocusAndCovers, AnEditorOpenedAfterAClosingDuringADragStartsWithNoPress)
{
    struct Case {
        const char* dragged;
        bool releasedBeforeReopening;
    };
    const Case cases[] = {
        {"Crossover2", true}, {"Band1Attack", true}, {"Band1Threshold", true},
        {"Crossover2", false}, {"Band1Attack", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + (c.releasedBeforeReopening ? ", let go, reopened" : ", reopened, let go"));
        holdDrag(heldDrag(c.dragged));
        tool.closeDialog(dialog);
        dialog = nullptr;
        if (c.releasedBeforeReopening)
            button(false);
        ASSERT_NO_FATAL_FAILURE(reopen());
        tool.clearLogs();

        // Over Release, and 25 pixels up, with or without the button down.
        const juce::Point<int> release = centreOf(*panel->mReleaseSpinner);
        moveTo(release);
        for (int i = 1; i <= 5; ++i) {
            moveTo(release + juce::Point<int>(0, -5 * i));
            tool.pumpMessages(40);
        }
        if (!c.releasedBeforeReopening)
            button(false);
        tool.pumpMessages(200);
        EXPECT_EQ(writes(), std::vector<std::string>());
        EXPECT_TRUE(tool.undoEvents().empty());

        betweenClicks();
        click(release);
        EXPECT_TRUE(pumpUntil([&] { return focused() == panel->mReleaseSpinner.get(); }));
        type("55");
        key(XK_Return);
        EXPECT_EQ(writesOnceThere(1), std::vector<std::string>({"Band1Release 55"}));
        EXPECT_TRUE(tool.undoEvents().empty());
        tool.setProperty(kWin, "Band1Release", PropertyValue::ofReal(87.65f));
        betweenClicks();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, FocusAndCovers, ::testing::Values("C", "de_DE.UTF-8"));

// Drags held while the dialog closes, and resets of packed crossovers.
class DragsAndResets : public EditorInput {};

// The dialog closes (the host, or a key) while the mouse button still holds a
// drag: the drag ends with the editor. Its group closes before "GUIVisible"
// goes false, the value it reached stays stored, and nothing follows, not
// even when the button is let go.
TEST_P(DragsAndResets, ADragHeldWhenTheDialogClosesEndsWithTheEditor)
{
    // A slider's drag (the threshold) ended with the editor before; it still does.
    for (const char* dragged : {"Crossover2", "Band1Attack", "WetMix", "Band1Threshold"}) {
        SCOPED_TRACE(dragged);
        const HeldDrag c = heldDrag(dragged);
        const PropertyValue was = tool.property(kWin, c.property);
        tool.clearLogs();
        holdDrag(c);
        const juce::Point<int> further = onScreen(c.from + c.step * 6);
        const PropertyValue reached = tool.property(kWin, c.property);
        ASSERT_FALSE(identical(reached, was)) << "the drag moved nothing";

        tool.closeDialog(dialog);
        dialog = nullptr;
        const std::vector<std::string> written = writes();
        const std::vector<korva::UndoEvent> undo = tool.undoEvents();
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written.back(), "GUIVisible false");
        for (size_t i = 0; i + 1 < written.size(); ++i)
            EXPECT_EQ(written[i].substr(0, written[i].find(' ')), c.property) << written[i];
        EXPECT_EQ(undo.size(), 2u) << "the drag's group is left open";
        if (undo.size() == 2) {
            EXPECT_TRUE(undo[0].open);
            EXPECT_EQ(undo[0].setsBefore, 0u);
            EXPECT_FALSE(undo[1].open);
            EXPECT_EQ(undo[1].name, c.group);
            EXPECT_EQ(undo[1].setsBefore, written.size() - 1) << "\"GUIVisible\" false written inside the drag's group";
        }
        EXPECT_TRUE(identical(tool.property(kWin, c.property), reached));

        // The hand goes on and lets go where the editor was.
        XTestFakeMotionEvent(x, -1, further.x, further.y, 0);
        button(false);
        tool.pumpMessages(200);
        EXPECT_EQ(writes(), written) << "written after closing";
        EXPECT_EQ(tool.undoEvents().size(), undo.size()) << "an undo group after closing";
        EXPECT_TRUE(identical(tool.property(kWin, c.property), reached));

        ASSERT_NO_FATAL_FAILURE(reopen());
        betweenClicks(); // no double click with the next press
    }
}

// Crossovers packed against each other by drags, at the left edge and in the
// middle: a double click moves a handle only towards its default, as far as
// a drag towards it could go, in one write; where no drag could move it
// towards its default, nothing is written at all.
TEST_P(DragsAndResets, AResetOfPackedCrossoversMovesOnlyTowardsTheDefault)
{
    QuarnSpectrumPanel& view = *panel->mSpectrumPanel;
    // Each handle from `first` on dragged to the left as far as it goes.
    const auto pack = [&](const std::array<float, 3>& start, int first) {
        place(start);
        for (int i = first; i < 3; ++i)
            quickDrag(grip(i), {-40, 0}, 12);
        betweenClicks(); // no double click with the drags' presses
    };
    const std::array<float, 3> spread = {123.4f, 1234.5f, 6789.1f};
    const std::array<float, 3> fromMidRange = {300.0f, 1000.0f, 3000.0f};

    struct Case {
        const char* what;
        std::array<float, 3> start;
        int firstPacked;
        int handle;
        bool moves; // to its default
    };
    const std::vector<Case> cases = {
        {"left edge, handle 1", spread, 0, 0, false},
        {"left edge, handle 2", spread, 0, 1, false},
        {"left edge, handle 3", spread, 0, 2, true},
        {"mid-range, handle 2", fromMidRange, 1, 1, false},
        {"mid-range, handle 1", fromMidRange, 1, 0, true},
    };
    const Case* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Packed again when the last reset wrote anything or the packing differs.
        if (!previous || previous->start != c.start || !tool.sets().empty())
            pack(c.start, c.firstPacked);
        previous = &c;
        // Packed: each handle as close to the one before as a drag lets it.
        for (int i = 0; i < 2; ++i)
            ASSERT_LE(view.mCrossovers[static_cast<size_t>(i + 1)]->getX() - view.mCrossovers[static_cast<size_t>(i)]->getX(), 70);
        if (c.firstPacked == 0) {
            ASSERT_LT(crossover(0), 12.0f);
        }
        const std::array<float, 3> packed = {crossover(0), crossover(1), crossover(2)};
        tool.clearLogs();

        doubleClick(grip(c.handle));
        tool.pumpMessages(200);

        const std::string property = "Crossover" + std::to_string(c.handle + 1);
        const float preset = QuarnSpectrumPanel::kDefaultCrossovers[c.handle];
        EXPECT_EQ(writes(), c.moves ? std::vector<std::string>({property + " " + PropertyValue::ofReal(preset).toString()})
                                    : std::vector<std::string>());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(crossover(i), i == c.handle && c.moves ? preset : packed[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(tool.undoEvents().size(), 0u) << "a group for presses that moved nothing";
        EXPECT_LT(view.mCrossover1->getX(), view.mCrossover2->getX());
        EXPECT_LT(view.mCrossover2->getX(), view.mCrossover3->getX());
        betweenClicks();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, DragsAndResets, ::testing::Values("C", "de_DE.UTF-8"));

// A key or a paste that a field turns away changes nothing there: not the
// text, not the selection. The number opened for typing stays, all selected,
// and Return then writes nothing; in the name field the selected character
// stays and nothing is written.
TEST_P(EditorInput, ACharacterTheFieldRefusesChangesNothing)
{
    const auto withControl = [&](KeySym sym) {
        const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
        XTestFakeKeyEvent(x, control, True, 0);
        key(sym);
        XTestFakeKeyEvent(x, control, False, 0);
        settle();
    };
    const auto paste = [&](const char* text) {
        juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(text));
        withControl(XK_v);
    };
    SidechainPanel& sidechain = *panel->mSidechainPanel;
    // 62 bytes, all the name field keeps: a 2-byte character does not fit in
    // place of the last one.
    const std::string fullName = "Sidechain_output_level_of_the_music_bus_for_the_ambience_01234";
    ASSERT_EQ(fullName.size(), SidechainPanel::kMaxOutputNameBytes);

    struct Case {
        const char* what;
        juce::TextEditor* field;
        std::function<void()> prepare;  // before the click into the field
        std::function<void()> select;   // after it; null: the field selects its whole text itself
        std::function<void()> refused;
        bool returnLeaves; // Return ends the entry
    };
    const std::vector<Case> cases = {
        {"WetMix, a letter", panel->mWetMixSpinner.get(), nullptr, nullptr, [&] { type("a"); }, true},
        {"Attack, a letter", panel->mAttackSpinner.get(), nullptr, nullptr, [&] { type("a"); }, true},
        {"Ratio, a letter", panel->mRatioSpinner.get(), nullptr, nullptr, [&] { type("a"); }, true},
        {"Release, letters pasted", panel->mReleaseSpinner.get(), nullptr, nullptr, [&] { paste("abc"); }, true},
        {"input gain, a letter", panel->mInputGainEditor.get(), nullptr, nullptr, [&] { type("a"); }, true},
        {"threshold, letters pasted", panel->mThresholdEditor.get(), nullptr, nullptr, [&] { paste("xyz"); }, true},
        // Each change of the name is written at once; Return leaves it open.
        {"output name full, a 2-byte character over its last one", sidechain.mOutputParam.get(),
         [&] {
             tool.setProperty(kWin, "SidechainMode", PropertyValue::ofInt(2));
             tool.setProperty(kWin, "SidechainOutputName", PropertyValue::ofString(fullName));
             tool.pumpMessages(200);
             click(visiblePointOf(*panel->mSidechainToggle));
             ASSERT_TRUE(pumpUntil([&] { return sidechain.isShowing(); }));
         },
         [&] {
             key(XK_End);
             key(XK_Left, true);
         },
         [&] { paste("\xc3\xa4"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::TextEditor& field = *c.field;
        if (c.prepare) {
            ASSERT_NO_FATAL_FAILURE(c.prepare());
        }
        betweenClicks();
        for (auto& [name, value] : before)
            value = tool.property(kWin, name);
        const juce::String shown = field.getText();
        click(centreOf(field));
        ASSERT_TRUE(pumpUntil([&] { return focused() == &field; }));
        if (c.select)
            c.select();
        const juce::String text = field.getText();
        const juce::Range<int> selection = field.getHighlightedRegion();
        ASSERT_FALSE(selection.isEmpty());
        tool.clearLogs();

        c.refused();
        EXPECT_EQ(field.getText(), text);
        EXPECT_EQ(field.getHighlightedRegion(), selection);
        key(XK_Return);
        if (c.returnLeaves) {
            EXPECT_TRUE(pumpUntil([&] { return !field.hasKeyboardFocus(false); }));
        }
        EXPECT_EQ(writesOnceThere(0), std::vector<std::string>());
        EXPECT_EQ(field.getText(), c.returnLeaves ? shown : text);
        EXPECT_EQ(changedProperties(), std::vector<std::string>());
    }
}

// Crossovers stored closer than a drag keeps them, or beyond the drag's
// reach (each value legal on its own): a reset or a drag never writes one
// out of order with its neighbours as stored; where a handle cannot move
// towards where it is sent, nothing is written, and a dragged handle never
// goes past the pointer. A third quick click, landing on the handle a reset
// uncovered, resets nothing more.
TEST_P(DragsAndResets, CrossoversStoredCloserThanADragKeepsThemStayInOrder)
{
    QuarnSpectrumPanel& view = *panel->mSpectrumPanel;
    // Where the view hears the pointer during a handle's drag.
    struct DragPositions : juce::MouseListener {
        explicit DragPositions(QuarnSpectrumPanel& v) : view(v)
        {
            for (CrossoverDragger* handle : view.mCrossovers)
                handle->addMouseListener(this, false);
        }
        ~DragPositions() override
        {
            for (CrossoverDragger* handle : view.mCrossovers)
                handle->removeMouseListener(this);
        }
        void mouseDown(const juce::MouseEvent& e) override { pressed = e.getEventRelativeTo(&view).position.x; }
        void mouseDrag(const juce::MouseEvent& e) override { x.push_back(e.getEventRelativeTo(&view).position.x); }
        QuarnSpectrumPanel& view;
        double pressed = 0.0;
        std::vector<double> x;
    } dragPositions(view);
    const auto clicks = [&](int handle, int count) {
        const juce::Point<int> at = grip(handle);
        for (int i = 0; i < count; ++i)
            click(at);
    };
    const auto written = [](int handle, float hz) {
        return "Crossover" + std::to_string(handle + 1) + " " + PropertyValue::ofReal(hz).toString();
    };
    const auto resetTo = [&](int handle) { return written(handle, QuarnSpectrumPanel::kDefaultCrossovers[handle]); };

    struct Case {
        const char* what;
        int bands;
        std::array<float, 3> crossovers;
        std::function<void()> act;
        std::vector<std::string> writes;
        int follows = -1; // a handle that follows the pointer, each step inside its drag's group
    };
    const auto dragLeft = [&](int handle) { return [&, handle] { slowDrag(grip(handle), {-2, 0}, 3); }; };
    const std::vector<Case> cases = {
        {"8000/9000/12000, handle 2 reset", 4, {8000.0f, 9000.0f, 12000.0f}, [&] { clicks(1, 2); }, {}},
        {"8000/9000/12000, handle 2 dragged 6 px left", 4, {8000.0f, 9000.0f, 12000.0f},
         [&] { slowDrag(grip(1), {-2, 0}, 3); }, {}},
        {"8000/9000/12000, handle 1 reset: there is room", 4, {8000.0f, 9000.0f, 12000.0f}, [&] { clicks(0, 2); },
         {resetTo(0)}},
        {"2900/3000/3600, handle 2 reset", 4, {2900.0f, 3000.0f, 3600.0f}, [&] { clicks(1, 2); }, {}},
        {"15000/16000/17000, handle 2 reset", 4, {15000.0f, 16000.0f, 17000.0f}, [&] { clicks(1, 2); }, {}},
        {"three bands, 15000/16000, handle 2 reset", 3, {15000.0f, 16000.0f, 17000.0f}, [&] { clicks(1, 2); }, {}},
        {"three bands, 1000/1100, handle 2 dragged 6 px left", 3, {1000.0f, 1100.0f, 17000.0f},
         [&] { slowDrag(grip(1), {-2, 0}, 3); }, {}},
        // Handle 3 lies over handle 2's grip; its reset uncovers it.
        {"200/5000/5100, a triple click on handle 3", 4, {200.0f, 5000.0f, 5100.0f}, [&] { clicks(2, 3); },
         {resetTo(2)}},
        // A drag keeps a handle's line 80 px from the right edge; these lie
        // further right, and a 6 px drag leaves the pointer beyond that.
        {"17000 beyond reach, handle 3 dragged 6 px left", 4, {123.4f, 1234.5f, 17000.0f}, dragLeft(2), {}},
        {"three bands, 15000 beyond reach, handle 2 dragged 6 px left", 3, {123.4f, 15000.0f, 17000.0f}, dragLeft(1),
         {}},
        {"two bands, 19000 beyond reach, handle 1 dragged 6 px left", 2, {19000.0f, 19500.0f, 19800.0f}, dragLeft(0),
         {}},
        {"10000 within reach, handle 3 dragged 6 px left", 4, {123.4f, 1234.5f, 10000.0f}, dragLeft(2), {}, 2},
        {"17000 beyond reach, handle 3 dragged 100 px left, into reach", 4, {123.4f, 1234.5f, 17000.0f},
         [&] { slowDrag(grip(2), {-20, 0}, 5); }, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.setProperty(kWin, "NumBands", PropertyValue::ofInt(c.bands));
        place(c.crossovers);
        betweenClicks();
        tool.clearLogs();
        dragPositions.x.clear();

        c.act();
        std::vector<std::string> expected = c.writes;
        if (c.follows >= 0) {
            // The line moved by the pointer's travel since the press, at each
            // step within the reach (80 px from the right edge): on the
            // view's scale f = 10 + 5000 t^2 + 14990 t^4, from where it stood.
            const double w = view.getWidth();
            const double hz = c.crossovers[static_cast<size_t>(c.follows)];
            const double from = std::sqrt((std::sqrt(25000000.0 - 59960.0 * (10.0 - hz)) - 5000.0) / 29980.0) * w;
            for (const double px : dragPositions.x) {
                const double line = from + (px - dragPositions.pressed);
                if (line > w - 80)
                    continue;
                const double t = line / w;
                expected.push_back(written(c.follows, static_cast<float>(10.0 + 5000.0 * t * t + 14990.0 * t * t * t * t)));
            }
        }
        ASSERT_TRUE(c.follows < 0 || !expected.empty()) << "the pointer never came within reach";
        EXPECT_EQ(writesOnceThere(expected.size()), expected);
        // A drag's steps in its one group; a drag that writes nothing, and a
        // reset, in none.
        if (c.follows >= 0) {
            ASSERT_NO_FATAL_FAILURE(
                expectOneGroupHoldingEveryWrite("Crossover" + std::to_string(c.follows + 1), "Change Crossover"));
        } else {
            EXPECT_EQ(tool.undoEvents().size(), 0u) << "a group for presses that moved nothing";
        }

        // In order, and so drawn.
        for (int i = 0; i + 2 < c.bands; ++i) {
            EXPECT_LT(crossover(i), crossover(i + 1)) << i;
            EXPECT_LT(view.mCrossovers[static_cast<size_t>(i)]->getX(), view.mCrossovers[static_cast<size_t>(i + 1)]->getX())
                << i;
        }
        betweenClicks();
    }
}

// The releases of the mouse button that a component, or any inside it, has
// heard: the release comes after every move of its press, so once it is
// heard, the whole gesture has been handled.
struct HeardReleases : juce::MouseListener {
    explicit HeardReleases(juce::Component& c) : component(c) { component.addMouseListener(this, true); }
    ~HeardReleases() override { component.removeMouseListener(this); }
    void mouseUp(const juce::MouseEvent&) override { ++count; }
    juce::Component& component;
    int count = 0;
};

bool menuOpen() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

// A gain field's own menu open in one editor: a press in the other editor
// closes it and goes to what it was on, also where it lands on the menu in
// the first editor's own coordinates. The entry left open under the menu
// is written as leaving it writes it, and the field pressed takes the
// typed number.
TEST_P(TwoEditors, APressInTheOtherEditorClosesAGainFieldsMenuAndGoesToWhatItIsOn)
{
    struct Case {
        const char* what;
        bool menuUnder; // the menu in the editor underneath, the press in the top one; or the other way round
        std::unique_ptr<juce::TextEditor> QuarnPanel::*withMenu;
        const char* typedThere;
        std::unique_ptr<juce::TextEditor> QuarnPanel::*pressed;
        const char* typed;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"the input gain's menu underneath, the top's input gain pressed", true, &QuarnPanel::mInputGainEditor, "-5",
         &QuarnPanel::mInputGainEditor, "4", {"InputGain -5", "InputGain 4"}},
        {"the output gain's menu underneath, the top's output gain pressed", true, &QuarnPanel::mOutputGainEditor,
         "-3", &QuarnPanel::mOutputGainEditor, "2", {"OutputGain -3", "OutputGain 2"}},
        {"the input gain's menu on top, the input gain underneath pressed", false, &QuarnPanel::mInputGainEditor,
         "-6", &QuarnPanel::mInputGainEditor, "3", {"InputGain -6", "InputGain 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnPanel* const withMenu = c.menuUnder ? under : top;
        QuarnPanel* const pressed = c.menuUnder ? top : under;
        juce::TextEditor& field = *(withMenu->*c.withMenu);
        juce::TextEditor& target = *(pressed->*c.pressed);
        panel = withMenu;
        click(visiblePointOf(field));
        ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));
        type(c.typedThere);
        ASSERT_TRUE(pumpUntil([&] { return field.getText() == c.typedThere; })) << field.getText();
        ASSERT_NO_FATAL_FAILURE(openMenuOf(field));
        const juce::Component* menu = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        const juce::Rectangle<int> menuArea = withMenu->getLocalArea(menu, menu->getLocalBounds());
        tool.clearLogs();

        panel = pressed;
        const juce::Point<int> at = centreOf(target);
        // There, in the other editor, lies the menu.
        ASSERT_TRUE(menuArea.contains(at)) << menuArea.toString() << " " << at.toString();
        click(at);
        ASSERT_TRUE(pumpUntil([] { return !menuOpen(); })) << "the menu stayed open";
        EXPECT_TRUE(pumpUntil([&] { return focused() == &target; }))
            << (focused() ? focused()->getName() : juce::String("nothing")) << " has the focus";
        type(c.typed);
        key(XK_Return);
        EXPECT_TRUE(pumpUntil([&] { return !target.hasKeyboardFocus(false); }));
        EXPECT_EQ(writes(), c.writes);
        EXPECT_TRUE(tool.undoEvents().empty());
        if (&c == &cases[0])
            snapshot("gain_field_menu_closed_by_the_other_editor");
        betweenClicks();
    }
}

// The other editor's drag holds its undo group open while the keyboard
// focus goes to this editor's window (as by Alt+Tab): an entry typed here is
// its own undo step, outside that group, and the drag, going on, is a group
// again. Undoing the drag then leaves the entry.
TEST_P(TwoEditors, AnEntryTypedWhileTheOtherEditorsDragIsHeldIsItsOwnUndoStep)
{
    struct Case {
        const char* dragged; // in the top editor
        int tabs;            // from the focus eater underneath
        const char* typed;
        const char* write;
    };
    const Case cases[] = {
        {"Band1Threshold", 1, "25", "WetMix 25"},
        {"Band1Threshold", 2, "-3", "InputGain -3"},
        {"OutputGain", 1, "30", "WetMix 30"},
        {"Crossover2", 2, "-4", "InputGain -4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + ", " + c.write);
        storeOffGridValues(tool); // what the last case typed and dragged is undone
        ASSERT_TRUE(pumpUntil([&] { return under->mWetMixSpinner->getText() == "66.7%"; }));
        panel = top;
        const HeldDrag d = heldDrag(c.dragged);
        tool.clearLogs();
        HeardReleases heard(*top);
        holdDrag(d);
        ASSERT_TRUE(pumpUntil([&] { return !tool.sets().empty(); })) << "the drag moved nothing";

        // The keyboard focus to the window underneath, the button still held
        // in the top one; Tab from where the focus lands to the entry.
        XSetInputFocus(x, reinterpret_cast<::Window>(under->getWindowHandle()), RevertToParent, CurrentTime);
        XSync(x, False);
        ASSERT_TRUE(pumpUntil([&] { return focused() == under->mFocusEater.get(); }))
            << (focused() ? focused()->getName() : juce::String("nothing")) << " has the focus";
        for (int i = 0; i < c.tabs; ++i)
            key(XK_Tab);
        juce::Component* const entry = c.tabs == 1 ? static_cast<juce::Component*>(under->mWetMixSpinner.get())
                                                   : under->mInputGainEditor.get();
        ASSERT_TRUE(pumpUntil([&] { return focused() == entry; }));
        type(c.typed);
        key(XK_Return);
        ASSERT_TRUE(pumpUntil([&] {
            const std::vector<std::string> all = writes();
            return std::find(all.begin(), all.end(), c.write) != all.end();
        }));

        // The drag goes on, back the way it came (a slider may be held at
        // its end), and is let go.
        const size_t before = tool.sets().size();
        slowMoves(d.from + d.step * 4, -d.step, 2);
        button(false);
        ASSERT_TRUE(pumpUntil([&] { return heard.count > 0; }));
        EXPECT_GT(tool.sets().size(), before) << "the drag did not go on";
        expectAGroupForEachRunOf(d.property, d.group);
        betweenClicks();
    }
}

// A gain field committed with its stored value in another form than it
// shows ("-6.25" for the stored -6.25 shown as -6.2, "-6.250") changes
// nothing: nothing is written, so the host records no undo step for it.
TEST_P(EditorInput, AGainFieldGivenItsStoredValueInAnotherFormWritesNothing)
{
    struct Case {
        std::unique_ptr<juce::TextEditor> QuarnPanel::*field;
        const char* typed;
        const char* shownAfter;
    };
    const Case cases[] = {
        {&QuarnPanel::mInputGainEditor, "-6.25", "-6.2dB"},
        {&QuarnPanel::mInputGainEditor, "-6.250", "-6.2dB"},
        {&QuarnPanel::mOutputGainEditor, "3.14", "3.1dB"},
        {&QuarnPanel::mThresholdEditor, "-24.37", "-24.4dB"},
    };
    for (const Case& c : cases) {
        juce::TextEditor& field = *(panel->*c.field);
        SCOPED_TRACE(field.getName() + " " + c.typed);
        tool.clearLogs();
        click(centreOf(field));
        ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));
        type(c.typed);
        ASSERT_TRUE(pumpUntil([&] { return field.getText() == c.typed; })) << field.getText();
        key(XK_Return);
        ASSERT_TRUE(pumpUntil([&] { return !field.hasKeyboardFocus(false); }));
        EXPECT_EQ(writes(), std::vector<std::string>());
        EXPECT_EQ(field.getText(), c.shownAfter);
        EXPECT_EQ(changedProperties(), std::vector<std::string>());
        betweenClicks();
    }
}

// A gain field's own menu left open while something else writes and closes
// the field (here the tool's Help, whose About panel covers the editor): an
// entry chosen from it then changes nothing, and the field keeps showing
// the stored value.
TEST_P(EditorInput, AnEntryOfAMenuLeftOpenAfterItsFieldClosedChangesNothing)
{
    struct Case {
        std::unique_ptr<juce::TextEditor> QuarnPanel::*field;
        const char* entry;
        const char* write;
        const char* shown;
    };
    const Case cases[] = {
        {&QuarnPanel::mInputGainEditor, "Paste", "InputGain -5", "-5.0dB"},
        {&QuarnPanel::mThresholdEditor, "Paste", "Band1Threshold -9", "-9.0dB"},
        {&QuarnPanel::mOutputGainEditor, "Select All", "OutputGain -2", "-2.0dB"},
    };
    for (const Case& c : cases) {
        juce::TextEditor& field = *(panel->*c.field);
        SCOPED_TRACE(field.getName() + ", " + c.entry);
        juce::SystemClipboard::copyTextToClipboard("-7");
        tool.clearLogs();
        click(centreOf(field));
        ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));
        const std::string write = c.write;
        type(write.substr(write.find(' ') + 1).c_str());
        ASSERT_NO_FATAL_FAILURE(openMenuOf(field));

        ASSERT_TRUE(tool.help(inst, dialog));
        ASSERT_TRUE(pumpUntil([&] { return panel->mAboutPanel->isShowing() && field.getText() == c.shown; }))
            << field.getText();
        ASSERT_TRUE(menuOpen());
        // Gone once the entry's action has been handled.
        const juce::Component::SafePointer<juce::Component> menu =
            juce::ModalComponentManager::getInstance()->getModalComponent(0);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(c.entry));
        ASSERT_TRUE(pumpUntil([&] { return menu == nullptr; }));
        EXPECT_EQ(field.getText(), c.shown);
        EXPECT_TRUE(field.getHighlightedRegion().isEmpty());
        EXPECT_EQ(writes(), std::vector<std::string>({c.write}));

        click(centreOf(*panel->mAboutPanel->mCloseButton));
        ASSERT_TRUE(pumpUntil([&] { return !panel->mAboutPanel->isShowing(); }));
        betweenClicks();
    }
}

// A press and drag inside a gain field that is open already selects the
// text it passes over, as in any text field: only the press that opened the
// field selects nothing by dragging, and it ends with its release.
TEST_P(EditorInput, APressDragInsideAnOpenGainFieldSelectsWhatItPassesOver)
{
    for (juce::TextEditor* field : {panel->mInputGainEditor.get(), panel->mOutputGainEditor.get(),
                                    panel->mThresholdEditor.get()}) {
        SCOPED_TRACE(field->getName());
        click(centreOf(*field));
        ASSERT_TRUE(pumpUntil([&] { return field->hasKeyboardFocus(false); }));
        betweenClicks(); // no double click with the next press
        const juce::Range<int> all(0, field->getTotalNumChars());
        ASSERT_EQ(field->getHighlightedRegion(), all);

        // From the middle of the number to behind its end.
        HeardReleases heard(*field);
        const juce::Point<int> centre = centreOf(*field);
        moveTo(centre);
        button(true);
        for (int dx = 4; dx <= 20; dx += 4)
            moveTo(centre + juce::Point<int>(dx, 0));
        button(false);
        ASSERT_TRUE(pumpUntil([&] { return heard.count > 0; }));
        EXPECT_TRUE(field->hasKeyboardFocus(false));
        const juce::Range<int> selected = field->getHighlightedRegion();
        EXPECT_FALSE(selected.isEmpty()) << "nothing selected";
        EXPECT_NE(selected, all);
        key(XK_Escape);
        ASSERT_TRUE(pumpUntil([&] { return !field->hasKeyboardFocus(false); }));
        betweenClicks();
    }
    EXPECT_EQ(changedProperties(), std::vector<std::string>());
}

// A drag that changes nothing is no step in the host's undo history: a
// spinner dragged only sideways or pushed past its limit, a crossover handle
// held against the edge or its neighbour, or pressed off its line and moved
// only up and down, writes nothing and opens no undo group.
TEST_P(DragsAndResets, ADragThatChangesNothingWritesNothing)
{
    QuarnSpectrumPanel& view = *panel->mSpectrumPanel;
    // Each press, its moves and its release, heard in full.
    const auto drag = [&](juce::Point<int> from, juce::Point<int> step, int steps) {
        HeardReleases heard(*panel);
        moveTo(from);
        button(true);
        for (int i = 1; i <= steps; ++i)
            moveTo(from + step * i);
        button(false);
        ASSERT_TRUE(pumpUntil([&] { return heard.count > 0; }));
    };
    const auto store = [&](const char* property, float value, const char* shown) {
        tool.setProperty(kWin, property, PropertyValue::ofReal(value));
        ASSERT_TRUE(pumpUntil([&] { return panel->mWetMixSpinner->getText() == shown || panel->mAttackSpinner->getText() == shown; }));
    };
    // Handle i dragged as far left as it goes, and shown there.
    const auto packLeft = [&](int i) {
        drag(grip(i), {-40, 0}, 12);
        ASSERT_TRUE(pumpUntil([&] { return view.mCrossovers[static_cast<size_t>(i)]->getFrequency() == crossover(i); }));
        betweenClicks(); // no double click with the next press
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<juce::Point<int>()> from;
        juce::Point<int> step;
        int steps;
    };
    const std::vector<Case> cases = {
        {"WetMix at 100 dragged up", [&] { store("WetMix", 100.0f, "100.0%"); },
         [&] { return centreOf(*panel->mWetMixSpinner); }, {0, -6}, 4},
        {"Attack at 1 dragged down", [&] { store("Band1Attack", 1.0f, "1.0ms"); },
         [&] { return centreOf(*panel->mAttackSpinner); }, {0, 6}, 4},
        {"WetMix dragged sideways", nullptr, [&] { return centreOf(*panel->mWetMixSpinner); }, {9, 0}, 4},
        {"Ratio dragged sideways", nullptr, [&] { return centreOf(*panel->mRatioSpinner); }, {-9, 0}, 4},
        {"handle 1 at the left edge dragged left", [&] { packLeft(0); }, [&] { return grip(0); }, {-9, 0}, 3},
        {"handle 2 against handle 1 dragged left", [&] { packLeft(1); }, [&] { return grip(1); }, {-9, 0}, 3},
        {"handle 2 pressed 3 px right of its line, moved down", nullptr,
         [&] { return grip(1) + juce::Point<int>(3, 0); }, {0, 6}, 3},
        {"handle 2 pressed 4 px left of its line, moved up", nullptr,
         [&] { return grip(1) + juce::Point<int>(-4, 0); }, {0, -6}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeOffGridValues(tool); // what the last case's preparation moved is undone
        ASSERT_TRUE(pumpUntil([&] {
            return panel->mWetMixSpinner->getText() == "66.7%" && view.mCrossover1->getFrequency() == 123.4f
                   && view.mCrossover2->getFrequency() == 1234.5f;
        }));
        if (c.prepare) {
            ASSERT_NO_FATAL_FAILURE(c.prepare());
        }
        for (auto& [name, value] : before)
            value = tool.property(kWin, name);
        tool.clearLogs();

        ASSERT_NO_FATAL_FAILURE(drag(c.from(), c.step, c.steps));
        EXPECT_EQ(writes(), std::vector<std::string>());
        EXPECT_EQ(tool.undoEvents().size(), 0u) << "an undo group for a drag that changed nothing";
        EXPECT_EQ(changedProperties(), std::vector<std::string>());
        betweenClicks();
    }
}

} // namespace

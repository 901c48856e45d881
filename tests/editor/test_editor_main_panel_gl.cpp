// The whole editor in a real window with OpenGL on (Mesa under a virtual X
// server): it shows, renders the spectrum view through its own context,
// follows monitoring, and closes while the context is still attached.
#include "EditorTestSupport.h"
#include "VirtualDisplay.h"
#include "test_editor_main_panel_model.h"

#include "Source/Editor/QuarnAboutPanel.h"
#include "Source/Editor/QuarnPanel.h"
#include "Source/Editor/QuarnSkin.h"
#include "Source/Editor/QuarnSpectrumPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// The X connection of the OpenGL context current on the calling thread.
extern "C" Display* glXGetCurrentDisplay();

namespace
{
const editortest::VirtualDisplay virtualDisplay;

// Position of a frequency on the spectrum view's scale, straight from its
// definition f = 10 + 5000 t^2 + 14990 t^4.
float scalePosition(float hz)
{
    return static_cast<float>(std::sqrt((std::sqrt(25000000.0 - 59960.0 * (10.0 - hz)) - 5000.0) / 29980.0));
}

using editortest::pumpUntil;

// Until the newest frame of `panel`'s context that drew `drawer` as it is
// laid out now is on the screen. The drawer is redrawn and its area
// repainted; the frame that renders it (holding the message thread's lock)
// also paints the components over it. Work queued on the render thread runs
// before the next frame, so by then that frame has been swapped, and syncing
// the context's own X connection there leaves its pixels with the server.
bool frameOnScreen(QuarnPanel& panel, QuarnSpectrumDrawer& drawer)
{
    drawer.requestRedraw();
    if (!pumpUntil([&] { return !drawer.mDirty.load(); }))
        return false;
    const auto synced = std::make_shared<std::atomic<bool>>(false);
    panel.mGLContext.executeOnGLThread([synced](juce::OpenGLContext&) {
        if (Display* display = glXGetCurrentDisplay())
            XSync(display, False);
        *synced = true;
    }, false);
    return pumpUntil([&] { return synced->load(); });
}

// The screen's top-left area as the X server shows it, taken once the newest
// frame is on the screen (frameOnScreen), and again after another frame while
// `shown` does not hold of it. Invalid when there is no screenshot tool.
// Each shot goes to a file of this process's own and then takes the file's
// name, so that another run of this program in the same tree never hands it
// a half-written one.
juce::Image screenshotWhen(QuarnPanel& panel, QuarnSpectrumDrawer& drawer, const juce::File& file, int width,
                           int height, const std::function<bool(const juce::Image&)>& shown)
{
    juce::File(KORVA_SNAPSHOT_DIR).createDirectory();
    const juce::File own = file.getSiblingFile(file.getFileNameWithoutExtension() + "." + juce::String(getpid()) + ".png");
    const std::string command = "import -window root -crop " + std::to_string(width) + "x" + std::to_string(height)
                              + "+0+0 '" + own.getFullPathName().toStdString() + "'";
    juce::Image image;
    pumpUntil([&] {
        if (!frameOnScreen(panel, drawer))
            return false;
        own.deleteFile();
        if (std::system(command.c_str()) != 0)
            return true;
        image = juce::ImageFileFormat::loadFrom(own);
        return image.isValid() && shown(image);
    });
    own.moveFileTo(file);
    return image;
}

// Of every third pixel of every third row in `area`: how many are brighter
// than the dark background.
int brightPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int bright = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 3)
        for (int x = area.getX(); x < area.getRight(); x += 3)
            if (image.getPixelAt(x, y).getBrightness() > 0.15f)
                ++bright;
    return bright;
}

// Whether `shot` shows the logo where the panel lays it out at `scale`: its
// plain white frame (the image keeps 8 px clear of every edge) all along the
// inside of its scaled bounds, and no white just below them. A frame from
// another layout, or placed elsewhere, shows something else there.
bool logoShown(const juce::Image& shot, QuarnPanel& panel, float scale)
{
    const juce::Rectangle<int> logo = (panel.mLogo->getBounds().toFloat() * scale).toNearestInt();
    const juce::Rectangle<int> inside = logo.reduced(2);
    const int margin = static_cast<int>(8.0f * scale) - 3;
    if (logo.getBottom() + 2 >= shot.getHeight() || logo.getRight() > shot.getWidth() || margin < 1)
        return false;
    const auto white = [&](int x, int y) { return shot.getPixelAt(x, y).getARGB() == 0xffffffffu; };
    for (int x = inside.getX(); x < inside.getRight(); ++x)
        for (int d = 0; d < margin; ++d)
            if (!white(x, inside.getY() + d) || !white(x, inside.getBottom() - 1 - d))
                return false;
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int d = 0; d < margin; ++d)
            if (!white(inside.getX() + d, y) || !white(inside.getRight() - 1 - d, y))
                return false;
    for (int x = inside.getX(); x < inside.getRight(); ++x)
        if (white(x, logo.getBottom() + 2))
            return false;
    return true;
}

// The frontend's opening sequence, in a window of its own.
std::unique_ptr<QuarnPanel> openPanel(MainPanelModel& model, float scale)
{
    auto panel = std::make_unique<QuarnPanel>();
    panel->setParamManager(&model);
    panel->setOpaque(true);
    panel->hideMonitoringNotice();
    panel->setEditorScale(scale);
    panel->addToDesktop(0);
    panel->setVisible(true);
    model.broadcastAll();
    panel->resized();
    return panel;
}

// A tone and a little noise in both channels, as the effect would post them.
std::vector<float> signal(double phase)
{
    std::vector<float> samples(4096);
    juce::Random random(42);
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * n / 48000.0 + phase)
                                        + 0.05 * (random.nextDouble() - 0.5));
    return samples;
}

TEST(MainPanelOpenGL, ShowsTheSpectrumThroughItsOwnContextAndClosesCleanly)
{
    if (!editortest::haveDisplay())
        GTEST_SKIP() << "no X display";
    unsetenv("KORVA_QUARN_OPENGL");
    editortest::resetSkin();

    MainPanelModel model;
    model.histories = { signal(0.0), signal(1.0) };
    model.monitorInput = -8.0f;
    model.monitorOutput = -14.0f;
    model.monitorBandInput[0] = -20.0f;
    model.monitorBandGain[0] = -5.0f;

    auto panel = openPanel(model, 1.0f);
    QuarnSpectrumDrawer& drawer = panel->mSpectrumPanel->getDrawer();
    // The context is read only after a frame has drawn the view: it was set
    // before that frame, on the render thread.
    ASSERT_TRUE(pumpUntil([&] { return drawer.mLastRenderTime.load() != 0; })) << "the spectrum view was never rendered";
    EXPECT_NE(drawer.mGLContext, nullptr);
    EXPECT_TRUE(panel->mGLAvailable.load());
    EXPECT_EQ(panel->mImages.size(), 1);
    // The drawer renders the spectrum panel's physical size into a frame buffer.
    EXPECT_EQ(drawer.mWidth.load(), panel->mSpectrumPanel->getWidth());
    EXPECT_EQ(drawer.mImage.getWidth(), 1024);

    // Monitoring for a while: the meters and the spectrum follow. Records
    // keep coming, as from the host, until the spectrum has traces: they are
    // drawn on the render thread, and monitoring ends by a timer five ticks
    // after the last record.
    const auto record = [&] { model.broadcaster.sendActionMessage("Monitoring"); };
    for (int i = 0; i < 25; ++i)
    {
        record();
        editortest::pump(40);
    }
    EXPECT_TRUE(pumpUntil([&] {
        if (drawer.isMonitoring() && drawer.mCurrentTrace != 0)
            return true;
        record();
        return false;
    })) << "no trace was drawn";
    EXPECT_TRUE(panel->mLookAndFeel->getZone(panel->mInputGainSlider.get(), 0).visible);
    EXPECT_FLOAT_EQ(panel->mLookAndFeel->getZone(panel->mInputGainSlider.get(), 0).value, -8.0f);

    // What a person sees: the window as the X server shows it.
    const juce::File shot = juce::File(KORVA_SNAPSHOT_DIR).getChildFile("main_panel_opengl.png");
    // The spectrum area is no longer the plain black of the fallback: grid,
    // band curves and traces are drawn into it.
    const juce::Rectangle<int> spectrum = panel->mSpectrumPanel->getBounds().reduced(12);
    const auto colouredIn = [&](const juce::Image& image) { return brightPixels(image, spectrum); };
    // The panel's own parts come through the context too.
    const juce::Rectangle<int> band = panel->mBandControlsArea->getBounds();
    const auto bandColour = [&](const juce::Image& image) { return image.getPixelAt(band.getX() + 4, band.getBottom() - 6); };
    const juce::Image image = screenshotWhen(*panel, drawer, shot, 960, 540, [&](const juce::Image& shown) {
        record();
        return logoShown(shown, *panel, 1.0f);
    });
    if (image.isValid())
    {
        ASSERT_TRUE(logoShown(image, *panel, 1.0f)) << "no frame of the layout reached the screen";
        EXPECT_GT(colouredIn(image), 500);
        EXPECT_EQ(bandColour(image), panel->mSelectionColour);
    }
    else
        ADD_FAILURE() << "no screenshot of the window";

    // A click on the logo, released over it, opens the About panel. The
    // pointer's moves, presses and releases enter through the X server
    // (XTest), as a person's do, each stamped by the server.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    int xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x, &xtestEvent, &xtestError, &major, &minor)) << "the X server has no XTest";
    juce::MouseInputSource pointer = juce::Desktop::getInstance().getMainMouseSource();
    // Each move is waited for until the editor has handled it: when it
    // handles a move after the pointer's buttons changed, it reads them from
    // the server and takes the press as made where the pointer was before.
    const auto moveTo = [&](juce::Point<int> at) {
        const juce::Point<int> screen = panel->localPointToGlobal(at);
        juce::Component* const under = panel->getComponentAt(at);
        XTestFakeMotionEvent(x, -1, screen.x, screen.y, 0);
        XSync(x, False);
        EXPECT_TRUE(pumpUntil([&] {
            return pointer.isDragging() ? pointer.hasMovedSignificantlySincePressed()
                                        : pointer.getComponentUnderMouse() == under;
        })) << "the move to " << at.toString() << " was never handled";
    };
    const auto buttons = [&](std::initializer_list<bool> downs) {
        for (bool down : downs)
            XTestFakeButtonEvent(x, 1, down ? True : False, 0);
        XSync(x, False);
    };
    const auto released = [&] { return pumpUntil([&] { return !pointer.isDragging(); }); };

    // A double-click on the input meter (both clicks sent together, so that
    // a loaded machine cannot stretch them apart): each press drags the thumb
    // in a group of its own, then the reset to 0 dB is one plain write after
    // them.
    const juce::Point<int> meter = panel->mInputGainSlider->getBounds().getCentre();
    moveTo(meter);
    model.calls.clear();
    model.values.clear();
    buttons({ true, false, true, false });
    ASSERT_TRUE(pumpUntil([&] { return !model.calls.empty() && model.calls.back() == "setInputGain"
                                       && model.values.back() == 0.0; }))
        << "the double-click never reset the meter";
    ASSERT_GE(model.calls.size(), 2u);
    EXPECT_EQ(model.calls.front(), "beginUndoGroup Change Input Gain");
    EXPECT_EQ(model.calls[model.calls.size() - 2], "endUndoGroup");

    const juce::Point<int> logo = panel->mLogo->getBounds().getCentre();
    moveTo(logo);
    buttons({ true });
    ASSERT_TRUE(pumpUntil([&] { return pointer.isDragging(); }));
    moveTo({ logo.x, 300 });
    buttons({ false }); // released elsewhere: nothing
    ASSERT_TRUE(released());
    EXPECT_EQ(panel->mAboutPanel->getParentComponent(), nullptr);
    moveTo(logo);
    buttons({ true, false });
    ASSERT_TRUE(pumpUntil([&] { return panel->mAboutPanel->getParentComponent() == panel.get(); }))
        << "a click on the logo opened nothing";
    EXPECT_TRUE(panel->mAboutPanel->isVisible());
    // Taken once a frame with the card has reached the screen: the card's
    // plain fill covers most of its area.
    const juce::Rectangle<int> card = panel->getLocalArea(panel->mAboutPanel.get(), panel->mAboutPanel->getCardBounds());
    const auto cardShown = [&](const juce::Image& shown) {
        int plain = 0, all = 0;
        for (int y = card.getY() + 4; y < card.getBottom() - 4; y += 3)
            for (int x = card.getX() + 4; x < card.getRight() - 4; x += 3, ++all)
                if (shown.getPixelAt(x, y).getARGB() == QuarnAboutPanel::kCardColour)
                    ++plain;
        return 2 * plain > all;
    };
    const juce::Image about =
        screenshotWhen(*panel, drawer, shot.getSiblingFile("main_panel_opengl_about.png"), 960, 540, cardShown);
    if (about.isValid())
    {
        EXPECT_TRUE(cardShown(about)) << "the About card never reached the screen";
    }

    // Closing with the context attached: it is detached before the drawer goes.
    XTestFakeMotionEvent(x, -1, 0, 0, 0);
    XCloseDisplay(x);
    panel.reset();
    editortest::pump(50);
}
// The render thread swaps its buffers on the toolkit's own X connection, and
// a swap waits for the server: whatever input has arrived by then is read off
// the connection with the reply. The event loop wakes only when the
// connection has something to read, so such input must still be handled
// without waiting for another event to arrive.
TEST(MainPanelOpenGL, AClickReadOffTheConnectionByAnotherCallStillReachesTheEditor)
{
    if (!editortest::haveDisplay())
        GTEST_SKIP() << "no X display";
    unsetenv("KORVA_QUARN_OPENGL");
    editortest::resetSkin();

    MainPanelModel model;
    auto panel = openPanel(model, 1.0f);
    QuarnSpectrumDrawer& drawer = panel->mSpectrumPanel->getDrawer();
    ASSERT_TRUE(pumpUntil([&] { return drawer.mLastRenderTime.load() != 0; })) << "the spectrum view was never rendered";
    // The connection the context renders through.
    std::atomic<Display*> shared { nullptr };
    panel->mGLContext.executeOnGLThread([&shared](juce::OpenGLContext&) { shared = glXGetCurrentDisplay(); }, false);
    ASSERT_TRUE(pumpUntil([&] { return shared.load() != nullptr; }));

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    juce::MouseInputSource pointer = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<int> logo = panel->mLogo->getBounds().getCentre();
    const juce::Point<int> screen = panel->localPointToGlobal(logo);
    XTestFakeMotionEvent(x, -1, screen.x, screen.y, 0);
    XSync(x, False);
    EXPECT_TRUE(pumpUntil([&] { return pointer.getComponentUnderMouse() == panel->mLogo.get(); }))
        << "the move to the logo was never handled";

    // The click reaches the server, then a round trip on the shared
    // connection, as the render thread's swap makes, takes it in.
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    XSync(x, False);
    XSync(shared.load(), False);
    ASSERT_GE(XEventsQueued(shared.load(), QueuedAlready), 2) << "the click was not read off the connection";
    EXPECT_TRUE(pumpUntil([&] { return panel->mAboutPanel->getParentComponent() == panel.get(); }))
        << "the click on the logo was never handled";

    XTestFakeMotionEvent(x, -1, 0, 0, 0);
    XCloseDisplay(x);
    panel.reset();
    editortest::pump(50);
}

// Spectrum view and crossover handles in a window scaled by 1.25: the
// drawer's image (with its grid) is rendered in physical pixels and drawn
// back at the logical size, so a grid line sits where a handle for the same
// frequency would.
TEST(MainPanelOpenGL, ScaledSpectrumImageLinesUpWithTheCrossoverHandles)
{
    if (!editortest::haveDisplay())
        GTEST_SKIP() << "no X display";
    if (std::system("command -v import > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no screenshot tool";
    unsetenv("KORVA_QUARN_OPENGL");
    editortest::resetSkin();

    MainPanelModel model;
    model.crossovers[0] = 150.0f; // a handle where the grid has no line
    model.crossovers[1] = 3000.0f;
    constexpr float scale = 1.25f;
    auto panel = openPanel(model, scale);
    QuarnSpectrumDrawer& drawer = panel->mSpectrumPanel->getDrawer();
    ASSERT_TRUE(pumpUntil([&] { return drawer.mLastRenderTime.load() != 0; }));

    // The drawer renders the view's physical size; the shot is of a frame
    // that drew it so, with the whole window in the scaled layout.
    const juce::Rectangle<int> view = panel->mSpectrumPanel->getBounds();
    ASSERT_EQ(drawer.mWidth.load(), static_cast<int>(static_cast<float>(view.getWidth()) * scale));
    ASSERT_EQ(drawer.mHeight.load(), static_cast<int>(static_cast<float>(view.getHeight()) * scale));
    const juce::File shot = juce::File(KORVA_SNAPSHOT_DIR).getChildFile("main_panel_opengl_scaled.png");
    const juce::Image image = screenshotWhen(*panel, drawer, shot, 1200, 675,
                                             [&](const juce::Image& shown) { return logoShown(shown, *panel, scale); });
    ASSERT_TRUE(image.isValid());
    ASSERT_TRUE(logoShown(image, *panel, scale)) << "no frame of the scaled layout reached the screen";

    // Where a frequency lies, in physical pixels, straight from the scale.
    const auto expectedX = [&](float hz) {
        return (static_cast<float>(view.getX()) + scalePosition(hz) * static_cast<float>(view.getWidth())) * scale;
    };
    // The brightest column near x on a row between the level lines.
    const int row = static_cast<int>((static_cast<float>(view.getY()) + 0.61f * static_cast<float>(view.getHeight())) * scale);
    const auto brightestNear = [&](float x) {
        int best = -1;
        float most = -1.0f;
        for (int c = static_cast<int>(x) - 30; c <= static_cast<int>(x) + 30; ++c)
            if (image.getPixelAt(c, row).getBrightness() > most)
            {
                most = image.getPixelAt(c, row).getBrightness();
                best = c;
            }
        return static_cast<float>(best);
    };
    EXPECT_NEAR(brightestNear(expectedX(150.0f)), expectedX(150.0f), 2.0f) << "the handle";
    for (float hz : { 1000.0f, 10000.0f })
        EXPECT_NEAR(brightestNear(expectedX(hz)), expectedX(hz), 2.0f) << "the grid at " << hz << " Hz";

    // The grid is drawn at the editor's scale, not only placed by it: its
    // lines are one logical pixel wide and its labels have the skin's size.
    const float viewTop = static_cast<float>(view.getY()) * scale;
    const float viewHeight = static_cast<float>(view.getHeight()) * scale;
    // A level line's height in the view, straight from the level axis.
    const auto levelY = [&](double dB) {
        return viewTop + static_cast<float>(std::log(std::pow(10.0, dB / 20.0) / 20.0) / std::log(0.0001)) * viewHeight;
    };

    // Width of a vertical grid line: the light it adds across a row, over the
    // dark background above the curves, divided by what one fully covered
    // pixel adds (screen blending: colour x (1 - background)).
    const float lineColour = juce::Colours::white.withMultipliedBrightness(0.1f).getBrightness();
    double widthSum = 0.0;
    int widthRows = 0;
    for (float hz : { 500.0f, 1000.0f, 5000.0f })
    {
        const int x = static_cast<int>(expectedX(hz));
        // Rows between the +20 dB and +10 dB lines, clear of both and of the labels.
        for (int y = static_cast<int>(levelY(20.0)) + 6; y < static_cast<int>(levelY(10.0)) - 6; ++y)
        {
            const auto at = [&](int c) { return static_cast<double>(image.getPixelAt(c, y).getBrightness()); };
            const double background = (at(x - 7) + at(x - 6) + at(x + 6) + at(x + 7)) / 4.0;
            double added = 0.0;
            for (int c = x - 4; c <= x + 4; ++c)
                added += at(c) - background;
            widthSum += added / (lineColour * (1.0 - background));
            ++widthRows;
        }
    }
    ASSERT_GT(widthRows, 30);
    // One logical pixel is 1.25 physical ones; the software renderer fills a
    // whole-pixel rectangle under a fractional scale out to whole device
    // pixels, so such a line covers two.
    EXPECT_GE(widthSum / widthRows, scale - 0.1) << "grid line width in physical pixels";
    EXPECT_LE(widthSum / widthRows, std::ceil(scale) + 0.1) << "grid line width in physical pixels";

    // Label size: the extent of the ink of two frequency labels, drawn at the
    // top left of their lines, against the same text in the skin's font.
    const juce::Font labelFont = fontFromJson(activeSkin["grid_label_font"]);
    for (const auto& [hz, text] : { std::pair<float, const char*>(500.0f, "500"), { 5000.0f, "5k" } })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(labelFont, text, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        const juce::Rectangle<float> ink = outline.getBounds() * scale;

        // Bright label pixels right of the line, above the +10 dB line.
        juce::Rectangle<int> found;
        const int x0 = static_cast<int>(expectedX(hz) + 2.5f * scale);
        for (int y = static_cast<int>(viewTop) + 3; y < static_cast<int>(levelY(10.0)) - 3; ++y)
            for (int x = x0; x < x0 + static_cast<int>(40.0f * scale); ++x)
                if (image.getPixelAt(x, y).getBrightness() > 0.3f)
                    found = found.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : found.getUnion({ x, y, 1, 1 });
        EXPECT_NEAR(found.getWidth(), ink.getWidth(), 1.5f) << "label " << text;
        EXPECT_NEAR(found.getHeight(), ink.getHeight(), 1.5f) << "label " << text;
    }

    panel.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    editortest::pump(50);
}
} // namespace

// The OpenGL manager and its dynamic images, and the spectrum drawer
// rendering a sine's trace, in a real context (Mesa under a virtual X server).
#include "EditorTestSupport.h"
#include "VirtualDisplay.h"
#include "test_editor_drawer_model.h"

#include "Source/Editor/OpenGLManager.h"
#include "Source/Editor/QuarnSkin.h"
#include "Source/Editor/QuarnSpectrumDrawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

using namespace juce::gl;

namespace
{
const editortest::VirtualDisplay virtualDisplay;

using editortest::haveDisplay;

using editortest::pumpUntil;

// Fills its area with one colour and records what the manager does with it.
struct CountingImage : OpenGLDynamicImage
{
    std::atomic<int> created { 0 };
    std::atomic<int> closing { 0 };
    std::atomic<int> renders { 0 };
    std::atomic<int> viewport[4] {};
    std::atomic<int> frameBufferSize { 0 };

    void contextCreated() override { ++created; }
    void contextClosing() override { ++closing; }
    void renderImage() override
    {
        GLint area[4];
        glGetIntegerv(GL_VIEWPORT, area);
        for (int i = 0; i < 4; ++i)
            viewport[i] = area[i];
        frameBufferSize = mImage.getWidth();
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++renders;
    }
};

// The root of a window that is its own OpenGL manager, as the editor's main
// panel is. It can copy a dynamic image's rendered area after a frame.
struct GLPanel : juce::Component, OpenGLManager
{
    GLPanel() { setSize(320, 200); }
    ~GLPanel() override { mGLContext.detach(); }

    void show()
    {
        attachTo(*this);
        addToDesktop(0);
        setVisible(true);
    }

    void renderOpenGL() override
    {
        OpenGLDynamicImage* source = mCaptureFrom;
        const bool capturing = source != nullptr && !mCaptured;
        if (capturing && mPrepareCapturedFrame)
            mPrepareCapturedFrame();
        OpenGLManager::renderOpenGL();
        if (!capturing)
            return;
        // Reading the frame-buffer image needs the context, so copy it here.
        const int width = source->mWidth, height = source->mHeight;
        juce::Image copy(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g(copy);
            g.drawImageAt(source->getImage(), 0, 0);
        }
        mCapture = copy;
        mCaptured = true;
    }

    // The image's rendered area as the next frame leaves it; meanwhile runs
    // on every turn of the message loop while the frame is awaited. prepare
    // runs on the render thread as that frame starts, before any image
    // renders: the frame holds the message thread's lock (the context paints
    // its component), so what prepare sets is what the frame draws from,
    // and nothing else reads or writes it meanwhile.
    juce::Image capture(OpenGLDynamicImage& image, const std::function<void()>& meanwhile = {},
                        std::function<void()> prepare = {})
    {
        mPrepareCapturedFrame = std::move(prepare);
        mCaptured = false;
        mCaptureFrom = &image;
        mGLContext.triggerRepaint();
        const bool done = pumpUntil([&] {
            if (mCaptured)
                return true;
            if (meanwhile)
                meanwhile();
            return false;
        });
        mCaptureFrom = nullptr;
        mPrepareCapturedFrame = nullptr;
        return done ? mCapture : juce::Image();
    }

    std::function<void()> mPrepareCapturedFrame;
    std::atomic<OpenGLDynamicImage*> mCaptureFrom { nullptr };
    std::atomic<bool> mCaptured { false };
    juce::Image mCapture;
};

// As in the editor, the manager outlives its images and the context is
// detached before any image goes, whichever way a test ends.
struct DetachFirst
{
    GLPanel& panel;
    ~DetachFirst() { panel.mGLContext.detach(); }
};

TEST(OpenGLDynamicImage, TextureSizeIsThePowerOfTwoCoveringTheArea)
{
    const struct
    {
        int width, height, size;
    } cases[] = { { 64, 64, 64 }, { 1, 1, 64 }, { 65, 10, 128 }, { 1000, 300, 1024 }, { 700, 300, 1024 },
                  { 1024, 1024, 1024 }, { 1025, 10, 2048 }, { 10, 129, 256 } };
    for (const auto& c : cases)
        EXPECT_EQ(OpenGLDynamicImage::textureSizeFor(c.width, c.height), c.size) << c.width << " x " << c.height;
}

TEST(OpenGLDynamicImage, StartsAsADirtySoftwareImageAndMarksSizeChanges)
{
    CountingImage image;
    EXPECT_EQ(image.mWidth.load(), 64);
    EXPECT_EQ(image.mHeight.load(), 64);
    EXPECT_TRUE(image.mDirty.load());
    EXPECT_EQ(image.getImage().getWidth(), 64);
    EXPECT_EQ(juce::OpenGLImageType::getFrameBufferFrom(image.getImage()), nullptr);

    image.mDirty = false;
    image.setImageSize(64, 64);
    EXPECT_FALSE(image.mDirty.load());
    image.setImageSize(64, 65);
    EXPECT_TRUE(image.mDirty.load());
    EXPECT_EQ(image.mHeight.load(), 65);
}

TEST(OpenGLDynamicImage, RegistrationAndDestructionKeepTheManagersList)
{
    OpenGLManager manager;
    auto first = std::make_unique<CountingImage>();
    auto second = std::make_unique<CountingImage>();
    first->registerWith(manager);
    second->registerWith(manager);
    EXPECT_EQ(manager.mImages, juce::Array<OpenGLDynamicImage*>({ first.get(), second.get() }));
    {
        CountingImage unregistered;
    }
    EXPECT_EQ(manager.mImages.size(), 2);
    first.reset();
    EXPECT_EQ(manager.mImages, juce::Array<OpenGLDynamicImage*>({ second.get() }));
    manager.removeImage(first.get());
    EXPECT_EQ(manager.mImages.size(), 1);
}

TEST(OpenGLManager, RendersOnlyDirtyImagesIntoTheirFrameBuffers)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    GLPanel panel;
    CountingImage resized, idle;
    const DetachFirst detach { panel };
    resized.registerWith(panel);
    idle.registerWith(panel);
    panel.show();

    ASSERT_TRUE(pumpUntil([&] { return resized.renders >= 1 && idle.renders >= 1; }));
    EXPECT_TRUE(panel.mGLAvailable.load());
    EXPECT_EQ(resized.created.load(), 1);
    EXPECT_EQ(idle.mGLContext, &panel.mGLContext);
    EXPECT_EQ(idle.frameBufferSize.load(), 64);
    EXPECT_EQ(idle.viewport[3].load(), 64);

    const int idleRenders = idle.renders, resizedRenders = resized.renders;
    resized.setImageSize(700, 300);
    panel.mGLContext.triggerRepaint();
    ASSERT_TRUE(pumpUntil([&] { return resized.renders > resizedRenders; }));
    EXPECT_EQ(resized.frameBufferSize.load(), 1024);
    EXPECT_EQ(resized.viewport[0].load(), 0);
    EXPECT_EQ(resized.viewport[1].load(), 724);
    EXPECT_EQ(resized.viewport[2].load(), 700);
    EXPECT_EQ(resized.viewport[3].load(), 300);
    // The rendered area is the image's top-left corner.
    const juce::Image pixels = panel.capture(resized);
    ASSERT_TRUE(pixels.isValid());
    EXPECT_EQ(pixels.getPixelAt(0, 0).getARGB(), 0xffff0000u);
    EXPECT_EQ(pixels.getPixelAt(699, 299).getARGB(), 0xffff0000u);
    // Neither that frame nor the capture's drew the image that stayed clean.
    EXPECT_EQ(idle.renders.load(), idleRenders);

    panel.mGLContext.detach();
    for (CountingImage* image : { &resized, &idle })
    {
        EXPECT_EQ(image->closing.load(), 1);
        EXPECT_EQ(image->mGLContext, nullptr);
        EXPECT_EQ(image->getImage().getWidth(), 64);
        EXPECT_EQ(juce::OpenGLImageType::getFrameBufferFrom(image->getImage()), nullptr);
    }
}

void* withoutRenderbufferQuery(const char* name)
{
    static int present;
    return std::strcmp(name, "glIsRenderbuffer") == 0 ? nullptr : &present;
}

TEST(OpenGLManager, MissingEntryPointDetachesTheContext)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    OpenGLManager::sGLFunctionLookup = withoutRenderbufferQuery;
    GLPanel panel;
    CountingImage image;
    const DetachFirst detach { panel };
    image.registerWith(panel);
    panel.show();
    const bool detached = pumpUntil([&] { return !panel.mGLAvailable && !panel.mGLContext.isAttached(); });
    OpenGLManager::sGLFunctionLookup = nullptr;
    EXPECT_TRUE(detached);
    EXPECT_EQ(image.created.load(), 0);
    EXPECT_EQ(image.closing.load(), 0);
    EXPECT_EQ(image.renders.load(), 0);
    EXPECT_EQ(image.getImage().getWidth(), 64);
}

// Builds a mesh whose shaders use every input and one that names a uniform
// its shaders never use.
struct MeshBuildingImage : OpenGLDynamicImage
{
    MeshBuildingImage()
    {
        const char* vertex = "attribute float x; attribute float y; uniform float scale;\n"
                             "void main() { gl_Position = vec4(x * scale, y, 0.0, 1.0); }\n";
        const char* fragment = "void main() { gl_FragColor = vec4(1.0); }\n";
        for (ShaderMesh* mesh : { &complete, &unusedUniform })
        {
            mesh->addAttribute("x", 0);
            mesh->addAttribute("y", 4);
            mesh->addUniform("scale");
        }
        complete.mVertexShader = unusedUniform.mVertexShader = vertex;
        complete.mFragmentShader = unusedUniform.mFragmentShader = fragment;
        unusedUniform.addUniform("unused");
    }

    void contextCreated() override
    {
        builtComplete = complete.build(*mGLContext);
        builtUnused = unusedUniform.build(*mGLContext);
        done = true;
    }
    void contextClosing() override
    {
        complete.release();
        unusedUniform.release();
    }
    void renderImage() override {}

    ShaderMesh complete { "complete", {}, {} };
    ShaderMesh unusedUniform { "unused", {}, {} };
    std::atomic<bool> builtComplete { false }, builtUnused { true }, done { false };
};

TEST(ShaderMesh, ANameTheShadersDoNotUseFailsTheBuild)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    GLPanel panel;
    MeshBuildingImage image;
    const DetachFirst detach { panel };
    image.registerWith(panel);
    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return image.done.load(); }));
    EXPECT_TRUE(image.builtComplete.load());
    EXPECT_NE(image.complete.mProgram, nullptr);
    ASSERT_NE(image.complete.findUniform("scale")->location, nullptr);
    EXPECT_GE(*image.complete.findUniform("scale")->location, 0);
    EXPECT_FALSE(image.builtUnused.load());
    EXPECT_EQ(image.unusedUniform.mProgram, nullptr);
    EXPECT_EQ(image.unusedUniform.findUniform("scale")->location, nullptr);
}

TEST(SpectrumDrawer, DrawsTheTraceOfASineAtItsFrequency)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    constexpr int width = 544, height = 200;
    DrawerTestModel model;
    model.bandGains = { 0.0f, -6.0f, 3.0f, -12.0f };
    // The same curves while monitoring, so that only the traces differ.
    model.monitorBandGains = model.bandGains;
    GLPanel panel;
    QuarnSpectrumDrawer drawer;
    const DetachFirst detach { panel };
    panel.addChildComponent(drawer);
    drawer.registerWith(panel);
    drawer.setParamManager(&model);
    drawer.actionListenerCallback("NumBands");
    drawer.setImageSize(width, height);
    panel.show();
    // The first frame has drawn it; the context is read only after that
    // frame, which it was set before.
    ASSERT_TRUE(pumpUntil([&] { return !drawer.mDirty; }));
    ASSERT_NE(drawer.mGLContext, nullptr);
    ASSERT_NE(drawer.mBandResponseMesh.mProgram, nullptr);
    ASSERT_NE(drawer.mTraceMeshes[0]->mProgram, nullptr);
    ASSERT_NE(drawer.mGridMesh.mProgram, nullptr);

    const juce::Image still = panel.capture(drawer);
    ASSERT_TRUE(still.isValid());
    editortest::writeSnapshot(still, "drawer_curves");
    EXPECT_EQ(drawer.mCurrentTrace, 0); // no traces while not monitored

    // The traces brighten everything below them: the highest brightened
    // pixel of each column marks the spectrum's top; none without a trace.
    const auto spectrumTop = [&](const juce::Image& traced) {
        juce::Point<int> top { -1, height };
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
            {
                const float before = still.getPixelAt(x, y).getBrightness();
                const float after = traced.getPixelAt(x, y).getBrightness();
                if (after > before + 0.02f)
                {
                    if (y < top.y)
                        top = { x, y };
                    break;
                }
            }
        return top;
    };

    // Records keep coming as from the host, during each capture too: one
    // within 45 ms of the last render asks for no redraw of its own, and
    // monitoring ends five timer ticks after the last one, so a loaded
    // machine may render a frame without traces.
    model.histories = { DrawerTestModel::sine(1000.0, 0.5, 48000.0) };
    const auto record = [&] { model.broadcaster.sendActionMessage("Monitoring"); };
    juce::Image traced;
    ASSERT_TRUE(pumpUntil([&] {
        record();
        drawer.mDirty = true;
        traced = panel.capture(drawer, record);
        return traced.isValid() && spectrumTop(traced).x >= 0;
    })) << "no trace was drawn";
    editortest::writeSnapshot(traced, "drawer_sine");

    // From here the test says whether monitoring is active; records still
    // on their way reach the drawer no more.
    drawer.stopTimer();
    model.broadcaster.removeActionListener(&drawer);
    const auto sameAsStill = [&](const juce::Image& image) {
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const juce::Colour a = image.getPixelAt(x, y), b = still.getPixelAt(x, y);
                worst = std::max({ worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                   std::abs(a.getBlue() - b.getBlue()) });
            }
        return worst <= 1;
    };
    // Without monitoring no trace is drawn and none is added.
    const int newestTrace = drawer.mCurrentTrace;
    drawer.mMonitoringCountdown = 0;
    drawer.mDirty = true;
    const juce::Image idle = panel.capture(drawer);
    ASSERT_TRUE(idle.isValid());
    EXPECT_EQ(drawer.mCurrentTrace, newestTrace);
    EXPECT_TRUE(sameAsStill(idle));

    // A resize within the same texture size redraws the grid into the same
    // image; another texture size brings a new one.
    auto resize = [&](int w, int h) {
        drawer.setImageSize(w, h);
        drawer.requestRedraw();
        return pumpUntil([&] { return !drawer.mDirty; });
    };
    const juce::Image firstGrid = drawer.mGridLabelImage;
    const juce::ImagePixelData* gridPixels = firstGrid.getPixelData();
    ASSERT_TRUE(resize(600, 250));
    EXPECT_EQ(drawer.mGridLabelImage.getPixelData(), gridPixels);
    EXPECT_FLOAT_EQ(drawer.mGridMesh.findUniform("uvScale")->values[0].load(), 600.0f / 1024.0f);
    ASSERT_TRUE(resize(500, 200));
    EXPECT_NE(drawer.mGridLabelImage.getPixelData(), gridPixels);
    EXPECT_EQ(drawer.mGridLabelImage.getWidth(), 512);
    EXPECT_FLOAT_EQ(drawer.mGridMesh.findUniform("uvScale")->values[1].load(), 200.0f / 512.0f);

    panel.mGLContext.detach();
    EXPECT_EQ(drawer.mBandResponseMesh.mProgram, nullptr);
    EXPECT_EQ(drawer.mGridMesh.findTexture("spectrum_grid")->texture, nullptr);

    // Grid labels read from the top-left: "20" at the 20 Hz line.
    float label = 0.0f;
    for (int y = 2; y < 18; ++y)
        for (int x = 28; x < 45; ++x)
            label = std::max(label, still.getPixelAt(x, y).getBrightness());
    EXPECT_GT(label, 0.3f);

    // The band-response curve where the LR2 bands put it, in each band's
    // colour: the fill turns opaque 1.5 pixels below the curve, with the
    // background above it. Columns clear of the grid lines.
    const char* const colourStates[4] = { "selected", "idle", "idle", "idle" };
    const juce::Colour background = juce::Colour::fromFloatRGBA(0.1f, 0.1f, 0.1f, 1.0f);
    const auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 8 && std::abs(a.getGreen() - b.getGreen()) <= 8
            && std::abs(a.getBlue() - b.getBlue()) <= 8;
    };
    const struct
    {
        int x, band;
    } columns[] = { { 40, 0 }, { 130, 1 }, { 290, 2 }, { 480, 3 } };
    for (const auto& column : columns)
    {
        const double t = (column.x + 0.5) / width;
        const double f = 10.0 + 5000.0 * t * t + 14990.0 * t * t * t * t;
        const double gain = DrawerTestModel::lr2Curve(4, { 200.0, 1000.0, 5000.0 }, { 0.0, -6.0, 3.0, -12.0 }, 48000.0, f);
        const double curveY = std::log(gain / 20.0) / std::log(0.0001) * height;
        const juce::Colour colour = colourFromJson(activeSkin["band_colors"][column.band][colourStates[column.band]]);
        int fillTop = -1;
        for (int y = 0; y < height && fillTop < 0; ++y)
            if (near(still.getPixelAt(column.x, y), colour))
                fillTop = y;
        EXPECT_NEAR(fillTop, curveY + 1.5, 1.5) << column.x << " (" << f << " Hz)";
        EXPECT_TRUE(near(still.getPixelAt(column.x, static_cast<int>(curveY) - 4), background)) << column.x;
        EXPECT_TRUE(near(still.getPixelAt(column.x, height - 3), colour)) << column.x;
    }

    // The spectrum's top where the sine is.
    const juce::Point<int> peak = spectrumTop(traced);
    const double expectedX = QuarnSpectrumDrawer::frequencyToUnit(1000.0f) * width;
    EXPECT_NEAR(peak.x, expectedX, 3.0);
    // A sine of amplitude A under a 1024-sample Hann window peaks at
    // |X| = A x 512 / 2, drawn as sqrt(1000 / 8000) x |X| / 64.
    const double expectedY = QuarnSpectrumDrawer::amplitudeToUnitY(0.35355f * 0.5f * 256.0f / 64.0f) * height;
    EXPECT_NEAR(peak.y, expectedY, 3.0);
}
// One trace at two ages over the same picture without traces. A trace's
// fragment value q = (1 - (age / 2)^0.6) x (height above the bottom + 0.1) is
// blended with (destination colour, one) and drawn twice, so each channel
// becomes d x (1 + q)^2 (8-bit after each draw); off the grid lines nothing
// is added on top.
TEST(SpectrumDrawer, TraceFadesWithAgeAndBrightensWhatIsBelow)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    constexpr int width = 544, height = 200;
    DrawerTestModel model;
    model.monitorBandGains = model.bandGains;
    GLPanel panel;
    QuarnSpectrumDrawer drawer;
    const DetachFirst detach { panel };
    panel.addChildComponent(drawer);
    drawer.registerWith(panel);
    drawer.setParamManager(&model);
    drawer.actionListenerCallback("NumBands");
    drawer.setImageSize(width, height);
    panel.show();
    // The first frame has drawn it; the context is read only after that
    // frame, which it was set before.
    ASSERT_TRUE(pumpUntil([&] { return !drawer.mDirty; }));
    ASSERT_NE(drawer.mGLContext, nullptr);
    const juce::Image still = panel.capture(drawer);
    ASSERT_TRUE(still.isValid());

    // One trace of a sine; every later one is empty and draws nothing.
    model.histories = { DrawerTestModel::sine(1500.0, 0.5, 48000.0) };
    // Records keep coming as from the host: one within 45 ms of the last
    // render (the capture above) asks for no redraw of its own.
    ASSERT_TRUE(pumpUntil([&] {
        if (drawer.mCurrentTrace != 0)
            return true;
        model.broadcaster.sendActionMessage("Monitoring");
        return false;
    }));
    // From here the test alone says what the drawer draws and when: records
    // still on their way reach it no more, so nothing else marks it dirty,
    // and no frame after a capture redraws it or adds a trace.
    drawer.stopTimer();
    model.broadcaster.removeActionListener(&drawer);
    drawer.mMonitoringCountdown = QuarnSpectrumDrawer::kMonitoringTicks;
    const int sine = drawer.mCurrentTrace;
    model.histories = { std::vector<float>(4096, 0.0f) };

    const int x = static_cast<int>(QuarnSpectrumDrawer::frequencyToUnit(1500.0f) * width);
    for (float age : { 0.4f, 1.4f })
    {
        SCOPED_TRACE(age);
        // The ages count from the moment the captured frame starts.
        const juce::Image traced = panel.capture(drawer, {}, [&] {
            const juce::uint32 newest = juce::Time::getMillisecondCounter();
            drawer.mLastTraceTime = newest;
            for (int i = 0; i < QuarnSpectrumDrawer::kNumTraces; ++i)
                drawer.mTraceTimes.set(i, newest - (i == sine ? static_cast<juce::uint32>(age * 1000.0f) : 5000u));
            drawer.mDirty = true;
        });
        ASSERT_TRUE(traced.isValid());
        // An empty trace added in that frame only makes the sine's trace older.
        const double actualAge = static_cast<juce::int32>(drawer.mLastTraceTime - drawer.mTraceTimes[sine]) * 0.001;
        const double alpha = 1.0 - std::pow(actualAge / 2.0, 0.6);

        // Rows in the lower half of the column, where the strip covers the
        // picture, away from the grid's level lines.
        int compared = 0;
        double worst = 0.0;
        for (int y = height / 2; y < height - 4; ++y)
        {
            const juce::Colour d = still.getPixelAt(x, y);
            if (d != still.getPixelAt(x, y - 1) || d != still.getPixelAt(x, y + 1) || d.getBrightness() < 0.08f)
                continue;
            const double q = alpha * (1.0 - (y + 0.5) / height + 0.1);
            const juce::Colour t = traced.getPixelAt(x, y);
            for (auto [before, after] : { std::pair<int, int> { d.getRed(), t.getRed() },
                                          std::pair<int, int> { d.getGreen(), t.getGreen() },
                                          std::pair<int, int> { d.getBlue(), t.getBlue() } })
            {
                double v = before;
                for (int draw = 0; draw < 2; ++draw)
                    v = std::min(255.0, std::round(v * (1.0 + q)));
                worst = std::max(worst, std::abs(after - v));
            }
            ++compared;
        }
        EXPECT_GT(compared, 30);
        EXPECT_LE(worst, 3.0) << "the trace drawn at age " << actualAge;
    }
}
} // namespace

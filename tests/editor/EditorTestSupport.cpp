/*
 * Prepares every test in the program with JUCE's GUI runtime started, the built-in skin loaded and
 * the shared look-and-feel installed as the default, and provides the helpers the editor tests
 * share. A gtest global environment does the setup once before any test and undoes it in reverse
 * order after the last one. The skin lives in globals (currentSkinName, allSkins, activeSkin), so
 * tests that change it call resetSkin again. The pump helpers drive the message loop that posted
 * messages and timers need, and writeSnapshot saves rendered images as PNGs for a person to
 * inspect.
 */
#include "EditorTestSupport.h"

#include "Source/Editor/QuarnLookAndFeel.h"
#include "Source/Editor/QuarnSkin.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Owns the three pieces the tests rely on; the member order matters only through the explicit
// resets in TearDown.
class EditorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Created first and released last, so the GUI runtime exists for the whole time the skin
        // and look-and-feel are in use.
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        editortest::resetSkin();
        // The shared_ptr keeps the look-and-feel alive, because setDefaultLookAndFeel only stores
        // a raw pointer to it.
        mLookAndFeel = getSharedLookAndFeel(mHolder);
        juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());
        // Fonts resolved before the look-and-feel was installed must not linger.
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        // The default is cleared before the look-and-feel is released, so JUCE never points at a
        // destroyed object; JUCE itself is shut down last.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        mLookAndFeel.reset();
        mJuce.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    SharedLookAndFeelHolder mHolder;
    std::shared_ptr<QuarnLookAndFeel> mLookAndFeel;
};

// Keeping the result in a namespace-scope constant makes the registration run during static
// initialisation, before RUN_ALL_TESTS; gtest takes ownership of the environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new EditorEnvironment);
} // namespace

namespace editortest
{
// All three skin globals are emptied before loadSkin, so nothing a previous test changed survives
// into the reload.
void resetSkin()
{
    currentSkinName.clear();
    allSkins = Json::Value();
    activeSkin = Json::Value();
    loadSkin();
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// done is checked before each 5 ms pump, so a condition that already holds returns true without
// pumping. Unsigned subtraction keeps the elapsed time right even if the millisecond counter
// wraps, and false is returned only once the elapsed time exceeds timeoutMs.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const juce::uint32 start = juce::Time::getMillisecondCounter();
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32>(timeoutMs))
            return false;
        pump(5);
    }
    return true;
}

juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::Point<float> down,
                            int clicks, bool dragged)
{
    const juce::Time now = juce::Time::getCurrentTime();
    // Left button held, pressure 1 and every orientation, rotation and tilt value 0; the component
    // is both the event and originating component, and the event and press times are both now.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &component, &component, now, down, now, clicks, dragged);
}

std::string writeSnapshot(const juce::Image& image, const std::string& name)
{
    const juce::File dir(KORVA_SNAPSHOT_DIR);
    dir.createDirectory();
    const juce::File file = dir.getChildFile(juce::String(name) + ".png");
    // JUCE's FileOutputStream appends to an existing file, so the old snapshot is removed first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    // ADD_FAILURE records the failure but lets the test go on, and the path is returned either
    // way.
    if (!out.openedOk() || !png.writeImageToStream(image, out))
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
    return file.getFullPathName().toStdString();
}
} // namespace editortest

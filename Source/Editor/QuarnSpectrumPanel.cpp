#include "QuarnSpectrumPanel.h"

#include "BinaryData.h"
#include "OpenGLManager.h"
#include "QuarnSkin.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr int kAllEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                        | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;
// The Add Band button appears only while the last crossover leaves room above it.
constexpr float kAddBandCeilingHz = 8000.0f;
// How close the mouse must come to the last used handle to offer Remove Band.
constexpr float kRemoveBandReach = 50.0f;
// Clearances of a dragged handle's line, in pixels.
constexpr double kLeftClearance = 10.0;
// The undo group of a handle drag.
const char* const kDragGroup = "Change Crossover";

std::unique_ptr<juce::TextButton> makeBandButton(const char* name, const char* text, juce::uint32 colour,
                                                 juce::uint32 onColour, int x)
{
    auto button = std::make_unique<juce::TextButton>(name);
    button->setButtonText(TRANS(text));
    button->setConnectedEdges(kAllEdges);
    button->setColour(juce::TextButton::buttonColourId, juce::Colour(colour));
    button->setColour(juce::TextButton::buttonOnColourId, juce::Colour(onColour));
    button->setClickingTogglesState(true);
    button->setWantsKeyboardFocus(false);
    button->setBounds(x, 216, 16, 16);
    return button;
}

std::unique_ptr<juce::ImageButton> makeImageButton(const char* name, const char* data, int size, int x)
{
    auto button = std::make_unique<juce::ImageButton>(name);
    const juce::Image image = juce::ImageCache::getFromMemory(data, size);
    // Every state shows the same image, stretched to the button.
    button->setImages(false, true, false, image, 1.0f, juce::Colour(0x00000000), juce::Image(), 1.0f,
                      juce::Colour(0x00000000), juce::Image(), 1.0f, juce::Colour(0x00000000), 0.0f);
    button->setBounds(x, 16, 16, 16);
    return button;
}

void setBandButtonColours(juce::TextButton& button, const char* prefix)
{
    const juce::String p(prefix);
    button.setColour(juce::TextButton::buttonColourId, colourFromJson(activeSkin[(p + "_color").toStdString()]));
    button.setColour(juce::TextButton::buttonOnColourId, colourFromJson(activeSkin[(p + "_on_color").toStdString()]));
    button.setColour(juce::TextButton::textColourOffId, colourFromJson(activeSkin[(p + "_text").toStdString()]));
    button.setColour(juce::TextButton::textColourOnId, colourFromJson(activeSkin[(p + "_on_text").toStdString()]));
}
} // namespace

QuarnSpectrumPanel::QuarnSpectrumPanel()
{
    mDrawer = std::make_unique<QuarnSpectrumDrawer>();
    mDrawer->setName("mDrawer");
    // Renders off-screen only; this panel paints its image.
    addChildComponent(mDrawer.get());

    mCrossover1 = std::make_unique<CrossoverDragger>();
    mCrossover2 = std::make_unique<CrossoverDragger>();
    mCrossover3 = std::make_unique<CrossoverDragger>();
    mCrossovers = { mCrossover1.get(), mCrossover2.get(), mCrossover3.get() };
    const char* const crossoverNames[3] = { "mCrossover1", "mCrossover2", "mCrossover3" };
    const int crossoverX[3] = { 88, 224, 384 };
    for (int i = 0; i < 3; ++i)
    {
        CrossoverDragger& handle = *mCrossovers[static_cast<size_t>(i)];
        handle.setName(crossoverNames[i]);
        addAndMakeVisible(handle);
        handle.addMouseListener(this, false);
        handle.setBounds(crossoverX[i], 0, 64, 248);
    }

    mBypassBand1 = makeBandButton("mBypassBand1", "B", kBypassColour, kBypassOnColour, 24);
    mSoloBand1 = makeBandButton("mSoloBand1", "S", kSoloColour, kSoloOnColour, 48);
    mBypassBand2 = makeBandButton("mBypassBand2", "B", kBypassColour, kBypassOnColour, 176);
    mSoloBand2 = makeBandButton("mSoloBand2", "S", kSoloColour, kSoloOnColour, 200);
    mBypassBand3 = makeBandButton("mBypassBand3", "B", kBypassColour, kBypassOnColour, 312);
    mSoloBand3 = makeBandButton("mSoloBand3", "S", kSoloColour, kSoloOnColour, 336);
    mBypassBand4 = makeBandButton("mBypassBand4", "B", kBypassColour, kBypassOnColour, 480);
    mSoloBand4 = makeBandButton("mSoloBand4", "S", kSoloColour, kSoloOnColour, 504);
    mBypassButtons = { mBypassBand1.get(), mBypassBand2.get(), mBypassBand3.get(), mBypassBand4.get() };
    mSoloButtons = { mSoloBand1.get(), mSoloBand2.get(), mSoloBand3.get(), mSoloBand4.get() };
    for (int i = 0; i < 4; ++i)
        for (juce::TextButton* button : { mBypassButtons[static_cast<size_t>(i)], mSoloButtons[static_cast<size_t>(i)] })
        {
            addAndMakeVisible(button);
            button->addListener(this);
            button->addMouseListener(this, false);
        }

    mMonitoringNotice = std::make_unique<juce::Label>("mMonitoringNotice",
                                                      TRANS("Press \"Start Capture\" to enable real-time display"));
    mMonitoringNotice->setFont(juce::Font(16.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    mMonitoringNotice->setJustificationType(juce::Justification::centred);
    mMonitoringNotice->setEditable(false, false, false);
    mMonitoringNotice->setColour(juce::Label::backgroundColourId, juce::Colour(0x80000000));
    mMonitoringNotice->setColour(juce::Label::textColourId, juce::Colour(0xffd86e6e));
    mMonitoringNotice->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    mMonitoringNotice->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    mMonitoringNotice->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(mMonitoringNotice.get());
    mMonitoringNotice->setBounds(120, 128, 336, 16);

    mRemoveBand = makeImageButton("mRemoveBand", BinaryData::x_button_png, BinaryData::x_button_pngSize, 456);
    addAndMakeVisible(mRemoveBand.get());
    mRemoveBand->addListener(this);
    mAddBand = makeImageButton("mAddBand", BinaryData::plus_button_png, BinaryData::plus_button_pngSize, 480);
    addAndMakeVisible(mAddBand.get());
    mAddBand->addListener(this);

    setSize(kDesignWidth, kDesignHeight);
    setOpaque(true);
}

QuarnSpectrumPanel::~QuarnSpectrumPanel()
{
    if (mParamManager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = mParamManager->getActionBroadcaster())
            broadcaster->removeActionListener(this);
    mCrossovers.fill(nullptr);
    mSoloButtons.fill(nullptr);
    mBypassButtons.fill(nullptr);
    mCrossover1.reset();
    mCrossover2.reset();
    mCrossover3.reset();
    mBypassBand1.reset();
    mSoloBand1.reset();
    mBypassBand2.reset();
    mSoloBand2.reset();
    mBypassBand3.reset();
    mSoloBand3.reset();
    mBypassBand4.reset();
    mSoloBand4.reset();
    mMonitoringNotice.reset();
    mRemoveBand.reset();
    mAddBand.reset();
    // The drawer goes last, with the members; it leaves the broadcaster itself.
}

double QuarnSpectrumPanel::xToFrequency(double t)
{
    const double t2 = t * t;
    return 10.0 + 5000.0 * t2 + 14990.0 * t2 * t2;
}

double QuarnSpectrumPanel::frequencyToX(double hz, double width)
{
    // Positive root of 14990 u^2 + 5000 u + (10 - f) = 0 for u = t^2. Below
    // 10 Hz the root turns negative; such frequencies sit at the left edge.
    const double f = std::max(hz, 1.0);
    const double u = (std::sqrt(25000000.0 - 59960.0 * (10.0 - f)) - 5000.0) / 29980.0;
    return u > 0.0 ? std::sqrt(u) * width : 0.0;
}

int QuarnSpectrumPanel::numBands() const
{
    return juce::jlimit(1, 4, mParamManager->getNumBands());
}

float QuarnSpectrumPanel::desktopScale() const
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

void QuarnSpectrumPanel::setParamManager(QuarnParamManager* manager)
{
    mParamManager = manager;
    for (juce::Component* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* glManager = dynamic_cast<OpenGLManager*>(c))
        {
            mDrawer->registerWith(*glManager);
            break;
        }
    mDrawer->setParamManager(manager);
    if (manager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = manager->getActionBroadcaster())
            broadcaster->addActionListener(this);
}

void QuarnSpectrumPanel::setSelectedBand(int band)
{
    mDrawer->setSelectedBand(band);
}

void QuarnSpectrumPanel::hideMonitoringNotice()
{
    mNoticeEnabled = false;
    repaint();
}

void QuarnSpectrumPanel::applySkin()
{
    mDrawer->updateBandColours();
    for (size_t i = 0; i < 4; ++i)
    {
        setBandButtonColours(*mBypassButtons[i], "bypass");
        setBandButtonColours(*mSoloButtons[i], "solo");
    }
    for (CrossoverDragger* handle : mCrossovers)
        handle->applySkin();
}

void QuarnSpectrumPanel::updateCrossovers()
{
    if (mParamManager == nullptr)
        return;
    const double w = getWidth();
    for (int i = 0; i < 3; ++i)
    {
        CrossoverDragger& handle = *mCrossovers[static_cast<size_t>(i)];
        const float f = mParamManager->getCrossover(i);
        handle.setFrequency(f);
        handle.placeHandleCentre(static_cast<int>(frequencyToX(f, w)));
        handle.setBounds(handle.getX(), handle.getY(), 80, getHeight());
    }
}

void QuarnSpectrumPanel::updateCrossoverVisibility()
{
    const int n = numBands();
    for (int i = 0; i < 3; ++i)
        mCrossovers[static_cast<size_t>(i)]->setVisible(i < n - 1);
}

void QuarnSpectrumPanel::updateBandControls()
{
    if (mParamManager == nullptr)
        return;
    const int n = numBands();
    const int w = getWidth();
    const int h = getHeight();
    int lastCentre = 0;
    for (int i = 0; i < 4; ++i)
    {
        juce::TextButton& solo = *mSoloButtons[static_cast<size_t>(i)];
        juce::TextButton& bypass = *mBypassButtons[static_cast<size_t>(i)];
        if (i >= n)
        {
            solo.setVisible(false);
            bypass.setVisible(false);
            continue;
        }
        solo.setToggleState(mParamManager->getBandSolo(i), juce::dontSendNotification);
        solo.setVisible(solo.getToggleState() || mHoveredBand == i);
        bypass.setToggleState(mParamManager->getBandBypass(i), juce::dontSendNotification);
        bypass.setVisible(bypass.getToggleState() || mHoveredBand == i);

        const int left = i == 0 ? 0 : mCrossovers[static_cast<size_t>(i - 1)]->getX();
        const int right = i < n - 1 ? mCrossovers[static_cast<size_t>(i)]->getX() : w;
        const int centre = (left + right) / 2;
        solo.setTopLeftPosition(centre - mSoloBand1->getWidth() - 2, h - 40);
        bypass.setTopLeftPosition(centre + 2, h - 40);
        lastCentre = centre;
    }

    const bool roomForBand = n == 1 || mParamManager->getCrossover(n - 2) < kAddBandCeilingHz;
    if (n < 4 && roomForBand && mHoveredBand == n - 1)
    {
        mAddBand->setTopLeftPosition(lastCentre - mAddBand->getWidth() / 2, mAddBand->getY());
        mAddBand->setVisible(true);
    }
    else
    {
        mAddBand->setVisible(false);
    }

    if (n > 1 && mNearLastCrossover)
    {
        const int x = static_cast<int>(frequencyToX(mParamManager->getCrossover(n - 2), w));
        mRemoveBand->setTopLeftPosition(x + 8, mRemoveBand->getY());
        mRemoveBand->setVisible(true);
    }
    else
    {
        mRemoveBand->setVisible(false);
    }
}

void QuarnSpectrumPanel::updateHover(const juce::MouseEvent& e)
{
    const juce::Point<float> p = e.getEventRelativeTo(this).position;
    const float w = static_cast<float>(getWidth());
    if (!(p.x >= 0.0f && p.x < w && p.y >= 0.0f && p.y < static_cast<float>(getHeight())))
    {
        mNearLastCrossover = false;
        mHoveredBand = -1;
        return;
    }
    const int n = numBands();
    if (n > 1)
    {
        const float xl = static_cast<float>(mCrossovers[static_cast<size_t>(n - 2)]->getX());
        mNearLastCrossover = xl - kRemoveBandReach < p.x && p.x < xl + kRemoveBandReach;
    }
    // A mouse exactly on a crossover belongs to the band on its right.
    mHoveredBand = n - 1;
    for (int i = 0; i < n - 1; ++i)
        if (frequencyToX(mParamManager->getCrossover(i), w) > p.x)
        {
            mHoveredBand = i;
            break;
        }
}

double QuarnSpectrumPanel::reachableCrossoverX(int index, double x) const
{
    const int n = numBands();
    const double w = getWidth();
    const CrossoverDragger& handle = *mCrossovers[static_cast<size_t>(index)];
    // Applied in this order, so an upper limit wins over a lower one.
    double xc = std::max(kLeftClearance, x);
    if (index > 0)
        xc = std::max(xc, static_cast<double>(mCrossovers[static_cast<size_t>(index - 1)]->getRight()));
    if (index < n - 2)
        xc = std::min(xc, static_cast<double>(mCrossovers[static_cast<size_t>(index + 1)]->getX() - handle.getWidth()));
    return std::min(xc, w - handle.getWidth());
}

bool QuarnSpectrumPanel::inOrderWithNeighbours(int index, float hz) const
{
    // The handles are placed from the model's messages, which may still be
    // on their way: the stored values decide.
    const int n = numBands();
    if (index > 0 && !(mParamManager->getCrossover(index - 1) < hz))
        return false;
    return index >= n - 2 || hz < mParamManager->getCrossover(index + 1);
}

void QuarnSpectrumPanel::setCrossoverFromX(int index, double x)
{
    const double xc = reachableCrossoverX(index, x);
    const float stored = mParamManager->getCrossover(index);
    // The place a dragged handle had at the press stands for the value it
    // had, which the scale's round trip could change in its last bit.
    const float value = index == mDrag.index && xc == mDrag.fromX ? mDrag.fromHz
                                                                   : static_cast<float>(xToFrequency(xc / getWidth()));
    const double from = frequencyToX(stored, getWidth());
    // Between neighbours stored closer than a drag keeps them, the upper
    // limit can lie past the lower neighbour, and either limit on the far
    // side of the handle from where it is dragged: then it stays. Held at a
    // limit, it stays as it stands: storing the value stored already would
    // only add a step to the host's undo history.
    const bool away = (value - stored) * (x - from) < 0.0;
    // A handle stored beyond the drag's reach (typed, or set by the tool)
    // stays until the pointer is within it: the limit would put it past the
    // pointer.
    const bool pastPointer = xc != x && (xc - x) * (x - from) >= 0.0;
    if (value == stored || away || pastPointer || !inOrderWithNeighbours(index, value))
        return;
    // The drag's group opens with its first write, so that it never closes
    // empty: a press let go where it was, or a write of the editor's own
    // before the drag moves, would leave a step that changes nothing.
    if (!std::exchange(mDragGroupOpen, true))
        mParamManager->beginUndoGroup(kDragGroup);
    mParamManager->setCrossover(index, value);
}

void QuarnSpectrumPanel::dragGroupClosed()
{
    mDragGroupOpen = false;
}

void QuarnSpectrumPanel::mouseMove(const juce::MouseEvent& e)
{
    if (mParamManager == nullptr)
        return;
    updateHover(e);
    mDrawer->setHoveredBand(mHoveredBand);
    updateBandControls();
}

void QuarnSpectrumPanel::mouseExit(const juce::MouseEvent& e)
{
    mouseMove(e);
}

void QuarnSpectrumPanel::mouseDown(const juce::MouseEvent& e)
{
    if (mParamManager == nullptr)
        return;
    // A press on a grabbed handle starts a drag; its group opens with its
    // first write.
    mDrag = {};
    for (int i = 0; i < 3; ++i)
        if (mCrossovers[static_cast<size_t>(i)]->mHandleGrabbed)
        {
            const float hz = mParamManager->getCrossover(i);
            mDrag = { i, e.getEventRelativeTo(this).position.x, frequencyToX(hz, getWidth()), hz };
            return;
        }
    updateHover(e);
    if (mHoveredBand >= 0 && mHoveredBand < numBands())
        sendActionMessage("SelectBand" + juce::String(mHoveredBand));
}

void QuarnSpectrumPanel::mouseDrag(const juce::MouseEvent& e)
{
    if (mParamManager == nullptr)
        return;
    // The handle moves by the pointer's horizontal travel since the press,
    // from where it stood: grabbed anywhere on its grip, it does not jump to
    // the pointer, and a pointer moved only up or down leaves it.
    const juce::Point<float> p = e.getEventRelativeTo(this).position;
    for (int i = 0; i < 3; ++i)
    {
        const CrossoverDragger* handle = mCrossovers[static_cast<size_t>(i)];
        if (e.originalComponent == handle && handle->mHandleGrabbed && i == mDrag.index)
            setCrossoverFromX(i, mDrag.fromX + (static_cast<double>(p.x) - mDrag.pressX));
    }
}

void QuarnSpectrumPanel::mouseUp(const juce::MouseEvent&)
{
    if (mParamManager == nullptr)
        return;
    if (std::exchange(mDragGroupOpen, false))
        mParamManager->endUndoGroup();
}

void QuarnSpectrumPanel::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (mParamManager == nullptr)
        return;
    // The press before this already closed its undo group: the reset is a
    // single change of its own. Only the second click of a run resets: a
    // third may land on a handle that the reset uncovered.
    for (int i = 0; i < 3; ++i)
    {
        CrossoverDragger* handle = mCrossovers[static_cast<size_t>(i)];
        if (e.originalComponent == handle && handle->mHandleGrabbed)
        {
            if (e.getNumberOfClicks() == 2)
                resetCrossover(i);
            handle->mouseUp(e);
        }
    }
}

void QuarnSpectrumPanel::resetCrossover(int index)
{
    // The default goes where a drag could put it, or as near as a drag
    // towards it gets, so that the crossovers stay in order. Packed between
    // close neighbours, the nearest reachable place can lie on the far side
    // of the handle from its default (an upper limit wins over a lower one)
    // or past a neighbour: then the handle stays and nothing is written.
    const double w = getWidth();
    const float stored = mParamManager->getCrossover(index);
    const float preset = kDefaultCrossovers[index];
    const double from = frequencyToX(stored, w);
    const double to = frequencyToX(preset, w);
    const double reached = reachableCrossoverX(index, to);
    if (!((reached - from) * (to - from) > 0.0))
        return;
    // Never past the default, even for a handle that stood behind a neighbour.
    const float value = std::abs(reached - from) >= std::abs(to - from) ? preset
                                                                         : static_cast<float>(xToFrequency(reached / w));
    if (value != stored && inOrderWithNeighbours(index, value))
        mParamManager->setCrossover(index, value);
}

void QuarnSpectrumPanel::buttonClicked(juce::Button* button)
{
    if (mParamManager == nullptr)
        return;
    const bool state = button->getToggleState();
    for (int i = 0; i < 4; ++i)
    {
        if (button == mBypassButtons[static_cast<size_t>(i)])
            mParamManager->setBandBypass(i, state);
        else if (button == mSoloButtons[static_cast<size_t>(i)])
            mParamManager->setBandSolo(i, state);
    }

    if (button == mRemoveBand.get())
    {
        const int n = numBands();
        mParamManager->beginUndoGroup("Remove Band");
        if (n > 1)
            mParamManager->setNumBands(n - 1);
        mParamManager->endUndoGroup();
    }
    else if (button == mAddBand.get())
    {
        const int n = numBands();
        mParamManager->beginUndoGroup("Add Band");
        if (n < static_cast<int>(mSoloButtons.size()))
        {
            // The new crossover lands at the button's left edge, half a
            // button left of the old last band's centre.
            const double t = static_cast<double>(mAddBand->getX()) / getWidth();
            mParamManager->setCrossover(n - 1, static_cast<float>(xToFrequency(t)));
            mParamManager->setNumBands(n + 1);
        }
        mParamManager->endUndoGroup();
    }
}

void QuarnSpectrumPanel::actionListenerCallback(const juce::String& message)
{
    if (mParamManager == nullptr)
        return;
    if (message == "Crossover")
    {
        updateCrossovers();
        updateBandControls();
    }
    else if (message == "BandSolo" || message == "BandBypass")
    {
        updateBandControls();
    }
    else if (message == "NumBands")
    {
        updateCrossoverVisibility();
        updateBandControls();
    }
}

void QuarnSpectrumPanel::resized()
{
    const float s = desktopScale();
    mDrawer->setImageSize(static_cast<int>(static_cast<float>(getWidth()) * s),
                          static_cast<int>(static_cast<float>(getHeight()) * s));
    if (mParamManager != nullptr)
    {
        updateBandControls();
        updateCrossovers();
    }
}

void QuarnSpectrumPanel::paint(juce::Graphics& g)
{
    mMonitoringNotice->setVisible(mNoticeEnabled && mDrawer->getMonitoringCountdown() <= 0);

    // Painted outside an OpenGL render (OpenGL off, or a snapshot): no image.
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
    {
        g.fillAll(juce::Colours::black);
        return;
    }
    const juce::Image image = mDrawer->getImage();
    if (image.isValid() && !g.getClipBounds().isEmpty())
    {
        const float s = desktopScale();
        g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / s));
    }
}

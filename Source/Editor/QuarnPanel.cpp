#include "QuarnPanel.h"

#include "FilteredTextEditor.h"
#include "NumberText.h"
#include "QuarnAboutPanel.h"
#include "QuarnParamManager.h"
#include "QuarnSkin.h"
#include "QuarnSpectrumPanel.h"
#include "SidechainPanel.h"
#include "ValueSpinner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// A child that paints through the QuarnPanel it sits in.
class CustomSubComponent : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        if (mPanel == nullptr)
            mPanel = dynamic_cast<QuarnPanel*>(getParentComponent());
        if (mPanel != nullptr)
            mPanel->paintSubComponent(this, g);
    }

private:
    QuarnPanel* mPanel = nullptr;
};

// The one look-and-feel every open editor shares.
SharedLookAndFeelHolder& lookAndFeelHolder()
{
    static SharedLookAndFeelHolder holder;
    return holder;
}

float skinFloat(const char* key) { return activeSkin[key].asFloat(); }
float skinFloat(const char* group, const char* key) { return activeSkin[group][key].asFloat(); }
juce::Colour skinColour(const char* key) { return colourFromJson(activeSkin[key]); }
juce::Colour skinColour(const char* group, const char* key) { return colourFromJson(activeSkin[group][key]); }
juce::Colour bandColour(int band, const char* key) { return colourFromJson(activeSkin["band_colors"][band][key]); }

std::unique_ptr<juce::Label> makeLabel(const char* name, const juce::String& text, juce::Justification justification)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setJustificationType(justification);
    label->setEditable(false, false, false);
    return label;
}

std::unique_ptr<juce::Slider> makeSlider(const char* name, double minimum, double maximum, double interval,
                                         juce::Slider::SliderStyle style)
{
    auto slider = std::make_unique<juce::Slider>(name);
    slider->setRange(minimum, maximum, interval);
    slider->setSliderStyle(style);
    slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
    return slider;
}

std::unique_ptr<juce::TextButton> makeToggle(const char* name, const char* text)
{
    auto button = std::make_unique<juce::TextButton>(name);
    button->setButtonText(text);
    button->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                              | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    return button;
}

// A spinner or gain field that tells the panel at once when it loses the
// keyboard focus or hears Escape. The framework tells a text field's
// listeners only later, by message: by then the band may have changed,
// another editor's drag may have opened its undo group, or the editor be gone.
template <typename Control>
class EntryControl : public Control
{
public:
    explicit EntryControl(QuarnPanel& panel) : mPanel(panel) {}

    void focusGained(juce::Component::FocusChangeType cause) override
    {
        Control::focusGained(cause);
        mPanel.entryFocusGained(*this);
    }

    void focusLost(juce::Component::FocusChangeType cause) override
    {
        Control::focusLost(cause);
        mPanel.entryFocusLost(*this);
    }

protected:
    void escapePressed() override
    {
        mPanel.entryEscapePressed(*this);
        Control::escapePressed();
    }

private:
    QuarnPanel& mPanel;
};

// A gain field that a click opens with its number all selected, however long
// the button is held: the framework's caret timer counts the field as focused
// before the release, and the held press's repeated drags would then select
// from the pointer instead. (The release of a press held that long is no
// click, and places no caret.)
class GainField : public EntryControl<FilteredTextEditor>
{
public:
    using EntryControl::EntryControl;

    // The framework opens a field's own menu in a window of its own, and a
    // press on one of its entries gives that window the keyboard focus: the
    // field would be written and closed before the entry acts on it. Opened
    // inside the editor's window, the menu is part of the field, as where a
    // menu takes no focus; the field stays open throughout.
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (!(isPopupMenuEnabled() && e.mods.isPopupMenu()))
        {
            EntryControl::mouseDown(e);
            return;
        }
        newTransaction();
        juce::PopupMenu menu;
        menu.setLookAndFeel(&getLookAndFeel());
        addPopupMenuItems(menu, &e);
        // Like any modal component, it is dismissed when the window goes. Its
        // entries act on the field only while the field is still open as it
        // was when the menu opened: a field written and closed since shows
        // the stored value with its unit, which an entry would only garble.
        menu.showMenuAsync(juce::PopupMenu::Options().withParentComponent(getTopLevelComponent()),
                           [field = SafePointer<GainField>(this), opening = mFocusLosses](int chosen) {
                               if (field != nullptr && chosen != 0 && field->hasKeyboardFocus(false)
                                   && field->mFocusLosses == opening)
                                   field->performPopupMenuAction(chosen);
                           });
    }

    void focusGained(juce::Component::FocusChangeType cause) override
    {
        // The window's own focus gain may follow within the same press.
        if (cause == juce::Component::focusChangedByMouseClick)
            mFocusedByPress = true;
        EntryControl::focusGained(cause);
    }

    void focusLost(juce::Component::FocusChangeType cause) override
    {
        mFocusedByPress = false;
        ++mFocusLosses;
        EntryControl::focusLost(cause);
    }

    // The framework repeats a held press as drags, which would select from
    // the pointer once its timer counts the field as focused.
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (!mFocusedByPress)
            EntryControl::mouseDrag(e);
    }

    // The press that gave the field the focus ends.
    void mouseUp(const juce::MouseEvent& e) override
    {
        mFocusedByPress = false;
        EntryControl::mouseUp(e);
    }

private:
    bool mFocusedByPress = false;
    // Counts the losses of the focus: each ends the field's opening.
    int mFocusLosses = 0;
};

std::unique_ptr<juce::TextEditor> makeGainEditor(QuarnPanel& panel, const char* name)
{
    std::unique_ptr<juce::TextEditor> editor = std::make_unique<GainField>(panel);
    editor->setName(name);
    // What the typed-number reading would drop anyway is refused at the key,
    // so that a letter cannot replace the selected number.
    editor->setInputRestrictions(0, "0123456789,.-");
    editor->setMultiLine(false);
    editor->setReturnKeyStartsNewLine(false);
    editor->setReadOnly(false);
    editor->setScrollbarsShown(true);
    editor->setCaretVisible(true);
    editor->setPopupMenuEnabled(true);
    editor->setText({});
    return editor;
}

// The editor's focus order, except that while a panel covers the editor no
// control it covers is where the focus goes by default (as when the window
// gets the focus back with nothing to restore): nothing has it then.
class UncoveredFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    explicit UncoveredFocusTraverser(QuarnPanel& panel) : mPanel(panel) {}

    juce::Component* getDefaultComponent(juce::Component* parent) override
    {
        if (parent == &mPanel && mPanel.isCovered())
            return nullptr;
        return juce::KeyboardFocusTraverser::getDefaultComponent(parent);
    }

private:
    QuarnPanel& mPanel;
};

// Position 0..1 of a frequency on the spectrum view's warped scale. Below
// 10 Hz the scale has no value; such crossovers sit at the left edge.
float frequencyPosition(float hz)
{
    const float f = std::max(hz, 10.0f);
    return std::sqrt((std::sqrt(25000000.0f - 59960.0f * (10.0f - f)) - 5000.0f) / 29980.0f);
}

// A spinner with its caption above it; the group never shrinks below both.
juce::FlexBox makeSpinnerGroup(juce::Label& label, ValueSpinner& spinner, float labelHeight, float spinnerHeight)
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.add(juce::FlexItem(label).withMinHeight(labelHeight));
    box.items.add(juce::FlexItem().withMinHeight(6.0f));
    box.items.add(juce::FlexItem(spinner).withMinHeight(spinnerHeight));
    return box;
}

juce::FlexItem makeSpinnerGroupItem(juce::FlexBox& group, float width)
{
    return juce::FlexItem(group).withWidth(width);
}

juce::FlexItem itemWithBox(juce::Component& component, juce::FlexBox& box)
{
    juce::FlexItem item(component);
    item.associatedFlexBox = &box;
    return item;
}

// What a gain field shows for a stored value when it is not being typed in.
juce::String gainFieldText(float value, bool silenceSign)
{
    if (silenceSign && value < -99.94f)
        return juce::String(juce::CharPointer_UTF8("-\xe2\x88\x9e dB"));
    return formatValueText(value) + "dB";
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* messageForGainField(QuarnPanel& panel, juce::TextEditor& editor)
{
    if (&editor == panel.mInputGainEditor.get())
        return "InputGain";
    if (&editor == panel.mOutputGainEditor.get())
        return "OutputGain";
    if (&editor == panel.mThresholdEditor.get())
        return "BandThreshold";
    return nullptr;
}
} // namespace

QuarnPanel::QuarnPanel()
{
    mLookAndFeel = getSharedLookAndFeel(lookAndFeelHolder());
    loadSkin();
    juce::Desktop::getInstance().setDefaultLookAndFeel(mLookAndFeel.get());
    // Typefaces are cached by name: one resolved while another look-and-feel
    // was the default would otherwise outlive the switch.
    juce::Typeface::clearTypefaceCache();

    mLogo = std::make_unique<QuarnLogoComponent>();
    mLogo->setName("mLogo");
    addAndMakeVisible(*mLogo);

    mRatioLabel = makeLabel("mRatioLabel", "Ratio", juce::Justification::centred);
    addAndMakeVisible(*mRatioLabel);
    mAttackLabel = makeLabel("mAttackLabel", "Attack", juce::Justification::centred);
    addAndMakeVisible(*mAttackLabel);
    mReleaseLabel = makeLabel("mReleaseLabel", "Release", juce::Justification::centred);
    addAndMakeVisible(*mReleaseLabel);
    mThresholdLabel = makeLabel("mThresholdLabel", "Threshold", juce::Justification::centredLeft);
    addAndMakeVisible(*mThresholdLabel);

    mThresholdSlider = makeSlider("mThresholdSlider", -80.0, 24.0, 0.0, juce::Slider::LinearHorizontal);
    mThresholdSlider->addListener(this);
    addAndMakeVisible(*mThresholdSlider);

    mGainLabel = makeLabel("mGainLabel", "Gain", juce::Justification::centred);
    addAndMakeVisible(*mGainLabel);

    mSpectrumPanel = std::make_unique<QuarnSpectrumPanel>();
    mSpectrumPanel->setName("mSpectrumPanel");
    addAndMakeVisible(*mSpectrumPanel);

    const auto makeSpinner = [this](const char* name, int focusOrder) {
        std::unique_ptr<ValueSpinner> spinner = std::make_unique<EntryControl<ValueSpinner>>(*this);
        spinner->setName(name);
        addAndMakeVisible(*spinner);
        spinner->setExplicitFocusOrder(focusOrder);
        return spinner;
    };
    mRatioSpinner = makeSpinner("mRatioSpinner", 6);
    mAttackSpinner = makeSpinner("mAttackSpinner", 8);
    mReleaseSpinner = makeSpinner("mReleaseSpinner", 9);
    mGainSpinner = makeSpinner("mGainSpinner", 7);

    const auto addToggle = [this](std::unique_ptr<juce::TextButton>& member, const char* name, const char* text,
                                  int focusOrder) {
        member = makeToggle(name, text);
        member->addListener(this);
        addAndMakeVisible(*member);
        if (focusOrder > 0)
            member->setExplicitFocusOrder(focusOrder);
    };
    addToggle(mToggleCenter, "mToggleCenter", "CENTER", 10);
    addToggle(mToggleLFE, "mToggleLFE", "LFE", 11);
    addToggle(mToggleOther, "mToggleOther", "OTHER", 12);

    mFocusEater = makeLabel("mFocusEater", "(focus eater)", juce::Justification::centredLeft);
    mFocusEater->setFont(juce::Font(8.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    addAndMakeVisible(*mFocusEater);
    mFocusEater->setBounds(-8, 472, 56, 12);
    mFocusEater->setExplicitFocusOrder(1);

    mInputGainSlider = makeSlider("mInputGainSlider", -100.0, 24.0, 0.1, juce::Slider::LinearVertical);
    mInputGainSlider->addListener(this);
    addAndMakeVisible(*mInputGainSlider);
    mInputGainLabel = makeLabel("mInputGainLabel", "Input", juce::Justification::centred);
    addAndMakeVisible(*mInputGainLabel);
    mOutputGainSlider = makeSlider("mOutputGainSlider", -100.0, 24.0, 0.1, juce::Slider::LinearVertical);
    mOutputGainSlider->addListener(this);
    addAndMakeVisible(*mOutputGainSlider);
    mOutputGainLabel = makeLabel("mOutputGainLabel", "Output", juce::Justification::centred);
    addAndMakeVisible(*mOutputGainLabel);
    mWetMixLabel = makeLabel("mWetMixLabel", "Effect Amount", juce::Justification::centred);
    addAndMakeVisible(*mWetMixLabel);
    mWetMixSpinner = makeSpinner("mWetMixSpinner", 2);

    addToggle(mLimitToggle, "mLimitToggle", "LIMIT", 0);
    addToggle(mSidechainToggle, "mSidechainToggle", "SIDECHAIN", 0);

    mProcessChannelsLabel = makeLabel("mProcessChannelsLabel", "Process Channels\n", juce::Justification::centred);
    addAndMakeVisible(*mProcessChannelsLabel);

    const auto addGainEditor = [this](std::unique_ptr<juce::TextEditor>& member, const char* name, int focusOrder) {
        member = makeGainEditor(*this, name);
        addAndMakeVisible(*member);
        member->setExplicitFocusOrder(focusOrder);
    };
    addGainEditor(mInputGainEditor, "mInputGainEditor", 3);
    addGainEditor(mOutputGainEditor, "mOutputGainEditor", 4);
    addGainEditor(mThresholdEditor, "mThresholdEditor", 5);

    mLeftColumnArea = std::make_unique<juce::Component>();
    mCornerMask = std::make_unique<CustomSubComponent>();
    mCornerMask->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*mCornerMask);
    mBandControlsArea = std::make_unique<juce::Component>();
    mBandPointer = std::make_unique<CustomSubComponent>();
    mBandPointer->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*mBandPointer);
    mUpperDivider = std::make_unique<juce::Component>();
    mLowerDivider = std::make_unique<juce::Component>();
    mAboutPanel = std::make_unique<QuarnAboutPanel>();

    setSize(960, 540);

    mInputGainSlider->setTextValueSuffix("dB");
    mInputGainSlider->setDoubleClickReturnValue(true, 0.0);
    mOutputGainSlider->setTextValueSuffix("dB");
    mOutputGainSlider->setDoubleClickReturnValue(true, 0.0);
    mThresholdSlider->setDoubleClickReturnValue(true, -24.0);

    for (ValueSpinner* spinner : { mRatioSpinner.get(), mAttackSpinner.get(), mReleaseSpinner.get(),
                                   mGainSpinner.get(), mWetMixSpinner.get() })
        spinner->addChangeListener(this);
    for (juce::TextEditor* editor : { mInputGainEditor.get(), mOutputGainEditor.get(), mThresholdEditor.get() })
        editor->addListener(this);

    mRatioSpinner->setUnit(":1");
    mRatioSpinner->setRange(1.0, 20.0, 0.005, true, 2.0);
    mAttackSpinner->setUnit("ms");
    mAttackSpinner->setRange(1.0, 999.9, 0.01, true, 30.0);
    mReleaseSpinner->setUnit("ms");
    mReleaseSpinner->setRange(1.0, 999.9, 0.01, true, 80.0);
    mGainSpinner->setUnit("dB");
    mGainSpinner->setRange(-24.0, 24.0, 0.1, false, 0.0);
    mWetMixSpinner->setUnit("%");
    mWetMixSpinner->setRange(0.0, 100.0, 0.25, false, 100.0);

    mSpectrumPanel->addActionListener(this);

    for (juce::Slider* slider : { mThresholdSlider.get(), mInputGainSlider.get(), mOutputGainSlider.get() })
        slider->setMouseClickGrabsKeyboardFocus(false);
    for (juce::TextButton* toggle : { mToggleCenter.get(), mToggleLFE.get(), mToggleOther.get() })
        toggle->setClickingTogglesState(true);

    mFocusEater->setText({}, juce::dontSendNotification);
    mFocusEater->setWantsKeyboardFocus(true);

    // SIDECHAIN stays a momentary button: its state follows the stored mode.
    mLimitToggle->setClickingTogglesState(true);

    mSidechainPanel = std::make_unique<SidechainPanel>();
    addChildComponent(*mSidechainPanel);
    // Tab keeps to the controls of a panel that covers the editor.
    mSidechainPanel->setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    mAboutPanel->setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);

    applySkin();

    // Anything but a leading non-zero number keeps the spectrum view on its
    // plain fallback.
    const juce::String openGL = juce::SystemStats::getEnvironmentVariable("KORVA_QUARN_OPENGL", "1");
    if (std::atoi(openGL.toRawUTF8()) != 0)
        attachTo(*this);

    juce::Desktop::getInstance().addFocusChangeListener(this);

    for (juce::Slider* meter : { mInputGainSlider.get(), mOutputGainSlider.get() })
        for (int i = 0; i < kMeterZones; ++i)
        {
            mLookAndFeel->getZone(meter, i).value = -100.0f;
            meter->repaint();
        }
}

QuarnPanel::~QuarnPanel()
{
    // A drag still held when the editor closes (a spinner's or a crossover
    // handle's; a slider ends its own as it goes) ends with the editor: its
    // undo group closes before the frontend writes anything more. What the
    // drag reached is stored already.
    if (mParamManager != nullptr)
        mParamManager->endUndoGroup();
    juce::MouseInputSource mouse = juce::Desktop::getInstance().getMainMouseSource();
    juce::Component* pressed = mouse.getCurrentModifiers().isAnyMouseButtonDown() ? mouse.getComponentUnderMouse() : nullptr;
    const bool pressHeld = pressed != nullptr && (pressed == this || isParentOf(pressed));
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    mSpectrumPanel->removeActionListener(this);
    if (mParamManager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = mParamManager->getActionBroadcaster())
            broadcaster->removeActionListener(this);
    // The drawer inside the spectrum panel must not be rendered once it goes.
    mGLContext.detach();

    mLogo.reset();
    mRatioLabel.reset();
    mAttackLabel.reset();
    mReleaseLabel.reset();
    mThresholdLabel.reset();
    mThresholdSlider.reset();
    mGainLabel.reset();
    mSpectrumPanel.reset();
    mRatioSpinner.reset();
    mAttackSpinner.reset();
    mReleaseSpinner.reset();
    mGainSpinner.reset();
    mToggleCenter.reset();
    mToggleLFE.reset();
    mToggleOther.reset();
    mFocusEater.reset();
    mInputGainSlider.reset();
    mInputGainLabel.reset();
    mOutputGainSlider.reset();
    mOutputGainLabel.reset();
    mWetMixLabel.reset();
    mWetMixSpinner.reset();
    mLimitToggle.reset();
    mSidechainToggle.reset();
    mProcessChannelsLabel.reset();
    mInputGainEditor.reset();
    mOutputGainEditor.reset();
    mThresholdEditor.reset();

    // The press goes with the editor. Its release reaches no window of the
    // framework once this one is gone, and the framework would take the
    // button for down until the next release: a pointer moved over the next
    // editor would drag there. The release is told now, with nothing left
    // under the pointer to hear it.
    if (juce::ComponentPeer* peer = getPeer(); peer != nullptr && pressHeld)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        peer->handleMouseEvent(mouse.getType(), peer->globalToLocal(mouse.getScreenPosition()),
                               juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }
}

void QuarnPanel::setParamManager(QuarnParamManager* manager)
{
    mParamManager = manager;
    // The spectrum panel registers its drawer, then itself.
    mSpectrumPanel->setParamManager(manager);
    mSidechainPanel->setParamManager(manager);
    if (manager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = manager->getActionBroadcaster())
            broadcaster->addActionListener(this);
}

void QuarnPanel::hideMonitoringNotice()
{
    mSpectrumPanel->hideMonitoringNotice();
}

void QuarnPanel::setEditorScale(float scale)
{
    juce::Desktop::getInstance().setGlobalScaleFactor(scale);
    // The drawer's image follows the physical size.
    mSpectrumPanel->resized();
}

void QuarnPanel::showAbout()
{
    if (mParamManager == nullptr)
        return;
    mAboutPanel->setUpdateVersion(mParamManager->getUpdateVersion());
    mAboutPanel->setSize(getWidth(), getHeight());
    uncover(*mAboutPanel);
    addAndMakeVisible(*mAboutPanel);
}

void QuarnPanel::resized()
{
    if (mParamManager == nullptr)
        return;

    const bool narrow = skinFloat("narrow_cutoff") > static_cast<float>(getWidth());
    const bool isShort = skinFloat("short_cutoff") > static_cast<float>(getHeight());
    const char* name = narrow ? (isShort ? "narrow_short_overrides" : "narrow_overrides")
                              : (isShort ? "short_overrides" : "");
    // applySkin lays the panel out itself; this pass then lays it out again.
    if (selectSkin(name))
        applySkin();

    const float LH = skinFloat("labels", "height");
    const float SH = skinFloat("spinners", "height");
    const float SW = skinFloat("spinners", "width");
    const float EH = skinFloat("gain_editors", "height");
    const float EW = skinFloat("gain_editors", "width");
    const float M = skinFloat("margin");
    const float GW = skinFloat("gain_meter_width");
    const float BH = skinFloat("band_controls_height");
    const float BM = skinFloat("band_controls_margin");
    const float AT = skinFloat("above_threshold_height");
    const float BT = skinFloat("below_threshold_margin");

    using Item = juce::FlexItem;
    using Margin = juce::FlexItem::Margin; // top, right, bottom, left
    const auto column = [] {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::column;
        return box;
    };
    const auto row = [](juce::FlexBox::JustifyContent justify) {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        box.justifyContent = justify;
        return box;
    };

    juce::FlexBox switchRow = row(juce::FlexBox::JustifyContent::center);
    switchRow.items.add(Item(*mLimitToggle).withWidth(80.0f).withMargin(5.0f));
    switchRow.items.add(Item(*mSidechainToggle).withWidth(80.0f).withMargin(Margin(5.0f, 5.0f, 5.0f, 0.0f)));

    const auto gainColumn = [&](juce::Label& label, juce::TextEditor& editor, juce::Slider& slider) {
        juce::FlexBox box = column();
        box.items.add(Item(label).withHeight(LH));
        box.items.add(Item(editor).withWidth(EW).withHeight(EH).withAlignSelf(Item::AlignSelf::center));
        box.items.add(Item(slider).withWidth(GW).withFlex(1.0f).withAlignSelf(Item::AlignSelf::center));
        return box;
    };
    juce::FlexBox inputColumn = gainColumn(*mInputGainLabel, *mInputGainEditor, *mInputGainSlider);
    juce::FlexBox outputColumn = gainColumn(*mOutputGainLabel, *mOutputGainEditor, *mOutputGainSlider);

    juce::FlexBox meterRow = row(juce::FlexBox::JustifyContent::flexStart);
    meterRow.items.add(Item(inputColumn).withFlex(1.0f));
    meterRow.items.add(Item().withWidth(20.0f).withFlex(0.3f));
    meterRow.items.add(Item(outputColumn).withFlex(1.0f));

    juce::FlexBox channelRow = row(juce::FlexBox::JustifyContent::center);
    for (juce::TextButton* toggle : { mToggleCenter.get(), mToggleLFE.get(), mToggleOther.get() })
    {
        toggle->changeWidthToFitText(35);
        channelRow.items.add(Item(*toggle).withWidth(static_cast<float>(toggle->getWidth())));
    }

    juce::FlexBox leftColumn = column();
    leftColumn.items.add(Item().withHeight(10.0f));
    leftColumn.items.add(Item(*mWetMixLabel).withHeight(LH));
    leftColumn.items.add(Item().withHeight(10.0f));
    leftColumn.items.add(Item(*mWetMixSpinner).withWidth(SW).withHeight(SH).withAlignSelf(Item::AlignSelf::center));
    leftColumn.items.add(Item().withHeight(10.0f));
    leftColumn.items.add(Item(switchRow).withHeight(35.0f));
    leftColumn.items.add(Item(*mUpperDivider).withMinHeight(1.0f));
    leftColumn.items.add(Item(meterRow).withHeight(80.0f).withFlex(1.0f).withMargin(10.0f));
    leftColumn.items.add(Item(*mLowerDivider).withMinHeight(1.0f));
    leftColumn.items.add(Item(*mProcessChannelsLabel).withHeight(LH));
    leftColumn.items.add(Item(channelRow).withHeight(25.0f).withMargin(Margin(5.0f, 5.0f, 10.0f, 5.0f)));

    juce::FlexBox thresholdRow = row(juce::FlexBox::JustifyContent::spaceBetween);
    thresholdRow.items.add(Item(*mThresholdLabel).withWidth(100.0f).withHeight(LH).withAlignSelf(Item::AlignSelf::center));
    thresholdRow.items.add(Item(*mThresholdEditor).withWidth(EW).withHeight(EH).withAlignSelf(Item::AlignSelf::center));

    juce::FlexBox groups[] = { makeSpinnerGroup(*mRatioLabel, *mRatioSpinner, LH, SH),
                               makeSpinnerGroup(*mGainLabel, *mGainSpinner, LH, SH),
                               makeSpinnerGroup(*mAttackLabel, *mAttackSpinner, LH, SH),
                               makeSpinnerGroup(*mReleaseLabel, *mReleaseSpinner, LH, SH) };
    juce::FlexBox spinnerRow = row(juce::FlexBox::JustifyContent::spaceBetween);
    for (juce::FlexBox& group : groups)
        spinnerRow.items.add(makeSpinnerGroupItem(group, SW));

    juce::FlexBox bandColumn = column();
    bandColumn.items.add(Item(thresholdRow).withHeight(AT).withMargin(Margin(0.0f, BM, 0.0f, BM)));
    bandColumn.items.add(Item(*mThresholdSlider).withHeight(GW).withMargin(Margin(0.0f, BM - 10.0f, 0.0f, BM - 10.0f)));
    bandColumn.items.add(Item(spinnerRow).withFlex(1.0f).withMargin(Margin(BT, BM, 4.0f, BM)));

    juce::FlexBox rightColumn = column();
    rightColumn.items.add(Item(*mSpectrumPanel).withFlex(1.0f).withMinHeight(32.0f));
    rightColumn.items.add(itemWithBox(*mBandControlsArea, bandColumn).withHeight(BH));

    juce::FlexBox mainRow = row(juce::FlexBox::JustifyContent::flexStart);
    mainRow.items.add(itemWithBox(*mLeftColumnArea, leftColumn).withWidth(80.0f).withFlex(1.0f).withMaxWidth(300.0f));
    mainRow.items.add(Item().withWidth(15.0f));
    mainRow.items.add(itemWithBox(*mCornerMask, rightColumn).withFlex(5.0f));

    juce::FlexBox root = column();
    root.items.add(Item(*mLogo).withHeight(48.0f));
    root.items.add(Item(mainRow).withFlex(1.0f).withMargin(M));

    root.performLayout(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(getWidth()),
                                              static_cast<float>(getHeight())));

    positionBandPointer();
    mAboutPanel->setSize(getWidth(), getHeight());
    mSidechainPanel->setSize(getWidth(), getHeight());
}

void QuarnPanel::paint(juce::Graphics& g)
{
    g.fillAll(skinColour("background_color"));
    paintMeterScales(g);

    const juce::Colour border = skinColour("border_color");
    g.setColour(border);
    g.drawRoundedRectangle(mLeftColumnArea->getBounds().toFloat(), skinFloat("border_rounding"),
                           skinFloat("border_width"));
    g.fillRect(mUpperDivider->getBounds());
    g.fillRect(mLowerDivider->getBounds());

    g.setColour(mSelectionColour);
    const juce::Rectangle<int> area = mBandControlsArea->getBounds();
    g.fillRect(area);

    // The area's top edge, except where the pointer sits on it.
    g.setColour(mBorderColour);
    const juce::Rectangle<int> pointer = mBandPointer->getBounds();
    if (pointer.getX() > area.getX())
        g.drawHorizontalLine(area.getY(), static_cast<float>(area.getX()), static_cast<float>(pointer.getX()));
    if (area.getRight() > pointer.getRight())
        g.drawHorizontalLine(area.getY(), static_cast<float>(pointer.getRight()), static_cast<float>(area.getRight()));
}

void QuarnPanel::mouseDown(const juce::MouseEvent&)
{
    // Commits an open spinner or gain-field entry.
    juce::Component::unfocusAllComponents();
}

void QuarnPanel::applySkin()
{
    for (ValueSpinner* spinner : { mRatioSpinner.get(), mAttackSpinner.get(), mReleaseSpinner.get(),
                                   mGainSpinner.get(), mWetMixSpinner.get() })
        spinner->applySkin();

    // Zone 1 carries the full fade alpha, zone 39 five percent of it.
    const juce::Colour meter = skinColour("meter_color");
    const juce::Colour fade = skinColour("meter_fade_color");
    for (juce::Slider* slider : { mInputGainSlider.get(), mOutputGainSlider.get() })
        for (int i = 0; i < kMeterZones; ++i)
        {
            juce::Colour colour = meter;
            if (i > 0)
            {
                const double alpha = (1.0 - (i - 1) / 40.0) * fade.getAlpha();
                colour = fade.withAlpha(static_cast<juce::uint8>(std::min(255L, std::lround(alpha))));
            }
            mLookAndFeel->getZone(slider, i).colour = colour;
            slider->repaint();
        }

    const juce::Colour labelColour = skinColour("labels", "color");
    const juce::Font labelFont = fontFromJson(activeSkin["labels"]["font"]);
    const juce::Colour labelOutline = skinColour("labels", "outline");
    for (juce::Label* label : { mRatioLabel.get(), mAttackLabel.get(), mReleaseLabel.get(), mThresholdLabel.get(),
                                mGainLabel.get(), mProcessChannelsLabel.get(), mInputGainLabel.get(),
                                mOutputGainLabel.get(), mWetMixLabel.get() })
    {
        label->setColour(juce::Label::textColourId, labelColour);
        label->setFont(labelFont);
        label->setColour(juce::Label::outlineColourId, labelOutline);
    }

    const juce::Colour inactive = skinColour("toggles", "inactive_color");
    const juce::Colour active = skinColour("toggles", "active_color");
    for (juce::TextButton* toggle : { mLimitToggle.get(), mSidechainToggle.get(), mToggleCenter.get(),
                                      mToggleLFE.get(), mToggleOther.get() })
    {
        toggle->setColour(juce::TextButton::buttonColourId, inactive);
        toggle->setColour(juce::TextButton::textColourOnId, inactive);
        toggle->setColour(juce::TextButton::buttonOnColourId, active);
        toggle->setColour(juce::TextButton::textColourOffId, active);
    }

    const juce::Colour fieldBackground = skinColour("gain_editors", "background");
    const juce::Colour fieldText = skinColour("gain_editors", "text");
    const juce::Colour highlight = skinColour("spinners", "highlight_color");
    const juce::Font fieldFont = fontFromJson(activeSkin["gain_editors"]["font"]);
    for (juce::TextEditor* editor : { mInputGainEditor.get(), mOutputGainEditor.get(), mThresholdEditor.get() })
    {
        editor->setColour(juce::TextEditor::backgroundColourId, fieldBackground);
        editor->setColour(juce::TextEditor::textColourId, fieldText);
        editor->setColour(juce::CaretComponent::caretColourId, fieldText);
        editor->setColour(juce::TextEditor::highlightColourId, highlight);
        editor->setJustification(juce::Justification::centred);
        editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor->setSelectAllWhenFocused(true);
        editor->applyFontToAllText(fieldFont);
    }

    applyBandColours();
    mSpectrumPanel->applySkin();

    mBandPointer->setSize(static_cast<int>(skinFloat("band_pointer_width")),
                          static_cast<int>(skinFloat("band_pointer_height")));

    resized();
    repaint();
}

void QuarnPanel::applyBandColours()
{
    const int b = mSelectedBand;
    mLookAndFeel->setZoneColour(mThresholdSlider.get(), 0, bandColour(b, "meter"));
    mLookAndFeel->setZoneColour(mThresholdSlider.get(), 1, bandColour(b, "meter_reduced"));

    const juce::Colour spinnerBackground = bandColour(b, "spinners");
    for (ValueSpinner* spinner : { mRatioSpinner.get(), mAttackSpinner.get(), mReleaseSpinner.get(),
                                   mGainSpinner.get() })
        spinner->setColour(juce::TextEditor::backgroundColourId, spinnerBackground);
    mThresholdEditor->setColour(juce::TextEditor::backgroundColourId, bandColour(b, "meter"));

    for (juce::Component* c : { static_cast<juce::Component*>(mThresholdSlider.get()),
                                static_cast<juce::Component*>(mRatioSpinner.get()),
                                static_cast<juce::Component*>(mAttackSpinner.get()),
                                static_cast<juce::Component*>(mReleaseSpinner.get()),
                                static_cast<juce::Component*>(mGainSpinner.get()),
                                static_cast<juce::Component*>(mThresholdEditor.get()) })
        c->repaint();
}

void QuarnPanel::selectBand(int band)
{
    if (band == mSelectedBand)
        return;
    // An entry open in a band control belongs to the band it was typed for:
    // it is committed as leaving the field commits it, before the controls
    // show the next band, and no band control keeps the focus.
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr
        && (focused == mRatioSpinner.get() || focused == mAttackSpinner.get() || focused == mReleaseSpinner.get()
            || focused == mGainSpinner.get() || focused == mThresholdEditor.get()))
        focused->giveAwayKeyboardFocus();
    mSelectedBand = juce::jlimit(0, 3, band);
    applyBandColours();
    // The spectrum panel is told the band as asked: -1 marks none there.
    mSpectrumPanel->setSelectedBand(band);
    for (const char* message : { "BandRatio", "BandThreshold", "BandAttack", "BandRelease", "BandGain" })
        actionListenerCallback(message);
    positionBandPointer();
}

void QuarnPanel::positionBandPointer()
{
    if (mParamManager == nullptr)
        return;
    const int x0 = mSpectrumPanel->getX();
    const float w = static_cast<float>(mSpectrumPanel->getWidth());
    const int b = mSelectedBand;
    const int n = mParamManager->getNumBands();

    int left = x0;
    int right = x0 + mSpectrumPanel->getWidth();
    if (b > 0)
        left = x0 + static_cast<int>(frequencyPosition(mParamManager->getCrossover(b - 1)) * w);
    if (b < n - 1)
        right = x0 + static_cast<int>(frequencyPosition(mParamManager->getCrossover(b)) * w);

    mBandPointer->setCentrePosition(static_cast<int>(0.5f * static_cast<float>(left + right)),
                                    mBandControlsArea->getY() - mBandPointer->getHeight() / 2);

    mSelectionColour = bandColour(b, "selection_widget");
    mBorderColour = skinColour("border_color");
    repaint(mBandControlsArea->getBounds());
    mBandPointer->repaint();
}

void QuarnPanel::paintSubComponent(juce::Component* subComponent, juce::Graphics& g)
{
    if (subComponent == mBandPointer.get())
    {
        paintBandPointer(g);
        return;
    }
    if (subComponent != mCornerMask.get())
        return;

    // Background-coloured corners outside a rounded frame; the middle stays
    // unpainted so the spectrum and band controls show through.
    const float w = static_cast<float>(subComponent->getWidth());
    const float h = static_cast<float>(subComponent->getHeight());
    const float r = skinFloat("border_rounding");
    const float pi = juce::MathConstants<float>::pi;
    g.setColour(skinColour("background_color"));

    juce::Path top;
    top.startNewSubPath(0.0f, 0.0f);
    top.lineTo(0.0f, r);
    top.addCentredArc(r, r, r, r, 0.0f, -0.5f * pi, 0.0f);
    top.closeSubPath();
    top.startNewSubPath(w, 0.0f);
    top.lineTo(w - r, 0.0f);
    top.addCentredArc(w - r, r, r, r, 0.0f, 0.0f, 0.5f * pi);
    top.closeSubPath();
    g.fillPath(top);

    juce::Path bottom;
    bottom.startNewSubPath(w, h);
    bottom.lineTo(w, h - r);
    bottom.addCentredArc(w - r, h - r, r, r, 0.0f, 0.5f * pi, pi);
    bottom.closeSubPath();
    bottom.startNewSubPath(0.0f, h);
    bottom.lineTo(r, h);
    bottom.addCentredArc(r, h - r, r, r, 0.0f, pi, 1.5f * pi);
    bottom.closeSubPath();
    g.fillPath(bottom);

    g.setColour(skinColour("border_color"));
    g.drawRoundedRectangle(0.0f, 0.0f, w, h, r, skinFloat("border_width"));
}

void QuarnPanel::paintBandPointer(juce::Graphics& g)
{
    const float w = static_cast<float>(mBandPointer->getWidth());
    const float h = static_cast<float>(mBandPointer->getHeight());
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(mSpectrumPanel->getBounds() - mBandPointer->getPosition());

    juce::Path triangle;
    triangle.addTriangle(w / 2.0f, 0.0f, 0.0f, h, w, h);
    g.setColour(mSelectionColour);
    g.fillPath(triangle);

    g.setColour(mBorderColour);
    g.drawLine(0.0f, h, w / 2.0f, 0.0f, 1.0f);
    g.drawLine(w, h, w / 2.0f, 0.0f, 1.0f);
}

void QuarnPanel::paintMeterScales(juce::Graphics& g)
{
    g.setFont(fontFromJson(activeSkin["meter_font"]));
    const juce::Colour labelColour = skinColour("labels", "color");
    const juce::Colour tickColour = skinColour("border_color");
    const float step = std::max(1.0f, skinFloat("meter_db_spacing"));

    const juce::Slider& a = *mInputGainSlider;
    const juce::Slider& b = *mOutputGainSlider;
    const int top = a.getBounds().getUnion(b.getBounds()).getY();
    const int left = a.getRight();
    const int right = b.getX();
    const int length = (right - left) / 2 - 18;
    const float labelX = static_cast<float>((right + left) / 2) - 19.5f;

    for (float dB = -100.0f; dB <= 20.0f; dB += step)
    {
        const bool zero = dB == 0.0f;
        const int y = static_cast<int>(static_cast<float>(top) + static_cast<float>(a.getPositionOfValue(dB)) + 0.5f);
        if (length > 0)
        {
            const int tickLength = zero ? length + 2 : length;
            const int thickness = zero ? 2 : 1;
            g.setColour(tickColour);
            g.fillRect(static_cast<int>(static_cast<float>(left) + 6.5f), y, tickLength, thickness);
            g.fillRect(static_cast<int>(static_cast<float>(right) - 6.5f - static_cast<float>(tickLength)), y,
                       tickLength, thickness);
        }
        const juce::String text = dB <= -100.0f ? juce::String(juce::CharPointer_UTF8("-\xe2\x88\x9e"))
                                                : juce::String::formatted("%i", static_cast<int>(dB));
        g.setColour(labelColour);
        g.drawText(text, juce::Rectangle<float>(labelX, static_cast<float>(y) - 10.0f, 40.0f, 20.0f),
                   juce::Justification::centred, true);
    }

    const juce::Slider& t = *mThresholdSlider;
    const auto tickX = [&t](float dB) {
        return static_cast<int>(static_cast<float>(t.getX()) + static_cast<float>(t.getPositionOfValue(dB)) + 0.5f);
    };
    const int middle = t.getY() + t.getHeight() / 2;
    for (int dB = -70; dB <= 20; dB += 10)
    {
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(dB == 0 ? 0x60 : 0x30)));
        g.fillRect(tickX(static_cast<float>(dB)), middle - 15, 2, 30);
    }
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x30)));
    for (int dB = -75; dB <= 15; dB += 10)
        g.fillRect(tickX(static_cast<float>(dB)), middle - 10, 1, 20);
}

void QuarnPanel::refreshGainField(juce::TextEditor& editor)
{
    if (const char* message = messageForGainField(*this, editor))
        actionListenerCallback(message);
}

void QuarnPanel::actionListenerCallback(const juce::String& message)
{
    if (mParamManager == nullptr)
        return;
    QuarnParamManager& model = *mParamManager;
    const int band = mSelectedBand;

    const auto showGain = [this](juce::Slider& slider, juce::TextEditor& editor, float v, bool silenceSign) {
        // Following the stored value is not a change by the user: the slider
        // is set silently, or it would write the value again (in every open
        // editor of the effect, after a drag's undo group has closed). One
        // that holds the value already, as during its own drag, keeps it.
        if (!sameBits(static_cast<float>(slider.getValue()), v))
            slider.setValue(v, juce::dontSendNotification);
        // A field open for typing (left open while its slider moved) keeps
        // showing what typing replaces, not a unit the typing would land in front of.
        if (editor.hasKeyboardFocus(false))
            showForTyping(editor, v);
        else
            editor.setText(gainFieldText(v, silenceSign), false);
    };

    if (message == "Monitoring")
        updateMeters();
    else if (message == "MonitoringOff")
        hideMeters();
    else if (message == "InputGain")
        showGain(*mInputGainSlider, *mInputGainEditor, model.getInputGain(), true);
    else if (message == "OutputGain")
        showGain(*mOutputGainSlider, *mOutputGainEditor, model.getOutputGain(), true);
    else if (message == "BandThreshold")
        showGain(*mThresholdSlider, *mThresholdEditor, model.getBandThreshold(band), false);
    else if (message == "BandRatio")
        mRatioSpinner->setValue(model.getBandRatio(band));
    else if (message == "BandGain")
        mGainSpinner->setValue(model.getBandGain(band));
    else if (message == "BandAttack")
        mAttackSpinner->setValue(model.getBandAttack(band));
    else if (message == "BandRelease")
        mReleaseSpinner->setValue(model.getBandRelease(band));
    else if (message == "WetMix")
        mWetMixSpinner->setValue(model.getWetMix());
    else if (message.startsWith("SelectBand") && message.length() == 11 && message[10] >= '0' && message[10] <= '3')
        selectBand(message[10] - '0');
    else if (message == "NumBands")
    {
        const int numBands = model.getNumBands();
        if (numBands <= mSelectedBand)
            selectBand(numBands - 1);
        positionBandPointer();
    }
    else if (message == "Crossover")
        positionBandPointer();
    else if (message == "BypassCenter")
        mToggleCenter->setToggleState(!model.getBypassCenter(), juce::dontSendNotification);
    else if (message == "BypassLFE")
        mToggleLFE->setToggleState(!model.getBypassLFE(), juce::dontSendNotification);
    else if (message == "BypassOther")
        mToggleOther->setToggleState(!model.getBypassOther(), juce::dontSendNotification);
    else if (message == "LimitOutput")
        mLimitToggle->setToggleState(model.getLimitOutput(), juce::dontSendNotification);
    else if (message == "SidechainMode")
        mSidechainToggle->setToggleState(model.getSidechainMode() != 0, juce::dontSendNotification);
}

void QuarnPanel::updateMeters()
{
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    const juce::uint32 elapsed = now - mLastMeterUpdateMs;
    if (elapsed < kMeterIntervalMs)
        return;
    mLastMeterUpdateMs = now;
    const double dt = juce::jlimit(0.0, 1.0, static_cast<juce::int32>(elapsed) * 0.001);
    const float fall = static_cast<float>(skinFloat("meter_fall_rate") * dt);

    QuarnParamManager& model = *mParamManager;
    QuarnLookAndFeel& lf = *mLookAndFeel;
    const auto fallingMeter = [&](juce::Slider& slider, float level) {
        const float top = std::max(lf.getZone(&slider, 0).value - fall, level);
        for (int i = kMeterZones - 1; i >= 1; --i)
            lf.getZone(&slider, i).value = std::max(lf.getZone(&slider, i - 1).value, top);
        SliderZone& current = lf.getZone(&slider, 0);
        current.visible = true;
        current.value = top;
        slider.repaint();
    };
    fallingMeter(*mInputGainSlider, model.getMonitorInputLevel());
    fallingMeter(*mOutputGainSlider, model.getMonitorOutputLevel());

    const int b = mSelectedBand;
    const float input = model.getMonitorBandInputLevel(b);
    SliderZone& gained = lf.getZone(mThresholdSlider.get(), 0);
    gained.visible = true;
    gained.value = model.getMonitorBandGain(b) - model.getWetMix() * model.getBandGain(b) / 100.0f + input;
    SliderZone& level = lf.getZone(mThresholdSlider.get(), 1);
    level.visible = true;
    level.value = input;
    mThresholdSlider->repaint();
}

void QuarnPanel::hideMeters()
{
    QuarnLookAndFeel& lf = *mLookAndFeel;
    lf.setZoneVisible(mInputGainSlider.get(), 0, false);
    lf.setZoneVisible(mOutputGainSlider.get(), 0, false);
    lf.setZoneVisible(mThresholdSlider.get(), 0, false);
    lf.setZoneVisible(mThresholdSlider.get(), 1, false);
}

void QuarnPanel::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (mParamManager == nullptr)
        return;
    QuarnParamManager& model = *mParamManager;
    const int band = mSelectedBand;

    struct Binding
    {
        ValueSpinner* spinner;
        const char* name;
        float (*get)(QuarnParamManager&, int band);
        void (*set)(QuarnParamManager&, int band, float value);
    };
    const Binding bindings[] = {
        { mRatioSpinner.get(), "Band Ratio", [](QuarnParamManager& m, int b) { return m.getBandRatio(b); },
          [](QuarnParamManager& m, int b, float v) { m.setBandRatio(b, v); } },
        { mAttackSpinner.get(), "Band Attack", [](QuarnParamManager& m, int b) { return m.getBandAttack(b); },
          [](QuarnParamManager& m, int b, float v) { m.setBandAttack(b, v); } },
        { mReleaseSpinner.get(), "Band Release", [](QuarnParamManager& m, int b) { return m.getBandRelease(b); },
          [](QuarnParamManager& m, int b, float v) { m.setBandRelease(b, v); } },
        { mGainSpinner.get(), "Band Gain", [](QuarnParamManager& m, int b) { return m.getBandGain(b); },
          [](QuarnParamManager& m, int b, float v) { m.setBandGain(b, v); } },
        { mWetMixSpinner.get(), "% Wet", [](QuarnParamManager& m, int) { return m.getWetMix(); },
          [](QuarnParamManager& m, int, float v) { m.setWetMix(v); } },
    };
    for (const Binding& binding : bindings)
    {
        ValueSpinner* spinner = binding.spinner;
        if (source != static_cast<juce::ChangeBroadcaster*>(spinner))
            continue;

        const float value = static_cast<float>(spinner->getValue());
        // Storing what is stored already (a field left as it was shown,
        // Escape, a drag step that moved sideways or pushed at a limit) would
        // only add a step to the host's undo history: a drag's group opens
        // with its first change.
        const bool unchanged = sameBits(value, binding.get(model, band));
        if (spinner->isDragging())
        {
            if (unchanged)
                return;
            if (mUndoGroupOwner != spinner)
            {
                model.beginUndoGroup(juce::String("Change ") + binding.name);
                mUndoGroupOwner = spinner;
            }
        }
        else if (mUndoGroupOwner == spinner)
        {
            // The release closes the drag's group and stores where it ended once more.
            model.endUndoGroup();
            mUndoGroupOwner = nullptr;
        }
        else
        {
            if (unchanged)
                return;
            closeGroupForSingleWrite();
        }
        binding.set(model, band, value);
        return;
    }
}

float QuarnPanel::storedGainFieldValue(const juce::TextEditor& field) const
{
    if (&field == mInputGainEditor.get())
        return mParamManager->getInputGain();
    if (&field == mOutputGainEditor.get())
        return mParamManager->getOutputGain();
    return mParamManager->getBandThreshold(mSelectedBand);
}

void QuarnPanel::sliderValueChanged(juce::Slider* slider)
{
    if (mParamManager == nullptr)
        return;
    // A drag's group opens with its first write, so that it never closes
    // empty: a press let go where it was, or a write of the editor's own
    // before the thumb moves, would leave a step that changes nothing. A
    // single write in the middle of the drag closed its group: the rest of
    // the drag is a group again, from this step on.
    if (slider->getThumbBeingDragged() >= 0 && mUndoGroupOwner != slider)
    {
        mParamManager->beginUndoGroup(slider == mInputGainSlider.get()    ? "Change Input Gain"
                                      : slider == mOutputGainSlider.get() ? "Change Output Gain"
                                                                          : "Change Band Threshold");
        mUndoGroupOwner = slider;
    }
    const float v = static_cast<float>(slider->getValue());
    if (slider == mThresholdSlider.get())
        mParamManager->setBandThreshold(mSelectedBand, v);
    else if (slider == mInputGainSlider.get())
        mParamManager->setInputGain(v);
    else if (slider == mOutputGainSlider.get())
        mParamManager->setOutputGain(v);
}

void QuarnPanel::sliderDragStarted(juce::Slider* slider)
{
    // The last drag's group is closed; this one's opens with its first
    // write. The slider reports its double-click and Alt-click resets (and
    // wheel steps) as drags too, but with no thumb held: those are single
    // writes outside any group.
    if (mUndoGroupOwner == slider)
        mUndoGroupOwner = nullptr;
}

void QuarnPanel::sliderDragEnded(juce::Slider* slider)
{
    if (mParamManager != nullptr && slider == mUndoGroupOwner)
        mParamManager->endUndoGroup();
}

void QuarnPanel::entryFocusGained(juce::TextEditor& entry)
{
    mFieldGainingFocus = messageForGainField(*this, entry) != nullptr ? &entry : nullptr;
}

void QuarnPanel::globalFocusChanged(juce::Component* focusedComponent)
{
    // The desktop reports the focus also when a window is created (a field's
    // own menu), with the focus where it was: only a field that has just
    // received the focus is opened for typing, so that what is typed in one
    // stays until it is committed or cancelled.
    juce::TextEditor* const field = std::exchange(mFieldGainingFocus, nullptr);
    if (mParamManager == nullptr || field == nullptr || focusedComponent != field)
        return;
    // The bare number while typing; the unit comes back with the model's message.
    showForTyping(*field, storedGainFieldValue(*field));
}

void QuarnPanel::showForTyping(juce::TextEditor& field, float value)
{
    field.setText(formatValueText(value), false);
    field.selectAll();
}

void QuarnPanel::textEditorReturnKeyPressed(juce::TextEditor&)
{
    juce::Component::unfocusAllComponents();
}

void QuarnPanel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    // Cancelled already, when the key was pressed (entryEscapePressed).
    juce::Component::unfocusAllComponents();
}

void QuarnPanel::entryEscapePressed(juce::TextEditor& entry)
{
    // At the key itself: a focus loss before its message (a click
    // straight after it) must still drop the typed text.
    if (messageForGainField(*this, entry) != nullptr)
        mEditCancelled = true;
}

void QuarnPanel::commitGainField(juce::TextEditor& editor)
{
    if (mParamManager == nullptr)
        return;
    if (mEditCancelled)
    {
        mEditCancelled = false;
        refreshGainField(editor);
        return;
    }
    // A field left as it was shown writes nothing: reading back its rounded
    // text would change the stored value.
    const float stored = storedGainFieldValue(editor);
    const juce::String text = editor.getText();
    if (text == formatValueText(stored) || text == gainFieldText(stored, &editor != mThresholdEditor.get()))
    {
        editor.setHighlightedRegion({});
        refreshGainField(editor);
        return;
    }
    const float value = static_cast<float>(parseTypedNumber(text));
    editor.setHighlightedRegion({});
    // The stored value typed in another form ("-6.25" for the -6.2 shown,
    // "-6.250") changes nothing, and is no step in the host's undo history.
    if (sameBits(value, stored))
    {
        refreshGainField(editor);
        return;
    }
    closeGroupForSingleWrite();
    if (&editor == mInputGainEditor.get())
        mParamManager->setInputGain(value);
    else if (&editor == mOutputGainEditor.get())
        mParamManager->setOutputGain(value);
    else if (&editor == mThresholdEditor.get())
        mParamManager->setBandThreshold(mSelectedBand, value);
}

void QuarnPanel::closeGroupForSingleWrite()
{
    // A typed entry or a reset is its own undo step, also when it is written
    // while a drag holds its group open (the window lost the focus, or the
    // dialog closes, with the button down): that group closes first, and the
    // drag, if it goes on, opens a new one with its next step. Only a held
    // button holds a drag's group.
    if (!juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    // The host keeps one undo history for every editor: a group that
    // another editor's drag holds open would take this write too.
    endDragGroup();
    juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* other = dynamic_cast<QuarnPanel*>(desktop.getComponent(i)); other != nullptr && other != this)
            other->endDragGroup();
}

void QuarnPanel::endDragGroup()
{
    if (mParamManager == nullptr)
        return;
    mParamManager->endUndoGroup();
    mUndoGroupOwner = nullptr;
    mSpectrumPanel->dragGroupClosed();
}

void QuarnPanel::entryFocusLost(juce::TextEditor& entry)
{
    // A spinner commits in its own focus loss; a gain field's entry is
    // committed here, as the focus goes (not by the listener's later
    // message), to the band it was typed for.
    if (messageForGainField(*this, entry) != nullptr)
        commitGainField(entry);
}

void QuarnPanel::dropFocusClaim()
{
    // The framework notes the control that had the keyboard focus when the
    // window lost it, and hands the focus back to it when the window gets it
    // again, even when a press that arrived first has put the focus
    // elsewhere, or nowhere. The note is taken again, as the framework takes
    // it at a loss of focus, from a stand-in that goes straight after: the
    // window then keeps the focus where the input put it, as a window with
    // nothing to restore does. Only while the window has the focus, which a
    // stand-in would otherwise take from another window.
    juce::ComponentPeer* peer = getPeer();
    if (peer == nullptr || !peer->isFocused())
        return;
    // Shown, hidden and removed without a fake mouse move, which would turn
    // the press being handled into a drag of no length.
    juce::Component standIn;
    standIn.setInterceptsMouseClicks(false, false);
    standIn.setWantsKeyboardFocus(true);
    addChildComponent(standIn);
    standIn.setVisible(true);
    standIn.grabKeyboardFocus();
    if (standIn.hasKeyboardFocus(false))
        peer->handleFocusLoss();
    standIn.setVisible(false);
}

void QuarnPanel::focusOfChildComponentChanged(FocusChangeType cause)
{
    // The window got the focus back with no press in it, and the framework
    // handed the focus to the control that had it when the window lost it:
    // that control keeps no claim, and the focus goes where it goes in a
    // window with nothing to restore.
    juce::ComponentPeer* peer = getPeer();
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    if (cause != focusChangedDirectly || peer == nullptr || focused == nullptr || !isParentOf(focused)
        || focused != peer->getLastFocusedSubcomponent())
        return;
    dropFocusClaim();
    grabKeyboardFocus();
}

void QuarnPanel::broughtToFront()
{
    // A field's own menu opens inside its editor's window, and the framework
    // judges whether a press lies on it with one parent position for every
    // embedded window: a press in this window, where the menu sits in the
    // other window's coordinates, would count as a press on the menu and be
    // lost. A press here is on no menu of another window: that menu closes
    // before the press is handled, and the press goes to what it was on.
    if (juce::Component* modal = juce::Component::getCurrentlyModalComponent())
        if (juce::Component* owner = modal->getTopLevelComponent();
            owner != this && dynamic_cast<QuarnPanel*>(owner) != nullptr)
            juce::PopupMenu::dismissAllActiveMenus();
    // A press in this window takes the keyboard focus from another editor's
    // window before the press is handled, as the desktop system does: an entry
    // open there is committed as leaving it commits it, on its own, before
    // anything this press starts (such as a drag's undo group).
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && !isParentOf(focused)
        && dynamic_cast<QuarnPanel*>(focused->getTopLevelComponent()) != nullptr)
        focused->giveAwayKeyboardFocus();
    // The press reaches the window before the window hears that it has the
    // focus back; whatever it focuses, or leaves unfocused, stays so.
    if (!hasKeyboardFocus(true))
        dropFocusClaim();
}

bool QuarnPanel::isCovered() const
{
    return mSidechainPanel->isVisible() || mAboutPanel->getParentComponent() == this;
}

std::unique_ptr<juce::ComponentTraverser> QuarnPanel::createKeyboardFocusTraverser()
{
    return std::make_unique<UncoveredFocusTraverser>(*this);
}

void QuarnPanel::uncover(juce::Component& cover)
{
    // Nothing a panel covers keeps the keyboard focus; an entry open there is
    // committed as leaving it commits it.
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && isParentOf(focused) && focused != &cover && !cover.isParentOf(focused))
        focused->giveAwayKeyboardFocus();
}

void QuarnPanel::buttonClicked(juce::Button* button)
{
    if (mParamManager == nullptr)
        return;
    const bool on = button->getToggleState();
    if (button == mToggleCenter.get())
        mParamManager->setBypassCenter(!on);
    else if (button == mToggleLFE.get())
        mParamManager->setBypassLFE(!on);
    else if (button == mToggleOther.get())
        mParamManager->setBypassOther(!on);
    else if (button == mLimitToggle.get())
        mParamManager->setLimitOutput(on);
    else if (button == mSidechainToggle.get())
    {
        // This button has the focus after a click.
        uncover(*mSidechainPanel);
        mSidechainPanel->setVisible(true);
    }
}

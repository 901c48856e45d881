/*
 * Builds the sidechain overlay's children at fixed design positions and ties the mode combo and
 * name field to the model in both directions. User edits leave through comboBoxChanged and the
 * field's onTextChange, while the model's messages come back through actionListenerCallback, which
 * sets the controls without notification so that following the model never writes back to it.
 * Until setParamManager supplies a model, the handlers that read or write it return early or do
 * nothing. The destructor leaves the model's broadcaster before the children are released.
 */
#include "SidechainPanel.h"

#include "FilteredTextEditor.h"

namespace
{
// Shared setup for the overlay's three static labels: 15 pt plain, left and vertically centred,
// not editable.
std::unique_ptr<juce::Label> makeLabel(const char* name, const juce::String& text)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    label->setJustificationType(juce::Justification::centredLeft);
    label->setEditable(false, false, false);
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    return label;
}
// Lets into the name field only whole characters that keep its text within
// the bytes the effect keeps of a name; a paste that does not fit is cut at
// the last character that does.
class OutputNameFilter : public juce::TextEditor::InputFilter
{
public:
    // The highlighted region is what the new input replaces, so only the text outside it counts
    // against the byte limit.
    juce::String filterNewText(juce::TextEditor& field, const juce::String& newInput) override
    {
        const juce::String text = field.getText();
        const juce::Range<int> replaced = field.getHighlightedRegion();
        const size_t kept = text.substring(0, replaced.getStart()).getNumBytesAsUTF8()
                          + text.substring(replaced.getEnd()).getNumBytesAsUTF8();
        // The comparison keeps the unsigned subtraction from wrapping when the kept text already
        // fills or exceeds the limit, so room is then 0.
        const size_t room = kept < SidechainPanel::kMaxOutputNameBytes ? SidechainPanel::kMaxOutputNameBytes - kept : 0;
        size_t used = 0;
        int chars = 0;
        // Counts whole characters until their UTF-8 bytes would pass room: with room 3 and input
        // "aéb", "a" takes 1 and "é" 2 (used 3, two characters), then "b" makes 4 and stops the
        // loop, so "aé" is returned; empty input returns empty text.
        for (juce::String::CharPointerType p = newInput.getCharPointer(); !p.isEmpty(); ++chars)
        {
            used += juce::CharPointer_UTF8::getBytesRequiredFor(p.getAndAdvance());
            if (used > room)
                break;
        }
        return newInput.substring(0, chars);
    }
};
} // namespace

SidechainPanel::SidechainPanel()
{
    mSidechainMode = std::make_unique<juce::ComboBox>("mSidechainMode");
    addAndMakeVisible(mSidechainMode.get());
    mSidechainMode->setEditableText(false);
    mSidechainMode->setJustificationType(juce::Justification::centredLeft);
    mSidechainMode->setTextWhenNothingSelected(juce::String());
    mSidechainMode->setTextWhenNoChoicesAvailable(TRANS("(no choices)"));
    // Each item id is the mode plus one, because a ComboBox reserves id 0 for no selection.
    mSidechainMode->addItem(TRANS("Off"), Off + 1);
    mSidechainMode->addItem(TRANS("Read single level"), ReadSingle + 1);
    mSidechainMode->addItem(TRANS("Write single level"), WriteSingle + 1);
    mSidechainMode->addItem(TRANS("Read multiple levels"), ReadMultiple + 1);
    mSidechainMode->addItem(TRANS("Write multiple levels"), WriteMultiple + 1);
    mSidechainMode->addListener(this);
    mSidechainMode->setBounds(336, 120, 208, 24);

    mSidechainModeLabel = makeLabel("mSidechainModeLabel", TRANS("Sidechain mode\n"));
    addAndMakeVisible(mSidechainModeLabel.get());
    mSidechainModeLabel->setBounds(176, 120, 150, 24);

    mOutputParameterLabel = makeLabel("mOutputParameterLabel", TRANS("Output parameter"));
    addAndMakeVisible(mOutputParameterLabel.get());
    mOutputParameterLabel->setBounds(176, 168, 150, 24);

    // A character that does not fit is refused without touching the selection.
    mOutputParam = std::make_unique<FilteredTextEditor>("mOutputParam");
    addAndMakeVisible(mOutputParam.get());
    mOutputParam->setMultiLine(false);
    mOutputParam->setReturnKeyStartsNewLine(false);
    mOutputParam->setReadOnly(false);
    mOutputParam->setScrollbarsShown(false);
    mOutputParam->setCaretVisible(true);
    mOutputParam->setPopupMenuEnabled(false);
    // Without a change message: the default must not overwrite the stored name.
    mOutputParam->setText(TRANS("Quarn_Output_Level"), false);
    mOutputParam->setBounds(336, 168, 208, 24);
    // The editor takes ownership of the filter, so it is not deleted here.
    mOutputParam->setInputFilter(new OutputNameFilter(), true);
    // Every accepted keystroke writes the whole name to the model at once; there is no commit on
    // Return or focus loss.
    mOutputParam->onTextChange = [this] {
        // A key the full field turned away changed nothing: nothing to store.
        if (mParamManager != nullptr && mOutputParam->getText() != mParamManager->getSidechainOutputName())
            mParamManager->setSidechainOutputName(mOutputParam->getText());
    };

    mCloseButton = std::make_unique<juce::TextButton>("mCloseButton");
    addAndMakeVisible(mCloseButton.get());
    mCloseButton->setButtonText(TRANS("X"));
    mCloseButton->addListener(this);
    mCloseButton->setBounds(520, 88, 20, 20);

    mDescription = makeLabel("mDescription", TRANS("label text"));
    addAndMakeVisible(mDescription.get());
    mDescription->setMinimumHorizontalScale(1.0f);
    mDescription->setBounds(176, 216, 360, 80);

    // The combo starts on Off silently; the stored mode only appears once the model sends
    // "SidechainMode".
    setSize(kDesignWidth, kDesignHeight);
    mSidechainMode->setSelectedId(Off + 1, juce::dontSendNotification);
}

SidechainPanel::~SidechainPanel()
{
    // Unregistering first means the broadcaster keeps no pointer to this panel once it is gone.
    if (mParamManager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = mParamManager->getActionBroadcaster())
            broadcaster->removeActionListener(this);
    mSidechainMode.reset();
    mSidechainModeLabel.reset();
    mOutputParameterLabel.reset();
    mOutputParam.reset();
    mCloseButton.reset();
    mDescription.reset();
}

void SidechainPanel::setParamManager(QuarnParamManager* manager)
{
    // Only registers for messages: nothing already stored is shown until the model's next message
    // arrives.
    mParamManager = manager;
    if (manager != nullptr)
        if (juce::ActionBroadcaster* broadcaster = manager->getActionBroadcaster())
            broadcaster->addActionListener(this);
}

void SidechainPanel::paint(juce::Graphics& g)
{
    // The translucent veil covers the whole panel and dims the editor behind it; the opaque box is
    // drawn on top.
    g.fillAll(juce::Colour(kVeilColour));
    g.setColour(juce::Colour(kBoxColour));
    g.fillRect(getBoxBounds());
}

void SidechainPanel::buttonClicked(juce::Button* button)
{
    // Closing only hides the overlay; the mode and name stay as stored in the model.
    if (button == mCloseButton.get())
        setVisible(false);
}

void SidechainPanel::comboBoxChanged(juce::ComboBox* comboBox)
{
    if (comboBox != mSidechainMode.get() || mParamManager == nullptr)
        return;
    // Id 0 means nothing is selected (a stored mode without an item): nothing
    // to store then.
    const int id = mSidechainMode->getSelectedId();
    // Turns the item id back into the stored mode, e.g. "Write single level" has id 3 and stores
    // mode 2.
    if (id > 0)
        mParamManager->setSidechainMode(id - 1);
}

void SidechainPanel::actionListenerCallback(const juce::String& message)
{
    if (mParamManager == nullptr)
        return;
    if (message == "SidechainMode")
    {
        const int mode = mParamManager->getSidechainMode();
        // Following the stored mode is not a choice by the user: the combo
        // is set silently, so that no open editor writes the mode back.
        mSidechainMode->setSelectedId(mode + 1, juce::dontSendNotification);
        updateDescription();
        // The output name only matters to the write modes, so the field is editable only in those.
        mOutputParam->setEnabled(mode == WriteSingle || mode == WriteMultiple);
    }
    else if (message == "NumBands")
    {
        updateDescription();
    }
    else if (message == "SidechainOutputName")
    {
        // Without a change message onTextChange does not run, so showing the stored name never
        // stores it again.
        mOutputParam->setText(mParamManager->getSidechainOutputName(), false);
        updateDescription();
    }
}

// Any mode outside 1 .. 4, Off included, falls to the default text. For WriteMultiple with name
// "Lvl" and 3 bands the text names 'Lvl1' through 'Lvl3'.
juce::String SidechainPanel::describe(int mode, const juce::String& name, int numBands)
{
    switch (mode)
    {
    case ReadSingle:
        return juce::String("This plugin will read an overall sidechain input level from ")
             + "its 'SidechainLevel' parameter. Use another Quarn instance or "
             + "a meter plugin to drive this value.";
    case WriteSingle:
        return juce::String("This plugin will write an overall output level to the game ")
             + "parameter named '" + name + "'. Make sure this parameter exists!";
    case ReadMultiple:
        return juce::String("This plugin will read a separate sidechain input level for ")
             + "each frequency band from its parameters named "
             + "'Band1SidechainLevel' through 'Band4SidechainLevel'.";
    case WriteMultiple:
        return juce::String("This plugin will write sidechain output levels per band to the ")
             + " game parameters named '" + name + "1' through '" + name + juce::String(numBands)
             + "'. Make sure these parameters " + "exist!";
    default:
        return "No sidechain features will be applied.";
    }
}

// All three values are read afresh from the model, so whichever of the three messages triggers it,
// the text matches the current mode, name and band count together.
void SidechainPanel::updateDescription()
{
    if (mParamManager == nullptr)
        return;
    const juce::String name = mParamManager->getSidechainOutputName();
    const int n = mParamManager->getNumBands();
    const int mode = mParamManager->getSidechainMode();
    mDescription->setText(describe(mode, name, n), juce::dontSendNotification);
}

/*
 * Tests the sidechain settings panel against a fake parameter model: the layout and fixed text of
 * its six children, the description text for each mode, and how user edits and host change
 * messages pass between panel and model. User edits go straight to the model's setters, which
 * record each call. The display follows only when the model's broadcaster posts a property name
 * and the test pumps the message loop. The fixture declares the model before the panel, so the
 * panel is destroyed first and can leave the broadcaster while it still exists.
 */
#include "EditorTestSupport.h"
#include "FakeParamManager.h"

#include "Source/Editor/SidechainPanel.h"

#include <gtest/gtest.h>

namespace
{
// Keeps what the panel writes and reads it back, as the property model does;
// like the host, it reports a change only when the test says so.
struct SidechainModel : FakeParamManager
{
    // The values the getters return; the overriding setters update them, so a later notify shows
    // the panel what it wrote.
    int mode = 0;
    juce::String name = "Quarn_Output_Level";
    int bands = 4;
    juce::ActionBroadcaster broadcaster;

    int getSidechainMode() override { return mode; }
    void setSidechainMode(int v) override
    {
        // The base setter fills calls and values, which the tests compare; the local copy keeps
        // the written value readable through the getter.
        FakeParamManager::setSidechainMode(v);
        mode = v;
    }
    juce::String getSidechainOutputName() override { return name; }
    void setSidechainOutputName(juce::String v) override
    {
        FakeParamManager::setSidechainOutputName(v);
        name = v;
    }
    int getNumBands() override { return bands; }
    // Host messages reach the panel through this broadcaster, and notify sends on it.
    juce::ActionBroadcaster* getActionBroadcaster() override { return &broadcaster; }

    // The host's change notification for property p, delivered.
    void notify(const char* p)
    {
        // JUCE delivers action messages asynchronously, so the pump is needed before the test can
        // see the panel react.
        broadcaster.sendActionMessage(p);
        editortest::pump();
    }
};

struct SidechainPanelTest : ::testing::Test
{
    // Declared before panel: members are destroyed in reverse order, so the panel goes first while
    // the broadcaster it listens to still exists.
    SidechainModel model;
    SidechainPanel panel;

    void SetUp() override { panel.setParamManager(&model); }
    // Delivers anything still posted while model and panel both exist.
    void TearDown() override { editortest::pump(); }

    juce::String description() const { return panel.mDescription->getText(); }
};
} // namespace

// The panel without a model; children are checked by index, so their order matters as much as
// their names and bounds.
TEST(SidechainPanelBuild, ChildrenAsDesigned)
{
    SidechainPanel panel;
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 720, 480));
    struct Child { const char* name; juce::Rectangle<int> bounds; };
    const Child children[] = {
        { "mSidechainMode", { 336, 120, 208, 24 } },      { "mSidechainModeLabel", { 176, 120, 150, 24 } },
        { "mOutputParameterLabel", { 176, 168, 150, 24 } }, { "mOutputParam", { 336, 168, 208, 24 } },
        { "mCloseButton", { 520, 88, 20, 20 } },          { "mDescription", { 176, 216, 360, 80 } },
    };
    ASSERT_EQ(panel.getNumChildComponents(), 6);
    for (int i = 0; i < 6; ++i)
    {
        juce::Component* child = panel.getChildComponent(i);
        EXPECT_EQ(child->getName(), children[i].name);
        EXPECT_EQ(child->getBounds(), children[i].bounds) << children[i].name;
    }

    const char* const items[] = { "Off", "Read single level", "Write single level", "Read multiple levels",
                                  "Write multiple levels" };
    // Item IDs are mode + 1, since a JUCE combo box uses ID 0 for no selection; ID 1 (Off, mode 0)
    // starts selected.
    ASSERT_EQ(panel.mSidechainMode->getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(panel.mSidechainMode->getItemId(i), i + 1);
        EXPECT_EQ(panel.mSidechainMode->getItemText(i), items[i]);
    }
    EXPECT_EQ(panel.mSidechainMode->getSelectedId(), 1);
    EXPECT_FALSE(panel.mSidechainMode->isTextEditable());
    EXPECT_EQ(panel.mSidechainMode->getJustificationType(), juce::Justification(juce::Justification::centredLeft));
    EXPECT_EQ(panel.mSidechainMode->getTextWhenNothingSelected(), "");
    EXPECT_EQ(panel.mSidechainMode->getTextWhenNoChoicesAvailable(), "(no choices)");
    for (juce::Label* label : { panel.mSidechainModeLabel.get(), panel.mOutputParameterLabel.get(), panel.mDescription.get() })
    {
        EXPECT_EQ(label->getFont().getHeight(), 15.0f);
        EXPECT_EQ(label->getJustificationType(), juce::Justification(juce::Justification::centredLeft));
        EXPECT_FALSE(label->isEditable());
    }
    EXPECT_FALSE(panel.mOutputParam->isMultiLine());
    EXPECT_FALSE(panel.mOutputParam->getReturnKeyStartsNewLine());
    EXPECT_FALSE(panel.mOutputParam->isReadOnly());
    EXPECT_FALSE(panel.mOutputParam->isPopupMenuEnabled());
    EXPECT_EQ(panel.mSidechainModeLabel->getText(), "Sidechain mode\n");
    EXPECT_EQ(panel.mOutputParameterLabel->getText(), "Output parameter");
    EXPECT_EQ(panel.mOutputParam->getText(), "Quarn_Output_Level");
    EXPECT_TRUE(panel.mOutputParam->isEnabled());
    EXPECT_EQ(panel.mCloseButton->getButtonText(), "X");
    EXPECT_EQ(panel.mDescription->getText(), "label text");
    EXPECT_EQ(panel.mDescription->getMinimumHorizontalScale(), 1.0f);
    // Building it writes nothing (no model yet, and no posted text change).
    editortest::pump();
}

TEST(SidechainPanelText, DescriptionOfEveryMode)
{
    struct Case { int mode; const char* name; int bands; const char* text; };
    // Modes 0, 7 and -1 all give the Off text; mode 1 ignores the name, mode 3 names Band1 through
    // Band4 whatever the band count (here 2), and mode 4 numbers the name from 1 to the band
    // count, so 3 bands give Quarn_Output_Level1 through Quarn_Output_Level3.
    const Case cases[] = {
        { 0, "x", 4, "No sidechain features will be applied." },
        { 7, "x", 4, "No sidechain features will be applied." },
        { -1, "x", 4, "No sidechain features will be applied." },
        { 1, "x", 4,
          "This plugin will read an overall sidechain input level from its 'SidechainLevel' parameter. Use another "
          "Quarn instance or a meter plugin to drive this value." },
        { 2, "Level", 4,
          "This plugin will write an overall output level to the game parameter named 'Level'. Make sure this "
          "parameter exists!" },
        { 2, "", 4,
          "This plugin will write an overall output level to the game parameter named ''. Make sure this parameter "
          "exists!" },
        { 3, "x", 2,
          "This plugin will read a separate sidechain input level for each frequency band from its parameters "
          "named 'Band1SidechainLevel' through 'Band4SidechainLevel'." },
        // Two spaces between "the" and "game".
        { 4, "Quarn_Output_Level", 3,
          "This plugin will write sidechain output levels per band to the  game parameters named "
          "'Quarn_Output_Level1' through 'Quarn_Output_Level3'. Make sure these parameters exist!" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidechainPanel::describe(c.mode, c.name, c.bands), c.text) << c.mode;
}

TEST_F(SidechainPanelTest, ChoosingAModeStoresItWithoutUndoGroup)
{
    // Counting down from 5 makes every selection a change: ID 1 is already selected, so starting
    // there would fire nothing. The synchronous notification lets the write be checked without
    // pumping.
    for (int id = 5; id >= 1; --id)
    {
        model.calls.clear();
        model.values.clear();
        panel.mSidechainMode->setSelectedId(id, juce::sendNotificationSync);
        ASSERT_EQ(model.calls, std::vector<std::string> { "setSidechainMode" }) << id;
        // Each ID stores mode id - 1, so ID 5 stores 4.
        EXPECT_EQ(model.values, std::vector<double> { id - 1.0 });
    }
    // The display waits for the host: the field is still as it was.
    EXPECT_TRUE(panel.mOutputParam->isEnabled());
    EXPECT_EQ(description(), "label text");
}

TEST_F(SidechainPanelTest, ModeMessageSetsComboFieldAndDescription)
{
    struct Case { int mode; bool editable; };
    // Each mode differs from the one before it, so every message really moves the combo; only the
    // write modes 2 and 4 leave the name field enabled.
    const Case cases[] = { { 4, true }, { 0, false }, { 2, true }, { 1, false }, { 3, false } };
    for (const Case& c : cases)
    {
        model.mode = c.mode;
        model.calls.clear();
        model.values.clear();
        model.notify("SidechainMode");
        EXPECT_EQ(panel.mSidechainMode->getSelectedId(), c.mode + 1);
        EXPECT_EQ(panel.mOutputParam->isEnabled(), c.editable) << c.mode;
        EXPECT_EQ(panel.mOutputParam->getText(), "Quarn_Output_Level");
        EXPECT_EQ(description(), SidechainPanel::describe(c.mode, model.name, model.bands));
        // Following the stored mode writes nothing back, now or later.
        editortest::pump();
        EXPECT_TRUE(model.calls.empty()) << c.mode;
    }
}

TEST_F(SidechainPanelTest, UnknownStoredModeIsNotWrittenBack)
{
    // No item has ID 10, so the combo shows no selection (ID 0), the field is disabled and the
    // description falls back to the Off text, while the stored 9 is left alone.
    model.mode = 9;
    model.notify("SidechainMode");
    EXPECT_EQ(panel.mSidechainMode->getSelectedId(), 0);
    EXPECT_FALSE(panel.mOutputParam->isEnabled());
    EXPECT_EQ(description(), "No sidechain features will be applied.");
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(SidechainPanelTest, TypingStoresTheNameOnEveryKeystroke)
{
    model.mode = 2;
    model.notify("SidechainMode");
    model.calls.clear();

    // Clearing without notification stores nothing; each typed key is then consumed and stored at
    // once, and clearing with notification stores the empty name.
    panel.mOutputParam->setText({}, false);
    for (juce::juce_wchar key : { 'a', 'b' })
    {
        EXPECT_TRUE(panel.mOutputParam->keyPressed(juce::KeyPress(key, 0, key)));
        editortest::pump();
    }
    panel.mOutputParam->setText({}, true);
    editortest::pump();
    EXPECT_EQ(model.calls, (std::vector<std::string> { "setSidechainOutputName a", "setSidechainOutputName ab",
                                                        "setSidechainOutputName " }));
    // The description names the stored name only after the host reports it.
    EXPECT_EQ(description(), SidechainPanel::describe(2, "Quarn_Output_Level", 4));
    model.notify("SidechainOutputName");
    EXPECT_EQ(description(), SidechainPanel::describe(2, "", 4));
}

// The effect keeps 62 bytes of the name: the field takes, of what is typed or
// pasted, the whole characters that fit beside the text it keeps; a name
// stored longer elsewhere is shown as stored and takes nothing more.
TEST_F(SidechainPanelTest, NameFieldTakesWholeCharactersWithinWhatTheEffectKeeps)
{
    // Mode 2 is a write mode, so the field is enabled for these edits.
    model.mode = 2;
    model.notify("SidechainMode");
    const std::string n58(58, 'n'), n60(60, 'n'), n61(61, 'n');
    struct Case
    {
        const char* what;
        std::string text;
        juce::Range<int> selected; // in characters
        std::string input;
        std::string result;
    };
    // In bytes: 61 plus a 2-byte character is 63, over 62, so nothing is taken; 58 plus the 4-byte
    // character is exactly 62, so it is taken and the x after it is not; replacing the last two of
    // 62 bytes frees two, enough for the first 2-byte character only.
    const Case cases[] = {
        { "fits", "", {}, "Duck_\xc3\xa4", "Duck_\xc3\xa4" },
        { "cut at 62 bytes", "", {}, std::string(70, 'a'), std::string(62, 'a') },
        { "2-byte character, one byte left", n61, { 61, 61 }, "\xc3\xa4", n61 },
        { "4-byte character in the last four bytes", n58, { 58, 58 }, "\xf0\x9f\x8e\xb5x", n58 + "\xf0\x9f\x8e\xb5" },
        { "3-byte characters, two bytes left, inserted in front", n60, { 0, 0 }, "\xe9\x9f\xb3", n60 },
        { "the selected bytes are free", n60 + "nn", { 0, 62 }, "abc", "abc" },
        { "a 2-byte character over the last two bytes", n60 + "nn", { 60, 62 }, "\xc3\xa4\xc3\xa4",
          n60 + "\xc3\xa4" },
        { "stored longer than 62 bytes", std::string(70, 'o'), { 70, 70 }, "p", std::string(70, 'o') },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        model.name = juce::String::fromUTF8(c.text.c_str());
        model.notify("SidechainOutputName");
        model.calls.clear();
        // Wherever a selection is set the text is one byte per character, so these character
        // ranges equal byte offsets.
        panel.mOutputParam->setHighlightedRegion(c.selected);
        panel.mOutputParam->insertTextAtCaret(juce::String::fromUTF8(c.input.c_str()));
        editortest::pump();
        EXPECT_EQ(panel.mOutputParam->getText().toStdString(), c.result);
        // Stored only when the text changed.
        if (c.result == c.text)
            EXPECT_TRUE(model.calls.empty());
        else
            EXPECT_EQ(model.name.toStdString(), c.result);
    }
}

TEST_F(SidechainPanelTest, NameAndBandMessagesRefreshWithoutWriting)
{
    model.mode = 4;
    model.notify("SidechainMode");
    model.calls.clear();

    model.name = "Duck";
    model.notify("SidechainOutputName");
    EXPECT_EQ(panel.mOutputParam->getText(), "Duck");
    EXPECT_EQ(description(), SidechainPanel::describe(4, "Duck", 4));

    model.bands = 2;
    model.notify("NumBands");
    EXPECT_EQ(description(), SidechainPanel::describe(4, "Duck", 2));
    EXPECT_TRUE(description().endsWith("'Duck2'. Make sure these parameters exist!"));

    // Other messages change nothing.
    model.bands = 3;
    // bands is now 3, so a refresh on either name would change the description; it staying at 2
    // shows both are ignored.
    model.notify("Crossover");
    model.notify("Monitoring");
    EXPECT_EQ(description(), SidechainPanel::describe(4, "Duck", 2));
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(SidechainPanelTest, CloseHidesAndReopensUnchanged)
{
    model.mode = 3;
    model.notify("SidechainMode");
    panel.setVisible(true);
    // JUCE's triggerClick posts the click, so the pump is what runs the close handling.
    panel.mCloseButton->triggerClick();
    editortest::pump();
    EXPECT_FALSE(panel.isVisible());

    // Still listening while hidden.
    model.bands = 1;
    model.notify("NumBands");
    panel.setVisible(true);
    // ID 4 is mode 3, still selected after the round trip, and the description has the band count
    // sent while hidden.
    EXPECT_EQ(panel.mSidechainMode->getSelectedId(), 4);
    EXPECT_EQ(description(), SidechainPanel::describe(3, model.name, 1));
}

TEST_F(SidechainPanelTest, DestructionLeavesTheBroadcaster)
{
    {
        // A second panel on the same model, destroyed at the end of this block.
        SidechainPanel other;
        other.setParamManager(&model);
    }
    model.mode = 1;
    model.notify("SidechainMode"); // would reach a destroyed listener otherwise
    EXPECT_EQ(panel.mSidechainMode->getSelectedId(), 2);
}

TEST_F(SidechainPanelTest, SnapshotShowsVeilAndBox)
{
    model.mode = 4;
    model.bands = 3;
    model.notify("SidechainMode");

    // A white backdrop at the panel's design size, so the veil's shade can be worked out from
    // white.
    editortest::Backdrop editor(juce::Colours::white);
    editor.setSize(SidechainPanel::kDesignWidth, SidechainPanel::kDesignHeight);
    editor.addAndMakeVisible(panel);
    const juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds());
    editortest::writeSnapshot(image, "sidechain_panel");

    // Veil: white under black at 96/255, 255 * (1 - 96/255) = 159.
    for (juce::Point<int> p : { juce::Point<int>(5, 5), { 116, 200 }, { 557, 200 }, { 300, 328 }, { 715, 475 } })
    {
        // Points such as (116, 200), (557, 200) and (300, 328) sit one pixel outside the box
        // corners checked below, (117, 76) and (556, 327); equal red and blue mean grey.
        const juce::Colour c = image.getPixelAt(p.x, p.y);
        EXPECT_NEAR(c.getRed(), 159, 1) << p.toString();
        EXPECT_EQ(c.getRed(), c.getBlue());
        EXPECT_EQ(c.getAlpha(), 255);
    }
    // Box: opaque, painted over the veil.
    for (juce::Point<int> p : { juce::Point<int>(117, 76), { 556, 327 }, { 150, 300 }, { 500, 100 } })
        EXPECT_EQ(image.getPixelAt(p.x, p.y).getARGB(), 0xff719dffu) << p.toString();
    // Some description ink in the box's blue, inside the label.
    int ink = 0;
    // The description label spans x 176 to 535 and y 216 to 295 (bounds 176, 216, 360, 80); over
    // 200 dark pixels there means its text was drawn.
    for (int y = 216; y < 296; ++y)
        for (int x = 176; x < 536; ++x)
            ink += image.getPixelAt(x, y).getBrightness() < 0.3f ? 1 : 0;
    EXPECT_GT(ink, 200);
}

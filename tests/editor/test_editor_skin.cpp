/*
 * Tests the skin: the JSON values that style the editor, the override blocks chosen by editor
 * size, and the readers that turn values into colours, fonts and numbers. The tests work on shared
 * globals, allSkins (the loaded skin with its override blocks), activeSkin (the base merged with
 * one block) and currentSkinName, which the fixture resets before and after each test. A table of
 * every built-in value is read back through each block; then merge, selection, the size rule,
 * loading and the colour and font readers are checked case by case. The last two tests load skins
 * with values of the wrong form and require the same readings, and the same painted editor, as
 * with those values null.
 */
#include "EditorTestSupport.h"
#include "test_editor_main_panel_model.h"

#include "Source/Editor/QuarnPanel.h"
#include "Source/Editor/QuarnSkin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Reads JSON text with jsoncpp's stream operator; the tables keep expected values as JSON text so
// they compare as Json::Value.
Json::Value parse(const std::string& text)
{
    std::istringstream stream(text);
    Json::Value value;
    stream >> value;
    return value;
}

// "spinners.font" or "band_colors[2].meter" looked up in root (activeSkin
// unless given).
Json::Value& lookup(const std::string& path, Json::Value& root = activeSkin)
{
    Json::Value* value = &root;
    std::string key;
    std::istringstream parts(path);
    // Each dot-separated part may end in one index: for band_colors[2].meter the part
    // band_colors[2] takes member band_colors, std::stoi reads 2 from "2]" and stops at the
    // bracket, then member meter is taken. The non-const operator[] adds any absent member or
    // element as null, so a lookup can grow the value it walks, which is how withValue sets a
    // path.
    while (std::getline(parts, key, '.'))
    {
        const auto bracket = key.find('[');
        if (bracket == std::string::npos)
        {
            value = &(*value)[key];
        }
        else
        {
            value = &(*value)[key.substr(0, bracket)];
            value = &(*value)[static_cast<Json::ArrayIndex>(std::stoi(key.substr(bracket + 1)))];
        }
    }
    return *value;
}

// One table row: the built-in value as JSON text and its value in each override block, each null
// cell inheriting from the cell before it.
struct SkinRow
{
    const char* path;
    const char* base;
    const char* narrow = nullptr;        // null: the base value
    const char* isShort = nullptr;       // null: the narrow value
    const char* narrowShort = nullptr;   // null: the short value
};

// Every value of the built-in skin, and what each override block makes of it.
const std::vector<SkinRow> kSkinTable = {
    { "background_color", "[224, 67, 53]" },
    { "border_color", "[207, 4, 90]" },
    { "border_rounding", "10" },
    { "border_width", "1.5" },
    { "margin", "16" },
    { "band_controls_height", "176", "120" },
    { "band_controls_margin", "20", "16" },
    { "above_threshold_height", "40", "26" },
    { "below_threshold_margin", "8", "4" },
    { "gain_meter_width", "50", "30" },
    { "meter_color", "\"ff428bf4\"" },
    { "meter_fade_color", "[0, 0, 100, 80]" },
    { "meter_fall_rate", "200" },
    { "meter_font", "[\"aileron+\", 12]" },
    { "meter_db_spacing", "10", "10", "20" },
    { "grid_label_font", "[\"aileron+\", 12]" },
    { "bypass_color", "[0, 0, 10]" },
    { "bypass_text", "[0, 80, 90]" },
    { "bypass_on_color", "[0, 80, 90]" },
    { "bypass_on_text", "[0, 0, 10]" },
    { "solo_color", "[0, 0, 10]" },
    { "solo_text", "[70, 80, 90]" },
    { "solo_on_color", "[70, 80, 90]" },
    { "solo_on_text", "[0, 0, 10]" },
    { "band_pointer_width", "50" },
    { "band_pointer_height", "20" },
    { "narrow_cutoff", "700" },
    { "short_cutoff", "400" },
    { "crossovers.color", "[207, 4, 90]" },
    { "crossovers.font", "[\"aileron bold\", 12]" },
    { "crossovers.background", "[207, 4, 90, 30]" },
    { "toggles.active_color", "[207, 4, 90]" },
    { "toggles.inactive_color", "[224, 67, 53]" },
    { "toggles.font", "[\"quicksand bold\", 16]" },
    { "gain_editors.background", "\"ff1d3466\"" },
    { "gain_editors.text", "[207, 4, 90]" },
    { "gain_editors.highlight_color", "[0, 0, 100, 70]" },
    { "gain_editors.font", "[\"aileron bold\", 17]", "[\"aileron bold\", 13]" },
    { "gain_editors.width", "60", "50" },
    { "gain_editors.height", "25", "20" },
    { "labels.color", "[0, 0, 98]" },
    { "labels.outline", "[0, 40, 0, 0]" },
    { "labels.font", "[\"quicksand bold\", 20]", "[\"quicksand bold\", 16]" },
    { "labels.height", "20", "16" },
    { "slider.outline", "\"ffdce1e5\"" },
    { "slider.thumb_normal", "\"ffeeeff3\"" },
    { "slider.thumb_background", "[224, 0, 53, 30]" },
    { "spinners.height", "40", "30" },
    { "spinners.width", "80", "55" },
    { "spinners.font", "[\"aileron bold\", 17]", "[\"aileron bold\", 13]" },
    { "spinners.background_color", "[215, 20, 95, 0]" },
    { "spinners.highlight_color", "[0, 0, 100, 70]" },
    { "spinners.outline_color", "[207, 4, 90]" },
    { "spinners.text_color", "[0, 0, 98]" },
    { "spinners.groove_spacing", "4" },
    { "spinners.groove_length", "6" },
    { "spinners.groove_color", "[0, 0, 0, 0]" },
    { "spinners.shadow_height", "8" },
    { "spinners.shadow_color", "[0, 0, 40, 0]" },
    { "spinners.vertical_text_nudge", "-7" },
};

// A band_colors key with its value for each of the four bands; these are expected unchanged in
// every block.
struct BandRow
{
    const char* key;
    const char* values[4];
};

const std::vector<BandRow> kBandTable = {
    { "idle", { "[13, 80, 35]", "[185, 90, 35]", "[36, 75, 35]", "[300, 75, 35]" } },
    { "hover", { "[13, 80, 45]", "[185, 90, 45]", "[36, 75, 45]", "[300, 75, 45]" } },
    { "selected", { "[13, 80, 60]", "[185, 90, 55]", "[36, 75, 65]", "[300, 75, 60]" } },
    { "hover_selected", { "[13, 80, 70]", "[185, 90, 65]", "[36, 75, 75]", "[300, 75, 70]" } },
    { "selection_widget", { "\"ff9b391b\"", "\"ff3e8ba5\"", "\"ffcc8b09\"", "\"ff692466\"" } },
    { "meter", { "\"e0f46a4a\"", "\"e01bc1c9\"", "\"e0cca609\"", "\"e0a727aa\"" } },
    { "meter_reduced", { "[0, 0, 100, 60]", "[0, 0, 100, 60]", "[0, 0, 100, 60]", "[0, 0, 100, 60]" } },
    { "spinners", { "[13, 50, 100, 0]", "[185, 40, 85, 0]", "[36, 60, 100, 0]", "[300, 30, 90, 0]" } },
};

class SkinTest : public ::testing::Test
{
protected:
    // The skin lives in globals, so each test starts and ends from a reset skin whatever the last
    // one selected or loaded.
    void SetUp() override { editortest::resetSkin(); }
    void TearDown() override { editortest::resetSkin(); }
};

// Every key outside the override blocks: either a member of base or absent
// from it means the merge leaked an override-only key.
void expectNoKeyBeyond(const Json::Value& resolved, const Json::Value& base, const std::string& where)
{
    // Recurses only where both sides are objects, so arrays such as band_colors are not walked; a
    // failing ASSERT_TRUE returns only from this call of the helper.
    for (auto it = resolved.begin(); it != resolved.end(); ++it)
    {
        const std::string key = it.name();
        ASSERT_TRUE(base.isMember(key)) << where << "." << key << " is not in the base skin";
        if (it->isObject() && base[key].isObject())
            expectNoKeyBeyond(*it, base[key], where + "." + key);
    }
}
} // namespace

TEST_F(SkinTest, EveryValueReadsBackThroughEachOverrideBlock)
{
    // Index 0, the empty name, is the base skin; the others are the three override blocks.
    const char* blocks[] = { "", "narrow_overrides", "short_overrides", "narrow_short_overrides" };
    for (int block = 0; block < 4; ++block)
    {
        selectSkin(blocks[block]);
        SCOPED_TRACE(blocks[block]);
        for (const SkinRow& row : kSkinTable)
        {
            const char* expected = row.base;
            const char* cells[] = { row.base, row.narrow, row.isShort, row.narrowShort };
            // The expected value is the last non-null cell up to this block: meter_db_spacing
            // gives 10 for the narrow block and 20 for the short and narrow_short blocks, and
            // spinners.width gives 55 in all three.
            for (int i = 1; i <= block; ++i)
                if (cells[i] != nullptr)
                    expected = cells[i];
            EXPECT_EQ(lookup(row.path), parse(expected)) << row.path;
        }
        for (const BandRow& row : kBandTable)
            for (int band = 0; band < 4; ++band)
                EXPECT_EQ(activeSkin["band_colors"][band][row.key], parse(row.values[band]))
                    << "band " << band << " " << row.key;

        Json::Value base = allSkins;
        // The active skin may hold only keys the loaded skin has, at every object depth.
        expectNoKeyBeyond(activeSkin, base, blocks[block]);
    }
}

TEST_F(SkinTest, SelectingChangesOnlyOnANewName)
{
    // After the reset the base is already selected, so selecting it reports no change; true means
    // the active skin was rebuilt.
    EXPECT_FALSE(selectSkin(""));
    EXPECT_TRUE(selectSkin("narrow_overrides"));
    EXPECT_EQ(currentSkinName, "narrow_overrides");

    // The same name again must not rebuild the active skin.
    activeSkin["marker"] = 1;
    EXPECT_FALSE(selectSkin("narrow_overrides"));
    EXPECT_TRUE(activeSkin.isMember("marker"));

    EXPECT_TRUE(selectSkin(""));
    EXPECT_FALSE(activeSkin.isMember("marker"));
    EXPECT_EQ(activeSkin["spinners"]["height"].asFloat(), 40.0f);
    EXPECT_EQ(activeSkin["spinners"]["groove_spacing"].asFloat(), 4.0f);

    // A name that names no object resolves to the base skin.
    EXPECT_TRUE(selectSkin("no_such_block"));
    EXPECT_EQ(activeSkin["spinners"]["width"].asFloat(), 80.0f);
}

TEST_F(SkinTest, SizeRuleUsesStrictCutoffs)
{
    struct Case { int width, height; const char* name; };
    // Narrow means width below narrow_cutoff (700), short means height below short_cutoff (400); a
    // size equal to a cutoff stays in the base, and 0 x 0 falls under both.
    const Case cases[] = {
        { 960, 540, "" },
        { 700, 400, "" },
        { 699, 400, "narrow_overrides" },
        { 700, 399, "short_overrides" },
        { 699, 399, "narrow_short_overrides" },
        { 0, 0, "narrow_short_overrides" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(skinNameForSize(c.width, c.height), c.name) << c.width << " x " << c.height;
}

TEST_F(SkinTest, ReloadingKeepsTheChosenBlockAndABadTextChangesNothing)
{
    selectSkin("narrow_overrides");
    // Reloading reapplies the chosen narrow block, hence width 55 rather than the base 80.
    loadSkin();
    EXPECT_EQ(currentSkinName, "narrow_overrides");
    EXPECT_EQ(activeSkin["spinners"]["width"].asFloat(), 55.0f);

    const Json::Value allBefore = allSkins;
    const Json::Value activeBefore = activeSkin;
    // Truncated JSON: loading fails and all three globals stay as they were.
    const std::string bad = "{ \"margin\": 3, ";
    loadSkinFromText(bad.data(), bad.size());
    EXPECT_EQ(allSkins, allBefore);
    EXPECT_EQ(activeSkin, activeBefore);
    EXPECT_EQ(currentSkinName, "narrow_overrides");

    const std::string good = "{ \"margin\": 3, \"narrow_overrides\": { \"margin\": 5 } }";
    // The narrow block is still chosen, so its margin 5 wins over the new base margin 3.
    loadSkinFromText(good.data(), good.size());
    EXPECT_EQ(activeSkin["margin"].asFloat(), 5.0f);
}

TEST_F(SkinTest, MergeReplacesArraysWholeAndDropsOverrideOnlyKeys)
{
    const Json::Value base = parse(R"({ "a": 1, "list": [1, 2, 3], "g": { "x": 1, "y": 2 }, "o": { "k": 1 } })");
    const Json::Value over = parse(R"({ "a": 7, "list": [9], "g": { "y": 5, "z": 6 }, "only": 4, "o": 3 })");
    // Only base keys survive: scalars and arrays are replaced whole (list becomes [9]), objects
    // merge key by key (g keeps x, takes y and drops z), a value of another form replaces the base
    // one (o becomes 3), and only is dropped; a null override leaves the base as it is.
    EXPECT_EQ(mergeSkin(base, over), parse(R"({ "a": 7, "list": [9], "g": { "x": 1, "y": 5 }, "o": 3 })"));
    EXPECT_EQ(mergeSkin(base, Json::Value()), base);
}

TEST(SkinColour, ConvertsHexAndHsvForms)
{
    struct Case { const char* json; juce::uint32 argb; };
    // HSV arrays give hue in degrees and saturation, brightness and alpha in percent: alpha 80
    // gives 204 (0xcc), brightness 98 gives 250 (0xfa), and hue 360 lands where hue 0 does. Hex
    // strings are read case-free, skip non-hex characters and keep the last eight digits; null and
    // an empty array give opaque black.
    const Case cases[] = {
        { "[224, 67, 53]", 0xff2d4587 },        // 45, 69, 135
        { "[0, 0, 98]", 0xfffafafa },
        { "[0, 0, 100, 80]", 0xccffffff },
        { "[207, 4, 90, 0]", 0x00dce1e6 },      // alpha 0: fully transparent
        { "[207, 4, 90, 100]", 0xffdce1e6 },
        { "[207, 4, 90]", 0xffdce1e6 },
        { "[360, 80, 90]", 0xffe62e2e },
        { "[0, 80, 90]", 0xffe62e2e },
        { "[0, -5, 50]", 0xff808080 },          // no saturation: grey
        { "[0, 0, 120]", 0xffffffff },          // brightness clamped
        { "\"ff1d3466\"", 0xff1d3466 },
        { "\"FF1D3466\"", 0xff1d3466 },
        { "\"00ff0000\"", 0x00ff0000 },
        { "\"1ff1d3466\"", 0xff1d3466 },        // nine digits: the last eight count
        { "\"#ff-1d 34:66\"", 0xff1d3466 },     // other characters skipped
        { "null", 0xff000000 },
        { "[]", 0xff000000 },
    };
    for (const Case& c : cases)
    {
        const Json::Value value = parse(c.json);
        EXPECT_EQ(colourFromJson(value).getARGB(), c.argb) << c.json;
    }
}

TEST(SkinFont, SplitsFamilyAndStyleAtTheFirstSpace)
{
    struct Case { const char* json; const char* family; const char* style; float height; bool bold; };
    // The family is the text before the first space and the style everything after it; both styles
    // given here read as bold, the style-less name does not.
    const Case cases[] = {
        { "[\"aileron bold\", 17]", "aileron", "bold", 17.0f, true },
        { "[\"aileron+\", 12]", "aileron+", "", 12.0f, false },
        { "[\"quicksand bold\", 16]", "quicksand", "bold", 16.0f, true },
        { "[\"quicksand extra bold\", 9.5]", "quicksand", "extra bold", 9.5f, true },
    };
    for (const Case& c : cases)
    {
        const juce::Font font = fontFromJson(parse(c.json));
        EXPECT_EQ(font.getTypefaceName(), c.family) << c.json;
        EXPECT_EQ(font.getTypefaceStyle(), c.style) << c.json;
        EXPECT_EQ(font.getHeight(), c.height) << c.json;
        EXPECT_EQ(font.isBold(), c.bold) << c.json;
    }

    // A missing font: the default family at JUCE's smallest height.
    const juce::Font none = fontFromJson(Json::Value());
    EXPECT_EQ(none.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    // FLOAT_EQ, since 0.1 has no exact float value.
    EXPECT_FLOAT_EQ(none.getHeight(), 0.1f);
}

// A value of the wrong form, at any depth, reads as if it were missing: each
// bad skin gives the reader of that value the same result as the same skin
// with the value null, and no reader throws.
TEST_F(SkinTest, WrongFormsReadAsMissingAtEveryDepth)
{
    // Reader picks what a case compares: All for a whole skin text that is not an object, Colour
    // or Font for a wrong-typed entry inside an array, Size for the two cutoffs.
    enum Reader { All, Colour, Font, Size };
    struct Case { const char* bad; const char* missing; const char* path; Reader reader; };
    const Case cases[] = {
        { "[]", "null", "background_color", All },
        { "[1, 2]", "null", "meter_font", All },
        { "7", "null", "margin", All },
        { R"({"background_color": ["red", 1, 2]})", R"({"background_color": [null, 1, 2]})", "background_color", Colour },
        { R"({"background_color": [0, {}, 50, [80]]})", R"({"background_color": [0, null, 50, null]})", "background_color",
          Colour },
        { R"({"meter_font": [{}, 12]})", R"({"meter_font": [null, 12]})", "meter_font", Font },
        { R"({"meter_font": ["aileron bold", "12"]})", R"({"meter_font": ["aileron bold", null]})", "meter_font", Font },
        { R"({"meter_font": [[1], [2]]})", R"({"meter_font": [null, null]})", "meter_font", Font },
        // Text that is no UTF-8: a lead byte before plain ASCII, an overlong
        // NUL, a surrogate.
        { "{\"meter_font\": [\"\xdd" "allow\", 12]}", R"({"meter_font": [null, 12]})", "meter_font", Font },
        { "{\"meter_font\": [\"\xf0\x80\x80\x80" "B\", 12]}", R"({"meter_font": [null, 12]})", "meter_font", Font },
        { "{\"meter_font\": [\"a\xed\xa0\x80\", 12]}", R"({"meter_font": [null, 12]})", "meter_font", Font },
        { R"({"narrow_cutoff": [1], "short_cutoff": 400})", R"({"narrow_cutoff": null, "short_cutoff": 400})", "narrow_cutoff",
          Size },
        { R"({"narrow_cutoff": 700, "short_cutoff": "400"})", R"({"narrow_cutoff": 700, "short_cutoff": null})", "short_cutoff",
          Size },
        { R"({"spinners": {"font": [{"a": 1}, [17]]}})", R"({"spinners": {"font": [null, null]}})", "spinners.font", Font },
        { R"({"band_colors": [{"meter": [13, "x", 35, {}]}]})", R"({"band_colors": [{"meter": [13, null, 35, null]}]})",
          "band_colors[0].meter", Colour },
    };
    // Base, narrow, short and both, so the size readings depend on both cutoffs from the loaded
    // text.
    const int sizes[][2] = { { 960, 540 }, { 699, 540 }, { 960, 399 }, { 0, 0 } };

    struct Reading
    {
        juce::uint32 colour;
        juce::String family;
        float height;
        std::vector<std::string> names;
    };
    // Loads one text from a reset skin and takes every reading, so bad and missing texts are read
    // the same way.
    const auto readAll = [&](const char* text, const char* path) {
        editortest::resetSkin();
        loadSkinFromText(text, std::strlen(text));
        Reading r;
        r.colour = colourFromJson(lookup(path)).getARGB();
        const juce::Font font = fontFromJson(lookup(path));
        r.family = font.getTypefaceName();
        r.height = font.getHeight();
        for (const auto& s : sizes)
            r.names.push_back(skinNameForSize(s[0], s[1]));
        return r;
    };
    for (const Case& c : cases)
    {
        Reading bad, missing;
        // Only the bad text is guarded; a throw there ends the test.
        ASSERT_NO_THROW(bad = readAll(c.bad, c.path)) << c.bad;
        missing = readAll(c.missing, c.path);
        if (c.reader == All || c.reader == Colour)
        {
            EXPECT_EQ(bad.colour, missing.colour) << c.bad;
        }
        if (c.reader == All || c.reader == Font)
        {
            EXPECT_EQ(bad.family, missing.family) << c.bad;
            EXPECT_EQ(bad.height, missing.height) << c.bad;
        }
        if (c.reader == All || c.reader == Size)
        {
            EXPECT_EQ(bad.names, missing.names) << c.bad;
        }
    }
}

// A group, band group or number of the wrong form, in the base block or in
// an override block, reads as missing for the whole editor: it builds, lays
// out at every size (each override block in turn) and paints exactly as with
// that member null, without throwing.
TEST_F(SkinTest, EditorBuildsAndPaintsWithWrongFormsAsIfMissing)
{
    struct Case { const char* path; const char* bad; };
    // Paths name whole groups, single band entries, numbers and members inside override blocks;
    // each is replaced in a copy of the built-in skin.
    const Case cases[] = {
        { "spinners", "[]" },
        { "slider", "3" },
        { "crossovers", "\"x\"" },
        { "toggles", "[1, 2]" },
        { "labels", "true" },
        { "gain_editors", "[{}]" },
        { "band_colors", "{}" },
        { "band_colors", "7" },
        { "band_colors[2]", "\"x\"" },
        { "band_colors[0]", "[13, 80, 35]" },
        { "margin", "[16]" },
        { "border_width", "\"1.5\"" },
        { "spinners.groove_spacing", "{}" },
        { "narrow_overrides.spinners", "[80]" },
        { "short_overrides.labels", "5" },
        { "narrow_short_overrides.gain_editors.height", "\"20\"" },
    };
    // The panel opens at 960 x 540: the base block is applied last, by the
    // switch back from an override block.
    const int sizes[][2] = { { 699, 540 }, { 960, 399 }, { 699, 399 }, { 960, 540 } };

    setenv("KORVA_QUARN_OPENGL", "0", 1);
    // Taken after the fixture's reset, this is the built-in skin that each case copies and edits.
    const Json::Value builtIn = allSkins;
    // The panel's snapshots at every size with this skin text loaded (after
    // the panel's constructor, which loads the compiled-in skin).
    const auto paintWith = [&](const std::string& text) {
        editortest::resetSkin();
        // A fresh model and panel per run, so nothing left over from one skin carries into the
        // other.
        MainPanelModel model;
        std::vector<juce::Image> images;
        auto panel = std::make_unique<QuarnPanel>();
        // Loaded after construction, so the test text replaces what the constructor loaded.
        loadSkinFromText(text.data(), text.size());
        panel->setParamManager(&model);
        panel->hideMonitoringNotice();
        // The model's values go out as host messages, and the pump delivers them before any
        // snapshot.
        model.broadcastAll();
        editortest::pump();
        for (const auto& size : sizes)
        {
            panel->setSize(size[0], size[1]);
            images.push_back(panel->createComponentSnapshot(panel->getLocalBounds()));
        }
        return images;
    };
    const auto withValue = [&](const char* path, const Json::Value& value) {
        Json::Value skin = builtIn;
        // lookup adds the path if the built-in skin lacks it, the value replaces it, and
        // writeString turns the edited skin back into text for loadSkinFromText.
        lookup(path, skin) = value;
        return Json::writeString(Json::StreamWriterBuilder(), skin);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " = " + c.bad);
        std::vector<juce::Image> bad, missing;
        // A throw is reported and the case skipped, since there are no bad images to compare.
        try
        {
            bad = paintWith(withValue(c.path, parse(c.bad)));
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << "threw: " << e.what();
            continue;
        }
        missing = paintWith(withValue(c.path, Json::Value()));
        ASSERT_EQ(bad.size(), missing.size());
        // Counts every differing pixel at each of the four sizes in turn, so a failure names the
        // size.
        for (std::size_t i = 0; i < bad.size(); ++i)
        {
            const juce::Image::BitmapData a(bad[i], juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b(missing[i], juce::Image::BitmapData::readOnly);
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            int differing = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    differing += a.getPixelColour(x, y) != b.getPixelColour(x, y) ? 1 : 0;
            EXPECT_EQ(differing, 0) << "at " << sizes[i][0] << " x " << sizes[i][1];
        }
    }
}

#pragma once

#include <juce_graphics/juce_graphics.h>
#include <json/json.h>

#include <cstddef>
#include <string>

// The editor's skin: one process-wide state shared by every open editor and
// touched only on the message thread (or with the message-manager lock held).
// Readers look their keys up in activeSkin at the time of use, through the
// non-const operator[], so a skin switch shows at the next paint.

// The parsed skin document: the base block with the override blocks as members.
extern Json::Value allSkins;
// The base block, merged with the selected override block if any.
extern Json::Value activeSkin;
// "narrow_overrides", "short_overrides", "narrow_short_overrides" or empty.
extern std::string currentSkinName;

// Parses the compiled-in skin and resolves activeSkin. A parse failure leaves
// the whole state as it was.
void loadSkin();
// Same, from any text; loadSkin passes the compiled-in one.
void loadSkinFromText(const char* text, std::size_t size);

// activeSkin := allSkins merged with its member named currentSkinName when
// that member is an object, else a copy of allSkins. Then every group, band
// group list or number whose form differs from the compiled-in skin's reads
// as missing (null), at every depth.
void resolveSkin();

// Copy of base with every key that override also has replaced by the
// override's value (objects merged recursively, arrays replaced whole); keys
// found only in override are dropped.
Json::Value mergeSkin(const Json::Value& base, const Json::Value& override);

// Makes name the current override block. Returns false and changes nothing
// when it already is.
bool selectSkin(const char* name);

// The override block an editor of this size uses: narrow below
// narrow_cutoff, short below short_cutoff (both strict).
const char* skinNameForSize(int width, int height);

// "aarrggbb" hex text, or [hue degrees, saturation %, brightness %(, alpha %)].
juce::Colour colourFromJson(const Json::Value& value);

// [name, height], name being a family word optionally followed by one space
// and a style word ("aileron bold"); the look-and-feel maps the family words
// to the compiled-in typefaces.
juce::Font fontFromJson(const Json::Value& value);

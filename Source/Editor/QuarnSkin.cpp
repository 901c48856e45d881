#include "QuarnSkin.h"

#include "BinaryData.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace
{
// A value of the wrong form reads like a missing one (null) instead of making
// JsonCpp throw in the middle of a paint: the readers pass every value they
// convert, at every depth, through one of these.
const Json::Value& nullValue()
{
    static const Json::Value null;
    return null;
}

// Parses a skin text; throws Json::Exception on a syntax error.
Json::Value parseSkin(const char* text, std::size_t size)
{
    std::istringstream stream(std::string(text, size));
    Json::Value parsed;
    stream >> parsed;
    return parsed;
}

// The compiled-in skin: the form each key the editor reads must have.
const Json::Value& builtInSkin()
{
    static const Json::Value skin = [] {
        try
        {
            return parseSkin(BinaryData::config_json, static_cast<std::size_t>(BinaryData::config_jsonSize));
        }
        catch (...)
        {
            return Json::Value();
        }
    }();
    return skin;
}

// Nulls every member of value that the editor reads in a way its form must
// suit but that has another form than its counterpart in shape: a group
// looked up by key (an object), the list of band groups (an array of
// objects), a number read with asFloat. Colours and fonts stay as they are:
// their readers take any form.
void clearWrongForms(Json::Value& value, const Json::Value& shape)
{
    if (shape.isObject())
    {
        if (!value.isObject())
        {
            value = Json::Value();
            return;
        }
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            const std::string key = it.name();
            if (shape.isMember(key))
                clearWrongForms(*it, shape[key]);
        }
    }
    else if (shape.isArray() && !shape.empty() && shape[0].isObject())
    {
        if (!value.isArray())
        {
            value = Json::Value();
            return;
        }
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            clearWrongForms(value[i], shape[std::min(i, shape.size() - 1)]);
    }
    else if (shape.isNumeric() && !value.isConvertibleTo(Json::realValue))
    {
        value = Json::Value();
    }
}

const Json::Value& asArrayOrNull(const Json::Value& value)
{
    return value.isArray() ? value : nullValue();
}

// Exactly the forms asFloat and asString accept; the rest (arrays, objects,
// and a string where a number belongs) would throw.
const Json::Value& asNumberOrNull(const Json::Value& value)
{
    return value.isConvertibleTo(Json::realValue) ? value : nullValue();
}

const Json::Value& asStringOrNull(const Json::Value& value)
{
    return value.isConvertibleTo(Json::stringValue) ? value : nullValue();
}

// Strictly well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF. JUCE's decoder
// writes past its buffer on anything else, its own check included.
bool isWellFormedUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t code;
        std::uint32_t lowest;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1; code = lead & 0x1fu; lowest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2; code = lead & 0x0fu; lowest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3; code = lead & 0x07u; lowest = 0x10000;
        }
        else
        {
            return false;
        }
        if (text.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}
}

Json::Value allSkins;
Json::Value activeSkin;
std::string currentSkinName;

void loadSkin()
{
    loadSkinFromText(BinaryData::config_json, static_cast<std::size_t>(BinaryData::config_jsonSize));
}

void loadSkinFromText(const char* text, std::size_t size)
{
    try
    {
        Json::Value parsed = parseSkin(text, size);
        // Resolve into a copy first so that a failure anywhere keeps the old state.
        Json::Value previous;
        previous.swap(allSkins);
        allSkins.swap(parsed);
        try
        {
            resolveSkin();
        }
        catch (...)
        {
            allSkins.swap(previous);
            throw;
        }
    }
    catch (...)
    {
    }
}

void resolveSkin()
{
    if (allSkins.isObject() && allSkins.isMember(currentSkinName) && allSkins[currentSkinName].isObject())
        activeSkin = mergeSkin(allSkins, allSkins[currentSkinName]);
    else if (allSkins.isObject())
        activeSkin = allSkins;
    else
        // A document that is no object ([], a number) is no skin: every key
        // reads as missing rather than throwing at the readers' key lookups.
        activeSkin = Json::Value();

    // The editor looks groups up with operator[](key) and reads numbers with
    // asFloat, both of which throw on another form: such a value reads as
    // missing instead.
    clearWrongForms(activeSkin, builtInSkin());
}

Json::Value mergeSkin(const Json::Value& base, const Json::Value& override)
{
    Json::Value result;
    for (auto it = base.begin(); it != base.end(); ++it)
    {
        const std::string key = it.name();
        if (override.isMember(key))
        {
            const Json::Value& replacement = override[key];
            if (it->isObject() && replacement.isObject())
                result[key] = mergeSkin(*it, replacement);
            else
                result[key] = replacement;
        }
        else
        {
            result[key] = *it;
        }
    }
    return result;
}

bool selectSkin(const char* name)
{
    const std::string wanted = name != nullptr ? name : "";
    if (wanted == currentSkinName)
        return false;
    currentSkinName = wanted;
    resolveSkin();
    return true;
}

const char* skinNameForSize(int width, int height)
{
    const bool narrow = activeSkin["narrow_cutoff"].asFloat() > static_cast<float>(width);
    const bool isShort = activeSkin["short_cutoff"].asFloat() > static_cast<float>(height);
    if (narrow && isShort)
        return "narrow_short_overrides";
    if (narrow)
        return "narrow_overrides";
    if (isShort)
        return "short_overrides";
    return "";
}

juce::Colour colourFromJson(const Json::Value& value)
{
    if (value.isString())
    {
        std::uint32_t argb = 0;
        for (char c : value.asString())
        {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                continue;
            argb = (argb << 4) | static_cast<std::uint32_t>(digit);
        }
        return juce::Colour(argb);
    }

    const Json::Value& hsv = asArrayOrNull(value);
    const float hue = asNumberOrNull(hsv[0]).asFloat() / 360.0f;
    const float saturation = asNumberOrNull(hsv[1]).asFloat() / 100.0f;
    const float brightness = asNumberOrNull(hsv[2]).asFloat() / 100.0f;
    const float alpha = hsv.size() >= 4 ? asNumberOrNull(hsv[3]).asFloat() / 100.0f : 1.0f;
    return juce::Colour::fromHSV(hue, saturation, brightness, alpha);
}

juce::Font fontFromJson(const Json::Value& value)
{
    const Json::Value& font = asArrayOrNull(value);
    const std::string text = asStringOrNull(font[0]).asString();
    // A name that is no well-formed UTF-8 reads as missing too.
    const juce::String name = isWellFormedUtf8(text) ? juce::String::fromUTF8(text.c_str()) : juce::String();
    const float height = asNumberOrNull(font[1]).asFloat();
    const int space = name.indexOfChar(' ');
    if (space >= 0)
        return juce::Font(name.substring(0, space), name.substring(space + 1), height);
    return juce::Font(name, juce::String(), height);
}

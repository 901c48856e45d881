/*
 * Reads the effect's property description, a JSON file, into the plug-in's company and plug-in
 * identifiers and a list of typed properties, and turns "Name=value" settings into the bytes
 * SetParam takes. Load wraps LoadFrom so that a JsonCpp exception becomes a one-line message.
 * LoadFrom checks the root, then each entry in order, and stops at the first bad one. ParseSetting
 * finds the name through Find, checks the text against the property's type and range, and encodes
 * the value.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <json/json.h>

#include "RenderCore.h"

namespace quarn_render {

namespace {

// Uses the stream's default precision of six significant digits, so a bound of 0.1234567 prints as
// 0.123457.
std::string Number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

bool IsKnownType(const std::string& type)
{
    return type == "real32" || type == "int32" || type == "bool" || type == "string";
}

// JsonCpp's messages, which span lines, as one line.
std::string OneLine(const std::string& text)
{
    std::string line;
    // Each run of blanks becomes one space, and none is kept at either end: "a\n  b\n" gives "a
    // b".
    for (char c : text) {
        const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    if (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

bool PropertyTable::Load(const std::string& in_path, std::string* out_error)
{
    // JsonCpp reports memory that runs out while it builds values as its own
    // exception; std::bad_alloc passes on to the caller.
    try {
        return LoadFrom(in_path, out_error);
    } catch (const Json::Exception& e) {
        *out_error = "cannot read property description " + in_path + ": " + OneLine(e.what());
        return false;
    }
}

bool PropertyTable::LoadFrom(const std::string& in_path, std::string* out_error)
{
    std::ifstream in(in_path, std::ios::binary);
    if (!in) {
        *out_error = "cannot open property description " + in_path;
        return false;
    }
    // Read here, not by JsonCpp's stream reader, which takes memory that
    // runs out for the end of the text.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseErrors;
    // JsonCpp reads numbers through a stream, which takes memory that ran
    // short for a malformed number: a text that is truly not JSON fails a
    // second time too.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseErrors) &&
        !reader->parse(text.data(), text.data() + text.size(), &root, &parseErrors)) {
        *out_error = "property description " + in_path + " is not valid JSON: " + OneLine(parseErrors);
        return false;
    }
    const Json::Value& plugin = root["plugin"];
    const Json::Value& properties = root["properties"];
    // A missing identifier reads as null, which fails isUInt like a negative or fractional one.
    if (!plugin.isObject() || !plugin["companyId"].isUInt() || !plugin["pluginId"].isUInt() ||
        !properties.isArray()) {
        *out_error = "property description " + in_path + " lacks the plug-in identifiers or the property list";
        return false;
    }
    mCompanyID = plugin["companyId"].asUInt();
    mPluginID = plugin["pluginId"].asUInt();
    // Emptied first, so loading twice does not append to the earlier list.
    mProperties.clear();
    for (const Json::Value& p : properties) {
        Property prop;
        if (!p.isObject() || !p["name"].isString() || !p["type"].isString() || !p["paramId"].isInt() ||
            !IsKnownType(p["type"].asString())) {
            *out_error = "property description " + in_path + " has an entry without name, known type or paramId";
            return false;
        }
        prop.name = p["name"].asString();
        prop.type = p["type"].asString();
        prop.paramId = p["paramId"].asInt();
        // A missing "rtpc" reads as false.
        prop.rtpc = p["rtpc"].asBool();
        prop.rtpcOnly = p.isMember("rtpcOnly") && p["rtpcOnly"].asBool();
        // The default is not checked: a missing one gives 0 or empty text.
        const Json::Value& def = p["default"];
        if (prop.type == "string")
            prop.defaultText = def.asString();
        else if (prop.type == "bool")
            prop.defaultNumber = def.asBool() ? 1 : 0;
        else
            prop.defaultNumber = def.asDouble();
        // A range needs both bounds; a lone "min" or "max" is ignored.
        if (p.isMember("min") && p.isMember("max")) {
            prop.hasRange = true;
            prop.min = p["min"].asDouble();
            prop.max = p["max"].asDouble();
        }
        mProperties.push_back(prop);
    }
    return true;
}

// A linear scan; with repeated names, the first entry wins.
const Property* PropertyTable::Find(const std::string& in_name) const
{
    for (const Property& p : mProperties)
        if (p.name == in_name)
            return &p;
    return nullptr;
}

bool ParseSetting(const PropertyTable& in_table, const std::string& in_setting, ParamValue* out_value,
                  std::string* out_error)
{
    // Split at the first '=', so a string value may hold '=': "Label=a=b" gives Label the text
    // "a=b".
    const std::size_t eq = in_setting.find('=');
    if (eq == std::string::npos || eq == 0) {
        *out_error = "--set expects Name=value, not '" + in_setting + "'";
        return false;
    }
    const std::string name = in_setting.substr(0, eq);
    const std::string text = in_setting.substr(eq + 1);
    const Property* prop = in_table.Find(name);
    if (!prop) {
        *out_error = "unknown property '" + name + "'";
        return false;
    }
    out_value->id = static_cast<AkPluginParamID>(prop->paramId);
    out_value->bytes.clear();
    auto wrongType = [&](const char* what) {
        *out_error = "property " + name + " takes " + what + ", not '" + text + "'";
        return false;
    };
    // Both bounds are inclusive: with min 0 and max 10, 10 passes and 10.5 is refused. Ints are
    // compared as doubles.
    auto outOfRange = [&](double v) {
        if (prop->hasRange && (v < prop->min || v > prop->max)) {
            *out_error = "property " + name + " must lie between " + Number(prop->min) + " and " +
                         Number(prop->max) + ", not " + text;
            return true;
        }
        return false;
    };

    if (prop->type == "real32") {
        char* end = nullptr;
        errno = 0;
        // For empty text, strtod is not called and end stays null; the condition below tests empty
        // before it reads *end.
        const double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
        // errno catches overflow such as "1e400"; isfinite refuses "inf" and "nan", which strtod
        // accepts. Trailing text such as "3x" leaves *end non-zero.
        if (text.empty() || *end != 0 || errno != 0 || !std::isfinite(v))
            return wrongType("a number");
        if (outOfRange(v))
            return false;
        // The range is checked on the double before it is narrowed to 32 bits.
        const AkReal32 f = static_cast<AkReal32>(v);
        out_value->bytes.resize(sizeof(f));
        std::memcpy(out_value->bytes.data(), &f, sizeof(f));
    } else if (prop->type == "int32") {
        char* end = nullptr;
        errno = 0;
        const long v = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
        // Where long is 64 bits, strtol takes "3000000000" without setting errno, so the INT32
        // bounds refuse it.
        if (text.empty() || *end != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX)
            return wrongType("a whole number");
        if (outOfRange(static_cast<double>(v)))
            return false;
        const AkInt32 i = static_cast<AkInt32>(v);
        out_value->bytes.resize(sizeof(i));
        std::memcpy(out_value->bytes.data(), &i, sizeof(i));
    } else if (prop->type == "bool") {
        // A bool goes out as two bytes, 1 or 0.
        AkInt16 b;
        if (text == "true" || text == "1")
            b = 1;
        else if (text == "false" || text == "0")
            b = 0;
        else
            return wrongType("true or false");
        out_value->bytes.resize(sizeof(b));
        std::memcpy(out_value->bytes.data(), &b, sizeof(b));
    } else {
        // 62 bytes of text plus the terminating zero added below make at most 63 bytes.
        if (text.size() > 62) {
            *out_error = "property " + name + " takes at most 62 bytes";
            return false;
        }
        out_value->bytes.assign(text.begin(), text.end());
        // The value is sent with its terminating zero: "ab" becomes 3 bytes.
        out_value->bytes.push_back(0);
    }
    return true;
}

} // namespace quarn_render

// The skin: any text through the loader, then every skin reader on the
// result: each override block selected, the size rule at a few sizes, and
// the colour and font readers on every value at every depth, and every
// group and number looked up as the editor does. A reader must never throw,
// whatever form a value has.

#include <cstddef>
#include <cstdint>
#include <string>

#include "QuarnSkin.h"

namespace {

void readEverything(const Json::Value& value, int depth)
{
    (void)colourFromJson(value);
    (void)fontFromJson(value);
    if (depth > 64 || !(value.isArray() || value.isObject()))
        return;
    for (const Json::Value& member : value)
        readEverything(member, depth + 1);
}

// Every value the editor reads, looked up the way it does: groups and band
// groups through the non-const operator[], numbers with asFloat. shape is
// the compiled-in skin, which names them all.
void readLikeTheEditor(Json::Value& value, const Json::Value& shape)
{
    if (shape.isObject()) {
        for (const std::string& key : shape.getMemberNames())
            readLikeTheEditor(value[key], shape[key]);
    } else if (shape.isArray()) {
        for (Json::ArrayIndex i = 0; i < shape.size(); ++i)
            if (shape[i].isObject())
                readLikeTheEditor(value[i], shape[i]);
    } else if (shape.isNumeric()) {
        (void)value.asFloat();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Json::Value builtIn = [] {
        loadSkin();
        return allSkins;
    }();

    // Each input starts from a fresh process-wide state.
    currentSkinName.clear();
    allSkins = Json::Value();
    activeSkin = Json::Value();

    loadSkinFromText(reinterpret_cast<const char*>(data), size);
    static const int sizes[][2] = {{960, 540}, {699, 540}, {960, 399}, {0, 0}, {-1, 100000}};
    for (const char* name : {"narrow_overrides", "short_overrides", "narrow_short_overrides", ""}) {
        selectSkin(name);
        for (const auto& s : sizes)
            selectSkin(skinNameForSize(s[0], s[1]));
        readLikeTheEditor(activeSkin, builtIn);
        readEverything(activeSkin, 0);
    }
    return 0;
}

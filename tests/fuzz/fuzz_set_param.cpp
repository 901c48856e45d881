// SetParam with any identifier, size and bytes, in sequences on one object.
// Input: records of identifier (2 bytes, little-endian), size (1 byte) and
// that many value bytes, each handed over in a buffer of exactly that size.
// Checked against the identifier table: an identifier outside it is refused
// and changes nothing; a number of its kind's size is stored bit for bit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/params_state.h"

namespace {

enum class Kind { None, Real, Int, Bool, Text, Ignored };

// The table of identifiers, and where a real32 or int32 value lands.
Kind kindOf(int id, QuarnRuntimeParams& p, void*& field)
{
    korva_quarn_params_t& r = const_cast<korva_quarn_params_t&>(p.GetParamStruct());
    field = nullptr;
    if (id >= 10 && id < 50 && id % 10 <= 7) {
        korva_quarn_band_params_t& b = r.bands[id / 10 - 1];
        switch (id % 10) {
        case 0: field = &b.threshold_db; return Kind::Real;
        case 1: field = &b.ratio; return Kind::Real;
        case 2: field = &b.gain_db; return Kind::Real;
        case 3: field = &b.attack_ms; return Kind::Real;
        case 4: field = &b.release_ms; return Kind::Real;
        case 7: field = &b.manual_sidechain_db; return Kind::Real;
        default: return Kind::Bool;
        }
    }
    switch (id) {
    case 50: field = &r.input_gain_db; return Kind::Real;
    case 51: field = &r.output_gain_db; return Kind::Real;
    case 52: field = &r.num_bands; return Kind::Int;
    case 53: field = &r.percent_wet; return Kind::Real;
    case 54: case 55: case 56: case 57: case 59: return Kind::Bool;
    case 58: case 71: return Kind::Ignored;
    case 61: case 62: case 63: field = &r.crossovers_hz[id - 61]; return Kind::Real;
    case 70: field = &r.manual_sidechain_db; return Kind::Real;
    case 72: field = &p.mSidechainMode; return Kind::Int;
    case 73: return Kind::Text;
    default: return Kind::None;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuarnRuntimeParams p;
    if (p.Init(nullptr, nullptr, 0) != AK_Success)
        std::abort();
    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const auto id = static_cast<AkPluginParamID>(data[pos] | (data[pos + 1] << 8));
        std::size_t n = data[pos + 2];
        pos += 3;
        if (n > size - pos)
            n = size - pos;
        // Exactly n bytes on the heap, so that reading one more is caught.
        std::vector<std::uint8_t> value(data + pos, data + pos + n);
        pos += n;
        const void* pointer = n ? static_cast<const void*>(value.data()) : nullptr;

        void* field = nullptr;
        const Kind kind = kindOf(id, p, field);
        const auto before = fuzz_params::state(p);
        const AKRESULT result = p.SetParam(id, pointer, static_cast<AkUInt32>(n));
        if (result != AK_Success && result != AK_InvalidParameter)
            std::abort();
        if (result != AK_Success && fuzz_params::state(p) != before)
            std::abort();
        fuzz_params::checkOutputName(p);
        switch (kind) {
        case Kind::None:
            if (result != AK_InvalidParameter)
                std::abort();
            break;
        case Kind::Real:
        case Kind::Int:
            if (n == 4 && (result != AK_Success || std::memcmp(field, value.data(), 4) != 0))
                std::abort();
            break;
        case Kind::Bool:
            if ((n == 1 || n == 2) && result != AK_Success)
                std::abort();
            break;
        case Kind::Ignored:
            if (result == AK_Success && fuzz_params::state(p) != before)
                std::abort();
            break;
        case Kind::Text:
            if (n >= 1 && result != AK_Success)
                std::abort();
            break;
        }
    }
    return 0;
}

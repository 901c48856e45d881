#ifndef KORVA_TESTS_RUNTIME_BLOCK_WRITER_H
#define KORVA_TESTS_RUNTIME_BLOCK_WRITER_H

// Writes SoundBank parameter blocks byte by byte, little-endian and unaligned,
// for any layout version, the way the authoring side stores them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korva_test {

struct BandSettings {
    float threshold = 0, ratio = 1, gain = 0, attack = 1, release = 1;
    int32_t solo = 0, bypass = 0;
};

struct BlockSettings {
    float wet = 100, inputGain = 0, outputGain = 0;
    int32_t numBands = 4;
    float crossovers[3] = {100, 1000, 5000};
    BandSettings bands[4];
    int32_t bypassCenter = 0, bypassLFE = 0, bypassOther = 0, limitOutput = 0, sidechainMode = 0;
    std::string outputName;
};

class BlockWriter {
public:
    void Real32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Int32(static_cast<int32_t>(bits));
    }
    void Int32(int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void String(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

// Version 0 has no marker; from version 1 on the marker and the version come
// first. Versions above 4 are written with the version-4 fields.
inline std::vector<uint8_t> WriteBlock(int version, const BlockSettings& s)
{
    BlockWriter w;
    if (version >= 1) {
        w.Real32(-42.0f);
        w.Int32(version);
    }
    w.Real32(s.wet);
    w.Real32(s.inputGain);
    w.Real32(s.outputGain);
    w.Int32(s.numBands);
    for (float c : s.crossovers)
        w.Real32(c);
    for (const BandSettings& b : s.bands) {
        w.Real32(b.threshold);
        w.Real32(b.ratio);
        w.Real32(b.gain);
        w.Real32(b.attack);
        w.Real32(b.release);
        w.Int32(b.solo);
        w.Int32(b.bypass);
    }
    if (version >= 1) {
        w.Int32(s.bypassCenter);
        w.Int32(s.bypassLFE);
        w.Int32(s.bypassOther);
    }
    if (version >= 2)
        w.Int32(s.limitOutput);
    if (version >= 3)
        w.Int32(s.sidechainMode);
    if (version >= 4)
        w.String(s.outputName);
    return w.bytes;
}

} // namespace korva_test

#endif

// The multiband engine's C API driven by a byte stream: record edits, record
// hand-overs, process calls over any block size, resets, metering reads and
// misplaced channel attachments, in any order.
//
// Input: a sequence of operations, each an opcode byte followed by its bytes
// (missing bytes read as 0):
//   0  edit one 32-bit word of the proposed record: word index, then a value
//      (kind byte: 0 raw 4 bytes; 1 a 16-bit integer, for a float word
//      divided by 8; 2 an index into a table of notable values; 3 a signed
//      8-bit mantissa times ten to a signed 8-bit power, modulo 39)
//   1  hand the proposed record over
//   2  process: 16-bit length, 16-bit noise seed, amplitude index
//   3  process with one bad sample: as 2, then 16-bit position and its index
//   4  reset
//   5  attach a channel out of range or a null buffer
//   6  read the metering record
// Two engines run side by side; the twin is only handed the records the
// first one accepted. Checked: every result is a documented code; a refused
// record changes nothing (both engines stay bit-identical, metering
// included); a refusal is never kept; processing of an accepted record never
// fails; finite input, huge included, gives finite output; every level the
// metering record reports is finite; and the engine recovers from a bad
// buffer (see Recovery).

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "dsp/quarn/quarn.h"
#include "support/quarn_params.h"

namespace {

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "fuzz_engine: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok)
        finding(what);
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Allocator that refuses once an engine holds 16 MB, so that huge channel
// counts and buffer lengths end in the documented -1 instead of exhausting
// the machine.
struct CappedHeap {
    static constexpr std::size_t kCap = std::size_t(16) << 20;
    std::size_t live = 0;
    korva_alloc_t record{&CappedHeap::alloc, &CappedHeap::release, this};

    static void* alloc(void* ctx, std::size_t bytes)
    {
        auto* self = static_cast<CappedHeap*>(ctx);
        if (bytes > kCap - self->live)
            return nullptr;
        auto* p = static_cast<std::size_t*>(std::malloc(bytes + sizeof(std::max_align_t)));
        if (!p)
            return nullptr;
        *p = bytes;
        self->live += bytes;
        return reinterpret_cast<unsigned char*>(p) + sizeof(std::max_align_t);
    }
    static void release(void* ctx, void* ptr)
    {
        if (!ptr)
            return;
        auto* p = reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(ptr) - sizeof(std::max_align_t));
        static_cast<CappedHeap*>(ctx)->live -= *p;
        std::free(p);
    }
};

struct Engine {
    CappedHeap heap;
    korva_quarn_t* q = nullptr;
    Engine() : q(korva_quarn_alloc(&heap.record)) { check(q != nullptr, "engine not created"); }
    ~Engine() { q->free(q); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

const int kWords = sizeof(korva_quarn_params_t) / 4;

bool is_int_word(int w)
{
    if (w >= 10 && w < 42)
        return (w - 10) % 8 == 5 || (w - 10) % 8 == 6; // solo, bypass
    return w <= 4 || w == 8 || w == 9 || w == 45;
}

const float kFloats[] = {0.0f, 1.0f, -1.0f, 5.0f, 4.99f, 20000.0f, 20000.01f, 100.0f, 100.01f, 0.001f,
                         0.00099f, 3.4e7f, 3e38f, -3e38f, FLT_MAX, -FLT_MAX, FLT_MIN, 1e-45f, -760.0f,
                         800.0f, -758.0f, 770.0f, 385.0f, -380.0f, HUGE_VALF, -HUGE_VALF, NAN, 1e20f};
const std::int32_t kInts[] = {0, 1, 2, 3, 4, 5, -1, 63, 64, 65, 4096, 8000, 48000, 192000, 999900,
                              1000000, INT_MAX, INT_MIN, 100000, 7};
const float kAmplitudes[] = {0.0f, 1e-30f, 1e-3f, 0.5f, 1.0f};
const float kBad[] = {NAN, HUGE_VALF, -HUGE_VALF, 1e20f, -3e38f};

std::uint32_t value_word(Reader& in, bool as_int)
{
    std::uint32_t bits;
    std::uint8_t kind = in.u8() % 4;
    if (kind == 0)
        return in.u32();
    if (kind == 1) {
        auto v = static_cast<std::int16_t>(in.u16());
        if (as_int) {
            std::int32_t i = v;
            std::memcpy(&bits, &i, 4);
        } else {
            float f = v / 8.0f;
            std::memcpy(&bits, &f, 4);
        }
        return bits;
    }
    if (kind == 2) {
        std::uint8_t k = in.u8();
        if (as_int)
            std::memcpy(&bits, &kInts[k % (sizeof(kInts) / sizeof(kInts[0]))], 4);
        else
            std::memcpy(&bits, &kFloats[k % (sizeof(kFloats) / sizeof(kFloats[0]))], 4);
        return bits;
    }
    auto mantissa = static_cast<std::int8_t>(in.u8());
    int power = static_cast<std::int8_t>(in.u8()) % 39;
    double v = mantissa * std::pow(10.0, power);
    if (as_int) {
        std::int32_t i = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<std::int32_t>(v);
        std::memcpy(&bits, &i, 4);
    } else {
        float f = static_cast<float>(v);
        std::memcpy(&bits, &f, 4);
    }
    return bits;
}

// The gain band b's compressor holds at rest, in dB: w x (input + band +
// output gain), with w the wet share.
double rest_gain_db(const korva_quarn_params_t& p, int b)
{
    return p.percent_wet / 100.0 * (double(p.input_gain_db) + p.bands[b].gain_db + p.output_gain_db);
}

// The deepest reduction below rest, in dB, that band b can reach under record
// p: w times the full-ratio reduction for the loudest level a block can
// measure, 10 log10 of the largest float, or for a manual level above that
// (which the engine offsets by the input gain once more, so a positive input
// gain counts twice here). None while the band is bypassed: its compressor
// then stands still.
double deepest_reduction_db(const korva_quarn_params_t& p, int b)
{
    const korva_quarn_band_params_t& band = p.bands[b];
    if (band.bypass)
        return 0.0;
    double loudest = 10.0 * std::log10(double(FLT_MAX));
    double level = std::max({loudest, double(p.manual_sidechain_db), double(band.manual_sidechain_db)}) +
                   p.input_gain_db + std::max(0.0, double(p.input_gain_db));
    double excess = level - band.threshold_db;
    return excess > 0.0 ? excess * (p.percent_wet / 100.0) * (1.0 - 1.0 / band.ratio) : 0.0;
}

// The oracle for recovery from a bad buffer (NaN, infinite or huge samples):
// afterwards, ordinary noise must not come out of any channel as all zeros
// for kRecoverySamples samples. The engine starts a channel's filters again
// at the end of the 64-sample block that gave non-finite output, so what is
// heard then is the start-up of filters from silence times the bands' gains,
// which a buffer of huge samples may have pulled down as far as they go (and
// a long release keeps there). That product flushes to zero unless both are
// far enough from the float floor, so recovery is judged only where silence
// is impossible:
// - ordinary noise: amplitude 1e-3 to 1, and every channel of the buffer
//   reaches half of it (a buffer of one sample may happen to be tiny);
// - the crossovers in use ascend, so that no band is squeezed between a high
//   crossover and a low one (a band above 20 kHz and below 5 Hz carries
//   almost nothing, and no gain makes up for it);
// - some heard band's gain cannot lie below kLowestJudgedGainDb (a factor of
//   1e-15): a change of gains rescales the gain a compressor holds, so the
//   bound is the rest of the record in force less the deepest reduction of
//   any record in force since the compressor was last at rest.
// Measured on the engine: with noise at 1e-3 the slowest restarted band, the
// lowest one with all three crossovers at the lowest frequency the filter
// bank takes (3.142e-5 rad per sample, 5 Hz at 999.8 kHz), peaks at 6.7e-19
// or more within 128 samples (2000 seeds); times 1e-15 that lies four orders
// of magnitude above the smallest normal float, so a heard band sounds within
// kRecoverySamples samples at any rate the engine accepts.
class Recovery {
public:
    static constexpr long kRecoverySamples = 128;
    static constexpr double kLowestJudgedGainDb = -300.0;

    void arm(int channels)
    {
        awaiting_ = true;
        watch(channels);
    }
    void disarm() { awaiting_ = false; }
    // The channel count changed while waiting: watch the new channels afresh.
    void rechannel(int channels)
    {
        if (awaiting_)
            watch(channels);
    }
    // An ordinary buffer of n samples per channel, channel-major in out.
    void observe(const std::vector<float>& out, int channels, int n)
    {
        if (!awaiting_)
            return;
        bool all = true;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n && !heard_[std::size_t(c)]; ++i)
                heard_[std::size_t(c)] = out[std::size_t(c) * std::size_t(n) + std::size_t(i)] != 0.0f;
            all = all && heard_[std::size_t(c)];
        }
        quiet_ += n;
        if (all)
            awaiting_ = false;
        else if (quiet_ >= kRecoverySamples)
            finding("process: a channel stays silent on ordinary noise after a bad buffer");
    }

private:
    void watch(int channels)
    {
        heard_.assign(std::size_t(channels), 0);
        quiet_ = 0;
    }
    bool awaiting_ = false;
    std::vector<char> heard_;
    long quiet_ = 0;
};

struct Session {
    Engine* main = nullptr;
    Engine* twin = nullptr;
    korva_quarn_params_t proposed; // the record the next hand-over offers
    korva_quarn_params_t current;  // the record in force
    bool failed = false;           // -1 kept after a refused allocation
    // Per band, the deepest reduction of any record in force since its
    // compressor was last at rest (new, or reset while in use).
    double deepest_db[KORVA_QUARN_MAX_NUM_BANDS] = {0.0, 0.0, 0.0, 0.0};
    Recovery recovery;

    Session()
    {
        renew();
    }
    ~Session()
    {
        delete main;
        delete twin;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the record in force into the bands' deepest reductions, adding to
    // what they held (`since` true) or starting from rest.
    void deepest_since_rest(bool since)
    {
        for (int b = 0; b < current.num_bands; ++b) {
            double d = deepest_reduction_db(current, b);
            deepest_db[b] = since ? std::max(deepest_db[b], d) : d;
        }
    }

    // Whether ordinary noise after a bad buffer cannot come out as silence
    // (see Recovery).
    bool silence_impossible() const
    {
        for (int i = 0; i + 1 < current.num_bands - 1; ++i)
            if (!(current.crossovers_hz[i] <= current.crossovers_hz[i + 1]))
                return false;
        bool any_solo = false;
        for (int b = 0; b < current.num_bands; ++b)
            any_solo = any_solo || current.bands[b].solo;
        for (int b = 0; b < current.num_bands; ++b) {
            if (any_solo && !current.bands[b].solo)
                continue;
            // A bypassed band is heard as the filters give it.
            double lowest_db = current.bands[b].bypass ? 0.0 : rest_gain_db(current, b) - deepest_db[b];
            if (lowest_db >= Recovery::kLowestJudgedGainDb)
                return true;
        }
        return false;
    }

    void renew()
    {
        delete main;
        delete twin;
        main = new Engine;
        twin = new Engine;
        current = korva_test::quarn_defaults();
        proposed = current;
        failed = false;
        std::fill(std::begin(deepest_db), std::end(deepest_db), 0.0);
        deepest_since_rest(false);
        recovery.disarm();
    }

    void hand_over()
    {
        if (failed) {
            check(main->q->set_params(main->q, &proposed) == KORVA_ERR_ALLOC, "set_params: kept failure not returned");
            renew(); // as a host would: a new instance after a kept failure
            return;
        }
        int rc = main->q->set_params(main->q, &proposed);
        check(rc == KORVA_OK || rc == KORVA_ERR_INVALID || rc == KORVA_ERR_ALLOC, "set_params: undocumented code");
        if (rc == KORVA_ERR_INVALID)
            return; // the twin never sees it; the comparisons show it changed nothing
        check(twin->q->set_params(twin->q, &proposed) == rc, "set_params: twin disagrees");
        if (rc == KORVA_ERR_ALLOC) {
            failed = true;
            return;
        }
        if (proposed.num_channels != current.num_channels)
            recovery.rechannel(proposed.num_channels);
        current = proposed;
        deepest_since_rest(true);
    }

    // Attaches fresh input to both engines and processes it; the buffers are
    // compared afterwards, bit for bit.
    void process(Reader& in, bool bad)
    {
        int n = in.u16();
        std::uint16_t seed = in.u16();
        float amp = kAmplitudes[in.u8() % (sizeof(kAmplitudes) / sizeof(kAmplitudes[0]))];
        std::uint16_t bad_pos = bad ? in.u16() : 0;
        float bad_value = bad ? kBad[in.u8() % (sizeof(kBad) / sizeof(kBad[0]))] : 0.0f;

        const int channels = current.num_channels;
        // Keep one call's work bounded; a count just above the maximum is
        // allowed through to meet the -3.
        int limit = current.max_num_samples < 4096 ? current.max_num_samples + 1 : 4097;
        if (channels > 0 && limit > 16384 / channels)
            limit = 16384 / channels;
        n %= limit + 1;

        std::vector<float> a(std::size_t(channels) * std::size_t(n > 0 ? n : 1));
        std::uint32_t state = 0x9e3779b9u ^ seed;
        for (float& v : a) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            v = amp * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        if (bad && n > 0)
            a[bad_pos % a.size()] = bad_value;
        std::vector<float> b = a;
        bool ordinary = !bad && amp >= 1e-3f;
        for (int c = 0; c < channels && ordinary; ++c) {
            const float* x = &a[std::size_t(c) * std::size_t(n > 0 ? n : 1)];
            ordinary = std::any_of(x, x + n, [amp](float v) { return std::fabs(v) >= amp / 2.0f; });
        }

        for (int c = 0; c < channels; ++c) {
            std::size_t off = std::size_t(c) * std::size_t(n > 0 ? n : 1);
            int rm = main->q->set_channel_pointer(main->q, c, &a[off]);
            int rt = twin->q->set_channel_pointer(twin->q, c, &b[off]);
            check(rm == rt, "set_channel_pointer: twin disagrees");
            check(rm == (failed ? KORVA_ERR_ALLOC : KORVA_OK), "set_channel_pointer: unexpected code");
        }
        int rm = main->q->process(main->q, n);
        int rt = twin->q->process(twin->q, n);
        check(rm == rt, "process: twin disagrees");
        if (failed) {
            check(rm == KORVA_ERR_ALLOC, "process: kept failure not returned");
            return;
        }
        if (n > current.max_num_samples) {
            check(rm == KORVA_ERR_INVALID, "process: count above the maximum not refused");
            // The attachments stay; detach them with a call that succeeds.
            check(main->q->process(main->q, 0) == KORVA_OK, "process: engine not usable after -3");
            check(twin->q->process(twin->q, 0) == KORVA_OK, "process: twin not usable after -3");
            return;
        }
        check(rm == KORVA_OK, "process: an accepted record failed in processing");
        check(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0,
              "process: output differs from the twin's (a refused record left a trace)");
        if (n == 0)
            return;
        if (std::isfinite(bad_value)) {
            for (float v : a)
                check(std::isfinite(v), "process: non-finite output from finite input");
        }
        if (bad)
            recovery.arm(channels);
        else if (ordinary && silence_impossible())
            recovery.observe(a, channels, n);
    }

    void reset()
    {
        int rm = main->q->reset(main->q);
        check(rm == twin->q->reset(twin->q), "reset: twin disagrees");
        check(rm == (failed ? KORVA_ERR_ALLOC : KORVA_OK), "reset: unexpected code");
        if (rm == KORVA_OK)
            deepest_since_rest(false);
    }

    void misattach(Reader& in)
    {
        float buf[1] = {0.0f};
        std::uint8_t how = in.u8() % 3;
        int channel = how == 0 ? -1 : how == 1 ? current.num_channels : 0;
        int rc = main->q->set_channel_pointer(main->q, channel, how == 2 ? nullptr : buf);
        int want = how == 2 ? KORVA_ERR_NULL : failed ? KORVA_ERR_ALLOC : KORVA_ERR_INVALID;
        check(rc == want, "set_channel_pointer: misuse not answered as documented");
    }

    void meter()
    {
        korva_quarn_monitoring_t* mm = nullptr;
        korva_quarn_monitoring_t* mt = nullptr;
        int sm = -1, st = -1;
        int rc = main->q->get_monitoring_data(main->q, &mm, &sm);
        check(rc == twin->q->get_monitoring_data(twin->q, &mt, &st), "get_monitoring_data: twin disagrees");
        check(rc == (failed ? KORVA_ERR_ALLOC : KORVA_OK), "get_monitoring_data: unexpected code");
        if (rc != KORVA_OK)
            return;
        check((mm == nullptr) == (mt == nullptr) && sm == st, "get_monitoring_data: twin's record differs");
        if (!mm) {
            check(sm == 0, "get_monitoring_data: size without a record");
            return;
        }
        check(sm == KORVA_QUARN_MONITORING_HEADER_BYTES + 2 * mm->num_channels * mm->num_output_samples,
              "get_monitoring_data: size does not match the record");
        check(std::memcmp(mm, mt, std::size_t(sm)) == 0, "get_monitoring_data: twin's record differs");
        // What the editor's meters and the write sidechain modes pass on.
        bool finite = std::isfinite(mm->input_level) && std::isfinite(mm->output_level) &&
                      std::isfinite(mm->output_sample_scale);
        for (int b = 0; b < KORVA_QUARN_MAX_NUM_BANDS; ++b)
            finite = finite && std::isfinite(mm->band_gains[b]) && std::isfinite(mm->band_input_levels[b]);
        check(finite, "get_monitoring_data: a level that is not finite");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    Session s;
    int ops = 0;
    while (in.more() && ops++ < 256) {
        switch (in.u8() % 7) {
        case 0: {
            int word = in.u8() % kWords;
            std::uint32_t bits = value_word(in, is_int_word(word));
            std::memcpy(reinterpret_cast<unsigned char*>(&s.proposed) + 4 * word, &bits, 4);
            break;
        }
        case 1:
            s.hand_over();
            break;
        case 2:
            s.process(in, false);
            break;
        case 3:
            s.process(in, true);
            break;
        case 4:
            s.reset();
            break;
        case 5:
            s.misattach(in);
            break;
        default:
            s.meter();
            break;
        }
    }
    return 0;
}

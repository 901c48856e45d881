/*
 * Tests the allocation wrappers and the finiteness check. `Recorder` counts callback calls and
 * logs the context pointer each callback receives. The tests use it to check three things: a null
 * record or a missing callback falls back to the standard heap, the context reaches the callbacks
 * unchanged, and a block can be freed through an allocator record stored inside that same block. A
 * table then checks `korva_isfinite` at the float limits.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/core/alloc.h"
#include "dsp/core/util.h"

namespace {

struct Recorder {
    // Every callback appends the context it was given, so a test can check that every entry equals
    // the recorder's own address.
    std::vector<void*> contexts;
    int allocs = 0;
    int frees = 0;
};

void* rec_alloc(void* ctx, size_t bytes)
{
    auto* r = static_cast<Recorder*>(ctx);
    r->contexts.push_back(ctx);
    ++r->allocs;
    return std::malloc(bytes);
}

void rec_free(void* ctx, void* p)
{
    auto* r = static_cast<Recorder*>(ctx);
    r->contexts.push_back(ctx);
    ++r->frees;
    std::free(p);
}

TEST(Alloc, NullRecordOrCallbackFallsBackToHeap)
{
    void* p = korva_alloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    korva_free(nullptr, p);

    Recorder r;
    korva_alloc_t onlyFree = {nullptr, rec_free, &r};
    // The record has a free callback but no alloc callback, so the heap serves the request and
    // `allocs` stays zero.
    p = korva_alloc(&onlyFree, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r.allocs, 0);
    korva_alloc_t heap = {nullptr, nullptr, &r};
    korva_free(&heap, p);
    EXPECT_EQ(r.frees, 0);
}

TEST(Alloc, CallbacksReceiveContextUnchanged)
{
    Recorder r;
    korva_alloc_t a = {rec_alloc, rec_free, &r};
    void* p = korva_alloc(&a, 0); // zero bytes is passed on
    korva_free(&a, p);
    korva_free(&a, nullptr); // calls nothing
    EXPECT_EQ(r.allocs, 1);
    // `malloc(0)` may return null, and freeing null calls nothing, so the expected free count
    // depends on what came back.
    EXPECT_EQ(r.frees, p ? 1 : 0);
    for (void* c : r.contexts)
        EXPECT_EQ(c, &r);
}

TEST(Alloc, FreeReadsRecordBeforeReleasingIt)
{
    // An object releasing the block that holds its own allocator copy.
    Recorder r;
    korva_alloc_t outer = {rec_alloc, rec_free, &r};
    auto* self = static_cast<korva_alloc_t*>(korva_alloc(&outer, sizeof(korva_alloc_t)));
    ASSERT_NE(self, nullptr);
    *self = outer;
    // The record being used is stored inside the block it releases, so its free callback and
    // context must be read before the memory goes away.
    korva_free(self, self);
    EXPECT_EQ(r.frees, 1);
}

TEST(Util, IsFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    // `FLT_TRUE_MIN` is the smallest subnormal, which still counts as finite.
    struct { float x; int expected; } cases[] = {
        {0.0f, 1}, {-0.0f, 1}, {FLT_MAX, 1}, {-FLT_MAX, 1}, {FLT_TRUE_MIN, 1},
        {inf, 0}, {-inf, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korva_isfinite(c.x), c.expected) << c.x;
}

} // namespace

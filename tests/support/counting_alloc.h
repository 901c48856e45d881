#ifndef KORVA_TESTS_SUPPORT_COUNTING_ALLOC_H
#define KORVA_TESTS_SUPPORT_COUNTING_ALLOC_H

// A korva_alloc_t for tests: counts allocations and releases, tracks live
// blocks (so leaks and foreign frees show), and can fail the n-th allocation.

#include <cstdlib>
#include <set>

#include "dsp/core/alloc.h"

namespace korva_test {

class CountingAlloc {
public:
    CountingAlloc() : record_{&CountingAlloc::doAlloc, &CountingAlloc::doFree, this} {}
    ~CountingAlloc()
    {
        for (void* p : live_)
            std::free(p);
    }
    CountingAlloc(const CountingAlloc&) = delete;
    CountingAlloc& operator=(const CountingAlloc&) = delete;

    korva_alloc_t* record() { return &record_; }

    // Fails the n-th allocation from now on (1 = the next one); 0 disables.
    void failAt(int n) { failAt_ = n > 0 ? allocs_ + n : 0; }

    int allocs() const { return allocs_; }       // attempts, failed ones included
    int frees() const { return frees_; }
    size_t live() const { return live_.size(); }
    int foreignFrees() const { return foreign_; } // frees of blocks we never gave out

private:
    static void* doAlloc(void* ctx, size_t bytes)
    {
        auto* self = static_cast<CountingAlloc*>(ctx);
        ++self->allocs_;
        if (self->failAt_ != 0 && self->allocs_ == self->failAt_)
            return nullptr;
        void* p = std::malloc(bytes ? bytes : 1);
        if (p)
            self->live_.insert(p);
        return p;
    }
    static void doFree(void* ctx, void* p)
    {
        auto* self = static_cast<CountingAlloc*>(ctx);
        ++self->frees_;
        if (self->live_.erase(p) == 0) {
            ++self->foreign_;
            return;
        }
        std::free(p);
    }

    korva_alloc_t record_;
    std::set<void*> live_;
    int allocs_ = 0;
    int frees_ = 0;
    int foreign_ = 0;
    int failAt_ = 0;
};

} // namespace korva_test

#endif

#ifndef KORVA_TESTS_SUPPORT_BLOCK_POSITIONS_H
#define KORVA_TESTS_SUPPORT_BLOCK_POSITIONS_H

// Positions in the engine's 64-sample block where a sample meets the filters
// differently: inside one of the block kernel's six-sample groups, at a
// group's end, and in each of the last four samples, which the scalar
// recurrence runs.

#include <vector>

namespace korva_test {

struct BlockPosition {
    const char* where;
    int position; // in its block
};

inline std::vector<BlockPosition> block_positions()
{
    return {
        {"inside a six-sample group", 50},
        {"at a group's end", 53},
        {"first of the last four", 60},
        {"second of the last four", 61},
        {"third of the last four", 62},
        {"last of the block", 63},
    };
}

} // namespace korva_test

#endif

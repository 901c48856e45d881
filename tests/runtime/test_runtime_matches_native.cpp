// The cross-built plug-in library, loaded by the stand-in engine built for the
// same processor, renders what the native build's library rendered from the
// same input, up to single-precision rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "reference_render.h"

namespace {

using korva_test::Planar;

double Peak(const Planar& x)
{
    double peak = 0;
    for (const std::vector<float>& ch : x)
        for (float v : ch)
            peak = std::max(peak, std::fabs(static_cast<double>(v)));
    return peak;
}

double MaxDifference(const Planar& a, const Planar& b)
{
    double worst = 0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
    return worst;
}

// Largest difference allowed, as a share of the render's peak. Rounding is
// not the same on every processor (vector kernels may order or fuse their
// multiply-adds differently), and the low crossover's filters amplify it: a
// kernel with fused multiply-adds, or the input moved by one unit in the last
// place, changes this render by about 2e-5 of its peak. Faults show far
// above: a state off by 1e-4 at buffer ends already moves it by 1.5e-3.
const double kTolerance = 1e-4;

TEST(CrossBuild, RenderMatchesTheNativeBuild)
{
    Planar input, reference;
    std::string error;
    ASSERT_TRUE(korva_test::ReadReferenceFile(KORVA_NATIVE_REFERENCE, &input, &reference, &error)) << error;
    Planar output = input;
    ASSERT_TRUE(korva_test::RenderReference(KORVA_QUARN_LIBRARY, output, &error)) << error;
    ASSERT_EQ(output.size(), reference.size());
    ASSERT_EQ(output[0].size(), reference[0].size());

    const double peak = Peak(reference);
    ASSERT_GT(peak, 0.1);
    // The render is no pass-through: it lies far from its input.
    EXPECT_GT(MaxDifference(reference, input), 0.1 * peak);
    // The LFE is bypassed in both.
    EXPECT_EQ(output[5], input[5]);

    const double worst = MaxDifference(output, reference);
    std::printf("largest difference from the native render: %.3g of its peak\n", worst / peak);
    EXPECT_LE(worst, kTolerance * peak);
}

} // namespace

// Writes this build's render of the reference input through its own
// sound-engine plug-in library, for a cross build to compare against.

#include <cstdio>
#include <string>

#include "reference_render.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const korva_test::Planar input = korva_test::ReferenceInput();
    korva_test::Planar output = input;
    std::string error;
    if (!korva_test::RenderReference(KORVA_QUARN_LIBRARY, output, &error) ||
        !korva_test::WriteReferenceFile(argv[1], input, output, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

#ifndef KORVA_TESTS_RUNTIME_REFERENCE_RENDER_H
#define KORVA_TESTS_RUNTIME_REFERENCE_RENDER_H

// One fixed render through a built sound-engine plug-in library, so that
// builds for different processors can be compared sample by sample: the
// native build writes its render to a file and the cross build renders the
// same input through its own library and compares.

#include <string>
#include <vector>

namespace korva_test {

using Planar = std::vector<std::vector<float>>;

// The input: 5.1 channels of partials in every band with a loud burst
// between quieter stretches, so that the compressors attack and release.
Planar ReferenceInput();

// Renders io_channels in place through the effect of the library at
// in_library, with settings that compress in every band. False with a
// message when the library cannot be used.
bool RenderReference(const std::string& in_library, Planar& io_channels, std::string* out_error);

// The file: channel and frame counts as 32-bit integers, then the input and
// the rendered output, planar, as 32-bit floats, all in the writer's byte
// order (little-endian on every target we build).
bool WriteReferenceFile(const std::string& in_path, const Planar& in_input, const Planar& in_output,
                        std::string* out_error);
bool ReadReferenceFile(const std::string& in_path, Planar* out_input, Planar* out_output, std::string* out_error);

} // namespace korva_test

#endif

// The SoundBank parameter block reader: any bytes through Init with a block
// and through SetParamsBlock on an initialised object. A block is read or
// refused whole: a refusal changes nothing, and the output name keeps its
// shape either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/params_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = static_cast<AkUInt32>(size);

    QuarnRuntimeParams fresh;
    const AKRESULT initResult = fresh.Init(nullptr, data, bytes);
    if (initResult != AK_Success && initResult != AK_Fail)
        std::abort();
    fuzz_params::checkOutputName(fresh);

    // A host may hand a new block to a running object.
    QuarnRuntimeParams running;
    if (running.Init(nullptr, nullptr, 0) != AK_Success)
        std::abort();
    const auto before = fuzz_params::state(running);
    const AKRESULT result = running.SetParamsBlock(data, bytes);
    if (result != AK_Success && result != AK_Fail)
        std::abort();
    if (result == AK_Fail && fuzz_params::state(running) != before)
        std::abort();
    fuzz_params::checkOutputName(running);
    // Init reads a block exactly as SetParamsBlock does.
    if ((initResult == AK_Success) != (bytes == 0 || result == AK_Success))
        std::abort();
    return 0;
}

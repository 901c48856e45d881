/*
 * Writes the effect's SoundBank parameter block for one platform. A fresh property model is bound
 * to the build platform, and the values go out in the fixed order that
 * QuarnRuntimeParams::SetParamsBlock reads back: marker, version, wet mix, gains, band count,
 * crossovers, one record per band, then the bypass and limit flags, the sidechain mode and the
 * output name.
 */
#include "QuarnPluginBackend.h"

#include "QuarnRuntimeParams.h"
#include "QuarnWwiseProperties.h"

using namespace AK::Wwise::Plugin;

bool QuarnPluginBackend::GetBankParameters(const GUID& in_guidPlatform, V1::DataWriter::Instance* in_dataWriter)
{
    // A model of its own, bound to the platform being built; never migrated,
    // so an effect saved before "SidechainMode" writes its legacy switch.
    QuarnWwiseProperties props(RequestedHostInterface<V2::Host>::m_instance,
                               RequestedHostInterface<V2::PropertySet>::m_instance,
                               RequestedHostInterface<V1::UndoManager>::m_instance);
    // Every property read below goes to the platform being built, not to the tool's current
    // platform.
    props.mPlatform = &in_guidPlatform;

    auto real = [in_dataWriter](float v) { V1::DataWriter::WriteReal32(in_dataWriter, v); };
    auto integer = [in_dataWriter](int v) { V1::DataWriter::WriteInt32(in_dataWriter, v); };
    // Flags go out as a 32-bit 1 or 0, and the runtime reader treats any nonzero value as true.
    auto flag = [in_dataWriter](bool v) { V1::DataWriter::WriteInt32(in_dataWriter, v ? 1 : 0); };

    real(kParamsBlockMarker);
    integer(kParamsBlockVersion);
    real(props.getWetMix());
    real(props.getInputGain());
    real(props.getOutputGain());
    integer(props.getNumBands());
    // There is one crossover between each pair of adjacent bands, so there is one fewer crossover
    // than the band maximum.
    for (int i = 0; i < KORVA_QUARN_MAX_NUM_BANDS - 1; ++i)
        real(props.getCrossover(i));
    // Every band record, whatever the number of bands in use.
    for (int band = 0; band < KORVA_QUARN_MAX_NUM_BANDS; ++band) {
        real(props.getBandThreshold(band));
        real(props.getBandRatio(band));
        real(props.getBandGain(band));
        real(props.getBandAttack(band));
        real(props.getBandRelease(band));
        flag(props.getBandSolo(band));
        flag(props.getBandBypass(band));
    }
    flag(props.getBypassCenter());
    flag(props.getBypassLFE());
    flag(props.getBypassOther());
    flag(props.getLimitOutput());
    integer(props.getSidechainMode());
    V1::DataWriter::WriteString(in_dataWriter, props.getSidechainOutputName().toRawUTF8());

    props.mPlatform = nullptr;
    return true;
}

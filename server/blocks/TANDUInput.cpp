#include "server/blocks/TANDUInput.h"

#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;

const rows::PropertyTable& CCOMTANDUInput::Properties() {
    static const rows::PropertyTable table(InputSettingsDescriptor(), [] {
        std::vector<rows::PropertySpec> rows = blocks::LineBlockRows<ITANDUInput>();
        // The stereo mix answers its byte (1 for on) and stores any true value as 1; the
        // unit's report of 2 turns it over.
        rows.push_back({.dispid = ITANDUInput::Dispid::StereoMix,
                        .name = "StereoMix",
                        .field = "StereoMix",
                        .toggle = true,
                        .byteOnOff = true,
                        .ordinal = PRP_STEREOMIX,
                        .command = kdp::cmd::STEREOMIX,
                        .report = kdp::cmd::STEREOMIX});
        return rows;
    }());
    return table;
}

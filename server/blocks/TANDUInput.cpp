#include "server/blocks/TANDUInput.h"

#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;

const rows::PropertyTable& CCOMTANDUInput::Properties() {
    static const rows::PropertyTable table(InputSettingsDescriptor(), [] {
        std::vector<rows::PropertySpec> rows = blocks::LineBlockRows<ITANDUInput>();
        rows.push_back({.dispid = ITANDUInput::Dispid::StereoMix,
                        .name = "StereoMix",
                        .field = "StereoMix",
                        .toggle = true,
                        .ordinal = PRP_STEREOMIX,
                        .command = kdp::cmd::STEREOMIX,
                        .report = kdp::cmd::STEREOMIX});
        return rows;
    }());
    return table;
}

HRESULT CCOMTANDUInput::get_StereoMix(VariantBool* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = VariantBool{static_cast<std::int16_t>(Field("StereoMix") != 0 ? 1 : 0)};
    return platform::com::S_OK;
}

HRESULT CCOMTANDUInput::put_StereoMix(VariantBool value) {
    CTreeGuard guard(*this);
    // Any true value (VARIANT_TRUE is -1) is stored as 1.
    StoreRow(*Properties().ByDispid(ITANDUInput::Dispid::StereoMix), value.isTrue() ? 1 : 0);
    return platform::com::S_OK;
}

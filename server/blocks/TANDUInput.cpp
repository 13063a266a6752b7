#include "server/blocks/TANDUInput.h"

using namespace TANDUServeLib;

const blocks::PropertyTable& CCOMTANDUInput::Properties() {
    static const blocks::PropertyTable table(InputSettingsDescriptor(), [] {
        std::vector<blocks::PropertySpec> rows = blocks::LineBlockRows();
        rows.push_back({.dispid = 16,
                        .name = "StereoMix",
                        .field = "StereoMix",
                        .toggle = true,
                        .ordinal = PRP_STEREOMIX,
                        .command = 86,
                        .report = 86});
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
    StoreRow(*Properties().ByDispid(16), value.isTrue() ? 1 : 0);
    return platform::com::S_OK;
}

void CCOMTANDUInput::HandlePutGet(const kdp::CKDPBinPacket& packet) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        if (!AskAgainAfterEmptyReply()) SetQuality(QUALITY_CURRENT_ERROR, 1);
        return;
    }
    ResetEmptyReplies();
    const bool failedReply = packet.GetValue() == 0xFFFF;
    // A short block says nothing.
    if (length < kSize && !failedReply) return;
    EQuality quality = QUALITY_CURRENT_ERROR;
    if (!failedReply && TakeRecord(packet.GetData()) != RecordFate::Refused)
        quality = GetBaseQuality();
    if (IsConnected()) SetQuality(quality, 1);
}

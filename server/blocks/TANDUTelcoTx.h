#pragma once

#include <cstdint>
#include <string>

#include "server/blocks/TChannelBlock.h"
#include "server/blocks/TelcoTexts.h"
#include "server/blocks/TelcoTxSettings.h"

// What a unit sends into the telephone line (group 16, channel 1): gain, mute and NOM,
// with an input and a post-gain meter. Its settings are the TelcoTxSettings record.
class CCOMTANDUTelcoTx : public TChannelMembers<CCOMTANDUTelcoTx, TANDUServeLib::ITANDUTelcoTx,
                                                TANDUServeLib::CLSID_TANDUTelcoTx> {
  public:
    static constexpr const char* kTypeName = "TANDUTelcoTx";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUTelcoTx;
    static constexpr std::uint32_t kGroup = 16;
    // A meter type the block lacks is named as such.
    static constexpr blocks::ChannelRoad kRoad{.meterTypeFirst = true};
    static constexpr const char* kInvalidText = blocks::telco::kInvalidTelcoObject;
    static const rows::PropertyTable& Properties();

    CCOMTANDUTelcoTx();

    // ---- what the unit calls ----
    void SetChannel(int channel);

    // ---- the base's operations ----
    void SetDefaults() override;
};

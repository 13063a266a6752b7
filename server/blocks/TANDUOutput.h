#pragma once

#include <cstdint>

#include "server/blocks/OutputSettings.h"
#include "server/blocks/TLineBlock.h"

// One output of a unit (group 2), built like the line input with NOM in place of the
// stereo mix. Outputs take part in the unit's volume tracking: a gain put tells the
// unit, and the unit sets the gain back without sending it. Output 2 of a Nimbra is
// its loudspeaker: a gain put there is a relative step sent at once, never stored.
class CCOMTANDUOutput : public TLineBlock<CCOMTANDUOutput, TANDUServeLib::ITANDUOutput,
                                          TANDUServeLib::CLSID_TANDUOutput> {
  public:
    static constexpr const char* kTypeName = "TANDUOutput";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUOutput;
    static constexpr std::uint32_t kGroup = blocks::kGroupOutputs;
    static constexpr const char* kInvalidText = "Invalid Output object";
    static const rows::PropertyTable& Properties();
    static void InitSettings(std::uint8_t* record, std::uint8_t deviceType, int channel) {
        InitOutputSettings(record, deviceType, channel);
    }
    static bool IsValidSettings(int channel, const std::uint8_t* record, std::uint8_t deviceType) {
        return IsValidOutputSettings(channel, record, deviceType);
    }
    static void SwapSettings(std::uint8_t* record) { SwapOutputSettings(record); }

    HRESULT put_Gain(float value) override;

    // ---- what the unit calls ----
    // The unit's own view of the gain: stored and announced (directly) when it differs;
    // nothing is sent and the object stays as clean as it was. True when it changed.
    bool SetGainFromUnit(float gain);
    float GetGainValue();
    // The last relative step asked of the Nimbra's loudspeaker, in hundredths of a dB.
    std::int16_t GainStep();

    void SetDefaults() override;
    void SendProperty(EPropertyOrd ordinal) override;

  private:
    bool IsNimbraSpeaker() { return unitType_ == blocks::kUnitNimbra && channel_ == 2; }

    std::int16_t gainStep_ = 0;
};

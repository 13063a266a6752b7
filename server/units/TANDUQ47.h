#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com/ComObject.h"
#include "server/blocks/BlockUnit.h"
#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/TANDUCamera.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/units/Q47UnitSettings.h"
#include "server/units/TRecordUnitObj.h"
#include "server/units/TWithoutQ45Members.h"

// A Q47 unit: nine microphones, two line inputs, three outputs, a telephone, USB in and
// out, a matrix, a phone book, a camera and ten camera presets. The unit's own settings
// are the 363-byte record; its blocks reach it through IBlockUnit.
class CCOMTANDUQ47
    : public TWithoutQ45Members<TRecordUnitObj<CCOMTANDUQ47, TANDUServeLib::ITANDUQ47,
                                               TANDUServeLib::CLSID_TANDUQ47, Q47UnitSettings>> {
  public:
    static constexpr const char* kTypeName = "TANDUUnit";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUQ47;
    static constexpr int kMics = 9;
    static constexpr int kInputs = 2;
    static constexpr int kOutputs = 3;
    static constexpr int kCamPresets = 10;
    static constexpr int kGateInputs = kMics;
    static constexpr std::uint32_t kGateMask = 0xFFFF;
    static constexpr const char* kTimeZoneText =
        "Time Zone must be between -86400 and 86400 seconds from UDT.";
    static constexpr TANDUServeLib::EPropertyOrd kTimeZoneNameOrdinal = TANDUServeLib::PRP_TIMEZONE;
    // What an output's record holds on this model: the volume lands on an output.
    static constexpr GainRange kOutputGain[kOutputs] = {
        {-14.0f, 18.0f}, {-14.0f, 18.0f}, {-14.0f, 18.0f}};
    static constexpr bool kAecRefReportsAlways = false;

    // The record's fields and the members on rows of it.
    static const rows::PropertyTable& Properties();
    // The members without a function on this model.
    static constexpr auto kLacks = unitlacks::Join(unitlacks::kQ45Members, unitlacks::kSleepMembers,
                                                   unitlacks::Of(Id::TANDUNimbraUsbIn));
    static void InitRecord(Q47UnitSettings& s) { InitQ47UnitSettings(s); }
    static bool IsValidRecord(const Q47UnitSettings& s) { return IsValidQ47UnitSettings(s); }
    static void SwapRecord(Q47UnitSettings& s) { SwapQ47UnitSettings(s); }

    // Without a factory the unit talks through its real protocol engine.
    explicit CCOMTANDUQ47(EngineFactory factory = {});

    // ---- the blocks, for the unit's own operations and tests ----
    CCOMTANDUMIC* Mic(int channel) { return BlockAt(mics_, channel); }
    CCOMTANDUOutput* Output(int channel) { return BlockAt(outputs_, channel); }
    CCOMTANDUTelcoRx* TelcoRx() { return BlockOf(telcoRx_); }

    // ---- members of this model ----
    HRESULT put_PodType(std::int16_t index, TANDUServeLib::EPodType value) override;

    // ---- camera ----
    HRESULT put_CamCtrlMode(TANDUServeLib::ECamCtrlMode value) override;

    // ---- children ----
    HRESULT get_ChannelCount(EGroup group, std::int16_t* value) override;
    HRESULT get_TANDUMic(std::int16_t channel, ComPtr<TANDUServeLib::ITANDUMic>* value) override;
    HRESULT get_TANDUTelcoRx(ComPtr<TANDUServeLib::ITANDUTelcoRx>* value) override;
    HRESULT get_TANDUInput(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUInput>* value) override;
    HRESULT get_TANDUOutput(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUOutput>* value) override;
    HRESULT get_TANDUTelcoTx(ComPtr<TANDUServeLib::ITANDUTelcoTx>* value) override;
    HRESULT get_TANDUPhoneBook(ComPtr<TANDUServeLib::ITANDUPhoneBook>* value) override;
    HRESULT get_TANDUCamPreset(std::int16_t channel,
                               ComPtr<TANDUServeLib::ITANDUCamPreset>* value) override;
    HRESULT get_TANDUCamera(ComPtr<TANDUServeLib::ITANDUCamera>* value) override;
    HRESULT get_TANDUUsbIn(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUUsbIn>* value) override;
    HRESULT get_TANDUUsbOut(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUUsbOut>* value) override;

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;

    // ---- the record unit's hooks ----
    template <class F>
    HRESULT WithChannel(std::uint32_t group, int channel, F&& f);
    template <class F>
    void ForEachMic(F&& f) {
        for (auto& mic : mics_)
            if (mic) f(mic);
    }
    CCOMTANDUMatrix* MatrixChild() { return matrix_.get(); }
    // The telephone set's echo canceller setting on the line.
    void OnTelephoneSet(int set);
    // The microphones of the pods the unit reported read their settings again.
    void FollowPods();

  private:
    void ConfigurePod(int pod, int type);

    Slot<CCOMTANDUMatrix> matrix_;
    Slot<CCOMTANDUPhoneBook> phoneBook_;
    Slot<CCOMTANDUTelcoRx> telcoRx_;
    Slot<CCOMTANDUTelcoTx> telcoTx_;
    Slot<CCOMTANDUUsbIn> usbIn_;
    Slot<CCOMTANDUUsbOut> usbOut_;
    std::array<Slot<CCOMTANDUInput>, kInputs> inputs_;
    std::array<Slot<CCOMTANDUMIC>, kMics> mics_;
    std::array<Slot<CCOMTANDUOutput>, kOutputs> outputs_;
    std::array<Slot<CCOMTANDUCamPreset>, kCamPresets> camPresets_;
    Slot<CCOMTANDUCamera> camera_;
};

template <class F>
inline platform::com::HRESULT CCOMTANDUQ47::WithChannel(std::uint32_t group, int channel, F&& f) {
    CTreeGuard guard(*this);
    switch (group) {
        case TANDUServeLib::GRP_OUTPUT:
            return CallChannel(outputs_, channel, f);
        case TANDUServeLib::GRP_MIC:
            return CallChannel(mics_, channel, f);
        case TANDUServeLib::GRP_LINE_INPUT:
            return CallChannel(inputs_, channel, f);
        case TANDUServeLib::GRP_TELCOTX:
            return CallSingle(telcoTx_, channel, f);
        case TANDUServeLib::GRP_TELCORX:
            return CallSingle(telcoRx_, channel, f);
        case TANDUServeLib::GRP_USB_OUT:
            return CallSingle(usbOut_, channel, f);
        case TANDUServeLib::GRP_USB_IN:
            return CallSingle(usbIn_, channel, f);
        default:
            return GroupNotFound();
    }
}

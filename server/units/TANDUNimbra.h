#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/ComObject.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUNimbraUsbIn.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/units/NimbraUnitSettings.h"
#include "server/units/TRecordUnitObj.h"
#include "server/units/TWithoutQ45Members.h"

// A Nimbra unit, the smallest model: six microphones on two pods of three, one line
// input, two outputs, a matrix, a telephone, a USB input that carries a desktop
// conferencing client's keys, USB out and a radio link to a remote control. The unit's
// own settings are the 252-byte record (no network block, no headset): its blocks reach
// it through IBlockUnit.
class CCOMTANDUNimbra : public TWithoutQ45Members<
                            TRecordUnitObj<CCOMTANDUNimbra, TANDUServeLib::ITANDUNimbra,
                                           TANDUServeLib::CLSID_TANDUNimbra, NimbraUnitSettings>> {
  public:
    static constexpr const char* kTypeName = "TANDUNimbraUnit";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUNimbra;
    static constexpr int kMics = 6;
    static constexpr int kOutputs = 2;
    // The output lookups name channels 1-3 although the unit has two outputs.
    static constexpr int kOutputChannels = 3;
    static constexpr int kGateInputs = 9;
    static constexpr std::uint32_t kGateMask = 0xFFFFFFFF;
    static constexpr const char* kTimeZoneText =
        "Time Zone must be between -86400 and 86400 seconds from UDT.";
    static constexpr TANDUServeLib::EPropertyOrd kTimeZoneNameOrdinal = TANDUServeLib::PRP_TIMEZONE;
    static constexpr const char* kInvalidRecordText = "Group:U Invalid Nimbra unit object";
    static constexpr bool kReportsMarkDirty = true;
    // The radio switches take 2 to turn the held value over.
    static constexpr bool kRadioSwitchesToggle = true;
    // What each output's record holds as its gain; output 2 is the loudspeaker.
    static constexpr GainRange kOutputGain[kOutputs] = {{-14.0f, 18.0f}, {-30.0f, 12.0f}};
    // Every AEC reference report reaches the clients, changed or not.
    static constexpr bool kAecRefReportsAlways = true;

    // The record's fields and the members on rows of it.
    static const rows::PropertyTable& Properties();
    // The members without a function on this model: its record has no network block and
    // no headset fields, and it has no camera, phone book or USB input but its own.
    static constexpr auto kLacks =
        unitlacks::Join(unitlacks::kNetworkMembers, unitlacks::kHeadsetMembers,
                        unitlacks::kCameraMembers, unitlacks::kQ45Members, unitlacks::kSleepMembers,
                        unitlacks::Of(Id::TANDUPhoneBook, Id::TANDUUsbIn));
    static void InitRecord(NimbraUnitSettings& s) { InitNimbraUnitSettings(s); }
    static bool IsValidRecord(const NimbraUnitSettings& s) { return IsValidNimbraUnitSettings(s); }
    static void SwapRecord(NimbraUnitSettings& s) { SwapNimbraUnitSettings(s); }

    // Without a factory the unit talks through its real protocol engine.
    explicit CCOMTANDUNimbra(EngineFactory factory = {});

    // ---- the blocks, for the unit's own operations and tests ----
    CCOMTANDUMIC* Mic(int channel) { return BlockAt(mics_, channel); }
    CCOMTANDUOutput* Output(int channel) { return BlockAt(outputs_, channel); }
    CCOMTANDUTelcoRx* TelcoRx() { return BlockOf(telcoRx_); }
    CCOMTANDUNimbraUsbIn* NimbraUsbIn() { return BlockOf(usbIn_); }

    // ---- members of this model ----
    HRESULT put_PodType(std::int16_t index, TANDUServeLib::EPodType value) override;
    // The USB interface box is the unit's to tell (its pod update): a client's put keeps
    // what the unit said and sends nothing. The get reads the row.
    HRESULT put_UsbBobPresent(VariantBool) override { return platform::com::S_OK; }

    // ---- children ----
    HRESULT get_ChannelCount(EGroup group, std::int16_t* value) override;
    HRESULT get_TANDUMic(std::int16_t channel, ComPtr<TANDUServeLib::ITANDUMic>* value) override;
    HRESULT get_TANDUTelcoRx(ComPtr<TANDUServeLib::ITANDUTelcoRx>* value) override;
    HRESULT get_TANDUTelcoTx(ComPtr<TANDUServeLib::ITANDUTelcoTx>* value) override;
    HRESULT get_TANDUInput(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUInput>* value) override;
    HRESULT get_TANDUOutput(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUOutput>* value) override;
    HRESULT get_TANDUUsbOut(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUUsbOut>* value) override;
    HRESULT get_TANDUNimbraUsbIn(std::int16_t channel,
                                 ComPtr<TANDUServeLib::ITANDUNimbraUsbIn>* value) override;

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override;

    // ---- the record unit's hooks ----
    template <class F>
    HRESULT WithChannel(std::uint32_t group, int channel, F&& f);
    template <class F>
    void ForEachMic(F&& f) {
        for (auto& mic : mics_)
            if (mic) f(mic);
    }
    CCOMTANDUMatrix* MatrixChild() { return matrix_.get(); }
    void OnTelephoneSet(int) {}
    // The microphones of the pods the unit reported read their settings again.
    void FollowPods();
    // A received record puts its pods in place, keeping the microphones' settings.
    void AcceptRecord(const NimbraUnitSettings& received);

  protected:
    bool UploadProgressOnlyRises() const override { return true; }

  private:
    // The microphones of pod position 1 (1-3) or 2 (4-6) take the pod type.
    void ConfigurePod(int position, int type);
    static void ClearDirtyTree(CTANDUBaseObj& object);

    Slot<CCOMTANDUMatrix> matrix_;
    Slot<CCOMTANDUTelcoRx> telcoRx_;
    Slot<CCOMTANDUTelcoTx> telcoTx_;
    Slot<CCOMTANDUNimbraUsbIn> usbIn_;
    Slot<CCOMTANDUUsbOut> usbOut_;
    std::array<Slot<CCOMTANDUInput>, 1> inputs_;
    std::array<Slot<CCOMTANDUMIC>, kMics> mics_;
    std::array<Slot<CCOMTANDUOutput>, kOutputs> outputs_;
    // Off only while a received record is applied: a pod the unit reports keeps the
    // microphones' settings as the unit has them.
    bool podSideEffects_ = true;
};

template <class F>
inline platform::com::HRESULT CCOMTANDUNimbra::WithChannel(std::uint32_t group, int channel,
                                                           F&& f) {
    CTreeGuard guard(*this);
    switch (group) {
        case TANDUServeLib::GRP_OUTPUT:
            // The third output channel the range names has no block: not found.
            return CallChannel(outputs_, kOutputChannels, channel, f);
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

#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/com/ComObject.h"
#include "server/blocks/TANDUHeadsetIn.h"
#include "server/blocks/TANDUHeadsetOut.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/TANDUPreset.h"
#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/blocks/TANDUVirtualRef.h"
#include "server/units/M4XSettings.h"
#include "server/units/Q45UnitSettings.h"
#include "server/units/TRecordUnitObj.h"

// A Q45 unit: eight microphones (sixteen with its M4X expansion), two line inputs, eight
// outputs, a telephone, USB and headset in and out, three processing blocks, two
// virtual references, a matrix, a phone book and four presets. The unit's own settings
// are the 382-byte record; the M4X reports a 71-byte record of its own.
class CCOMTANDUQ45 : public TRecordUnitObj<CCOMTANDUQ45, TANDUServeLib::ITANDUQ45,
                                           TANDUServeLib::CLSID_TANDUQ45, Q45UnitSettings> {
  public:
    static constexpr const char* kTypeName = "TANDUQ45";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUQ45;
    static constexpr int kMics = kQ45MicsWithM4X;
    static constexpr int kBaseMics = kQ45Mics;
    static constexpr int kInputs = 2;
    static constexpr int kOutputs = 8;
    static constexpr int kProcBlocks = 3;
    static constexpr int kVirtualRefs = 2;
    static constexpr int kPresets = 4;
    static constexpr int kGateInputs = kMics;
    static constexpr std::uint32_t kGateMask = 0xFFFFFFFFu;
    static constexpr const char* kTimeZoneText =
        "Time Zone must be between  - 86400 and 86400 seconds from UDT.";
    static constexpr TANDUServeLib::EPropertyOrd kTimeZoneNameOrdinal = TANDUServeLib::PRP_TIME1;

    // The record's fields and the members on rows of it.
    static const rows::PropertyTable& Properties();
    // The members without a function on this model: its echo reference and volume go by
    // channel and group, and it has no pod types, telephone mode, camera or Nimbra USB input.
    static constexpr auto kLacks =
        unitlacks::Join(unitlacks::Of(Id::AECRef, Id::PodType, Id::TelcoMode, Id::TANDUNimbraUsbIn),
                        unitlacks::kCameraMembers, unitlacks::kSleepMembers);
    static void InitRecord(Q45UnitSettings& s) { InitQ45UnitSettings(s); }
    static bool IsValidRecord(const Q45UnitSettings& s) { return IsValidQ45UnitSettings(s); }
    static void SwapRecord(Q45UnitSettings& s) { SwapQ45UnitSettings(s); }

    // Without a factory the unit talks through its real protocol engine.
    explicit CCOMTANDUQ45(EngineFactory factory = {});

    // ---- the blocks and the M4X record, for the unit's own operations and tests ----
    CCOMTANDUMIC* Mic(int channel) { return BlockAt(mics_, channel); }
    CCOMTANDUOutput* Output(int channel) { return BlockAt(outputs_, channel); }
    CCOMTANDUProcBlock* ProcBlock(int channel) { return BlockAt(procBlocks_, channel); }
    CCOMTANDUHeadsetIn* HeadsetIn() { return BlockOf(headsetIn_); }
    M4XSettings M4XRecord();

    // ---- members of this model ----
    HRESULT get_Volume(float* value) override;
    HRESULT put_Volume(float value) override;
    HRESULT AECRefChannelGroup(std::int16_t channel, EGroup group) override;
    HRESULT AECRefChannelGroup2(std::int16_t channel, EGroup group) override;
    HRESULT PutVolumeChannelGroup(std::int16_t channel, EGroup group) override;
    HRESULT put_CorvadaM4XPresent(VariantBool value) override;
    HRESULT put_MaxMics(std::int16_t value) override;
    HRESULT get_VersionM4X(UString* value) override;
    HRESULT get_UnitFlagsM4X(std::int32_t* value) override;
    HRESULT put_UnitFlagsM4X(std::int32_t value) override;
    HRESULT get_HostDSPVerM4X(UString* value) override;
    HRESULT get_SatDSPVerM4X(UString* value) override;
    HRESULT get_FPGAVerM4X(UString* value) override;
    HRESULT SavePreset(std::int16_t index) override;
    HRESULT RecallPreset(std::int16_t index) override;
    HRESULT ClearPreset(std::int16_t index) override;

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
    HRESULT get_TANDUUsbIn(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUUsbIn>* value) override;
    HRESULT get_TANDUUsbOut(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUUsbOut>* value) override;
    HRESULT get_TANDUPreset(std::int16_t index,
                            ComPtr<TANDUServeLib::ITANDUPreset>* value) override;
    HRESULT get_TANDUVirtualRef(std::int16_t channel,
                                ComPtr<TANDUServeLib::ITANDUVirtualRef>* value) override;
    HRESULT get_TANDUProcBlock(std::int16_t channel,
                               ComPtr<TANDUServeLib::ITANDUProcBlock>* value) override;
    HRESULT get_TANDUHeadsetIn(std::int16_t channel,
                               ComPtr<TANDUServeLib::ITANDUHeadsetIn>* value) override;
    HRESULT get_TANDUHeadsetOut(std::int16_t channel,
                                ComPtr<TANDUServeLib::ITANDUHeadsetOut>* value) override;

    // ---- IBlockUnit: the volume follows its channel ----
    void OnVolumeSourceChanged(int channel, std::uint32_t group) override;
    void OnOutputGainChanged(int channel, float gain) override;

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    void SendProperty(EPropertyOrd ordinal) override;

    // ---- the record unit's hooks ----
    template <class F>
    HRESULT WithChannel(std::uint32_t group, int channel, F&& f);
    // WithChannel, and the virtual references (labelled matrix columns with no gain or
    // mute of their own).
    template <class F>
    HRESULT WithNamedChannel(std::uint32_t group, int channel, F&& f);
    template <class F>
    void ForEachMic(F&& f) {
        for (auto& mic : mics_)
            if (mic) f(mic);
    }
    CCOMTANDUMatrix* MatrixChild() { return matrix_.get(); }
    // The telephone set's echo canceller setting on the headset input.
    void OnTelephoneSet(int set);
    bool HandleModelReport(kdp::CKDPBinPacket& packet, ReportState& state);
    bool HandleModelPutGet(kdp::CKDPBinPacket& packet);
    void AcceptRecord(const Q45UnitSettings& received);
    void AfterRecordReply();
    void AfterStreamRead();
    void KeepOwnHardware(const Q45UnitSettings& held);

  private:
    int MicCount() const;
    HRESULT PutChannelGroup(std::uint8_t& heldChannel, std::uint8_t& heldGroup,
                            EPropertyOrd ordinal, int channel, int group, int channels,
                            const char* groupText);
    // The preset of a client's index; null when the index or the preset is refused.
    CCOMTANDUPreset* PresetAt(std::int16_t index, HRESULT& refusal);
    // Creates the M4X mics 9-16 that are missing while the record's M4X byte is set
    // (with communication when asked), or takes away those there are. Nothing waits:
    // a removed mic leaves the tree at once, and packets still naming it find its
    // source gone once it is released.
    void MatchM4XMics(bool withComm);
    void HandleM4XReply(const kdp::CKDPBinPacket& packet);
    // The gain of the volume's channel (an output or a processing block) as the unit
    // set it; true when the child's gain changed.
    bool SetVolumeChildGain(float gain);
    float VolumeChildGain(bool* found);

    M4XSettings m4x_{};
    Slot<CCOMTANDUMatrix> matrix_;
    Slot<CCOMTANDUPhoneBook> phoneBook_;
    Slot<CCOMTANDUTelcoRx> telcoRx_;
    Slot<CCOMTANDUTelcoTx> telcoTx_;
    Slot<CCOMTANDUUsbIn> usbIn_;
    Slot<CCOMTANDUUsbOut> usbOut_;
    Slot<CCOMTANDUHeadsetIn> headsetIn_;
    Slot<CCOMTANDUHeadsetOut> headsetOut_;
    std::array<Slot<CCOMTANDUInput>, kInputs> inputs_;
    std::array<Slot<CCOMTANDUMIC>, kMics> mics_;
    std::array<Slot<CCOMTANDUOutput>, kOutputs> outputs_;
    std::array<Slot<CCOMTANDUProcBlock>, kProcBlocks> procBlocks_;
    std::array<Slot<CCOMTANDUVirtualRef>, kVirtualRefs> virtualRefs_;
    std::array<Slot<CCOMTANDUPreset>, kPresets> presets_;
};

template <class F>
inline platform::com::HRESULT CCOMTANDUQ45::WithChannel(std::uint32_t group, int channel, F&& f) {
    CTreeGuard guard(*this);
    switch (group) {
        case TANDUServeLib::GRP_OUTPUT:
            return CallChannel(outputs_, channel, f);
        case TANDUServeLib::GRP_MIC:
            return CallChannel(mics_, MicCount(), channel, f);
        case TANDUServeLib::GRP_LINE_INPUT:
            return CallChannel(inputs_, channel, f);
        case TANDUServeLib::GRP_PROC_BLOCK:
            return CallChannel(procBlocks_, channel, f);
        case TANDUServeLib::GRP_TELCOTX:
            return CallSingle(telcoTx_, channel, f);
        case TANDUServeLib::GRP_TELCORX:
            return CallSingle(telcoRx_, channel, f);
        case TANDUServeLib::GRP_USB_OUT:
            return CallSingle(usbOut_, channel, f);
        case TANDUServeLib::GRP_USB_IN:
            return CallSingle(usbIn_, channel, f);
        case TANDUServeLib::GRP_HEADSET_OUT:
            return CallSingle(headsetOut_, channel, f);
        case TANDUServeLib::GRP_HEADSET_IN:
            return CallSingle(headsetIn_, channel, f);
        default:
            return GroupNotFound();
    }
}

template <class F>
inline platform::com::HRESULT CCOMTANDUQ45::WithNamedChannel(std::uint32_t group, int channel,
                                                             F&& f) {
    if (group != TANDUServeLib::GRP_VIRTUAL_REF)
        return WithChannel(group, channel, std::forward<F>(f));
    CTreeGuard guard(*this);
    return CallChannel(virtualRefs_, channel, f);
}

/*
 * Puts one settings record, its unit and the unit's child blocks behind a COM interface. The shown
 * getters copy a field out of settings_ under the tree guard, and plain setters check the value
 * and pass it to SetField, which compares, stores, marks the unit dirty and sends the property by
 * its ordinal. Calls that name a group and channel go through WithChannel to the block that owns
 * the value. In the other direction the blocks call the IBlockUnit members, which keep volume_ in
 * step with the reference output and pass changes on to the matrix. The derived model T adds its
 * checks, limits and hooks without virtual calls.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/text/Cp1252.h"
#include "server/blocks/BlockUnit.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/locator/TANDULocator.h"
#include "server/model/TTANDUUnitObj.h"
#include "server/model/TreeLock.h"
#include "server/model/records/ValueRules.h"
#include "server/units/UnitMemberHelpers.h"

// What the unit models share over their own settings record R: the members that read
// and write the record's common fields (R names them alike in every model), the blocks
// every model has (matrix, microphones, line inputs, outputs, telephone, USB out), the
// channel map behind the lookups, the unit's side of IBlockUnit, the document form, the
// whole-record exchange and the sends and reports of the common unit commands.
//
// T gives its record functions (static InitSettings, IsValidSettings, SwapSettings),
// kInvalidRecordText, kGateChannels, UsbInChild() (its USB input), and may add to the
// sends (SendOwnProperty) and reports (HandleModelReport) and hear a received record
// (OnRecordReceived) and its label (OnLabelReported).
template <class T, class I, const platform::com::Guid& Clsid, class R, int Mics, int Inputs,
          int Outputs>
class TUnitModel : public TTANDUUnitObj<T, I, Clsid>, public IBlockUnit {
  public:
    using Base = TTANDUUnitObj<T, I, Clsid>;
    using HRESULT = platform::com::HRESULT;
    using VariantBool = platform::com::VariantBool;
    using IDispatch = platform::com::IDispatch;
    using UString = platform::UString;
    using EGroup = TANDUServeLib::EGroup;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EQuality = TANDUServeLib::EQuality;
    using PacketPtr = CTANDUUnitObj::PacketPtr;
    template <class U>
    using ComPtr = platform::com::ComPtr<U>;
    // Holds the concrete block inside its COM object, so the code here can call the block's own
    // members, such as FireLevel1DChanged, and not only those of the interface a client receives.
    template <class B>
    using Child = ComPtr<platform::com::ComObject<B>>;
    using EngineFactory = CTANDUUnitObj::EngineFactory;

    // The counts are template arguments, so the block arrays have a fixed size and the channel
    // checks compare against the same numbers that size them.
    static constexpr int kMics = Mics;
    static constexpr int kInputs = Inputs;
    static constexpr int kOutputs = Outputs;
    static constexpr std::uint32_t kUnitGroup = TANDUServeLib::GRP_UNIT;
    static constexpr int kInvalidRecord = -110;

    // The unit is the top of its tree, so it takes address 0, 0 before any block is attached.
    explicit TUnitModel(EngineFactory factory) : Base(std::move(factory)) {
        this->SetAddress(0, 0);
    }

    // ---- the record, for the unit's own operations and tests ----
    R Settings() {
        // The copy is made under the guard, so the caller gets fields of one moment. Changes to
        // that copy do not reach the unit.
        CTreeGuard guard(*this);
        return settings_;
    }
    // The volume is held beside the record and not in it, so a copy from Settings() does not
    // contain it.
    float VolumeValue() {
        CTreeGuard guard(*this);
        return volume_;
    }
    // Channels count from 1: channel 1 is mics_[0], while 0 and Mics + 1 give null. The guard ends
    // on return and the plain pointer carries no reference of its own, so it is good only as long
    // as the unit keeps the block.
    CCOMTANDUMIC* Mic(int channel) {
        CTreeGuard guard(*this);
        return channel >= 1 && channel <= Mics ? mics_[channel - 1].get() : nullptr;
    }
    CCOMTANDUOutput* Output(int channel) {
        CTreeGuard guard(*this);
        return channel >= 1 && channel <= Outputs ? outputs_[channel - 1].get() : nullptr;
    }
    // Null when the unit holds no such block, so callers must test the result before use.
    CCOMTANDUTelcoRx* TelcoRx() {
        CTreeGuard guard(*this);
        return telcoRx_.get();
    }

    // ---- identity and texts ----
    HRESULT get_Name(UString* value) override { return GetText(offsetof(R, name), 17, value); }
    HRESULT put_Name(const UString& value) override;
    HRESULT get_UnitID(UString* value) override;
    HRESULT get_Version(UString* value) override;
    HRESULT get_Company(UString* value) override {
        return GetText(offsetof(R, company), 33, value);
    }
    HRESULT put_Company(const UString& value) override {
        return PutText(TANDUServeLib::PRP_COMPANY, offsetof(R, company), 33, value);
    }
    HRESULT get_Location(UString* value) override {
        return GetText(offsetof(R, location), 33, value);
    }
    HRESULT put_Location(const UString& value) override {
        return PutText(TANDUServeLib::PRP_LOCATION, offsetof(R, location), 33, value);
    }
    HRESULT get_Room(UString* value) override { return GetText(offsetof(R, room), 31, value); }
    HRESULT put_Room(const UString& value) override {
        return PutText(TANDUServeLib::PRP_ROOM, offsetof(R, room), 31, value);
    }
    HRESULT get_HostDSPVer(UString* value) override {
        return GetText(offsetof(R, hostDspVer), 24, value);
    }
    HRESULT get_SatDSPVer(UString* value) override {
        return GetText(offsetof(R, satDspVer), 24, value);
    }
    HRESULT get_FPGAVer(UString* value) override { return GetText(offsetof(R, fpgaVer), 9, value); }
    HRESULT get_UnitFlags(std::int32_t* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, unitFlags)));
    }
    // Keeps the low 8 bits only, so 257 is held as 1. This setter writes the record directly and
    // not through SetField, so it neither marks the unit dirty nor sends a property.
    HRESULT put_UnitFlags(std::int32_t value) override {
        CTreeGuard guard(*this);
        settings_.unitFlags = static_cast<std::uint8_t>(value);
        return platform::com::S_OK;
    }

    // ---- serial port and reporting ----
    HRESULT get_BaudRate(std::int32_t* value) override {
        return units::Out(value, FieldAt<std::uint32_t>(offsetof(R, baudRate)));
    }
    HRESULT put_BaudRate(std::int32_t value) override;
    // Any nonzero byte in the record reads as on. The other on/off getters over the record use the
    // same test.
    HRESULT get_FlowControl(VariantBool* value) override {
        return units::OnOffOut(value, FieldAt<std::uint8_t>(offsetof(R, flowControl)) != 0);
    }
    HRESULT put_FlowControl(VariantBool value) override;
    HRESULT get_ReportRate(std::int16_t* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, levelReportEnable)));
    }
    HRESULT put_ReportRate(std::int16_t value) override;
    HRESULT get_GateReport(VariantBool* value) override {
        return units::OnOffOut(value, FieldAt<std::uint8_t>(offsetof(R, gateReport)) != 0);
    }
    HRESULT put_GateReport(VariantBool value) override;
    HRESULT get_GateStatus(std::int16_t index, VariantBool* value) override {
        // The check comes before the shift because index 0 would give a shift count of -1.
        if (index < 1 || index > T::kGateChannels) return IndexError(1, T::kGateChannels);
        CTreeGuard guard(*this);
        // One bit per gate channel, the lowest for channel 1. With gateStatus_ at 4 (binary 100),
        // index 3 shifts by 2 and reads on, while indexes 1 and 2 read off.
        return units::OnOffOut(value, (gateStatus_ >> (index - 1)) & 1u);
    }
    HRESULT put_LastReportRate(std::int16_t value) override;

    // ---- time ----
    HRESULT get_Daylight(VariantBool* value) override {
        return units::OnOffOut(value, FieldAt<std::uint8_t>(offsetof(R, daylight)) != 0);
    }
    HRESULT put_Daylight(VariantBool value) override {
        SetField(TANDUServeLib::PRP_DAYLIGHT, offsetof(R, daylight), units::OnOff(value));
        return platform::com::S_OK;
    }
    HRESULT get_TimeZone(std::int32_t* value) override {
        return units::Out(value, FieldAt<std::int32_t>(offsetof(R, timeZone)));
    }
    HRESULT put_TimeZone(std::int32_t value) override {
        // Both limits are accepted: 86400 seconds is one full day, so the zone may lie up to 24
        // hours either way. A refused value leaves the record as it was and sends nothing.
        if (value < -86400 || value > 86400)
            return this->ReportError("Time Zone must be between -86400 and 86400 seconds from UDT.",
                                     kRefusedCode);
        SetField(TANDUServeLib::PRP_TIMEZONE, offsetof(R, timeZone), value);
        return platform::com::S_OK;
    }
    HRESULT get_TimeZoneName(UString* value) override {
        return GetText(offsetof(R, timeZoneName), 33, value);
    }
    // Passes the same ordinal as put_TimeZone, so the name and the seconds count as one property
    // when they are sent.
    HRESULT put_TimeZoneName(const UString& value) override {
        return PutText(TANDUServeLib::PRP_TIMEZONE, offsetof(R, timeZoneName), 33, value);
    }
    HRESULT get_LogMask(std::int32_t* value) override {
        return units::Out(value, FieldAt<std::uint16_t>(offsetof(R, logMask)));
    }
    HRESULT put_LogMask(std::int32_t value) override {
        // The cast sets how many bytes SetField writes as well as the value. The field is 16 bits
        // wide, so 65541 is kept as 5 and -1 as 65535, without a refusal.
        SetField(TANDUServeLib::PRP_LOGMASK, offsetof(R, logMask),
                 static_cast<std::uint16_t>(value));
        return platform::com::S_OK;
    }

    // ---- region, audio, telephone, radio ----
    HRESULT get_Country(TANDUServeLib::ECountry* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, country)));
    }
    HRESULT put_Country(TANDUServeLib::ECountry value) override {
        // Only the countries the record allows are kept.
        if (value < 1 || value > 13) return RangeError(1, 13);
        SetField(TANDUServeLib::PRP_COUNTRY, offsetof(R, country),
                 static_cast<std::uint8_t>(value));
        return platform::com::S_OK;
    }
    HRESULT put_Mute(EOnOffToggle value) override;
    // A client's call and a block's call through IBlockUnit share this path, so both reach the
    // same block member by the same channel lookup.
    HRESULT get_Gain(std::int16_t channel, EGroup group, float* value) override {
        return GetChannelGain(channel, group, value);
    }
    HRESULT put_Gain(std::int16_t channel, EGroup group, float value) override {
        return PutChannelGain(channel, group, value);
    }
    HRESULT get_ChannelMute(std::int16_t channel, EGroup group, EOnOffToggle* value) override {
        return GetChannelMute(channel, group, value);
    }
    HRESULT put_ChannelMute(std::int16_t channel, EGroup group, EOnOffToggle value) override {
        return PutChannelMute(channel, group, value);
    }
    HRESULT get_AECRef(std::int16_t* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, aecRef)));
    }
    HRESULT put_AECRef(std::int16_t value) override {
        // The number kept here is an output channel counted from 1. OnVolumeSourceChanged and
        // OnOutputGainChanged compare against it to decide which output's gain stands as the
        // unit's volume.
        if (value < 1 || value > Outputs) return RangeError(1, Outputs);
        SetField(TANDUServeLib::PRP_AECREF, offsetof(R, aecRef), static_cast<std::uint8_t>(value));
        return platform::com::S_OK;
    }
    HRESULT get_Volume(float* value) override;
    HRESULT put_Volume(float value) override;
    HRESULT get_UsbBobPresent(VariantBool* value) override {
        return units::OnOffOut(value, FieldAt<std::uint8_t>(offsetof(R, usbBobPresent)) != 0);
    }
    HRESULT get_PodType(std::int16_t index, TANDUServeLib::EPodType* value) override {
        // The record holds three pod types as single bytes in a row. Index 2 reads the byte at
        // offset + 1, and the check keeps the read from running into the next field.
        if (index < 1 || index > 3) return IndexError(1, 3);
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, podType) +
                                                       static_cast<std::size_t>(index - 1)));
    }
    HRESULT get_TelcoMode(TANDUServeLib::ETelcoMode* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, telcoMode)));
    }
    HRESULT get_FreqTable(std::int16_t* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, freqTable)));
    }
    HRESULT put_FreqTable(std::int16_t value) override {
        // The range is tested on the 16-bit value, before the cast to one byte. Tested afterwards,
        // 257 would pass as 1.
        if (value < 1 || value > 8) return RangeError(1, 8);
        SetField(TANDUServeLib::PRP_FREQTABLE, offsetof(R, freqTable),
                 static_cast<std::uint8_t>(value));
        return platform::com::S_OK;
    }
    HRESULT get_RfId(std::int16_t* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, radioId)));
    }
    HRESULT put_RfId(std::int16_t value) override {
        if (value < 1 || value > 12) return RangeError(1, 12);
        SetField(TANDUServeLib::PRP_RID, offsetof(R, radioId), static_cast<std::uint8_t>(value));
        return platform::com::S_OK;
    }
    HRESULT get_TCCtrlMode(TANDUServeLib::ETCCtrlMode* value) override {
        return units::Out(value, FieldAt<std::uint8_t>(offsetof(R, tcCtrlMode)));
    }
    HRESULT put_TCCtrlMode(TANDUServeLib::ETCCtrlMode value) override {
        // Only the modes the record allows are kept.
        if (value < 0 || value > 1) return RangeError(0, 1);
        SetField(TANDUServeLib::PRP_TCCTRLMODE, offsetof(R, tcCtrlMode),
                 static_cast<std::uint8_t>(value));
        return platform::com::S_OK;
    }
    HRESULT get_RadioEnable(VariantBool* value) override {
        return units::OnOffOut(value, FieldAt<std::uint8_t>(offsetof(R, radioEnable)) != 0);
    }
    // A scan is a request and not a held state, so there is nothing to read back and the answer is
    // off even after one was started.
    HRESULT get_RadioScan(VariantBool* value) override { return units::OnOffOut(value, false); }
    HRESULT put_RadioScan(VariantBool value) override {
        // Only a true value sends the request. False answers S_OK and does nothing, so it does not
        // stop a scan.
        if (value.isTrue()) this->SendProperty(TANDUServeLib::PRP_RADIOSCAN);
        return platform::com::S_OK;
    }
    // Gives the held number as decimal text. Before any result has been stored the text is "0",
    // which a caller cannot tell from a reported zero.
    HRESULT get_RadioScanResults(UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        *value = platform::decodeCp1252(std::to_string(radioScanResult_));
        return platform::com::S_OK;
    }
    HRESULT get_RadioStatsEnable(VariantBool* value) override {
        return units::OnOffOut(value, FieldAt<std::uint8_t>(offsetof(R, radioStatsEnable)) != 0);
    }
    HRESULT RadioStatsResults(std::int32_t* received, std::int32_t* lost,
                              std::int32_t* quality) override {
        // All three pointers are checked before the first write, so a call with one null pointer
        // leaves the other two values untouched.
        if (received == nullptr || lost == nullptr || quality == nullptr)
            return platform::com::E_POINTER;
        // One guard covers the three reads, so the figures belong together and a report cannot
        // change one of them in between.
        CTreeGuard guard(*this);
        *received = rssi_;
        *lost = packetErrors_;
        *quality = linkQuality_;
        return platform::com::S_OK;
    }

    // ---- children ----
    HRESULT get_ChildLookup(EGroup group, std::int16_t channel, UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        // The lambda takes auto* because the lookup can end at blocks of different classes. Each
        // class the channel map can return must therefore have a member of this name and
        // signature, or the template does not compile.
        return WithChannel(group, channel, [&](auto* child) { return child->get_Name(value); });
    }
    HRESULT put_ChildLookup(EGroup group, std::int16_t channel, const UString& value) override {
        return WithChannel(group, channel, [&](auto* child) { return child->put_Name(value); });
    }
    HRESULT GetChannelObject(std::int16_t channel, EGroup group,
                             ComPtr<IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        return WithChannel(group, channel,
                           [&](auto* child) { return child->get_GetDispatch(value); });
    }
    HRESULT get_DropTarget(std::int16_t channel, EGroup group, ComPtr<IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        // Only outputs and line inputs can be drop targets. Another group, such as microphones, is
        // answered as not found even when the channel exists and GetChannelObject would return it.
        if (group != TANDUServeLib::GRP_OUTPUT && group != TANDUServeLib::GRP_LINE_INPUT)
            return this->ReportError("Object not found.", kFailedCode);
        return WithChannel(group, channel,
                           [&](auto* child) { return child->get_GetDispatch(value); });
    }
    HRESULT get_TANDUMic(std::int16_t channel, ComPtr<TANDUServeLib::ITANDUMic>* value) override {
        // The range is checked first because the index below is channel - 1, and channel 0 would
        // wrap to a huge std::size_t.
        if (channel < 1 || channel > Mics)
            return this->ReportError(units::ChannelRangeText(1, Mics), kRefusedCode);
        CTreeGuard guard(*this);
        return units::Hand(mics_[static_cast<std::size_t>(channel - 1)], value);
    }
    HRESULT get_TANDUMatrix(ComPtr<TANDUServeLib::ITANDUMatrix>* value) override {
        CTreeGuard guard(*this);
        if (!matrix_) return this->ReportError("Object not found.", kFailedCode);
        return units::Hand(matrix_, value);
    }
    HRESULT get_TANDUTelcoRx(ComPtr<TANDUServeLib::ITANDUTelcoRx>* value) override {
        CTreeGuard guard(*this);
        return units::Hand(telcoRx_, value);
    }
    HRESULT get_TANDUTelcoTx(ComPtr<TANDUServeLib::ITANDUTelcoTx>* value) override {
        CTreeGuard guard(*this);
        return units::Hand(telcoTx_, value);
    }
    HRESULT get_TANDUInput(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUInput>* value) override {
        if (channel < 1 || channel > Inputs)
            return this->ReportError(units::ChannelRangeText(1, Inputs), kRefusedCode);
        CTreeGuard guard(*this);
        return units::Hand(inputs_[static_cast<std::size_t>(channel - 1)], value);
    }
    // A model may name more output channels than it has blocks: those are not found.
    HRESULT get_TANDUOutput(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUOutput>* value) override {
        if (channel < 1 || channel > T::kOutputChannels)
            return this->ReportError(units::ChannelRangeText(1, T::kOutputChannels), kRefusedCode);
        // With Outputs 2 and T::kOutputChannels 4, channel 3 ends here with the failed code, while
        // channel 5 is refused above as out of range. This test also keeps the array index below
        // within outputs_.
        if (channel > Outputs) return this->ReportError("Object not Found!", kFailedCode);
        CTreeGuard guard(*this);
        return units::Hand(outputs_[static_cast<std::size_t>(channel - 1)], value);
    }
    // There is one such block, so the channel number is ignored and each value of it gives the
    // same object.
    HRESULT get_TANDUUsbOut(std::int16_t, ComPtr<TANDUServeLib::ITANDUUsbOut>* value) override {
        CTreeGuard guard(*this);
        return units::Hand(usbOut_, value);
    }

    // ---- members without a function on these models ----
    HRESULT get_AECRefChannel(std::int16_t* value) override { return units::Out(value, 0); }
    HRESULT get_AECRefGroup(EGroup* value) override { return units::Out(value, 0); }
    HRESULT get_CorvadaM4XPresent(VariantBool* value) override {
        return units::OnOffOut(value, false);
    }
    HRESULT put_CorvadaM4XPresent(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_VolumeChannel(std::int16_t* value) override { return units::Out(value, 0); }
    HRESULT get_VolumeGroup(EGroup* value) override { return units::Out(value, 0); }
    // From here on the getters answer S_OK without writing to the caller's variable, unlike the
    // ones above, which write 0 or off. A caller that reads the variable afterwards sees whatever
    // it held before the call.
    HRESULT get_AECRefChannel2(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT get_AECRefGroup2(EGroup*) override { return platform::com::S_OK; }
    HRESULT get_MaxMics(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_MaxMics(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_AECMode(TANDUServeLib::EAECMode*) override { return platform::com::S_OK; }
    HRESULT put_AECMode(TANDUServeLib::EAECMode) override { return platform::com::S_OK; }
    HRESULT get_LastPreset(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT get_VersionM4X(UString*) override { return platform::com::S_OK; }
    HRESULT get_UnitFlagsM4X(std::int32_t*) override { return platform::com::S_OK; }
    HRESULT put_UnitFlagsM4X(std::int32_t) override { return platform::com::S_OK; }
    HRESULT get_HostDSPVerM4X(UString*) override { return platform::com::S_OK; }
    HRESULT get_SatDSPVerM4X(UString*) override { return platform::com::S_OK; }
    HRESULT get_FPGAVerM4X(UString*) override { return platform::com::S_OK; }
    HRESULT PutVolumeChannelGroup(std::int16_t, EGroup) override { return platform::com::S_OK; }
    HRESULT AECRefChannelGroup(std::int16_t, EGroup) override { return platform::com::S_OK; }
    HRESULT AECRefChannelGroup2(std::int16_t, EGroup) override { return platform::com::S_OK; }
    HRESULT SavePreset(std::int16_t) override { return platform::com::S_OK; }
    HRESULT RecallPreset(std::int16_t) override { return platform::com::S_OK; }
    HRESULT ClearPreset(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_TCSleepMode(TANDUServeLib::ETCSleepMode*) override { return platform::com::S_OK; }
    HRESULT put_TCSleepMode(TANDUServeLib::ETCSleepMode) override { return platform::com::S_OK; }
    HRESULT get_TCSleepTimer(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_TCSleepTimer(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_TANDUPreset(std::int16_t, ComPtr<TANDUServeLib::ITANDUPreset>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUVirtualRef(std::int16_t, ComPtr<TANDUServeLib::ITANDUVirtualRef>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUProcBlock(std::int16_t, ComPtr<TANDUServeLib::ITANDUProcBlock>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUHeadsetIn(std::int16_t, ComPtr<TANDUServeLib::ITANDUHeadsetIn>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUHeadsetOut(std::int16_t, ComPtr<TANDUServeLib::ITANDUHeadsetOut>*) override {
        return platform::com::S_OK;
    }
    // This one answers an error where its neighbours answer S_OK, so the caller learns at once
    // that no upload was started.
    HRESULT AsyncUploadFirmwareM4X(const UString&) override {
        return this->ReportError("Invalid on this unit type!", kRefusedCode);
    }

    // ---- IBlockUnit: what the blocks tell their unit ----
    void OnChildPropertyChanged(std::uint32_t group, int channel,
                                TANDUServeLib::EPropertyOrd ordinal) override {
        // The base is named because a plain call with the int channel would match this override
        // again and never return. The cast fits the channel to the 16 bits passed to the unit's
        // own version.
        CTANDUUnitObj::OnChildPropertyChanged(group, static_cast<std::uint16_t>(channel), ordinal);
    }
    void OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) override {
        CTANDUUnitObj::OnChildNameChanged(group, static_cast<std::uint16_t>(channel), label);
    }
    void OnVolumeSourceChanged(int channel, std::uint32_t group) override {
        CTreeGuard guard(*this);
        // Only the reference output feeds the unit's volume. With aecRef at 2, a change on output
        // 1, or on channel 2 of another group, skips this step and is passed to the matrix alone.
        if (group == TANDUServeLib::GRP_OUTPUT && channel == settings_.aecRef)
            SetVolumeFromOutput(channel);
        // The matrix is told of a change on any channel, whether or not the volume followed it.
        // The test is needed because a unit can be without a matrix block.
        if (matrix_) matrix_->FireLevel1DChanged(channel, group);
    }
    void OnOutputGainChanged(int channel, float gain) override {
        CTreeGuard guard(*this);
        // An equal gain ends here, so clients do not get a volume event without a change. The
        // exact float comparison is enough, as volume_ is a plain copy of an earlier gain.
        if (channel != settings_.aecRef || gain == volume_) return;
        // The new value is stored before the event is fired, so a client that reads the volume in
        // answer to the event finds the new one. No property is sent here, because the gain
        // belongs to the output block.
        volume_ = gain;
        this->FireDataChanged(TANDUServeLib::PRP_VOLUME, 0);
    }
    void OnChildMuteChanged(int channel, std::uint32_t group) override {
        CTreeGuard guard(*this);
        if (matrix_) matrix_->FireMute1DChanged(channel, group);
    }
    void OnMicMuteChanged() override;
    void OnChildMeterChanged(int channel, std::uint32_t group, int meterType,
                             float level) override {
        CTreeGuard guard(*this);
        if (matrix_)
            matrix_->FireChannelMeterChanged(
                channel, group, static_cast<TANDUServeLib::EMeterType>(meterType), level);
    }
    // The qualified name reaches the counter of the unit's base. Without it the override would
    // call itself.
    void IncrementMeterUsage() override { CTANDUUnitObj::IncrementMeterUsage(); }
    void DecrementMeterUsage() override { CTANDUUnitObj::DecrementMeterUsage(); }
    void OnAsyncError(std::int32_t code, const std::string& text) override {
        CTANDUUnitObj::OnAsyncError(code, text);
    }
    HRESULT GetChannelGain(int channel, std::uint32_t group, float* value) override {
        return WithChannel(group, channel, [&](auto* child) { return child->get_Gain(value); });
    }
    HRESULT PutChannelGain(int channel, std::uint32_t group, float value) override {
        return WithChannel(group, channel, [&](auto* child) { return child->put_Gain(value); });
    }
    HRESULT GetChannelMute(int channel, std::uint32_t group, EOnOffToggle* value) override {
        return WithChannel(group, channel, [&](auto* child) { return child->get_Mute(value); });
    }
    HRESULT PutChannelMute(int channel, std::uint32_t group, EOnOffToggle value) override {
        return WithChannel(group, channel, [&](auto* child) { return child->put_Mute(value); });
    }
    HRESULT GetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle* value) override {
        return WithChannel(group, channel, [&](auto* child) {
            return child->get_MeterStatus(static_cast<TANDUServeLib::EMeterType>(meterType), value);
        });
    }
    HRESULT SetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle value) override {
        return WithChannel(group, channel, [&](auto* child) {
            return child->put_MeterStatus(static_cast<TANDUServeLib::EMeterType>(meterType), value);
        });
    }
    std::string ChildLookup(std::uint32_t group, int channel) override {
        UString name;
        // Any result but S_OK becomes an empty string. The caller therefore cannot tell an unknown
        // channel from a block whose name is empty.
        if (WithChannel(group, channel, [&](auto* child) { return child->get_Name(&name); }) !=
            platform::com::S_OK)
            return {};
        return platform::encodeCp1252(name);
    }
    using CTANDUUnitObj::OnChildNameChanged;
    using CTANDUUnitObj::OnChildPropertyChanged;

    // ---- the model's hooks for the unit shell ----
    bool HandleUnitReport(const PacketPtr& packet);
    std::uint8_t UnitDeviceId() const override { return 0; }
    // Goes through SetField, so asking for the state already held sends nothing.
    void SetGateReport(bool on) override {
        SetField(TANDUServeLib::PRP_GATEREPORT, offsetof(R, gateReport),
                 static_cast<std::uint8_t>(on ? 1 : 0));
    }
    void EnableLevelReports() override {
        CTreeGuard guard(*this);
        // Written directly and not through SetField, which would stop at an equal value. The
        // property is therefore sent on each call, even when the record already holds 1.
        settings_.levelReportEnable = 1;
        this->SetDirty(true);
        this->SendProperty(TANDUServeLib::PRP_REPORTRATE);
    }
    // Uses the client's setter, so the rules of put_ReportRate apply here too. Its result is
    // dropped, and the caller of this hook does not hear of a refusal.
    void ClearLevelReports() override { put_ReportRate(2); }

    // ---- the base's operations ----
    bool IsDataValid() override {
        // The guard is held for the whole check, so no setter can change one field while T
        // compares it with others.
        CTreeGuard guard(*this);
        return T::IsValidSettings(settings_);
    }
    void RequestFromUnit(int flag) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

    // The child of the channel map, through its own members (f gets the block).
    template <class F>
    HRESULT WithChannel(std::uint32_t group, int channel, F&& f);

  protected:
    static constexpr std::uint16_t kCmdBaud = 2;
    static constexpr std::uint16_t kCmdFlow = 4;
    static constexpr std::uint16_t kCmdGate = 6;
    static constexpr std::uint16_t kCmdGReport = 7;
    static constexpr std::uint16_t kCmdLabel = 8;
    static constexpr std::uint16_t kCmdUid = 13;
    static constexpr std::uint16_t kCmdLvlReportEn = 16;
    static constexpr std::uint16_t kCmdPutGet = 18;
    static constexpr std::uint16_t kCmdCountry = 40;
    static constexpr std::uint16_t kCmdFreqTable = 58;
    static constexpr std::uint16_t kCmdAecRef = 68;
    static constexpr std::uint16_t kCmdLogMask = 97;
    static constexpr std::uint16_t kCmdTimeLocale = 101;
    static constexpr std::uint16_t kCmdVolume = 103;
    static constexpr std::uint16_t kCmdGMute = 119;
    static constexpr std::uint16_t kCmdTm = 121;
    static constexpr std::uint16_t kCmdRid = 129;
    static constexpr std::uint16_t kCmdPodUpdate = 130;
    static constexpr std::uint16_t kCmdControlMode = 138;
    static constexpr std::uint16_t kCmdRadioEn = 141;
    static constexpr std::uint16_t kCmdRadioScan = 142;
    static constexpr std::uint16_t kCmdRadioScanRes = 143;
    static constexpr std::uint16_t kCmdRadioStatEn = 144;
    static constexpr std::uint16_t kCmdRadioStats = 145;
    static constexpr int kSendMode = 2;
    static constexpr int kRequestMode = 1;
    static constexpr std::int32_t kBlockDepth = 1;

    // A field of the record by offset, stored only when it differs; then the unit is
    // dirty and the property sent. True when it changed.
    template <class V>
    bool SetField(EPropertyOrd ordinal, std::size_t offset, V value) {
        // The guard covers compare, store and send as one step, so two setters at once cannot mix
        // their values.
        CTreeGuard guard(*this);
        auto* field = reinterpret_cast<std::uint8_t*>(&settings_) + offset;
        // The comparison is byte by byte over the width of V. Setting country 3 when 3 is held
        // ends here with false: the unit is not marked dirty and nothing is sent.
        if (std::memcmp(field, &value, sizeof value) == 0) return false;
        // Copies sizeof value bytes, so V must have exactly the width of the field. A 4-byte int
        // written to a one-byte field would overwrite the three bytes after it, which is why the
        // callers cast first.
        std::memcpy(field, &value, sizeof value);
        this->SetDirty(true);
        // SendProperty receives only the ordinal and no value, so the new value must already be in
        // the record at this point.
        this->SendProperty(ordinal);
        // True says that the record changed and not that the unit received the property.
        return true;
    }
    // The caller names V, and it must match the field's type in the record, as nothing checks it
    // against the offset. Copying with memcpy works at any byte offset, where reading through a
    // cast pointer would need proper alignment.
    template <class V>
    V FieldAt(std::size_t offset) {
        CTreeGuard guard(*this);
        V value;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&settings_) + offset,
                    sizeof value);
        return value;
    }
    HRESULT PutText(EPropertyOrd ordinal, std::size_t offset, std::size_t size,
                    const UString& value);
    HRESULT GetText(std::size_t offset, std::size_t size, UString* value);
    // RangeError(1, 8) reports "Value must be between 1 and 8." It returns the result of
    // ReportError, so a setter can refuse and leave in one statement, before it touches the
    // record.
    HRESULT RangeError(int first, int last) {
        return this->ReportError(units::FormatInts("Value must be between %d and %d.", first, last),
                                 kRefusedCode);
    }
    HRESULT IndexError(int first, int last) {
        return this->ReportError(units::FormatInts("Index must be between %d and %d.", first, last),
                                 kRefusedCode);
    }

    // ---- sends and reports of the common unit commands ----
    void SendCommand(std::uint16_t command, std::uint32_t argument);
    void SendWholeRecord(bool announcePending);
    void SendRecordRequest();
    // The ordinals every model sends alike; false for the model's own.
    bool SendCommonProperty(EPropertyOrd ordinal);
    void SetMicsMuteFromUnit(std::uint8_t mute);
    void SetVolumeFromOutput(int channel);
    void TellLocatorOfName();
    void ReportInvalidRecord(const std::string& text);
    void HandleRecordReply(const kdp::CKDPBinPacket& packet);
    // The reports every model handles alike; false for the model's own.
    bool HandleCommonReport(kdp::CKDPBinPacket& packet, EPropertyOrd& reported, int& changed,
                            int& received, bool& always, bool& label);
    std::int32_t UnitTimeZone() const override { return settings_.timeZone; }
    bool UnitDaylight() const override { return settings_.daylight != 0; }
    // Removes a child block from the tree and lets it go.
    template <class B>
    void RemoveBlock(Child<B>& child) {
        // An empty pointer is skipped, so a second call for the same block does nothing.
        if (!child) return;
        // The tree must drop the block while this pointer still holds it. Resetting first would
        // leave no pointer to pass and could destroy a block that the tree still lists.
        this->RemoveChild(child.get());
        child.reset();
    }

    // ---- defaults of the model's hooks ----
    void OnRecordReceived(bool) {}
    // A report changed what the locator shows of the unit.
    void OnLocatorNews() {}
    // The model's own report: true when handled (reported, changed, received, always and
    // tellLocator as the common reports set them).
    bool HandleModelReport(kdp::CKDPBinPacket&, EPropertyOrd&, int&, int&, bool&, bool&) {
        return false;
    }
    // An on/off switch of the record: on is -1 or 1 as clients pass it, 2 turns the held
    // value over; anything else is refused.
    HRESULT PutOnOffToggle(EPropertyOrd ordinal, std::size_t offset, VariantBool value) {
        // Tests the raw value, since the allowed set is -1, 0, 1 and 2. A refused value such as 3
        // leaves the switch as it is.
        if (value.raw < -1 || value.raw > 2)
            return this->ReportError("Value must be between OFF(0) and TOGGLE(2).", kRefusedCode);
        // Held from the read to the write, so two clients that toggle at once turn the switch over
        // twice and neither change is lost. FieldAt and SetField take the guard again inside, so
        // it must allow nesting on one thread.
        CTreeGuard guard(*this);
        std::uint8_t on = value.isTrue() ? 1 : 0;
        // Replaces the value from the line above when the client passes 2: a held 0 becomes 1, and
        // any other held byte becomes 0.
        if (value.raw == 2) on = FieldAt<std::uint8_t>(offset) != 0 ? 0 : 1;
        SetField(ordinal, offset, on);
        return platform::com::S_OK;
    }

    // Fields are reached by offsetof and memcpy, so R must stay a plain standard-layout struct of
    // trivially copyable fields, without strings or pointers that own memory.
    R settings_{};
    // Bit n stands for gate channel n + 1, so its 32 bits limit T::kGateChannels to 32.
    std::uint32_t gateStatus_ = 0;
    // The last gain taken from the output that aecRef names. OnOutputGainChanged compares against
    // it to drop repeats.
    float volume_ = 0;
    // This and the radio figures below live outside the record, so they are not part of what
    // IsDataValid checks or Settings() returns.
    std::uint32_t radioScanResult_ = 0;
    std::int32_t linkQuality_ = 0;
    std::int32_t rssi_ = 0;
    std::int32_t packetErrors_ = 0;

    // Empty until a block is put in and again after RemoveBlock, so code that calls into the block
    // tests it first.
    Child<CCOMTANDUMatrix> matrix_;
    Child<CCOMTANDUTelcoRx> telcoRx_;
    Child<CCOMTANDUTelcoTx> telcoTx_;
    Child<CCOMTANDUUsbOut> usbOut_;
    // In the three arrays the position is the channel number less 1.
    std::array<Child<CCOMTANDUInput>, Inputs> inputs_;
    std::array<Child<CCOMTANDUMIC>, Mics> mics_;
    std::array<Child<CCOMTANDUOutput>, Outputs> outputs_;

  private:
    // The hooks with defaults above are not virtual: T replaces one by declaring the same name.
    // They must be called through Self(), because a call through this would run the empty default
    // even when T has its own.
    T& Self() { return static_cast<T&>(*this); }
};

#include "server/units/TUnitModelMembers.h"

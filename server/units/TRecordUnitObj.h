#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/text/Cp1252.h"
#include "server/blocks/BlockUnit.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/kdp/KDPTextPacket.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/text/DateText.h"
#include "server/model/TTANDUUnitObj.h"
#include "server/model/TreeLock.h"
#include "server/model/records/LoginFields.h"
#include "server/model/records/NetworkSettings.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/EmptyReplies.h"
#include "server/rows/PropertyTable.h"
#include "server/rows/RecordCodec.h"
#include "server/units/RecordReadWatch.h"
#include "server/units/UnitLacks.h"
#include "server/units/UnitMemberHelpers.h"
#include "server/units/UnitRows.h"

// The generated row members of unit T's interface I on their road, and its other members
// answered as ones T lacks (UnitLacks.h). They stand below the unit framework, so the
// members the framework and the model write themselves stand above them.
template <class T, class I>
using UnitRowMembers = typename I::template RowMembers<typename I::template LackedMembers<
    unitlacks::TLackedMembers<T, rows::TRowRoad<T, platform::com::DispatchImpl<I>>>>>;

// A unit model whose own settings are one record S, sent and received whole as the
// PUTGET block of group 9: the members, sends and reports that the models with such a
// record share, and the IBlockUnit its blocks talk to. S names its fields alike in
// every model (name, unitId, version, baudRate, network, telnetUser, timeZone, ...), so
// one implementation serves them all at their own offsets.
//
// The members that stand for a plain field of S are rows of T's property table (its
// Properties(), built over the record's whole descriptor with UnitRows from the rows every model
// shares and its own): the row names the member's DISPID, the record field, the put rule with its
// refusal text, the ordinal, the command sent and the report taken. The generated row
// members of I answer them; the members, the sends and the reports below are only what a
// row cannot say.
//
// T gives: Properties(); InitRecord, IsValidRecord and SwapRecord (static); kTimeZoneText,
// kTimeZoneNameOrdinal, kGateInputs and kGateMask; WithChannel, ForEachMic and
// MatrixChild over its blocks; OnTelephoneSet; its SendProperty (calling
// SendCommonProperty first) and HandleModelReport; and, where it has more to do,
// AcceptRecord, AfterRecordReply, AfterStreamRead and HandleModelPutGet. It may set
// kInvalidRecordText, kReportsMarkDirty (a report that changes a value leaves the unit
// dirty) and kRadioSwitchesToggle (the radio switches take 2 to turn over).
//
// A record without the network block (network, mac, telnet, time servers) or without
// the headset fields (headset and telSet) leaves those members without a function: they
// answer S_OK, change nothing, send nothing and leave their out values as they were.
template <class T, class I, const platform::com::Guid& Clsid, class S>
class TRecordUnitObj : public TTANDUUnitObj<T, I, Clsid, UnitRowMembers<T, I>>, public IBlockUnit {
    using UnitBase = TTANDUUnitObj<T, I, Clsid, UnitRowMembers<T, I>>;
    using Road = rows::TRowRoad<T, platform::com::DispatchImpl<I>>;
    friend Road;

  public:
    using Model = T;
    using Record = S;
    using UString = platform::UString;
    using HRESULT = platform::com::HRESULT;
    using VariantBool = platform::com::VariantBool;
    using EGroup = TANDUServeLib::EGroup;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using EQuality = TANDUServeLib::EQuality;
    using PacketPtr = typename UnitBase::PacketPtr;
    template <class Q>
    using ComPtr = platform::com::ComPtr<Q>;

    static constexpr std::uint32_t kUnitGroup = TANDUServeLib::GRP_UNIT;
    static constexpr int kInvalidRecord = -110;
    // The value word of a PUTGET reply that answers the read as failed.
    static constexpr std::uint16_t kFailedReadValue = 0xFFFF;
    static constexpr const char* kNoRecordText = "the unit did not send its settings";
    static constexpr const char* kInvalidRecordText = "Group:U Invalid TANDU unit object";
    static constexpr bool kReportsMarkDirty = false;
    static constexpr bool kRadioSwitchesToggle = false;
    // The road's policies: a member whose field the record lacks has no row and answers
    // S_OK, and a reported 2 toggles where the command table says so.
    static constexpr HRESULT kMissingRow = platform::com::S_OK;
    static constexpr bool kReportTogglesByCommand = true;
    static constexpr bool kNetworked = requires(S & s) {
        s.network;
        s.mac;
        s.ipFilter;
        s.telnetUser;
        s.telnetPass;
        s.telnetPort;
        s.time1;
        s.time2;
    };
    static constexpr bool kHeadset = requires(S & s) {
        s.headsetPinout;
        s.headsetGainSpk;
        s.headsetGainMic;
        s.telSet;
    };

    // ---- the record, for the unit's own operations and tests ----
    S Settings() {
        CTreeGuard guard(*this);
        return settings_;
    }
    float VolumeValue() {
        CTreeGuard guard(*this);
        return volume_;
    }

    // ---- identity and texts ----
    HRESULT put_Name(const UString& value) override {
        using namespace unitmembers;
        if (HRESULT refused = RefuseUnsendable(Id::Name); refused != platform::com::S_OK)
            return refused;
        if (value.size() > 16) return ReportError(kTooManyText, kRefusedCode);
        std::string text = platform::encodeCp1252(value);
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!isUnitText(value) || !IsValidUnitName(text.c_str()))
            return ReportError(kInvalidCharactersText, kRefusedCode);
        if (!StoreText(Id::Name, text)) return platform::com::S_OK;
        this->SuggestReboot();
        TellLocatorOfName();
        return platform::com::S_OK;
    }
    HRESULT get_UnitID(UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        char text[16];
        std::snprintf(
            text, sizeof text, "%8.8lX",
            static_cast<unsigned long>(LockedFieldAt<std::uint32_t>(offsetof(S, unitId))));
        *value = platform::decodeCp1252(text);
        return platform::com::S_OK;
    }
    // The unit's last time on its own clock, as local time; a record without that field
    // keeps none.
    HRESULT get_LastTime(UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        if constexpr (requires(S & s) { s.lastTime; }) {
            std::int64_t seconds = 0;
            bool summer = false;
            {
                CTreeGuard guard(*this);
                seconds = static_cast<std::int64_t>(settings_.lastTime) + this->ClockOffset() +
                          settings_.timeZone;
                summer = settings_.daylight != 0;
            }
            *value = platform::decodeCp1252(FormatDateTime(seconds, summer));
        } else {
            *value = {};
        }
        return platform::com::S_OK;
    }
    HRESULT get_Version(UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        *value = platform::decodeCp1252(unitmembers::VersionText(settings_.version));
        return platform::com::S_OK;
    }
    // Kept as the client says; the unit hears nothing of it and the unit stays clean.
    HRESULT put_UnitFlags(std::int32_t value) override {
        CTreeGuard guard(*this);
        settings_.unitFlags = static_cast<std::uint8_t>(value);
        return platform::com::S_OK;
    }
    HRESULT get_MacAddress(UString* value) override {
        if constexpr (kNetworked) {
            if (value == nullptr) return platform::com::E_POINTER;
            CTreeGuard guard(*this);
            *value = platform::decodeCp1252(unitmembers::MacText(settings_.mac));
            return platform::com::S_OK;
        }
        return platform::com::S_OK;
    }

    // ---- serial port and reporting ----
    HRESULT put_BaudRate(std::int32_t value) override {
        CTreeGuard guard(*this);
        const rows::PutCheck check = CheckRow(Id::BaudRate, value);
        if (!check.accepted) return ReportError(check.message, kRefusedCode);
        if (this->ConnectionType() == TANDUServeLib::CONN_SERIAL && this->IsConnected() &&
            check.stored != settings_.baudRate)
            this->BuildSerialConnectionString(value, settings_.flowControl != 0);
        StoreRow(Id::BaudRate, check.stored);
        return platform::com::S_OK;
    }
    HRESULT put_FlowControl(VariantBool value) override {
        if (HRESULT refused = RefuseUnsendable(Id::FlowControl); refused != platform::com::S_OK)
            return refused;
        CTreeGuard guard(*this);
        const std::uint8_t flow = unitmembers::OnOff(value);
        if (this->ConnectionType() == TANDUServeLib::CONN_SERIAL && this->IsConnected() &&
            flow != settings_.flowControl) {
            this->SuggestReboot();
            this->BuildSerialConnectionString(static_cast<int>(settings_.baudRate), flow != 0);
        }
        StoreRow(Id::FlowControl, flow);
        return platform::com::S_OK;
    }
    HRESULT put_ReportRate(std::int16_t value) override {
        if (HRESULT refused = RefuseUnsendable(Id::ReportRate); refused != platform::com::S_OK)
            return refused;
        if (value < 0 || value > 2)
            return ReportError("Report rate must be 0 (off), 1 (on), or 2 (clear).", kRefusedCode);
        // 2 clears the unit's level reports; the record keeps them off.
        StoreRow(Id::ReportRate, value == 1 ? 1 : 0);
        if (value == 2) Self().SendProperty(TANDUServeLib::PRP_REPORTRATE);
        return platform::com::S_OK;
    }
    HRESULT get_GateStatus(std::int16_t index, VariantBool* value) override {
        if (index < 1 || index > T::kGateInputs) return IndexError(1, T::kGateInputs);
        CTreeGuard guard(*this);
        return unitmembers::OnOffOut(value, (gateStatus_ >> (index - 1)) & 1u);
    }

    // ---- network ----
    HRESULT put_DHCP(VariantBool value) override {
        if constexpr (kNetworked) {
            if (HRESULT refused = RefuseUnsendable(Id::DHCP); refused != platform::com::S_OK)
                return refused;
            CTreeGuard guard(*this);
            const std::uint8_t on = unitmembers::OnOff(value);
            if (on != settings_.network.dhcp && this->IsConnected()) this->SuggestReboot();
            StoreRow(Id::DHCP, on);
        }
        return platform::com::S_OK;
    }
    HRESULT put_DNS(VariantBool value) override {
        if constexpr (kNetworked) {
            if (HRESULT refused = RefuseUnsendable(Id::DNS); refused != platform::com::S_OK)
                return refused;
            CTreeGuard guard(*this);
            const std::uint8_t on = unitmembers::OnOff(value);
            NetworkSettings network = settings_.network;
            network.dnsMode = on;
            if (!IsValidNetworkSettings(network))
                return ReportError("Invalid DNS Address.", kRefusedCode);
            if (settings_.network.dhcp == 0 && this->IsConnected() &&
                on != settings_.network.dnsMode)
                this->SuggestReboot();
            StoreRow(Id::DNS, on);
        }
        return platform::com::S_OK;
    }
    HRESULT get_TelnetUser(UString* value) override {
        if constexpr (kNetworked) return GetLogin(settings_.telnetUser, value);
        return platform::com::S_OK;
    }
    HRESULT get_TelnetPass(UString* value) override {
        if constexpr (kNetworked) return GetLogin(settings_.telnetPass, value);
        return platform::com::S_OK;
    }
    HRESULT PutTelnetUserPass(const UString& user, const UString& password) override {
        if constexpr (kNetworked) {
            if (user.size() > 12 || password.size() > 12)
                return ReportError("Value must be <= 12 Bytes.", kRefusedCode);
            if (!isUnitText(user) || !isUnitText(password)) return this->RefuseCharacters();
            CTreeGuard guard(*this);
            std::memset(settings_.telnetUser, 0, sizeof settings_.telnetUser);
            std::memset(settings_.telnetPass, 0, sizeof settings_.telnetPass);
            const std::string u = platform::encodeCp1252(user);
            const std::string p = platform::encodeCp1252(password);
            std::memcpy(settings_.telnetUser, u.data(), std::min<std::size_t>(u.size(), 12));
            std::memcpy(settings_.telnetPass, p.data(), std::min<std::size_t>(p.size(), 12));
            SwapNibbles(settings_.telnetUser);
            SwapNibbles(settings_.telnetPass);
            SetDirty(true);
            Self().SendProperty(TANDUServeLib::PRP_TELNETPASS);
        }
        return platform::com::S_OK;
    }

    // ---- time ----

    // ---- region, audio, telephone, radio ----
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
    HRESULT put_Mute(EOnOffToggle value) override {
        if (static_cast<std::uint32_t>(value) > TANDUServeLib::TGL_TOGGLE)
            return ReportError(unitmembers::kOffToToggleText, kRefusedCode);
        CTreeGuard guard(*this);
        // The held value changes before it is sent, and a toggle is resolved against it.
        const std::uint8_t held = this->AggregateMute();
        const std::uint8_t mute = value == TANDUServeLib::TGL_TOGGLE
                                      ? static_cast<std::uint8_t>(held == 0 ? 1 : 0)
                                      : static_cast<std::uint8_t>(value);
        if (mute == held) return platform::com::S_OK;
        this->SetAggregateMute(mute);
        settings_.unitMute = mute;
        SetDirty(true);
        Self().SendProperty(TANDUServeLib::PRP_MUTE);
        return platform::com::S_OK;
    }
    // The interface carries one value: the telephone set whose headset settings apply.
    HRESULT put_HeadsetConf(TANDUServeLib::EHeadsetIndex value) override {
        if constexpr (kHeadset) {
            if (value < 0 || value > 8) return RangeError(0, 8);
            if (value == 0) return platform::com::S_OK;
            const unitmembers::HeadsetPreset& preset = unitmembers::HeadsetPresetOf(value);
            return PutHeadsetConf(preset.pinout, preset.speaker, preset.mic);
        }
        return platform::com::S_OK;
    }
    // The three headset settings at once: checked in the order pinout, speaker, mic;
    // when any differs all three are stored and sent once.
    HRESULT PutHeadsetConf(int pinout, int speaker, int mic) {
        using unitmembers::FormatInts;
        if (pinout < 0 || pinout > 2)
            return ReportError(FormatInts("Pinout must be between %d and %d.", 0, 2), kRefusedCode);
        if (!IsValidHeadsetGain(speaker))
            return ReportError("Speaker Gain must be -12, -9, -6, -3, 0, 3, 6, or 9 dB.",
                               kRefusedCode);
        if (!IsValidHeadsetGain(mic))
            return ReportError("Mic Gain must be -12, -9, -6, -3, 0, 3, 6, or 9 dB.", kRefusedCode);
        CTreeGuard guard(*this);
        if (settings_.headsetPinout == pinout && settings_.headsetGainSpk == speaker &&
            settings_.headsetGainMic == mic)
            return platform::com::S_OK;
        StoreHeadset(static_cast<std::uint16_t>(pinout), static_cast<std::int8_t>(speaker),
                     static_cast<std::int8_t>(mic));
        SetDirty(true);
        Self().SendProperty(TANDUServeLib::PRP_HEADSETCONF);
        return platform::com::S_OK;
    }
    HRESULT put_TELSET(std::int16_t value) override {
        if constexpr (kHeadset) {
            CTreeGuard guard(*this);
            if (const HRESULT refused = PutRow(Id::TELSET, value); refused != platform::com::S_OK)
                return refused;
            if (!this->IsConnected() && value >= 1) {
                const unitmembers::HeadsetPreset& preset = unitmembers::HeadsetPresetOf(value);
                StoreHeadset(preset.pinout, preset.speaker, preset.mic);
                this->FireDataChanged(TANDUServeLib::PRP_HEADSETCONF, 0);
            }
            if (value != 0) Self().OnTelephoneSet(value);
        }
        return platform::com::S_OK;
    }
    HRESULT get_RadioScan(VariantBool* value) override {
        return unitmembers::OnOffOut(value, false);
    }
    HRESULT put_RadioScan(VariantBool value) override {
        if (value.isTrue()) Self().SendProperty(TANDUServeLib::PRP_RADIOSCAN);
        return platform::com::S_OK;
    }
    HRESULT get_RadioScanResults(UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        *value = platform::decodeCp1252(std::to_string(radioScanResult_));
        return platform::com::S_OK;
    }
    HRESULT RadioStatsResults(std::int32_t* received, std::int32_t* lost,
                              std::int32_t* quality) override {
        if (received == nullptr || lost == nullptr || quality == nullptr)
            return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        *received = rssi_;
        *lost = packetErrors_;
        *quality = linkQuality_;
        return platform::com::S_OK;
    }

    // ---- children by group and channel ----
    HRESULT get_ChildLookup(EGroup group, std::int16_t channel, UString* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        return Self().WithNamedChannel(group, channel,
                                       [&](auto* child) { return child->get_Name(value); });
    }
    HRESULT put_ChildLookup(EGroup group, std::int16_t channel, const UString& value) override {
        return Self().WithNamedChannel(group, channel,
                                       [&](auto* child) { return child->put_Name(value); });
    }
    HRESULT GetChannelObject(std::int16_t channel, EGroup group,
                             ComPtr<platform::com::IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        return Self().WithNamedChannel(group, channel,
                                       [&](auto* child) { return child->get_GetDispatch(value); });
    }
    // The lookups every block answers (its name and its object). A model whose blocks
    // without a gain or mute are reached by them too hides this with its own.
    template <class F>
    HRESULT WithNamedChannel(std::uint32_t group, int channel, F&& f) {
        return Self().WithChannel(group, channel, std::forward<F>(f));
    }
    HRESULT get_TANDUMatrix(ComPtr<TANDUServeLib::ITANDUMatrix>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        CCOMTANDUMatrix* matrix = Self().MatrixChild();
        if (matrix == nullptr) return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
        *value = ComPtr<TANDUServeLib::ITANDUMatrix>(matrix);
        return platform::com::S_OK;
    }
    HRESULT get_DropTarget(std::int16_t channel, EGroup group,
                           ComPtr<platform::com::IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        if (group != TANDUServeLib::GRP_OUTPUT && group != TANDUServeLib::GRP_LINE_INPUT)
            return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->get_GetDispatch(value); });
    }

    // ---- IBlockUnit: what the blocks tell their unit ----
    void OnChildPropertyChanged(std::uint32_t group, int channel, EPropertyOrd ordinal) override {
        CTANDUUnitObj::OnChildPropertyChanged(group, static_cast<std::uint16_t>(channel), ordinal);
    }
    void OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) override {
        CTANDUUnitObj::OnChildNameChanged(group, static_cast<std::uint16_t>(channel), label);
    }
    void OnChildMuteChanged(int channel, std::uint32_t group) override {
        CTreeGuard guard(*this);
        if (CCOMTANDUMatrix* matrix = Self().MatrixChild())
            matrix->FireMute1DChanged(channel, group);
    }
    void OnMicMuteChanged() override {
        CTreeGuard guard(*this);
        std::uint8_t all = 1;
        Self().ForEachMic([&](auto& mic) {
            if (mic->GetMuteValue() == 0) all = 0;
        });
        if (all == this->AggregateMute()) return;
        this->SetAggregateMute(all);
        settings_.unitMute = all;
        SetDirty(true);
        this->FireDataChanged(TANDUServeLib::PRP_MUTE, 0);
    }
    void OnChildMeterChanged(int channel, std::uint32_t group, int meterType,
                             float level) override {
        CTreeGuard guard(*this);
        if (CCOMTANDUMatrix* matrix = Self().MatrixChild())
            matrix->FireChannelMeterChanged(
                channel, group, static_cast<TANDUServeLib::EMeterType>(meterType), level);
    }
    void IncrementMeterUsage() override { CTANDUUnitObj::IncrementMeterUsage(); }
    void DecrementMeterUsage() override { CTANDUUnitObj::DecrementMeterUsage(); }
    void OnAsyncError(std::int32_t code, const std::string& text) override {
        // The one report of a unit fallen silent reaches the clients, whichever read it
        // names.
        if (!this->UnitSilent() && RecordReadReport(text)) return;
        CTANDUUnitObj::OnAsyncError(code, text);
    }
    HRESULT GetChannelGain(int channel, std::uint32_t group, float* value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->get_Gain(value); });
    }
    HRESULT PutChannelGain(int channel, std::uint32_t group, float value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->put_Gain(value); });
    }
    HRESULT GetChannelMute(int channel, std::uint32_t group, EOnOffToggle* value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->get_Mute(value); });
    }
    HRESULT PutChannelMute(int channel, std::uint32_t group, EOnOffToggle value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->put_Mute(value); });
    }
    HRESULT GetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle* value) override {
        return Self().WithChannel(group, channel, [&](auto* child) {
            return child->get_MeterStatus(static_cast<TANDUServeLib::EMeterType>(meterType), value);
        });
    }
    HRESULT SetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle value) override {
        return Self().WithChannel(group, channel, [&](auto* child) {
            return child->put_MeterStatus(static_cast<TANDUServeLib::EMeterType>(meterType), value);
        });
    }
    std::string ChildLookup(std::uint32_t group, int channel) override {
        UString name;
        if (Self().WithNamedChannel(group, channel, [&](auto* child) {
                return child->get_Name(&name);
            }) != platform::com::S_OK)
            return {};
        return platform::encodeCp1252(name);
    }
    using CTANDUUnitObj::OnChildNameChanged;
    using CTANDUUnitObj::OnChildPropertyChanged;

    // ---- the model's hooks for the unit shell ----
    bool HandleUnitReport(const PacketPtr& packetPtr) {
        kdp::CKDPBinPacket& packet = *packetPtr;
        if (packet.GetCommand() == kdp::cmd::PUTGET) {
            if (packet.GetGroup() != kUnitGroup) return false;
            if (packet.GetChannel() == 0) {
                HandleRecordReply(packet);
                return true;
            }
            // The log or another record of the unit's read without data: the read ended
            // there, at the error.
            if (packet.GetDataLength() == 0 && packet.IsRequest()) {
                packet.SetTaken(true);
                this->SetQuality(TANDUServeLib::QUALITY_CURRENT_ERROR, 1);
                return true;
            }
            if (packet.GetChannel() == 1 && packet.GetValue() != kLogReplyValue) {
                packet.SetTaken(true);
                return true;
            }
            return Self().HandleModelPutGet(packet);
        }
        bool tellLocator = false;
        int changed = 0;
        if (!HandleOwnReport(packet, tellLocator, changed)) return false;
        // The locator is told outside the tree's lock.
        if (tellLocator && changed != 0) TellLocatorOfUnit();
        return true;
    }
    std::uint8_t UnitDeviceId() const override { return 0; }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        // The record read goes with its watch as the sender, and is the unit's own read.
        if (packet && packet->GetSource() == recordRead_) this->NoteSentToUnit(packet);
        return UnitBase::SendPacket(packet, priority);
    }
    void SetGateReport(bool on) override { StoreRow(Id::GateReport, on ? 1 : 0); }
    void EnableLevelReports() override {
        CTreeGuard guard(*this);
        settings_.levelReportEnable = 1;
        SetDirty(true);
        Self().SendProperty(TANDUServeLib::PRP_REPORTRATE);
    }
    void ClearLevelReports() override { put_ReportRate(2); }

    // ---- the base's operations ----
    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return T::IsValidRecord(settings_) && this->StreamedFieldsValid();
    }
    void SetDefaults() override {
        CTreeGuard guard(*this);
        T::InitRecord(settings_);
        gateStatus_ = 0;
        this->PutDescription("");
        this->StoreLastReportRate(100);
    }
    void RequestFromUnit(int flag) override {
        switch (flag) {
            case TANDUServeLib::PRP_ALL: {
                {
                    CTreeGuard guard(*this);
                    emptyReplies_.Requesting();
                }
                SendRecordRead();
                return;
            }
            case TANDUServeLib::PRP_LOG: {
                PacketPtr request = kdp::NewKDPPutGetRequest(1, kUnitGroup, 0, 1);
                if (!request) return;
                request->SetSource(this->PacketSource());
                request->SetTimeout(request->GetLongTimeout());
                if (this->SendPacket(request, kRequestMode))
                    this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
                return;
            }
            case TANDUServeLib::PRP_UNITID: {
                PacketPtr request = kdp::NewKDPRequest(kdp::cmd::UID);
                if (request) this->SendPacket(request, kRequestMode);
                return;
            }
            default:
                return;
        }
    }
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override {
        {
            CTreeGuard guard(*this);
            const S before = settings_;
            // The identity and network block stay the unit's (the read keeps them).
            UnitBase::PasteFromClipboard(rootDepth, recurse, parentType);
            bool reboot = std::strncmp(before.name, settings_.name, 16) != 0;
            if (this->ConnectionType() == TANDUServeLib::CONN_SERIAL &&
                (before.baudRate != settings_.baudRate ||
                 before.flowControl != settings_.flowControl))
                reboot = true;
            this->ClearSuggestReboot();
            if (reboot) this->SuggestReboot();
        }
        TellLocatorOfName();
    }
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override {
        this->SuggestReboot();
        UnitBase::LoadFromDocument(rootDepth, recurse, collection);
        TellLocatorOfName();
    }
    // Description, record (not in mode 1), last report rate, connection type and string.
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override {
        CTreeGuard guard(*this);
        std::uint8_t* cursor = buffer;
        std::int32_t remaining = length;
        std::int32_t total = 0;
        auto add = [&](std::int32_t size) {
            if (size < 0) return false;
            total += size;
            return true;
        };
        char description[CTANDUUnitObj::kDescriptionSize] = {};
        const std::string text = this->Description();
        std::memcpy(description, text.data(),
                    std::min(text.size(), CTANDUUnitObj::kDescriptionSize - 1));
        if (!add(this->StreamText(operation, mode, cursor, remaining, description,
                                  CTANDUUnitObj::kDescriptionSize)))
            return -1;
        if (mode != 1) {
            const S held = settings_;
            if (!add(this->StreamBytes(operation, mode, cursor, remaining, &settings_,
                                       sizeof settings_)))
                return -1;
            // A record from the clipboard is another unit's: this unit keeps who it is and
            // where it sits on the network before the record is checked or sent anywhere.
            if (operation == CTANDUBaseObj::kRead && mode == CTANDUBaseObj::kClipboardMode)
                KeepOwnIdentity(held);
        }
        std::int16_t rate = this->LastReportRateValue();
        if (!add(this->StreamShort(operation, mode, cursor, remaining, rate))) return -1;
        std::int16_t type = static_cast<std::int16_t>(this->ConnectionType());
        if (!add(this->StreamShort(operation, mode, cursor, remaining, type))) return -1;
        char connection[CTANDUUnitObj::kConnectionStringSize] = {};
        const std::string current = this->ConnectionString();
        std::memcpy(connection, current.data(),
                    std::min(current.size(), CTANDUUnitObj::kConnectionStringSize - 1));
        if (!add(this->StreamBytes(operation, mode, cursor, remaining, connection,
                                   sizeof connection)))
            return -1;
        if (operation == CTANDUBaseObj::kRead) {
            this->PutDescription(description);
            this->StoreLastReportRate(rate);
            this->PutConnectionType(type);
            connection[CTANDUUnitObj::kConnectionStringSize - 1] = '\0';
            this->PutConnectionString(connection);
            Self().AfterStreamRead();
        }
        return total;
    }

  protected:
    // The unit is the top of its tree's addresses.
    explicit TRecordUnitObj(typename CTANDUUnitObj::EngineFactory factory)
        : UnitBase(std::move(factory)) {
        this->SetAddress(0, 0);
    }
    ~TRecordUnitObj() override { recordRead_->Detach(); }

    using CTANDUBaseObj::SetDirty;
    using UnitBase::ReportError;

    // The steps of a model's WithChannel: the channel checked against the range the model
    // names for the group (`count`, the table's size unless given), then f called with the
    // block it names. A channel the range names but the table lacks, or an empty slot, is
    // not found; nothing is read past the table.
    template <class Slots, class F>
    HRESULT CallChannel(Slots& slots, int channel, F& f) {
        return CallChannel(slots, static_cast<int>(slots.size()), channel, f);
    }
    template <class Slots, class F>
    HRESULT CallChannel(Slots& slots, int count, int channel, F& f) {
        if (channel < 1 || channel > count)
            return ReportError(unitmembers::ChannelRangeText(1, count), kRefusedCode);
        if (channel > static_cast<int>(slots.size()))
            return ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
        return CallChild(slots[static_cast<std::size_t>(channel - 1)], f);
    }
    // A group of one block, channel 1.
    template <class Child, class F>
    HRESULT CallSingle(Child& child, int channel, F& f) {
        if (channel != 1) return ReportError(unitmembers::ChannelRangeText(1, 1), kRefusedCode);
        return CallChild(child, f);
    }
    template <class Child, class F>
    HRESULT CallChild(Child& child, F& f) {
        if (!child) return ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
        return f(child.get());
    }
    HRESULT GroupNotFound() { return ReportError(unitmembers::kObjectNotFoundText, kFailedCode); }
    // A block of the unit's, for its own operations and tests: null outside the table.
    template <class Slots>
    auto* BlockAt(Slots& slots, int channel) {
        CTreeGuard guard(*this);
        using Block = std::remove_reference_t<decltype(*slots[0].get())>;
        if (channel < 1 || channel > static_cast<int>(slots.size()))
            return static_cast<Block*>(nullptr);
        return slots[static_cast<std::size_t>(channel - 1)].get();
    }
    template <class Child>
    auto* BlockOf(Child& child) {
        CTreeGuard guard(*this);
        return child.get();
    }

    static constexpr int kSendMode = 2;
    static constexpr int kRequestMode = 1;
    static constexpr std::size_t kBlockSize = 384;
    static constexpr std::uint32_t kReportTimeoutMs = 6000;
    static constexpr std::uint16_t kLogReplyValue = 257;

    // The network block's address that a DNS address report clears.
    static constexpr std::size_t kOtherAddr =
        offsetof(S, network) + offsetof(NetworkSettings, otherAddress);

    // What a report did: the ordinal it names, whether it changed a value, whether it
    // counts as received and whether its event goes even without a change.
    struct ReportState {
        EPropertyOrd reported = TANDUServeLib::PRP_NONE;
        int changed = 0;
        int received = 0;
        bool always = false;
        bool tellLocator = false;
    };

    // ---- the model's defaults ----
    bool HandleModelPutGet(kdp::CKDPBinPacket&) { return false; }
    void AcceptRecord(const S& received) { settings_ = received; }
    void AfterRecordReply() {}
    void AfterStreamRead() {}
    // What the record says of the unit's own hardware, put back from `held` after a
    // paste brought another unit's.
    void KeepOwnHardware(const S&) {}

    T& Self() { return static_cast<T&>(*this); }
    // What no client can set and a paste must not bring from another unit: its id,
    // firmware versions and hardware address; and its network block, whose static
    // address another unit already uses.
    void KeepOwnIdentity(const S& held) {
        settings_.unitId = held.unitId;
        std::memcpy(settings_.version, held.version, sizeof settings_.version);
        std::memcpy(settings_.hostDspVer, held.hostDspVer, sizeof settings_.hostDspVer);
        std::memcpy(settings_.satDspVer, held.satDspVer, sizeof settings_.satDspVer);
        std::memcpy(settings_.fpgaVer, held.fpgaVer, sizeof settings_.fpgaVer);
        if constexpr (kNetworked) {
            settings_.network = held.network;
            std::memcpy(settings_.mac, held.mac, sizeof settings_.mac);
        }
        Self().KeepOwnHardware(held);
    }

    // ---- the unit's blocks ----
    static constexpr int kBlockDepth = 1;
    template <class B>
    using Slot = platform::com::ComPtr<platform::com::ComObject<B>>;

    // Makes a block: its channel, the unit's object type when asked, then it joins the
    // tree at depth 1 (or its own depth) with its index.
    template <class B>
    void MakeBlock(Slot<B>& slot, int channel, std::uint32_t index, bool unitType = false,
                   bool ownDepth = false) {
        if (platform::com::ComObject<B>::create(&slot) != platform::com::S_OK) return;
        slot->SetChannel(channel);
        if constexpr (requires(B & block) { block.SetUnitType(0); }) {
            if (unitType) slot->SetUnitType(T::kTypeId);
        }
        this->AddChild(slot.get(), ownDepth ? slot->GetDepth() : kBlockDepth, index);
    }
    // Blocks 1..count of one kind, each with its channel as its index.
    template <class B, std::size_t N>
    void MakeBlocks(std::array<Slot<B>, N>& slots, int count, bool unitType = false) {
        for (int i = 0; i < count; ++i)
            MakeBlock(slots[static_cast<std::size_t>(i)], i + 1, static_cast<std::uint32_t>(i + 1),
                      unitType);
    }
    template <class B>
    void DropBlock(Slot<B>& slot) {
        if (!slot) return;
        this->RemoveChild(slot.get());
        slot.reset();
    }
    // A block handed to a client: one of channels 1..count, or the only one.
    template <class Q, class B, std::size_t N>
    HRESULT HandBlock(const std::array<Slot<B>, N>& slots, int count, int channel,
                      ComPtr<Q>* value) {
        if (channel < 1 || channel > count)
            return ReportError(unitmembers::ChannelRangeText(1, count), kRefusedCode);
        CTreeGuard guard(*this);
        return unitmembers::Hand(slots[static_cast<std::size_t>(channel - 1)], value);
    }
    template <class Q, class B>
    HRESULT HandBlock(const Slot<B>& slot, ComPtr<Q>* value) {
        CTreeGuard guard(*this);
        return unitmembers::Hand(slot, value);
    }
    template <class B, std::size_t N>
    void DropBlocks(std::array<Slot<B>, N>& slots) {
        for (auto& slot : slots) DropBlock(slot);
    }

    // ---- the record's members as rows of T's property table ----
    using Id = typename I::Dispid;
    static const rows::PropertyTable& Rows() { return T::Properties(); }
    static const rows::PropertySpec& Row(platform::com::DispId dispid) {
        return *Rows().ByDispid(dispid);
    }
    std::uint8_t* Held() { return reinterpret_cast<std::uint8_t*>(&settings_); }
    using Road::GetRow;
    using Road::PutOnOffRow;
    using Road::PutRow;
    using Road::PutTextRow;
    using Road::RefuseUnsendable;
    using Road::SendRowOf;
    using Road::StoreRow;
    using Road::StoreText;
    // The row's put check (its range and text, and `extra` where the range depends on
    // other fields).
    rows::PutCheck CheckRow(platform::com::DispId dispid, double value,
                            const rows::ValueRule& extra = rows::ValueRule::Any()) {
        return Road::CheckRow(Row(dispid), value, extra);
    }

    // ---- the road's hooks ----
    std::uint8_t RowDeviceType() { return 0; }
    void RowChanged(const rows::PropertySpec& row) {
        SetDirty(true);
        Self().SendProperty(row.ordinal);
    }
    bool SendRowPacket(PacketPtr packet) {
        if (packet->GetCommand() == kdp::cmd::GREPORT ||
            packet->GetCommand() == kdp::cmd::LVLREPORTEN)
            packet->SetTimeout(kReportTimeoutMs);
        return this->SendPacket(packet, kSendMode);
    }
    // The unit's own address, gateway, DNS address and mask: with fixed addresses the unit
    // checks them as a whole, so nothing it would refuse is kept, and a change while linked
    // suggests a reboot.
    HRESULT AddressPutting(const rows::PropertySpec& row, const std::uint8_t* trial, bool changes) {
        if constexpr (kNetworked) {
            if (row.address != rows::AddressRule::Own && row.address != rows::AddressRule::Mask)
                return platform::com::S_OK;
            NetworkSettings network;
            std::memcpy(&network, trial + offsetof(S, network), sizeof network);
            if (!IsValidNetworkSettings(network)) return ReportError(row.message, kRefusedCode);
            if (settings_.network.dhcp == 0 && this->IsConnected() && changes)
                this->SuggestReboot();
        }
        return platform::com::S_OK;
    }

    // The unit's report of a row's field; false when no row takes the command.
    bool ReportRow(kdp::CKDPBinPacket& packet, ReportState& st) {
        const rows::PropertySpec* row = Rows().ByReport(packet.GetCommand());
        if (row == nullptr) return false;
        if (this->ApplyRowReport(*row, packet).changed) st.changed = 1;
        st.received = 1;
        st.reported = row->ordinal;
        if (row->equalReportCounts) st.always = true;
        return true;
    }

    static std::vector<rows::PropertySpec> UnitRows(std::vector<rows::PropertySpec> own) {
        using namespace unitrows;
        using namespace TANDUServeLib;
        using rows::AddressRule;
        using rows::ValueRule;
        // The radio switches of a model that takes 2 for "turn over".
        auto radio = T::kRadioSwitchesToggle ? &rows::ToggleRow : &CommandRow;
        std::vector<rows::PropertySpec> rows = {
            ReportedBy(PlainRow(Id::Name, "name", PRP_NAME), kdp::cmd::LABEL),
            ReportedBy(PlainRow(Id::UnitID, "unitId", PRP_UNITID), kdp::cmd::UID),
            CheckedRow(Id::BaudRate, "baudRate", PRP_BAUDRATE, kdp::cmd::BAUD,
                       "Value must be 38400, 57600 or 115200."),
            CommandRow(Id::FlowControl, "flowControl", PRP_FLOWCONTROL, kdp::cmd::FLOW),
            CommandRow(Id::ReportRate, "levelReportEnable", PRP_REPORTRATE, kdp::cmd::LVLREPORTEN),
            rows::ToggleRow(Id::GateReport, "gateReport", PRP_GATEREPORT, kdp::cmd::GREPORT),
            CheckedRow(Id::Country, "country", PRP_COUNTRY, kdp::cmd::COUNTRY),
            PlainRow(Id::Daylight, "daylight", PRP_DAYLIGHT),
            CheckedRow(Id::TimeZone, "timeZone", PRP_TIMEZONE, 0, T::kTimeZoneText),
            PlainRow(Id::TimeZoneName, "timeZoneName", T::kTimeZoneNameOrdinal),
            CommandRow(Id::LogMask, "logMask", PRP_LOGMASK, kdp::cmd::LOGMASK),
            PlainRow(Id::Company, "company", PRP_COMPANY),
            PlainRow(Id::Location, "location", PRP_LOCATION), PlainRow(Id::Room, "room", PRP_ROOM),
            PlainRow(Id::UnitFlags, "unitFlags"), PlainRow(Id::HostDSPVer, "hostDspVer"),
            PlainRow(Id::SatDSPVer, "satDspVer"), PlainRow(Id::FPGAVer, "fpgaVer"),
            PlainRow(Id::UsbBobPresent, "usbBobPresent", PRP_PODTYPE),
            CheckedRow(Id::FreqTable, "freqTable", PRP_FREQTABLE, kdp::cmd::FREQTABLE),
            CheckedRow(Id::RfId, "radioId", PRP_RID, kdp::cmd::RID),
            // The unit reports the mode in the value word: a report of the unit's own.
            ReportedBy(
                CheckedRow(Id::TCCtrlMode, "tcCtrlMode", PRP_TCCTRLMODE, kdp::cmd::CONTROLMODE), 0),
            radio(Id::RadioEnable, "radioEnable", PRP_RADIOEN, kdp::cmd::RADIOEN),
            radio(Id::RadioStatsEnable, "radioStatsEnable", PRP_RADIOSTATEN,
                  kdp::cmd::RADIOSTATEN)};
        if constexpr (kNetworked) {
            for (rows::PropertySpec row :
                 {CommandRow(Id::DHCP, "network.dhcp", PRP_IPDHCP, kdp::cmd::ENETDHCP),
                  // The unit's own addresses keep the address rule whether or not DHCP is
                  // on; filters and time servers only need to be addresses.
                  AddressRow(
                      CommandRow(Id::IPAddr, "network.ipAddress", PRP_IPADDR, kdp::cmd::ENETADDR),
                      AddressRule::Own, unitmembers::kInvalidIpText),
                  AddressRow(CommandRow(Id::Subnet, "network.subnetMask", PRP_IPSUBNET,
                                        kdp::cmd::ENETSUBN),
                             AddressRule::Mask, "Invalid Subnet."),
                  AddressRow(
                      CommandRow(Id::Gateway, "network.gateway", PRP_IPGATEWAY, kdp::cmd::ENETGATE),
                      AddressRule::Own, "Invalid Gateway."),
                  CommandRow(Id::DNS, "network.dnsMode", PRP_IPDNS, kdp::cmd::ENETDNS),
                  // The DNS addresses: the one the unit is given and the other after it.
                  Addresses(AddressRow(CommandRow(Id::DNSAddr, "network.dnsAddress", PRP_IPDNSADDR,
                                                  kdp::cmd::ENETDNSA),
                                       AddressRule::Own, "Invalid DNS Address."),
                            2),
                  Addresses(AddressRow(PlainRow(Id::IPFilter, "ipFilter", PRP_IPFILTER)),
                            std::extent_v<decltype(S::ipFilter)>),
                  AddressRow(PlainRow(Id::Time1, "time1", PRP_TIME1)),
                  AddressRow(PlainRow(Id::Time2, "time2", PRP_TIME2)),
                  PlainRow(Id::TelnetPort, "telnetPort", PRP_TELNETPORT)})
                rows.push_back(row);
        }
        if constexpr (kHeadset) {
            const char* gainText = unitmembers::kHeadsetGainText;
            for (rows::PropertySpec row :
                 {CheckedRow(Id::HeadsetPinout, "headsetPinout", PRP_HEADSETCONF, 0),
                  CheckedRow(Id::HeadsetGainSpk, "headsetGainSpk", PRP_HEADSETCONF, 0, gainText),
                  CheckedRow(Id::HeadsetGainMic, "headsetGainMic", PRP_HEADSETCONF, 0, gainText),
                  PlainRow(Id::HeadsetConf, "telSet"),
                  // Every report of the telephone set reaches the clients.
                  EqualReportsCount(
                      CheckedRow(Id::TELSET, "telSet", PRP_TELSET, kdp::cmd::TELSET))})
                rows.push_back(row);
        }
        for (rows::PropertySpec& row : own) rows.push_back(std::move(row));
        return rows;
    }

    // A field of the record by offset, stored only when it differs; then the unit is
    // dirty and the property sent. True when it changed.
    template <class V>
    bool SetField(EPropertyOrd ordinal, std::size_t offset, V value) {
        CTreeGuard guard(*this);
        auto* field = reinterpret_cast<std::uint8_t*>(&settings_) + offset;
        if (std::memcmp(field, &value, sizeof value) == 0) return false;
        std::memcpy(field, &value, sizeof value);
        SetDirty(true);
        Self().SendProperty(ordinal);
        return true;
    }
    template <class V>
    V FieldAt(std::size_t offset) const {
        V value;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&settings_) + offset,
                    sizeof value);
        return value;
    }
    template <class V>
    V LockedFieldAt(std::size_t offset) {
        CTreeGuard guard(*this);
        return FieldAt<V>(offset);
    }
    template <class V>
    void StoreAt(std::size_t offset, V value) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&settings_) + offset, &value, sizeof value);
    }

    static constexpr const char* kAecRefInvalidText = "AECRef is not valid";
    // A volume a client puts: refused outside -99..99 dB, otherwise held to what the unit
    // plays (-65..20 dB) in `held`.
    HRESULT CheckVolume(float value, float& held) {
        if (!(value >= -99.0f && value <= 99.0f))
            return ReportError(
                unitmembers::FormatDouble("Value must be between %2.2lf and %2.2lf.", -99, 99),
                kRefusedCode);
        held = std::clamp(value, -65.0f, 20.0f);
        return platform::com::S_OK;
    }
    HRESULT RangeError(int first, int last) {
        return ReportError(unitmembers::FormatInts("Value must be between %d and %d.", first, last),
                           kRefusedCode);
    }
    HRESULT IndexError(int first, int last) {
        return ReportError(unitmembers::FormatInts("Index must be between %d and %d.", first, last),
                           kRefusedCode);
    }
    HRESULT GetLogin(const char (&field)[kLoginFieldSize], UString* value) {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        char text[kLoginFieldSize + 1] = {};
        std::memcpy(text, field, kLoginFieldSize);
        SwapNibbles(text);
        *value = platform::decodeCp1252(text);
        return platform::com::S_OK;
    }
    void StoreHeadset(std::uint16_t pinout, std::int8_t speaker, std::int8_t mic) {
        settings_.headsetPinout = pinout;
        settings_.headsetGainSpk = speaker;
        settings_.headsetGainMic = mic;
    }

    // ---- sends ----
    void SendCommand(std::uint16_t command, std::uint32_t argument) {
        PacketPtr packet = kdp::NewKDPCommand(command, 0);
        if (!packet) return;
        packet->SetArg(0, argument);
        if (command == kdp::cmd::GREPORT || command == kdp::cmd::LVLREPORTEN)
            packet->SetTimeout(kReportTimeoutMs);
        this->SendPacket(packet, kSendMode);
    }
    // The record request of a PUTGET channel of group 9 (0 the record).
    void SendRecordRequest(std::uint8_t channel = 0, std::uint8_t item = 0) {
        PacketPtr request = kdp::NewKDPPutGetRequest(channel, kUnitGroup, item, 1);
        if (request) this->SendPacket(request, kRequestMode);
    }
    void SendWholeRecord(bool announcePending) {
        CTreeGuard guard(*this);
        // The unit reports levels only when a client asks for them; the whole record
        // never turns them on.
        S wire = settings_;
        wire.levelReportEnable = 0;
        T::SwapRecord(wire);
        PacketPtr packet =
            kdp::NewKDPPutGetBlock(0, kUnitGroup, 0, reinterpret_cast<const std::uint8_t*>(&wire),
                                   sizeof wire, kBlockSize);
        if (!packet) return;
        packet->SetSource(this->PacketSource());
        if (this->SendPacket(packet, kSendMode) && announcePending)
            this->SetQuality(TANDUServeLib::QUALITY_PENDING_UP, 1);
    }
    // The sends every such model makes alike; false for an ordinal that is the model's.
    bool SendCommonProperty(EPropertyOrd ordinal) {
        using namespace TANDUServeLib;
        CTreeGuard guard(*this);
        if (SendRowOf(ordinal)) return true;
        const S& s = settings_;
        switch (ordinal) {
            case PRP_ALL:
            case PRP_COMPANY:
            case PRP_LOCATION:
            case PRP_ROOM:
            case PRP_TELNETUSER:
            case PRP_TELNETPASS:
            case PRP_IPFILTER:
            case PRP_TIME1:
            case PRP_TIME2:
            case PRP_TELNETPORT:
                SendWholeRecord(ordinal == PRP_ALL);
                if (ordinal == PRP_ALL && s.unitId == 0) SendRecordRequest();
                return true;
            case PRP_NAME: {
                PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::LABEL, 0);
                if (!packet) return true;
                packet->SetAddress(0, kUnitGroup, 0);
                packet->SetArgText(1, std::string(s.name, strnlen(s.name, 16)), 16);
                this->SendPacket(packet, kSendMode);
                return true;
            }
            case PRP_DAYLIGHT:
            case PRP_TIMEZONE: {
                PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::TIMELOCALE, 0);
                if (!packet) return true;
                packet->SetArg(0, s.daylight);
                packet->SetArg(1, static_cast<std::uint32_t>(s.timeZone));
                packet->SetArgText(2, std::string(s.timeZoneName, strnlen(s.timeZoneName, 32)), 32);
                this->SendPacket(packet, kSendMode);
                return true;
            }
            case PRP_LOG: {
                const std::uint8_t clear = 0;
                PacketPtr packet = kdp::NewKDPPutGetBlock(1, kUnitGroup, 1, &clear, 1, kBlockSize);
                if (packet) this->SendPacket(packet, kSendMode);
                return true;
            }
            case PRP_HEADSETCONF:
                if constexpr (kHeadset) {
                    SendCommand(
                        kdp::cmd::HCONF,
                        (std::uint32_t{s.headsetPinout} << 16) +
                            (std::uint32_t{static_cast<std::uint8_t>(s.headsetGainSpk)} << 8) +
                            static_cast<std::uint8_t>(s.headsetGainMic));
                }
                return kHeadset;
            case PRP_VOLUME:
                SendCommand(kdp::cmd::VOLUME,
                            static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                std::lround(static_cast<double>(volume_) * 100.0))));
                return true;
            case PRP_MUTE: {
                const std::uint8_t mute = this->AggregateMute();
                SendCommand(kdp::cmd::GMUTE, (std::uint32_t{GRP_MIC} << 16) + mute);
                SetMicsMuteFromUnit(mute);
                return true;
            }
            case PRP_RADIOSCAN:
                SendCommand(kdp::cmd::RADIOSCAN, 0);
                return true;
            default:
                return false;
        }
    }
    void SetMicsMuteFromUnit(std::uint8_t mute) {
        CTreeGuard guard(*this);
        settings_.unitMute = mute;
        this->SetAggregateMute(mute);
        Self().ForEachMic([&](auto& mic) { mic->SetMuteFromUnit(mute); });
    }

    // ---- reports ----
    // Only the unit on the link is the one listed at its address: an object without one
    // (a document opened offline, or read to learn the name it holds) names no listed
    // unit, whatever address its settings carry.
    void TellLocatorOfName() {
        CTANDULocator* locator = CTANDULocator::Current();
        if (locator == nullptr || !this->IsConnected()) return;
        std::string name;
        {
            CTreeGuard guard(*this);
            name.assign(settings_.name, strnlen(settings_.name, 16));
        }
        locator->SetConnectionLabel(this->ConnectionString(), name);
    }
    // A unit without a network block is not a network unit of the locator's.
    void TellLocatorOfUnit() {
        if constexpr (kNetworked) {
            CTANDULocator* locator = CTANDULocator::Current();
            if (locator == nullptr) return;
            std::string name;
            std::uint32_t address = 0;
            {
                CTreeGuard guard(*this);
                name.assign(settings_.name, strnlen(settings_.name, 16));
                address = settings_.network.ipAddress;
            }
            locator->UpdateNetworkUnit(name, address);
        }
    }
    void ReportInvalidRecord(const std::string& text) {
        // Only the unit at the top of its tree speaks to the clients.
        if (this->GetParent() != nullptr || this->GetDepth() != 0) return;
        CTANDUUnitObj::OnAsyncError(kInvalidRecord, text);
    }
    // The record from the unit: a reply that brings none (empty, answered as failed by
    // the value word -1, or shorter than the record) asks again, a few times in a row at
    // most, and then the clients hear once what came; one that fails its check is
    // reported and dropped; a different one is the model's to take (AcceptRecord), then
    // the clients hear of it.
    void HandleRecordReply(const kdp::CKDPBinPacket& packet) {
        EQuality quality = TANDUServeLib::QUALITY_CURRENT_ERROR;
        const std::string missing = MissingRecordText(packet);
        rows::EmptyReplies::Reply reply = rows::EmptyReplies::Reply::Data;
        std::string line;
        {
            CTreeGuard guard(*this);
            line = EndRecordRead();
            bool asked = true;
            reply = emptyReplies_.Take(missing.empty() ? packet.GetDataLength() : 0,
                                       [&] { asked = SendRecordRead(); });
            if (reply == rows::EmptyReplies::Reply::AskedAgain && asked) return;
        }
        if (reply != rows::EmptyReplies::Reply::Data) {
            this->SetQuality(quality, 1);
            if (reply == rows::EmptyReplies::Reply::GivenUp && !line.empty())
                ReportRecordNotSent(line, missing);
            return;
        }
        S received;
        std::memcpy(&received, packet.GetData(), sizeof received);
        T::SwapRecord(received);
        if (!T::IsValidRecord(received)) {
            ReportInvalidRecord(T::kInvalidRecordText);
            this->SetQuality(quality, 1);
            return;
        }
        bool changed = false;
        {
            CTreeGuard guard(*this);
            quality = this->GetBaseQuality();
            if (std::memcmp(&received, &settings_, sizeof received) != 0) {
                Self().AcceptRecord(received);
                this->SetAggregateMute(settings_.unitMute);
                changed = true;
            }
        }
        this->SetQuality(quality, 1);
        if (changed) {
            TellLocatorOfUnit();
            this->FireDataChanged(TANDUServeLib::PRP_ALL, 0);
        }
        Self().AfterRecordReply();
    }
    // Asks the unit for its record, then its clock; true when the engine took the read.
    // The read goes with the watch as its sender, so a read left unanswered comes back to
    // RecordReadFailed.
    bool SendRecordRead() {
        PacketPtr request = kdp::NewKDPPutGetRequest(0, kUnitGroup, 0, 1);
        if (!request) return false;
        request->SetSource(recordRead_);
        if (!this->SendPacket(request, kRequestMode)) return false;
        {
            // What the engine names the read by in its reports (it went out as it is).
            kdp::CKDPTextPacket text;
            std::lock_guard lock(recordReadMutex_);
            recordReadLine_ = text.FromBinary(*request) ? text.GetLine() : request->GetName();
        }
        PacketPtr clock = kdp::NewKDPRequest(kdp::cmd::UCLOCK);
        if (!clock || !this->SendPacket(clock, kRequestMode)) return true;
        this->SetQuality(TANDUServeLib::QUALITY_PENDING_DOWN, 1);
        return true;
    }
    // The read in flight is over; its text form, empty when none was.
    std::string EndRecordRead() {
        std::lock_guard lock(recordReadMutex_);
        return std::exchange(recordReadLine_, {});
    }
    // The engine gave up on the record read (no answer in all its attempts): asked again
    // like an empty record, a few times at most.
    // Without a link nothing is asked; the link's own end sets the quality.
    void RecordReadFailed() {
        if (!this->TryAddRefObject()) return;
        rows::EmptyReplies::Reply reply = rows::EmptyReplies::Reply::GivenUp;
        std::string line;
        bool asked = true;
        {
            CTreeGuard guard(*this);
            line = EndRecordRead();
            // A unit fallen silent is not asked again; its clients have been told.
            if (this->IsConnected() && !this->UnitSilent())
                reply = emptyReplies_.Take(0, [&] { asked = SendRecordRead(); });
            else
                line.clear();
        }
        if (reply != rows::EmptyReplies::Reply::AskedAgain || !asked) {
            this->SetQuality(TANDUServeLib::QUALITY_CURRENT_ERROR, 1);
            if (reply == rows::EmptyReplies::Reply::GivenUp && !line.empty())
                ReportRecordNotSent(line);
        }
        this->ReleaseObject();
    }
    // What a record reply lacks, in the words the clients hear once the reads are given
    // up; empty for a reply that brings a whole record.
    static std::string MissingRecordText(const kdp::CKDPBinPacket& packet) {
        const std::size_t length = packet.GetDataLength();
        if (length == 0) return kNoRecordText;
        if (packet.GetValue() == kFailedReadValue)
            return "the unit answered the read of its settings as failed";
        if (length < sizeof(S))
            return "the unit sent " + std::to_string(length) + " of " + std::to_string(sizeof(S)) +
                   " bytes of its settings";
        return {};
    }
    // Once the reads are given up, the clients hear of it once: a reply that came short
    // or refused is a data error, one that never came a time-out.
    void ReportRecordNotSent(const std::string& line, const std::string& missing = kNoRecordText) {
        CTANDUUnitObj::OnAsyncError(
            missing == kNoRecordText ? kdp::kKdpTimedOut : kdp::kKdpDataError,
            "[ " + line + " ] failed, " + missing + ".");
    }
    // The engine's reports of a record read that is asked again stay with the unit: the
    // clients hear once, when the reads are given up.
    bool RecordReadReport(const std::string& text) {
        std::lock_guard lock(recordReadMutex_);
        return !recordReadLine_.empty() && text.rfind("[ " + recordReadLine_ + " ]", 0) == 0;
    }

    bool HandleOwnReport(kdp::CKDPBinPacket& packet, bool& tellLocator, int& changed) {
        CTreeGuard guard(*this);
        ReportState state;
        const S held = settings_;
        if (!HandleCommonReport(packet, state) && !Self().HandleModelReport(packet, state))
            return false;
        // A value the record check refuses is not taken: the record must stay one that the
        // unit, the next whole-record send and a saved document accept.
        if (!T::IsValidRecord(settings_) && T::IsValidRecord(held)) {
            settings_ = held;
            this->SetAggregateMute(settings_.unitMute);
            state.changed = 0;
            state.always = false;
            state.tellLocator = false;
        }
        tellLocator = state.tellLocator;
        changed = state.changed;
        if (state.received != 0) this->SetQuality(this->GetBaseQuality(), 1);
        if ((state.changed != 0 || state.always) && state.reported != TANDUServeLib::PRP_NONE) {
            this->FireDataChanged(state.reported, 0);
            if constexpr (T::kReportsMarkDirty) SetDirty(true);
        }
        return true;
    }
    // The reports every such model takes alike; false for a command that is the model's.
    bool HandleCommonReport(kdp::CKDPBinPacket& packet, ReportState& st) {
        using namespace TANDUServeLib;
        S& s = settings_;
        if (ReportRow(packet, st)) {
            const std::uint16_t command = packet.GetCommand();
            // The locator knows network units by name and address.
            if (command == kdp::cmd::LABEL || command == kdp::cmd::ENETADDR) st.tellLocator = true;
            if constexpr (kNetworked) {
                if (command == kdp::cmd::ENETDNSA) StoreAt(kOtherAddr, std::uint32_t{0});
            }
            return true;
        }
        switch (packet.GetCommand()) {
            case kdp::cmd::GATE: {
                const std::uint32_t bits = packet.GetArg(0) & T::kGateMask;
                st.changed = bits != gateStatus_;
                gateStatus_ = bits;
                st.received = 1;
                st.reported = PRP_GATESTATUS;
                return true;
            }
            case kdp::cmd::GMUTE: {
                std::uint8_t mute = static_cast<std::uint8_t>(packet.GetArgLow(0) & 0xFF);
                if (mute == 2) mute = s.unitMute != 0 ? 0 : 1;
                st.changed = mute != s.unitMute;
                s.unitMute = mute;
                this->SetAggregateMute(mute);
                st.received = 1;
                st.reported = PRP_MUTE;
                return true;
            }
            case kdp::cmd::HCONF: {
                if constexpr (kHeadset) {
                    const std::uint32_t arg = packet.GetArg(0);
                    const auto pinout = static_cast<std::uint16_t>(arg >> 16);
                    const auto speaker = static_cast<std::int8_t>((arg >> 8) & 0xFF);
                    const auto mic = static_cast<std::int8_t>(arg & 0xFF);
                    st.changed = pinout != s.headsetPinout || speaker != s.headsetGainSpk ||
                                 mic != s.headsetGainMic;
                    StoreHeadset(pinout, speaker, mic);
                    st.received = 1;
                    st.reported = PRP_HEADSETCONF;
                }
                return kHeadset;
            }
            case kdp::cmd::CONTROLMODE: {
                const auto mode = static_cast<std::uint8_t>(packet.GetValue());
                st.changed = mode != s.tcCtrlMode;
                s.tcCtrlMode = mode;
                st.received = 1;
                st.reported = PRP_TCCTRLMODE;
                return true;
            }
            case kdp::cmd::RADIOSCANRES:
                radioScanResult_ = packet.GetArg(0);
                st.received = 1;
                st.always = true;
                st.reported = PRP_RADIOSCANRES;
                return true;
            case kdp::cmd::RADIOSTATS:
                linkQuality_ = packet.GetArgHigh(0);
                rssi_ = static_cast<std::int16_t>(packet.GetArgLow(0));
                packetErrors_ = static_cast<std::int32_t>(packet.GetArg(1));
                st.received = 1;
                st.always = true;
                st.reported = PRP_RADIOSTATS;
                return true;
            default:
                return false;
        }
    }

    std::int32_t UnitTimeZone() const override { return settings_.timeZone; }
    bool UnitDaylight() const override { return settings_.daylight != 0; }

    S settings_{};
    rows::EmptyReplies emptyReplies_;
    std::shared_ptr<RecordReadWatch> recordRead_ =
        std::make_shared<RecordReadWatch>([this] { RecordReadFailed(); });
    std::mutex recordReadMutex_;
    std::string recordReadLine_;  // the record read in flight, as the engine names it
    std::uint32_t gateStatus_ = 0;
    float volume_ = 0;
    std::uint32_t radioScanResult_ = 0;
    std::int32_t linkQuality_ = 0;
    std::int32_t rssi_ = 0;
    std::int32_t packetErrors_ = 0;
};

/*
 * Answers the unit interface's members that need more than one row of the property table. Most
 * puts follow one path: check the value and refuse it before anything changes, take the tree lock,
 * compare with the record, then store and, where needed, send the property or suggest a reboot.
 * Members that concern a block go through Self().WithChannel or WithNamedChannel, which the model
 * T supplies or inherits, so the group and channel checks live in one place. Record fields that a
 * model may lack sit behind if constexpr, and the member then answers S_OK without touching them.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/text/Cp1252.h"
#include "server/core/text/DateText.h"
#include "server/model/TreeLock.h"
#include "server/model/records/LoginFields.h"
#include "server/model/records/NetworkSettings.h"
#include "server/model/records/ValueRules.h"
#include "server/units/TRecordUnitBlocks.h"
#include "server/units/UnitMemberHelpers.h"

// The members a record unit writes itself: only what a row cannot say (a member over
// several fields, one with a side effect on the link, one that reaches a block). The
// record, the unit's side and the blocks lie below (TRecordUnitRecord.h).
//
// T gives: kGateInputs and OnTelephoneSet; WithChannel and MatrixChild over its blocks.
template <class T, class I, const platform::com::Guid& Clsid, class S>
class TRecordUnitObj : public TRecordUnitBlocks<T, I, Clsid, S> {
    using Below = TRecordUnitBlocks<T, I, Clsid, S>;
    // The road reaches its hooks through the names this layer takes from below.
    friend rows::TRowRoad<T, platform::com::DispatchImpl<I>>;

  public:
    using typename Below::EGroup;
    using typename Below::EOnOffToggle;
    using typename Below::HRESULT;
    using typename Below::UString;
    using typename Below::VariantBool;
    template <class Q>
    using ComPtr = platform::com::ComPtr<Q>;

    // ---- identity and texts ----
    HRESULT get_UnitID(UString* value) override {
        // The pointer is checked before the row is read, so a null one costs no work.
        if (value == nullptr) return platform::com::E_POINTER;
        std::uint32_t id = 0;
        this->GetRow(Id::UnitID, &id);
        char text[16];
        // Eight upper-case hex digits with leading zeros: 0x1A2B becomes 00001A2B. The id has 32
        // bits, so the text never needs more than 9 of the 16 bytes.
        std::snprintf(text, sizeof text, "%8.8lX", static_cast<unsigned long>(id));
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
                // The lock is held just long enough to take the time fields and the daylight flag
                // from the same state; the text is made after it is released.
                CTreeGuard guard(*this);
                // The record's time is widened before the offsets are added, so the sum is not
                // made in 32 bits. A timeZone of 3600 moves the result one hour on.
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
        // Only the low 8 bits are kept: 300 is stored as 44.
        settings_.unitFlags = static_cast<std::uint8_t>(value);
        return platform::com::S_OK;
    }
    HRESULT get_MacAddress(UString* value) override {
        // A record without a network need not have a mac field, because the discarded branch is
        // not compiled for it. Such a model answers S_OK and leaves value as the caller set it.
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
        // Checked before anything changes, so a refused rate leaves both the link and the record
        // as they were.
        const rows::PutCheck check = CheckRow(Id::BaudRate, value);
        if (!check.accepted) return ReportError(check.message, kRefusedCode);
        // Only a live serial link whose rate really changes needs a new connection string. The
        // comparison needs the old rate, so StoreRow must stay after it.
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
        // As with the baud rate, the old setting is compared before it is overwritten. Here a
        // reboot is suggested as well, and the connection string keeps the present baud rate.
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
        // Sent whatever the record held before, since a clear is a command and not a state: 2 is
        // stored as 0, just like off, and only this call tells the two apart.
        if (value == 2) Self().SendProperty(TANDUServeLib::PRP_REPORTRATE);
        return platform::com::S_OK;
    }
    HRESULT get_GateStatus(std::int16_t index, VariantBool* value) override {
        // Refused first, so the shift below always stays between 0 and kGateInputs - 1.
        if (index < 1 || index > T::kGateInputs) return IndexError(1, T::kGateInputs);
        CTreeGuard guard(*this);
        // Input 1 is bit 0. With gateStatus_ at 5 (binary 101), inputs 1 and 3 read as on and
        // input 2 as off.
        return unitmembers::OnOffOut(value, (gateStatus_ >> (index - 1)) & 1u);
    }

    // ---- network ----
    HRESULT put_DHCP(VariantBool value) override {
        if constexpr (kNetworked) {
            if (HRESULT refused = RefuseUnsendable(Id::DHCP); refused != platform::com::S_OK)
                return refused;
            CTreeGuard guard(*this);
            const std::uint8_t on = unitmembers::OnOff(value);
            // Must run before StoreRow, which would make the two values equal. Offline, or when
            // the setting stays the same, no reboot is suggested.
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
            // The new mode is tried on a copy of the whole network block, because whether it is
            // valid depends on the other fields. A refusal therefore leaves the record unchanged.
            NetworkSettings network = settings_.network;
            network.dnsMode = on;
            if (!IsValidNetworkSettings(network))
                return ReportError("Invalid DNS Address.", kRefusedCode);
            // With DHCP on, a change of DNS mode is stored without suggesting a reboot.
            if (settings_.network.dhcp == 0 && this->IsConnected() &&
                on != settings_.network.dnsMode)
                this->SuggestReboot();
            StoreRow(Id::DNS, on);
        }
        return platform::com::S_OK;
    }
    HRESULT get_TelnetUser(UString* value) override {
        // GetLogin undoes the stored form. A model without a network returns S_OK and does not
        // write value; the password below behaves the same.
        if constexpr (kNetworked) return GetLogin(settings_.telnetUser, value);
        return platform::com::S_OK;
    }
    HRESULT get_TelnetPass(UString* value) override {
        if constexpr (kNetworked) return GetLogin(settings_.telnetPass, value);
        return platform::com::S_OK;
    }
    HRESULT PutTelnetUserPass(const UString& user, const UString& password) override {
        if constexpr (kNetworked) {
            // Both texts pass every check before either field is cleared, so a refused pair keeps
            // the old login whole.
            if (user.size() > 12 || password.size() > 12)
                return ReportError("Value must be <= 12 Bytes.", kRefusedCode);
            if (!isUnitText(user) || !isUnitText(password)) return this->RefuseCharacters();
            CTreeGuard guard(*this);
            // Cleared first, so a shorter login leaves no bytes of a longer one behind it.
            std::memset(settings_.telnetUser, 0, sizeof settings_.telnetUser);
            std::memset(settings_.telnetPass, 0, sizeof settings_.telnetPass);
            const std::string u = platform::encodeCp1252(user);
            const std::string p = platform::encodeCp1252(password);
            std::memcpy(settings_.telnetUser, u.data(), std::min<std::size_t>(u.size(), 12));
            std::memcpy(settings_.telnetPass, p.data(), std::min<std::size_t>(p.size(), 12));
            // The record keeps both fields in swapped form; GetLogin applies the same swap to a
            // copy to get the text back, so the two must change together.
            SwapNibbles(settings_.telnetUser);
            SwapNibbles(settings_.telnetPass);
            SetDirty(true);
            // One send follows after both fields are complete, not one for each.
            Self().SendProperty(TANDUServeLib::PRP_TELNETPASS);
        }
        return platform::com::S_OK;
    }

    // ---- time ----

    // ---- region, audio, telephone, radio ----
    HRESULT get_Gain(std::int16_t channel, EGroup group, float* value) override {
        // Goes through the block interface's channel call, so a wrong group or channel is reported
        // by WithChannel and otherwise the block itself answers.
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
        // The cast to unsigned turns a negative value into a very large one, so this single test
        // refuses both ends.
        if (static_cast<std::uint32_t>(value) > TANDUServeLib::TGL_TOGGLE)
            return ReportError(unitmembers::kOffToToggleText, kRefusedCode);
        CTreeGuard guard(*this);
        // The held value changes before it is sent, and a toggle is resolved against it.
        const std::uint8_t held = this->AggregateMute();
        const std::uint8_t mute = value == TANDUServeLib::TGL_TOGGLE
                                      ? static_cast<std::uint8_t>(held == 0 ? 1 : 0)
                                      : static_cast<std::uint8_t>(value);
        // Putting the state already held does nothing: no dirty mark and no send. A toggle never
        // stops here, as it always differs from the held value.
        if (mute == held) return platform::com::S_OK;
        // The aggregate and the record move together. OnMicMuteChanged compares the microphones
        // with the aggregate, so when they later report this same state it returns without another
        // change.
        this->SetAggregateMute(mute);
        settings_.unitMute = mute;
        SetDirty(true);
        Self().SendProperty(TANDUServeLib::PRP_MUTE);
        return platform::com::S_OK;
    }
    // The interface carries one value: the telephone set whose headset settings apply.
    HRESULT put_HeadsetConf(TANDUServeLib::EHeadsetIndex value) override {
        if constexpr (kHeadset) {
            // Zero is accepted but changes nothing, while 1 to 8 pick a preset whose three values
            // then pass the same checks as a direct put.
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
        // The narrowing casts come after the range checks: pinout is 0 to 2 and the gains lie
        // between -12 and 9, so no value is cut.
        StoreHeadset(static_cast<std::uint16_t>(pinout), static_cast<std::int8_t>(speaker),
                     static_cast<std::int8_t>(mic));
        SetDirty(true);
        Self().SendProperty(TANDUServeLib::PRP_HEADSETCONF);
        return platform::com::S_OK;
    }
    HRESULT put_TELSET(std::int16_t value) override {
        if constexpr (kHeadset) {
            CTreeGuard guard(*this);
            // The row goes first, so a refused set never reaches the preset lookup or the model's
            // hook.
            if (const HRESULT refused = PutRow(Id::TELSET, value); refused != platform::com::S_OK)
                return refused;
            // With no connection, the preset's three headset values are written into the record
            // here and clients are told of them. While connected, this member leaves them alone.
            // Set 0 has no preset to copy.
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
        // A scan is a request and not a held state, so reading it always gives off.
        return unitmembers::OnOffOut(value, false);
    }
    HRESULT put_RadioScan(VariantBool value) override {
        // Only true starts a scan; false is accepted without sending anything.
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
        // All three pointers are required, and with one missing none of the others is written. The
        // lock then keeps the three figures from the same state.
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
        // Called through Self() so that a model's own WithNamedChannel is used in place of this
        // class's. A group or channel that is not found returns its error and value is not
        // written.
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
        // By default a named lookup reaches exactly the blocks that gain and mute reach.
        return Self().WithChannel(group, channel, std::forward<F>(f));
    }
    HRESULT get_TANDUMatrix(ComPtr<TANDUServeLib::ITANDUMatrix>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        // Shutdown drops the blocks under this same lock, so the matrix cannot go away between the
        // test and the making of the client's pointer.
        CTreeGuard guard(*this);
        CCOMTANDUMatrix* matrix = Self().MatrixChild();
        if (matrix == nullptr) return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
        *value = ComPtr<TANDUServeLib::ITANDUMatrix>(matrix);
        return platform::com::S_OK;
    }
    HRESULT get_DropTarget(std::int16_t channel, EGroup group,
                           ComPtr<platform::com::IDispatch>* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        // Only outputs and line inputs can be drop targets. Other groups are refused here, even
        // those WithChannel knows, such as the microphones.
        if (group != TANDUServeLib::GRP_OUTPUT && group != TANDUServeLib::GRP_LINE_INPUT)
            return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->get_GetDispatch(value); });
    }

  protected:
    explicit TRecordUnitObj(typename CTANDUUnitObj::EngineFactory factory)
        : Below(std::move(factory)) {}

    // What the members take from the layers beneath them.
    using Id = typename I::Dispid;
    using Below::CheckRow;
    using Below::gateStatus_;
    using Below::GetChannelGain;
    using Below::GetChannelMute;
    using Below::kHeadset;
    using Below::kNetworked;
    using Below::linkQuality_;
    using Below::packetErrors_;
    using Below::PutChannelGain;
    using Below::PutChannelMute;
    using Below::PutRow;
    using Below::radioScanResult_;
    using Below::RefuseUnsendable;
    using Below::ReportError;
    using Below::rssi_;
    using Below::Self;
    using Below::SetDirty;
    using Below::settings_;
    using Below::StoreHeadset;
    using Below::StoreRow;
    using Below::volume_;

    static constexpr const char* kAecRefInvalidText = "AECRef is not valid";
    // A volume a client puts: refused outside -99..99 dB, otherwise held to what the unit
    // plays (-65..20 dB) in `held`.
    HRESULT CheckVolume(float value, float& held) {
        // Written as a negated range so that NaN, which fails every comparison, is refused too;
        // value < -99 || value > 99 would let it through.
        if (!(value >= -99.0f && value <= 99.0f))
            return ReportError(
                unitmembers::FormatDouble("Value must be between %2.2lf and %2.2lf.", -99, 99),
                kRefusedCode);
        // A put of 50 is accepted and held as 20, and -80 as -65, while 120 was refused above and
        // leaves held untouched.
        held = std::clamp(value, -65.0f, 20.0f);
        return platform::com::S_OK;
    }
    // The bounds go into the message as given: RangeError(0, 8) reads "Value must be between 0 and
    // 8." IndexError differs only in its first word.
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
        // One byte longer than the field and zeroed, because a login that fills the field has no
        // terminator of its own.
        char text[kLoginFieldSize + 1] = {};
        std::memcpy(text, field, kLoginFieldSize);
        // Swapped in the local copy, so reading a login never alters the record.
        SwapNibbles(text);
        *value = platform::decodeCp1252(text);
        return platform::com::S_OK;
    }
};

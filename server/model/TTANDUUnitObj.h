#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "idl/TANDUServeLib.h"
#include "platform/text/Cp1252.h"
#include "platform/text/Utf.h"
#include "server/core/text/TextConvert.h"
#include "server/model/BaseObjTexts.h"
#include "server/model/TANDUUnitObj.h"
#include "server/model/TTANDUBaseObj.h"

// The automation shell of a unit model T with dual interface I (ITANDUUnitObj or a
// model interface over it): the block shell with _ITANDUSiteEvents as its event
// source, joined with the unit base. It gives the unit base its hooks (the site
// events, the model's packet handler and quality), routes the reports of the unit's
// connection to the unit or its blocks, sends every packet of the tree through the
// engine, and answers the members of the unit interface that behave alike in every
// model. T gives the rest of the members, its record's switches (SetGateReport,
// EnableLevelReports, ClearLevelReports), UnitDeviceId, and the commands of its own
// (HandleUnitReport).
template <class T, class I, const platform::com::Guid& Clsid,
          class Below = platform::com::DispatchImpl<I>>
class TTANDUUnitObj : public TTANDUBaseObj<T, I, Clsid, Below>, public CTANDUUnitObj {
  public:
    using Base = TTANDUBaseObj<T, I, Clsid, Below>;
    using HRESULT = platform::com::HRESULT;
    using VariantBool = platform::com::VariantBool;
    using EQuality = TANDUServeLib::EQuality;
    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using PacketPtr = CTANDUUnitObj::PacketPtr;

    static constexpr std::size_t kConnectionStringChars = 259;
    static constexpr std::uint8_t kBroadcast = 255;

    // ---- the tree's side: the unit is where the tree meets its connection ----

    bool IsConnected() override { return UnitHasComm(); }
    std::string RefusedRecordName() override { return kUnitOwnSettingsText; }
    bool SendPacket(const PacketPtr& packet, int priority) override {
        // Every packet of the tree passes here; the unit's own go without a sender.
        if (packet) {
            const auto source = packet->GetSource();
            if (!source || source == this->PacketSource().lock()) this->NoteSentToUnit(packet);
        }
        return SendToEngine(packet, priority);
    }
    void SetHasComm(int up) override {
        CTANDUBaseObj::SetHasComm(up);
        if (up != 0) {
            static_cast<T*>(this)->RestoreReporting(MeterUsage() > 0, GateUsage() > 0);
            this->RecalcQuality();
        }
    }
    // A report of the unit's connection: a packet for another model is not taken;
    // addressed commands of a block's group go to the blocks, newest first; the rest is
    // the unit's own, and what it does not know is offered to the blocks too. A
    // broadcast is never taken, so the other units hear it as well.
    bool HandlePacket(const PacketPtr& packet) override {
        if (!packet) return false;
        const std::uint8_t deviceType =
            kdp::CKDPBinPacket::ObjectTypeToDeviceType(static_cast<int>(T::kTypeId));
        if (packet->GetDeviceType() != kBroadcast && packet->GetDeviceType() != deviceType)
            return false;
        const std::uint32_t group = packet->GetGroup();
        const bool addressed = packet->IsAddressed();
        if (addressed && group != 0 && group != TANDUServeLib::GRP_UNIT) {
            this->HandlePacketChildren(packet);
        } else if (!HandleSharedReport(packet) &&
                   !static_cast<T*>(this)->HandleUnitReport(packet)) {
            this->HandlePacketChildren(packet);
        }
        const bool broadcast =
            packet->GetDeviceType() == kBroadcast || packet->GetDeviceId() == kBroadcast ||
            (addressed && (packet->GetChannel() == kBroadcast || group == kBroadcast));
        return !broadcast;
    }

    // ---- defaults of the model's hooks ----

    // The model's own unit commands; true when handled.
    bool HandleUnitReport(const PacketPtr&) { return false; }
    // The link came up: the model turns its reporting switches back on for the users
    // still counted.
    void RestoreReporting(bool meters, bool gates) {
        if (meters) EnableLevelReports();
        if (gates) SetGateReport(true);
    }

    // ---- members alike in every model ----

    HRESULT get_Description(platform::UString* value) override {
        return Text(value, Description());
    }
    HRESULT put_Description(const platform::UString& value) override {
        if (!isUnitText(value)) return RefuseCharacters();
        return Outcome(PutDescription(FromCom(value, value.size())));
    }
    HRESULT get_SuggestReboot(VariantBool* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = suggestReboot_.exchange(false) ? platform::com::VARIANT_TRUE
                                                : platform::com::VARIANT_FALSE;
        return platform::com::S_OK;
    }
    HRESULT get_TCPUser(platform::UString* value) override { return Text(value, TCPUser()); }
    HRESULT put_TCPUser(const platform::UString& value) override {
        if (HRESULT refused = RefuseUnheld(value, kLoginSize - 1); refused != platform::com::S_OK)
            return refused;
        PutTCPUser(FromCom(value, value.size()));
        return platform::com::S_OK;
    }
    HRESULT get_TCPPass(platform::UString* value) override { return Text(value, TCPPass()); }
    HRESULT put_TCPPass(const platform::UString& value) override {
        if (HRESULT refused = RefuseUnheld(value, kLoginSize - 1); refused != platform::com::S_OK)
            return refused;
        PutTCPPass(FromCom(value, value.size()));
        return platform::com::S_OK;
    }
    HRESULT get_ConnectionType(TANDUServeLib::EVTConnectionType* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<TANDUServeLib::EVTConnectionType>(ConnectionType());
        return platform::com::S_OK;
    }
    HRESULT put_ConnectionType(TANDUServeLib::EVTConnectionType value) override {
        // A type no transport serves could never connect.
        if (!IsKnownConnectionType(value))
            return this->ReportError(
                "Value must be CONN_NONE(0), CONN_TCP(1), CONN_SERIAL(3) or CONN_USB(12).", 2);
        PutConnectionType(value);
        return platform::com::S_OK;
    }
    HRESULT get_ConnectionString(platform::UString* value) override {
        return Text(value, ConnectionString());
    }
    HRESULT put_ConnectionString(const platform::UString& value) override {
        if (HRESULT refused = RefuseUnheld(value, kConnectionStringChars);
            refused != platform::com::S_OK)
            return refused;
        PutConnectionString(FromCom(value, value.size()));
        return platform::com::S_OK;
    }
    HRESULT get_ChildGroup(TANDUServeLib::EGroup* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<TANDUServeLib::EGroup>(ChildGroup());
        return platform::com::S_OK;
    }
    HRESULT put_ChildGroup(TANDUServeLib::EGroup value) override {
        PutChildGroup(static_cast<std::uint32_t>(value));
        return platform::com::S_OK;
    }
    HRESULT get_ChildChannel(std::int16_t* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<std::int16_t>(ChildChannel());
        return platform::com::S_OK;
    }
    HRESULT put_ChildChannel(std::int16_t value) override {
        PutChildChannel(static_cast<std::uint16_t>(value));
        return platform::com::S_OK;
    }
    HRESULT get_ChildName(platform::UString* value) override { return Text(value, ChildName()); }
    HRESULT get_ChildPropID(EPropertyOrd* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = ChildPropID();
        return platform::com::S_OK;
    }
    HRESULT put_ChildPropID(EPropertyOrd value) override {
        PutChildPropID(value);
        return platform::com::S_OK;
    }
    HRESULT get_Mute(TANDUServeLib::EOnOffToggle* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<TANDUServeLib::EOnOffToggle>(AggregateMute());
        return platform::com::S_OK;
    }
    HRESULT put_Mute(TANDUServeLib::EOnOffToggle value) override {
        if (static_cast<std::uint32_t>(value) > TANDUServeLib::TGL_TOGGLE)
            return this->ReportError("Value must be between OFF(0) and TOGGLE(2).", 2);
        CTreeGuard guard(*this);
        const std::uint8_t mute = static_cast<std::uint8_t>(value);
        std::uint8_t held = AggregateMute();
        if (held == mute) return platform::com::S_OK;
        // Stored before the setter sends, so the command carries the new value.
        SetAggregateMute(mute);
        this->SetByteProperty(TANDUServeLib::PRP_MUTE, held, mute);
        return platform::com::S_OK;
    }
    HRESULT get_UploadFinished(VariantBool* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = Upload().finished ? platform::com::VARIANT_TRUE : platform::com::VARIANT_FALSE;
        return platform::com::S_OK;
    }
    HRESULT get_UploadStatus(std::int16_t* value) override {
        return Number(value, static_cast<std::int16_t>(Upload().status));
    }
    HRESULT get_UploadPercent(std::int16_t* value) override {
        return Number(value, static_cast<std::int16_t>(Upload().percent));
    }
    HRESULT get_UploadMsg(platform::UString* value) override {
        return Text(value, Upload().message);
    }
    HRESULT get_UploadGroup(TANDUServeLib::EGroup* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = static_cast<TANDUServeLib::EGroup>(Upload().group);
        return platform::com::S_OK;
    }
    HRESULT get_UploadChannel(std::int16_t* value) override {
        return Number(value, static_cast<std::int16_t>(Upload().channel));
    }
    HRESULT get_FirstChannel(TANDUServeLib::EGroup, std::int16_t* value) override {
        return Number(value, std::int16_t{1});
    }
    HRESULT get_LastReportRate(std::int16_t* value) override {
        return Number(value, lastReportRate_.load());
    }
    HRESULT put_LastReportRate(std::int16_t value) override {
        if (!IsValidLastReportRate(value))
            return this->ReportError("Last Report rate must be 0 (off), 1 (wipe), 10 - 10000ms.",
                                     2);
        if (lastReportRate_.exchange(value) != value) this->SetDirty(true);
        return platform::com::S_OK;
    }
    HRESULT AsyncConnect() override { return Outcome(CTANDUUnitObj::AsyncConnect()); }
    HRESULT AsyncDisconnect() override { return Outcome(CTANDUUnitObj::AsyncDisconnect()); }
    HRESULT AsyncUploadFirmware(const platform::UString& file) override {
        return Outcome(CTANDUUnitObj::AsyncUploadFirmware(Path(file)));
    }
    HRESULT AsyncUploadHTMLSkin(const platform::UString& file) override {
        return Outcome(CTANDUUnitObj::AsyncUploadHTMLSkin(Path(file)));
    }
    HRESULT AsyncUploadFirmwareM4X(const platform::UString& file) override {
        return Outcome(CTANDUUnitObj::AsyncUploadFirmwareM4X(Path(file)));
    }
    HRESULT AsyncCancelUpload(TANDUServeLib::EGroup group, std::int16_t channel) override {
        return Outcome(CTANDUUnitObj::AsyncCancelUpload(static_cast<std::uint32_t>(group),
                                                        static_cast<std::uint16_t>(channel)));
    }
    HRESULT AsyncReset() override { return Outcome(CTANDUUnitObj::AsyncReset()); }
    HRESULT AsyncSysChecks(std::int32_t mask) override {
        return Outcome(CTANDUUnitObj::AsyncSysChecks(mask));
    }
    HRESULT ResetDuvuz() override {
        CTANDUUnitObj::ResetDuvuz();
        return platform::com::S_OK;
    }
    HRESULT AsyncDownloadLog(const platform::UString& file) override {
        return Outcome(CTANDUUnitObj::AsyncDownloadLog(Path(file)));
    }
    HRESULT AsyncClearLog() override {
        CTANDUUnitObj::AsyncClearLog();
        return platform::com::S_OK;
    }
    HRESULT IncrementUsage() override {
        CTANDUUnitObj::IncrementUsage();
        return platform::com::S_OK;
    }
    HRESULT DecrementUsage() override {
        CTANDUUnitObj::DecrementUsage();
        return platform::com::S_OK;
    }
    HRESULT get_Clock(platform::UString* value) override {
        return Text(value, CTANDUUnitObj::Clock());
    }
    HRESULT put_Clock(const platform::UString& value) override {
        // Refused by length before anything is read.
        if (value.size() >= 32) return this->ReportError("Clock must  <  32 characters long.", 2);
        return Outcome(PutClock(FromCom(value, value.size())));
    }
    HRESULT GetRealTimeClock(VariantBool send, platform::UString* value) override {
        return Text(value, CTANDUUnitObj::GetRealTimeClock(send == platform::com::VARIANT_TRUE));
    }

  protected:
    explicit TTANDUUnitObj(EngineFactory factory = {})
        : Base(TANDUServeLib::DIID_ITANDUSiteEvents), CTANDUUnitObj(std::move(factory)) {}
    ~TTANDUUnitObj() override = default;

    // The engine stops reporting before the tree goes: its reports end in this tree.
    void finalRelease() {
        CloseEngine();
        Base::finalRelease();
    }

    void SuggestReboot() { suggestReboot_ = true; }
    void ClearSuggestReboot() { suggestReboot_ = false; }
    // The stored rate without the member's check or dirty flag (defaults, documents).
    std::int16_t LastReportRateValue() const { return lastReportRate_.load(); }
    void StoreLastReportRate(std::int16_t rate) { lastReportRate_ = rate; }
    // The values streamed beside the record, checked as their members check them.
    bool StreamedFieldsValid() const {
        return IsValidLastReportRate(lastReportRate_.load()) &&
               IsKnownConnectionType(ConnectionType());
    }

    // ---- the unit base's hooks ----

    void FireSiteDataChanged(EPropertyOrd property, bool direct) override {
        this->FireDataChanged(property, direct ? 1 : 0);
    }
    void FireAsyncUpdate(const std::string& message, int percent) override {
        this->Raise(
            TANDUServeLib::ITANDUSiteEventsSink::Dispid::AsyncUpdate,
            {platform::com::Variant(Com(message)), platform::com::Variant(std::int32_t{percent})},
            false, "AsyncUpdate");
    }
    void FireAsyncFinish(bool success, const std::string& message) override {
        this->Raise(TANDUServeLib::ITANDUSiteEventsSink::Dispid::AsyncFinish,
                    {platform::com::Variant(success ? platform::com::VARIANT_TRUE
                                                    : platform::com::VARIANT_FALSE),
                     platform::com::Variant(Com(message))},
                    false, "AsyncFinish");
    }
    void FireAsyncError(int code, const std::string& message) override {
        this->Raise(
            TANDUServeLib::ITANDUSiteEventsSink::Dispid::AsyncError,
            {platform::com::Variant(std::int32_t{code}), platform::com::Variant(Com(message))},
            false, "AsyncError");
    }
    void FireAnimateComm() override {
        this->Raise(TANDUServeLib::ITANDUSiteEventsSink::Dispid::AnimateComm, {}, true,
                    "AnimateComm");
    }
    void FireAsyncRequestUserPassword() override {
        this->Raise(TANDUServeLib::ITANDUSiteEventsSink::Dispid::AsyncRequestUserPassword, {}, true,
                    "AsyncRequestUserPassword");
    }
    void FireAsyncSysResult(std::int16_t check, bool pass, const std::string& message) override {
        this->Raise(TANDUServeLib::ITANDUSiteEventsSink::Dispid::AsyncSysResult,
                    {platform::com::Variant(check),
                     platform::com::Variant(pass ? platform::com::VARIANT_TRUE
                                                 : platform::com::VARIANT_FALSE),
                     platform::com::Variant(Com(message))},
                    true, "AsyncSysResult");
    }
    // A client may let go of the unit inside an event that a report raises while the
    // report still has work to do; the unit holds itself until the report is done.
    void SetUnitHasComm(int up) override {
        const auto hold = HoldForReport();
        this->SetHasComm(up);
    }
    bool HandleUnitPacket(const PacketPtr& packet) override {
        const auto hold = HoldForReport();
        if (this->AnswerOvertaken(packet)) return true;
        return this->HandlePacket(packet);
    }
    void SetUnitQuality(EQuality quality) override { this->SetQuality(quality, 1); }
    EQuality UnitBaseQuality() override { return this->GetBaseQuality(); }
    int UnitObjectType() const override { return static_cast<int>(T::kTypeId); }
    std::weak_ptr<kdp::IKDPPacketSource> UnitPacketSource() const override {
        return this->PacketSource();
    }

    HRESULT Outcome(const UnitResult& result) {
        return result.ok() ? platform::com::S_OK : this->ReportError(result.text, result.code);
    }
    // A text the unit's code page cannot hold: refused, never kept as question marks.
    HRESULT RefuseCharacters() { return this->ReportError(kInvalidCharactersText, kRefusedCode); }
    // A text the unit cannot hold whole (longer than its field's characters, or with a
    // character its code page lacks): refused, never stored cut.
    HRESULT RefuseUnheld(const platform::UString& value, std::size_t chars) {
        if (value.size() > chars) return this->ReportError(kTooManyCharactersText, kRefusedCode);
        return isUnitText(value) ? platform::com::S_OK : RefuseCharacters();
    }

  private:
    // Empty while the unit is in its final release, which keeps it whole until its
    // engine is detached and so past any report still running.
    platform::com::ComPtr<platform::com::IDispatch> HoldForReport() {
        if (!this->TryAddRefObject()) return {};
        return platform::com::ComPtr<platform::com::IDispatch>::adopt(this->DispatchIdentity());
    }

    static platform::UString Com(const std::string& text) { return platform::decodeCp1252(text); }
    static std::string FromCom(const platform::UString& text, std::size_t chars) {
        return platform::encodeCp1252(platform::UStringView(text).substr(0, chars));
    }
    static std::string Path(const platform::UString& text) { return platform::utf16ToUtf8(text); }
    static HRESULT Text(platform::UString* value, const std::string& text) {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = Com(text);
        return platform::com::S_OK;
    }
    static HRESULT Number(std::int16_t* value, std::int16_t number) {
        if (value == nullptr) return platform::com::E_POINTER;
        *value = number;
        return platform::com::S_OK;
    }

    std::atomic<bool> suggestReboot_{false};
    std::atomic<std::int16_t> lastReportRate_{0};
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/kdp/KDPTextPacket.h"
#include "server/rows/EmptyReplies.h"
#include "server/units/RecordReadWatch.h"
#include "server/units/TRecordUnitRecord.h"

// The unit's side of a record unit: the sends every such model makes alike, the reports
// it takes alike and the read of the record, with its replies asked again and given up.
//
// T gives: its SendProperty (calling SendCommonProperty first) and HandleModelReport;
// kGateMask; ForEachMic over its mics; and, where it has more to do, AcceptRecord,
// AfterRecordReply and HandleModelPutGet. It may set kInvalidRecordText and
// kReportsMarkDirty (a report that changes a value leaves the unit dirty).
template <class T, class I, const platform::com::Guid& Clsid, class S>
class TRecordUnitProtocol : public TRecordUnitRecord<T, I, Clsid, S> {
    using Below = TRecordUnitRecord<T, I, Clsid, S>;
    using UnitBase = TTANDUUnitObj<T, I, Clsid, UnitRowMembers<T, I>>;
    using Road = rows::TRowRoad<T, platform::com::DispatchImpl<I>>;
    friend Road;

  public:
    using typename Below::EPropertyOrd;
    using typename Below::EQuality;
    using typename Below::PacketPtr;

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
    void ClearLevelReports() override { this->put_ReportRate(2); }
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

  protected:
    explicit TRecordUnitProtocol(typename CTANDUUnitObj::EngineFactory factory)
        : Below(std::move(factory)) {}
    ~TRecordUnitProtocol() override { recordRead_->Detach(); }

    // What this layer takes from the record beneath it.
    using Id = typename I::Dispid;
    using Below::gateStatus_;
    using Below::kFailedReadValue;
    using Below::kHeadset;
    using Below::kInvalidRecord;
    using Below::kNetworked;
    using Below::kNoRecordText;
    using Below::kUnitGroup;
    using Below::linkQuality_;
    using Below::packetErrors_;
    using Below::radioScanResult_;
    using Below::ReportError;
    using Below::Rows;
    using Below::rssi_;
    using Below::Self;
    using Below::SendRowOf;
    using Below::SetDirty;
    using Below::settings_;
    using Below::StoreHeadset;
    using Below::StoreRow;
    using Below::TellLocatorOfUnit;
    using Below::volume_;

    static constexpr int kSendMode = 2;
    static constexpr int kRequestMode = 1;
    static constexpr std::size_t kBlockSize = 384;
    static constexpr std::uint32_t kReportTimeoutMs = 6000;
    static constexpr std::uint16_t kLogReplyValue = 257;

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

    // ---- the road's hooks ----
    // An addressed command of the unit's own (its LABEL) goes to the unit: channel 0 of
    // its group.
    bool SendRowPacket(PacketPtr packet) {
        if (packet->IsAddressed()) packet->SetAddress(0, kUnitGroup, packet->GetValue());
        return SendUnitCommand(packet);
    }

    // The unit's report of a row's field; false when no row takes the command.
    bool ReportRow(kdp::CKDPBinPacket& packet, ReportState& st) {
        const rows::PropertySpec* row = Rows().ByReport(packet.GetCommand());
        if (row == nullptr) return false;
        const rows::RowReport report = this->ApplyRowReport(*row, packet);
        if (report.overtaken) return true;
        if (report.changed) st.changed = 1;
        st.received = 1;
        st.reported = row->ordinal;
        if (row->equalReportCounts) st.always = true;
        return true;
    }

    // ---- sends ----
    void SendCommand(std::uint16_t command, std::uint32_t argument) {
        PacketPtr packet = kdp::NewKDPCommand(command, 0);
        if (!packet) return;
        packet->SetArg(0, argument);
        SendUnitCommand(packet);
    }
    // A command to the unit; the switches of its reports are given longer to answer.
    bool SendUnitCommand(const PacketPtr& packet) {
        if (packet->GetCommand() == kdp::cmd::GREPORT ||
            packet->GetCommand() == kdp::cmd::LVLREPORTEN)
            packet->SetTimeout(kReportTimeoutMs);
        return this->SendPacket(packet, kSendMode);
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
        std::vector<std::uint8_t> before = this->HeldBytes();
        if (!HandleCommonReport(packet, state) && !Self().HandleModelReport(packet, state))
            return false;
        // A value the record check refuses is not taken: the record must stay one that the
        // unit, the next whole-record send and a saved document accept.
        if (!this->KeepValidAfterReport(before)) {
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
                // A DNS address report clears the other address after it.
                if (command == kdp::cmd::ENETDNSA)
                    rows::RecordCodec::Write(Rows().FieldOf(*Rows().ByDispid(Id::DNSAddr), 2),
                                             this->Held(), 0);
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

    rows::EmptyReplies emptyReplies_;
    std::shared_ptr<RecordReadWatch> recordRead_ =
        std::make_shared<RecordReadWatch>([this] { RecordReadFailed(); });
    std::mutex recordReadMutex_;
    std::string recordReadLine_;  // the record read in flight, as the engine names it
};

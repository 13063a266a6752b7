#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/text/Cp1252.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/locator/TANDULocator.h"
#include "server/model/TTANDUUnitObj.h"
#include "server/model/TreeLock.h"
#include "server/model/records/LoginFields.h"
#include "server/model/records/NetworkSettings.h"
#include "server/model/records/ValueRules.h"
#include "server/rows/PropertyTable.h"
#include "server/rows/RowRoad.h"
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
// PUTGET block of group 9. S names its fields alike in every model (name, unitId, version,
// baudRate, network, telnetUser, timeZone, ...), so one implementation serves them all at
// their own offsets. The layers, each above the one before:
//   TRecordUnitRecord    the record: its rows, fields, defaults, check, stream and paste
//   TRecordUnitProtocol  the unit's side: sends, reports and the record read
//   TRecordUnitBlocks    the unit's blocks and the IBlockUnit they talk to
//   TRecordUnitObj       the members a row cannot say
//
// The members that stand for a plain field of S are rows of T's property table (its
// Properties(), built over the record's whole descriptor with UnitRows from the rows every
// model shares and its own): the row names the member's DISPID, the record field, the put
// rule with its refusal text, the ordinal, the command sent and the report taken. The
// generated row members of I answer them, on the road this layer gives its hooks.
//
// T gives: Properties(); InitRecord, IsValidRecord and SwapRecord (static); kTimeZoneText
// and kTimeZoneNameOrdinal; its SendProperty; and, where it has more to do,
// AfterStreamRead and KeepOwnHardware. It may set kRadioSwitchesToggle (the radio switches
// take 2 to turn over).
//
// A record without the network block (network, mac, telnet, time servers) or without
// the headset fields (headset and telSet) leaves those members without a function: they
// answer S_OK, change nothing, send nothing and leave their out values as they were.
template <class T, class I, const platform::com::Guid& Clsid, class S>
class TRecordUnitRecord : public TTANDUUnitObj<T, I, Clsid, UnitRowMembers<T, I>> {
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

    // ---- the record's life: defaults, check, stream, paste, document ----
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
    explicit TRecordUnitRecord(typename CTANDUUnitObj::EngineFactory factory)
        : UnitBase(std::move(factory)) {
        this->SetAddress(0, 0);
    }

    using CTANDUBaseObj::SetDirty;
    using UnitBase::ReportError;

    // ---- the model's defaults ----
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
    bool HeldValid() { return T::IsValidRecord(settings_); }
    // A changed row marks the unit dirty; a row with a command of its own is sent as that
    // command, the others as the model sends their ordinal (the whole record, the locale).
    void RowChanged(const rows::PropertySpec& row) {
        SetDirty(true);
        if (row.command != 0)
            this->SendRow(row);
        else
            Self().SendProperty(row.ordinal);
    }
    // The unit holds its name in upper case.
    std::string RowText(const rows::PropertySpec& row, std::string text) {
        if (row.dispid == Id::Name)
            for (char& c : text)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }
    // A new name takes effect at the unit's next start, and the listed unit takes it.
    void AfterRowPut(const rows::PropertySpec& row) {
        if (row.dispid != Id::Name) return;
        this->SuggestReboot();
        TellLocatorOfName();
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

    static std::vector<rows::PropertySpec> UnitRows(std::vector<rows::PropertySpec> own) {
        using namespace unitrows;
        using namespace TANDUServeLib;
        using rows::AddressRule;
        using rows::ValueRule;
        // The radio switches of a model that takes 2 for "turn over".
        auto radio = T::kRadioSwitchesToggle ? &rows::ToggleRow : &CommandRow;
        std::vector<rows::PropertySpec> rows = {
            // The unit's own LABEL, addressed to the unit (SendRowPacket).
            CommandRow(Id::Name, "name", PRP_NAME, kdp::cmd::LABEL),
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
                  Indexed(AddressRow(CommandRow(Id::DNSAddr, "network.dnsAddress", PRP_IPDNSADDR,
                                                kdp::cmd::ENETDNSA),
                                     AddressRule::Own, "Invalid DNS Address."),
                          2),
                  Indexed(AddressRow(PlainRow(Id::IPFilter, "ipFilter", PRP_IPFILTER)),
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
        // The output that is the echo reference, and the pods one by one (an Index picks
        // one), held to the record's rules; their sends are the model's.
        if constexpr (requires(S & s) { s.aecRef; })
            rows.push_back(CheckedRow(Id::AECRef, "aecRef", PRP_AECREF, 0));
        if constexpr (requires(S & s) { s.podType; })
            rows.push_back(Indexed(CheckedRow(Id::PodType, "podType", PRP_PODTYPE, 0),
                                   std::extent_v<decltype(S::podType)>));
        for (rows::PropertySpec& row : own) rows.push_back(std::move(row));
        return rows;
    }

    void StoreHeadset(std::uint16_t pinout, std::int8_t speaker, std::int8_t mic) {
        settings_.headsetPinout = pinout;
        settings_.headsetGainSpk = speaker;
        settings_.headsetGainMic = mic;
    }

    // ---- the locator's view of the record ----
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

    std::int32_t UnitTimeZone() const override { return settings_.timeZone; }
    bool UnitDaylight() const override { return settings_.daylight != 0; }

    S settings_{};
    std::uint32_t gateStatus_ = 0;
    float volume_ = 0;
    std::uint32_t radioScanResult_ = 0;
    std::int32_t linkQuality_ = 0;
    std::int32_t rssi_ = 0;
    std::int32_t packetErrors_ = 0;
};

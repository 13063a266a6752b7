#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TChannelBlock.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/records/ValueRules.h"

// What every USB input shares: the audio a unit receives from a computer over USB, with
// the call the computer's telephone client holds through it: gain, mute, meters, the
// call line, dialing, redial, speed dial and the ring indication (group 29), on the
// channel road. T names its record and its own members:
//   static const PropertyTable& Properties();  (its rows begin with UsbInBlockRows<I>())
//   static constexpr const char* kInvalidText; static constexpr bool kDocumentsHoldCall;
//   static void InitSettings(std::uint8_t*); static bool IsValidSettings(const std::uint8_t*);
// and may answer commands of its own (OwnCommands, NewOwnPacket).
namespace blocks {

// The rows of the members every USB input has, at the DISPIDs of its interface I.
template <class I>
std::vector<rows::PropertySpec> UsbInBlockRows();

}  // namespace blocks

template <class T, class I, const platform::com::Guid& Clsid>
class TUsbInBlock : public TChannelMembers<T, I, Clsid> {
  public:
    using Road = TChannelMembers<T, I, Clsid>;
    using typename Road::EMeterType;
    using typename Road::EOnOffToggle;
    using typename Road::EPropertyOrd;
    using typename Road::HRESULT;
    using typename Road::PacketPtr;
    using typename Road::UString;

    static constexpr std::uint32_t kGroup = 29;
    // Every send raises its change at once: dial, redial, speed dial and the client's
    // keys store nothing. A meter type the block lacks is named as such.
    static constexpr blocks::ChannelRoad kRoad{.eventAfterSend = true, .meterTypeFirst = true};

    // ---- ITANDUChannel ----
    HRESULT put_Gain(float value) override { return this->PutGainStep(I::Dispid::Gain, value); }

    // ---- the USB input's members ----
    HRESULT put_TelcoEnable(EOnOffToggle value) override {
        CTreeGuard guard(*this);
        const rows::PropertySpec& row = *T::Properties().ByDispid(I::Dispid::TelcoEnable);
        const rows::PutCheck check =
            T::Properties().Check(row, value, this->Held(), this->DeviceType());
        if (!check.accepted) return this->ReportError(check.message, kRefusedCode);
        if (this->Field("TelcoEnable") == 0 && check.stored != 0) newCall_ = true;
        this->StoreRow(row, check.stored);
        return platform::com::S_OK;
    }
    HRESULT get_RingCycle(TANDUServeLib::ERingCycle* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        *value = static_cast<TANDUServeLib::ERingCycle>(ringCycle_);
        return platform::com::S_OK;
    }
    HRESULT Dial(const UString& dialVal) override {
        if (dialVal.size() > kDialChars)
            return this->ReportError(blocks::kDialLength, kRefusedCode);
        char text[kDialChars + 1] = {};
        if (!comTextToChars(dialVal, text, kDialChars) || !IsValidDialString(text))
            return this->ReportError(blocks::kDtmfValues, kRefusedCode);
        CTreeGuard guard(*this);
        dialBuffer_ = text;
        this->SendProperty(TANDUServeLib::PRP_DIAL);
        return platform::com::S_OK;
    }
    HRESULT SpeedDial(std::int16_t index) override {
        if (index < kSpeedDialFirst || index > kSpeedDialLast) {
            char text[64] = {};
            std::snprintf(text, sizeof text, blocks::kIndexBetween, kSpeedDialFirst,
                          kSpeedDialLast);
            return this->ReportError(text, kRefusedCode);
        }
        CTreeGuard guard(*this);
        speedDial_ = index;
        this->SendProperty(TANDUServeLib::PRP_SPEEDDIAL);
        return platform::com::S_OK;
    }
    HRESULT ReDial() override {
        this->SendProperty(TANDUServeLib::PRP_REDIAL);
        return platform::com::S_OK;
    }

    // ---- what the unit calls ----
    void SetChannel(int channel) {
        CTreeGuard guard(*this);
        this->channel_ = channel;
        SetDefaults();
    }
    // What Dial and the unit's dial echo left to send; the speed-dial index.
    std::string DialBuffer() {
        CTreeGuard guard(*this);
        return dialBuffer_;
    }
    int SpeedDialIndex() {
        CTreeGuard guard(*this);
        return speedDial_;
    }

    // ---- the base's operations ----
    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return T::IsValidSettings(this->Held());
    }
    void SetDefaults() override {
        CTreeGuard guard(*this);
        T::InitSettings(this->Held());
        speedDial_ = 1;
        dialBuffer_.clear();
        newCall_ = false;
    }
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override {
        CTreeGuard guard(*this);
        if constexpr (T::kDocumentsHoldCall) {
            return Road::Serialize(operation, mode, buffer, length);
        } else {
            // A document never carries an active call, and opening one leaves the call as it is.
            const std::int64_t call = this->Field("TelcoEnable");
            this->SetField("TelcoEnable", 0);
            const std::int32_t size = Road::Serialize(operation, mode, buffer, length);
            this->SetField("TelcoEnable", call);
            return size;
        }
    }

    // The call line's report, the ring, the dial echo, redial and speed dial.
    static std::span<const blocks::OwnCommand<T>> LayerCommands() {
        static constexpr blocks::OwnCommand<T> kCommands[] = {
            {kdp::cmd::ZTE, &TUsbInBlock::TakeCallLine},
            {kdp::cmd::ZRING, &TUsbInBlock::TakeRing},
            {kdp::cmd::ZDIAL, &TUsbInBlock::TakeDialEcho},
            {kdp::cmd::ZREDIAL, &TUsbInBlock::TakeRedial},
            {kdp::cmd::ZSPEEDDIAL, &TUsbInBlock::TakeSpeedDial}};
        return kCommands;
    }

  protected:
    static constexpr std::size_t kDialChars = 44;
    static constexpr int kSpeedDialFirst = 1;
    static constexpr int kSpeedDialLast = 20;

    TUsbInBlock() : Road({TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN}) {}

    // ---- what a variant adds: none by default ----
    // The packet of an ordinal of its own; empty sends nothing.
    PacketPtr NewOwnPacket(EPropertyOrd) { return nullptr; }

    // A change the unit reported: raised through the pool, the object marked dirty.
    void ReportedChange(EPropertyOrd ordinal) {
        this->FireDataChanged(ordinal, 0);
        this->SetDirty(true);
    }

  private:
    friend TChannelBlock<T, I, Clsid>;

    bool IsValidRecord(const std::uint8_t* record) { return T::IsValidSettings(record); }
    // A record that opens the call line starts a new last number.
    void PrepareRecord(std::uint8_t* record) {
        const auto& call = *T::Properties().Record().Find("TelcoEnable");
        if (rows::RecordCodec::Read(call, record) != 0 && this->Field("TelcoEnable") == 0)
            newCall_ = true;
    }
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known) {
        using namespace TANDUServeLib;
        known = true;
        switch (ordinal) {
            case PRP_NAME:
            case PRP_MUTE:
            case PRP_TELCOENABLE:
                return this->NewRowPacket(*T::Properties().ByOrdinal(ordinal));
            case PRP_GAIN:
                return this->NewGainStepPacket();
            case PRP_SPEEDDIAL: {
                PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::ZSPEEDDIAL, 0);
                if (packet) this->SetValueWord(*packet, speedDial_);
                return packet;
            }
            case PRP_REDIAL:
                return kdp::NewKDPCommand(kdp::cmd::ZREDIAL, 0);
            case PRP_DIAL: {
                PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::ZDIAL, 0);
                if (packet) packet->SetArgText(1, dialBuffer_, kDialChars);
                return packet;
            }
            default: {
                PacketPtr packet = this->Self().NewOwnPacket(ordinal);
                known = packet != nullptr;
                return packet;
            }
        }
    }

    bool TakeCallLine(kdp::CKDPBinPacket& packet) {
        const bool callWasOff = this->Field("TelcoEnable") == 0;
        this->TakeRowReport(*T::Properties().ByReport(kdp::cmd::ZTE), packet);
        if (callWasOff && this->Field("TelcoEnable") != 0) newCall_ = true;
        return true;
    }
    bool TakeRing(kdp::CKDPBinPacket& packet) {
        EPropertyOrd ordinal = TANDUServeLib::PRP_ALL;
        int updated = 0;
        int received = 0;
        CTANDUBaseObj::UpdateByteFromArg(TANDUServeLib::PRP_RING, ordinal, packet, -1, updated,
                                         received, ringCycle_);
        if (updated != 0) ReportedChange(ordinal);
        return true;
    }
    bool TakeDialEcho(kdp::CKDPBinPacket& packet) {
        dialBuffer_ = packet.GetArgText(1, kDialChars);
        TakeLastNumber();
        ReportedChange(TANDUServeLib::PRP_DIAL);
        return true;
    }
    void TakeLastNumber() {
        // Only dial characters make a last number (the record's check holds it to them).
        if (!IsValidDialString(dialBuffer_.c_str())) return;
        std::string last = this->Text("LastNumber");
        if (newCall_) {
            last = dialBuffer_;
            newCall_ = false;
        } else {
            last += dialBuffer_;
            if (last.size() > kDialChars) last.resize(kDialChars);
        }
        // More than a key or two is a whole number dialed at once.
        if (dialBuffer_.size() > 2) last = dialBuffer_;
        rows::RecordCodec::WriteText(*T::Properties().Record().Find("LastNumber"), this->Held(),
                                     last);
    }
    bool TakeRedial(kdp::CKDPBinPacket&) {
        ReportedChange(TANDUServeLib::PRP_REDIAL);
        return true;
    }
    bool TakeSpeedDial(kdp::CKDPBinPacket& packet) {
        EPropertyOrd ordinal = TANDUServeLib::PRP_ALL;
        int updated = 0;
        int received = 0;
        CTANDUBaseObj::UpdateShortFromArg(TANDUServeLib::PRP_SPEEDDIAL, ordinal, packet, -1,
                                          updated, received, speedDial_);
        if (updated != 0) ReportedChange(ordinal);
        return true;
    }

    std::uint8_t ringCycle_ = 0;
    std::string dialBuffer_;
    std::int16_t speedDial_ = 1;
    bool newCall_ = false;
};

#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/TChannelBlock.h"
#include "server/core/kdp/KDPCommandIds.h"

// What a line input and an output share: a 115-byte record of label, gain, mute,
// device texts, three-band equaliser and device type, two meters, the channel members
// of ITANDUChannelDragDrop, EQSet, and the sends, reports and PUTGET replies of one
// channel of a group. T names its group and its record functions:
//   static constexpr std::uint32_t kGroup; static constexpr const char* kInvalidText;
//   static void InitSettings(std::uint8_t*, std::uint8_t deviceType, int channel);
//   static bool IsValidSettings(int channel, const std::uint8_t*, std::uint8_t deviceType);
//   static void SwapSettings(std::uint8_t*);
// and answers its own byte at offset 114 (stereo mix or NOM) and, where it differs,
// the gain.
namespace blocks {

inline constexpr const char* kEqValuesRange = "EQ Values must be -12.0 to 12.0";

// The rows both blocks have, at the DISPIDs of I (ITANDUInput or ITANDUOutput); each
// adds the row of its own byte.
template <class I>
std::vector<rows::PropertySpec> LineBlockRows();

}  // namespace blocks

template <class T, class I, const platform::com::Guid& Clsid>
class TLineBlock : public TChannelMembers<T, I, Clsid> {
  public:
    using Road = TChannelMembers<T, I, Clsid>;
    using typename Road::EMeterType;
    using typename Road::EOnOffToggle;
    using typename Road::EPropertyOrd;
    using typename Road::HRESULT;
    using typename Road::PacketPtr;
    using typename Road::UString;

    // ---- the members inputs and outputs share beyond their rows ----
    HRESULT EQSet(float high, float mid, float low) override {
        std::int64_t bands[3] = {};
        const float values[3] = {high, mid, low};
        for (int i = 0; i < 3; ++i) {
            if (!(values[i] >= -12.0f && values[i] <= 12.0f) ||
                !rows::ScaleValue(values[i], 100, rows::Rounding::HalfAwayFromZero, bands[i]))
                return this->ReportError(blocks::kEqValuesRange, kRefusedCode);
        }
        CTreeGuard guard(*this);
        if (this->Field("EQHigh") == bands[0] && this->Field("EQMid") == bands[1] &&
            this->Field("EQLow") == bands[2])
            return platform::com::S_OK;
        this->SetField("EQHigh", bands[0]);
        this->SetField("EQMid", bands[1]);
        this->SetField("EQLow", bands[2]);
        this->SetDirty(true);
        this->SendProperty(TANDUServeLib::PRP_EQ);
        return platform::com::S_OK;
    }

    // ---- what the unit calls ----
    void SetChannel(int channel) {
        CTreeGuard guard(*this);
        this->channel_ = channel;
        T::InitSettings(this->Held(), this->DeviceType(), channel);
    }

    // ---- the base's operations ----
    bool IsDataValid() override {
        CTreeGuard guard(*this);
        return IsValidRecord(this->Held());
    }
    void Init() override {
        Road::Init();
        SetDefaults();
    }
    // Without a channel the record stays zero: the unit numbers its blocks first.
    void SetDefaults() override {
        CTreeGuard guard(*this);
        std::memset(this->Held(), 0, kSize);
        if (this->channel_ > 0) SetChannel(this->channel_);
    }

    // The equaliser's report: the three bands as one.
    static std::span<const blocks::OwnCommand<T>> LayerCommands() {
        static constexpr blocks::OwnCommand<T> kCommands[] = {{kdp::cmd::EQ, &TLineBlock::TakeEq}};
        return kCommands;
    }

  protected:
    static constexpr std::size_t kSize = 115;

    TLineBlock() : Road({TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN}) {}

  private:
    friend TChannelBlock<T, I, Clsid>;

    bool IsValidRecord(const std::uint8_t* record) {
        return T::IsValidSettings(this->channel_, record, this->DeviceType());
    }
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known) {
        if (ordinal != TANDUServeLib::PRP_EQ) return Road::NewPropertyPacket(ordinal, known);
        PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::EQ, 0);
        if (!packet) return packet;
        packet->SetAddress(0, T::kGroup, static_cast<std::uint16_t>(this->Field("EQHigh")));
        packet->SetArgHigh(1, static_cast<std::uint16_t>(this->Field("EQMid")));
        packet->SetArgLow(1, static_cast<std::uint16_t>(this->Field("EQLow")));
        return packet;
    }
    bool TakeEq(kdp::CKDPBinPacket& packet) {
        const auto high = static_cast<std::int16_t>(packet.GetValue());
        const auto mid = static_cast<std::int16_t>(packet.GetArgHigh(1));
        const auto low = static_cast<std::int16_t>(packet.GetArgLow(1));
        if (this->Field("EQHigh") == high && this->Field("EQMid") == mid &&
            this->Field("EQLow") == low)
            return true;
        std::vector<std::uint8_t> held = this->RecordBytes();
        this->SetField("EQHigh", high);
        this->SetField("EQMid", mid);
        this->SetField("EQLow", low);
        if (!this->KeepValidAfterReport(held)) return true;
        this->FireDataChanged(TANDUServeLib::PRP_EQ, 0);
        this->SetDirty(true);
        return true;
    }
};

#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/blocks/TChannelBlock.h"
#include "server/model/records/ValueRules.h"

// What the headset input and output share: one channel of a group with a label, a
// gain, a mute and two meters, its record sent and received as one PUTGET block, and
// the unit's reports applied through the block's property table. T names:
//   static constexpr std::uint32_t kGroup; static constexpr std::size_t kSize;
//   static constexpr const char* kInvalidText;  // a refused record's report
//   static constexpr blocks::ChannelRoad kRoad;  // with noticeOnByteChange: the unit
//                                                // hears only of reports that changed
//   static void InitSettings(std::uint8_t*);
// Whether an equal report still raises its event is each row's own.
template <class T, class I, const platform::com::Guid& Clsid>
class THeadsetBlock : public TChannelBlock<T, I, Clsid> {
  public:
    using Road = TChannelBlock<T, I, Clsid>;
    using typename Road::EMeterType;
    using typename Road::EOnOffToggle;
    using typename Road::HRESULT;
    using typename Road::UString;

    static constexpr std::size_t kLabelChars = 32;

    // ---- ITANDUChannel ----
    HRESULT get_Name(UString* value) override { return this->GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override {
        char text[kLabelChars + 1] = {};
        if (value.size() > kLabelChars || !comTextToChars(value, text, kLabelChars))
            return this->ReportError(blocks::kTooManyCharacters, kRefusedCode);
        // A label the record check would refuse could never be loaded back.
        if (!IsValidLabelText(text))
            return this->ReportError(blocks::kInvalidCharacters, kRefusedCode);
        return this->PutTextRow(1, value);
    }
    HRESULT get_Channel(std::int16_t* value) override { return this->ChannelMember(value); }
    HRESULT get_Gain(float* value) override { return this->GetRow(3, value); }
    HRESULT put_Gain(float value) override { return this->PutRow(3, value); }
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override {
        return this->GetMeterStatusMember(type, value);
    }
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override {
        return this->PutMeterStatusMember(type, value);
    }
    HRESULT get_Mute(EOnOffToggle* value) override { return this->GetRow(5, value); }
    HRESULT put_Mute(EOnOffToggle value) override { return this->PutRow(5, value); }

    // ---- what the unit calls ----
    // Stores the channel and resets the record to its defaults.
    void SetChannel(int channel) {
        CTreeGuard guard(*this);
        this->channel_ = channel;
        SetDefaults();
    }

    // ---- the base's operations ----
    void SetDefaults() override {
        CTreeGuard guard(*this);
        T::InitSettings(this->Held());
    }

  protected:
    THeadsetBlock() : Road({TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN}) {}
};

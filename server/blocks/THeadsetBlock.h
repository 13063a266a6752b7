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
//   static void InitSettings(std::uint8_t*);
// Whether an equal report still raises its event is each row's own.
template <class T, class I, const platform::com::Guid& Clsid>
class THeadsetBlock : public TChannelMembers<T, I, Clsid> {
  public:
    using Road = TChannelMembers<T, I, Clsid>;
    using typename Road::EMeterType;
    using typename Road::EOnOffToggle;
    using typename Road::HRESULT;
    using typename Road::UString;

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

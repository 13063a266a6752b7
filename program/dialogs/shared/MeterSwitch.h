#pragma once

#include <functional>

#include "idl/TANDUServeLibProxy.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

class PostGainMeter;

// One meter box of a channel: its tick kept in the program's meter-enable list under
// (group, channel, meter type), the server's meter switched by the user's clicks, and
// readings of its meter type shown while it is ticked. An unticked meter shows -50 dB.
class MeterSwitch {
  public:
    using Channel = std::function<TANDUServeLib::ITANDUChannelProxy()>;

    MeterSwitch(PostGainMeter& meter, shell::MessageBoxPresenter& presenter);
    ~MeterSwitch();
    MeterSwitch(const MeterSwitch&) = delete;
    MeterSwitch& operator=(const MeterSwitch&) = delete;

    // Ticks the box from the list and enables it only while the channel has its unit. A
    // ticked box switches the server's meter on, as the user's tick would; without a
    // connection nothing goes to the server.
    void Bind(TANDUServeLib::EGroup group, std::int16_t channel, TANDUServeLib::EMeterType type,
              Channel object, bool hasComm);

    TANDUServeLib::EMeterType Type() const { return type_; }
    bool Ticked() const;
    // A reading of the channel: shown (less `offset`) when of this meter's type and ticked,
    // at the pacer's next tick.
    void Reading(TANDUServeLib::EMeterType type, float value, double offset = 0);

  private:
    void Clicked(bool ticked);

    PostGainMeter& meter_;
    shell::MessageBoxPresenter& presenter_;
    TANDUServeLib::EGroup group_ = TANDUServeLib::GRP_UNKNOWN;
    std::int16_t channel_ = 0;
    TANDUServeLib::EMeterType type_ = TANDUServeLib::MT_DEFAULT;
    Channel object_;
};

}  // namespace dialogs

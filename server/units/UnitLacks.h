#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "idl/TANDUServeLib.h"
#include "platform/com/ComObject.h"

// What a model lacks: every model declares, as kLacks, the members of the shared unit
// interface that it has no function for (its record has no field for them, its unit no
// such block). A listed member answers S_OK, changes nothing, sends nothing and leaves its
// out values as they were, with no code of the model's: the generated row members answer
// it (it has no row) and so do the generated LackedMembers (below), and UnitRowsTest holds
// each list to the model's rows and members.
namespace unitlacks {

using platform::com::DispId;
using Id = TANDUServeLib::ITANDUUnitObj::Dispid;

// One list made of several.
template <std::size_t... N>
constexpr auto Join(const std::array<DispId, N>&... lists) {
    std::array<DispId, (N + ... + 0)> all{};
    auto at = all.begin();
    ((at = std::copy(lists.begin(), lists.end(), at)), ...);
    return all;
}

// A list of the DISPIDs given.
template <class... D>
constexpr std::array<DispId, sizeof...(D)> Of(D... dispids) {
    return {static_cast<DispId>(dispids)...};
}

template <std::size_t N>
constexpr bool Lists(const std::array<DispId, N>& list, DispId dispid) {
    return std::find(list.begin(), list.end(), dispid) != list.end();
}

// The network block: addresses, DNS, filters, time servers, the Telnet login and port, the
// MAC address.
inline constexpr std::array<DispId, 14> kNetworkMembers{
    Id::DHCP,       Id::IPAddr,           Id::Subnet,     Id::Gateway,
    Id::DNS,        Id::DNSAddr,          Id::IPFilter,   Id::Time1,
    Id::Time2,      Id::TelnetPort,       Id::MacAddress, Id::TelnetUser,
    Id::TelnetPass, Id::PutTelnetUserPass};
// The headset settings and the telephone set they follow.
inline constexpr std::array<DispId, 5> kHeadsetMembers{
    Id::HeadsetPinout, Id::HeadsetGainSpk, Id::HeadsetGainMic, Id::HeadsetConf, Id::TELSET};
// The camera port and its presets, and the silence view.
inline constexpr std::array<DispId, 8> kCameraMembers{
    Id::CamTrackEnable, Id::CamCtrlMode, Id::CamPortBaud,    Id::CamPortFlow,
    Id::SwitchTimeLag,  Id::SilenceView, Id::TANDUCamPreset, Id::TANDUCamera};
// The telephone's sleep mode and timer, which no model has.
inline constexpr std::array<DispId, 2> kSleepMembers{Id::TCSleepMode, Id::TCSleepTimer};
// What only a Q45 has: its M4X, presets, processing blocks, virtual references, headset
// and USB blocks, echo canceller mode, microphone limit and second echo reference. (Its
// M4X presence, echo reference and volume channels are answered as none by the others.)
inline constexpr std::array<DispId, 21> kQ45Members{Id::AECRefChannel2,
                                                    Id::AECRefGroup2,
                                                    Id::AECRefChannelGroup,
                                                    Id::AECRefChannelGroup2,
                                                    Id::PutVolumeChannelGroup,
                                                    Id::MaxMics,
                                                    Id::AECMode,
                                                    Id::LastPreset,
                                                    Id::SavePreset,
                                                    Id::RecallPreset,
                                                    Id::ClearPreset,
                                                    Id::VersionM4X,
                                                    Id::UnitFlagsM4X,
                                                    Id::HostDSPVerM4X,
                                                    Id::SatDSPVerM4X,
                                                    Id::FPGAVerM4X,
                                                    Id::TANDUPreset,
                                                    Id::TANDUVirtualRef,
                                                    Id::TANDUProcBlock,
                                                    Id::TANDUHeadsetIn,
                                                    Id::TANDUHeadsetOut};

// The members that stand on this layer: the generated LackedMembers call Lacked for every
// member no row answers and the model does not answer itself. A member T lists answers as
// one it lacks; any other is one T has left unanswered by mistake, and says so (E_NOTIMPL)
// instead of claiming success.
template <class T, class Base>
class TLackedMembers : public Base {
  public:
    using Base::Base;

  protected:
    platform::com::HRESULT Lacked(DispId dispid) const {
        return Lists(T::kLacks, dispid) ? platform::com::S_OK : platform::com::E_NOTIMPL;
    }
};

}  // namespace unitlacks

// What a model lacks answers alike on every model: each member on its kLacks succeeds,
// leaves its out values as the caller set them, and changes, marks and sends nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>
#include <type_traits>

#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace unit_lacks {

using platform::com::HRESULT;
using Unit = TANDUServeLib::ITANDUUnitObj;
using Id = Unit::Dispid;

// A value a lacked member must leave as it was: a member that wrote 0, false or an empty
// text or object would change it.
template <class V>
V Kept() {
    // The branches are chosen at compile time, so the cast at the end is compiled only for numbers
    // and enums. Any type with a get() counts as an object pointer.
    if constexpr (std::is_same_v<V, platform::UString>)
        return u"kept";
    else if constexpr (std::is_same_v<V, platform::com::VariantBool>)
        return platform::com::VARIANT_TRUE;
    else if constexpr (requires(V v) { v.get(); })
        return {};  // an object: none stays none
    else
        return static_cast<V>(77);
}
// A value passed in; the index members take 1.
template <class V>
V Given() {
    // Text members get "1" and numbers 1, so the same value serves as index, channel or setting.
    if constexpr (std::is_same_v<V, platform::UString>)
        return u"1";
    else if constexpr (std::is_same_v<V, platform::com::VariantBool>)
        return platform::com::VARIANT_TRUE;
    else
        return static_cast<V>(1);
}

// One argument: an out value starts as Kept, an in value is Given.
template <class A>
struct Argument {
    using V = std::remove_cvref_t<std::remove_pointer_t<A>>;
    // The parameter's type decides its direction: a pointer is an out value, anything else goes
    // in. For std::int16_t* the stored type is std::int16_t and starts at 77; for a const
    // reference to a text the stored type is the text itself and starts as "1".
    static V Initial() {
        if constexpr (std::is_pointer_v<A>)
            return Kept<V>();
        else
            return Given<V>();
    }
    V value = Initial();
    // The return type follows the expression. An out value gives its address; the parentheses
    // around value make the other branch return a reference to the stored value instead of a copy.
    decltype(auto) Pass() {
        if constexpr (std::is_pointer_v<A>)
            return &value;
        else
            return (value);
    }
    // In values count as untouched without a look. An object is compared with null because Kept
    // starts it empty, so a member that hands out an object is caught.
    bool Untouched() const {
        if constexpr (!std::is_pointer_v<A>)
            return true;
        else if constexpr (requires(V v) { v.get(); })
            return value.get() == nullptr;
        else
            return value == Kept<V>();
    }
};

using Probe = std::function<::testing::AssertionResult(Unit&)>;

// A probe calling each of the member functions of one DISPID.
template <class... Members>
Probe Calls(Members... members) {
    // Captures the member pointers by copy, since the probe is kept in the map long after Calls
    // has returned.
    return [=](Unit& unit) {
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        // The parameter types are deduced from the member pointer, so one lambda serves getters,
        // setters and methods of any number of arguments. Each call builds its own arguments, so
        // what one member wrote cannot hide what the next one does.
        const auto call = [&]<class... A>(HRESULT (Unit::*member)(A...)) {
            std::tuple<Argument<A>...> args;
            // Unpacks the tuple into the call. The arguments are taken by reference, so the out
            // pointers lead to the values that are examined afterwards.
            const HRESULT answer =
                std::apply([&](auto&... arg) { return (unit.*member)(arg.Pass()...); }, args);
            // Only S_OK itself will do; another success code fails as well. The out values are
            // examined only when the answer is right.
            if (answer != platform::com::S_OK)
                result = ::testing::AssertionFailure() << "answered " << answer;
            else if (!std::apply([](const auto&... arg) { return (arg.Untouched() && ...); }, args))
                result = ::testing::AssertionFailure() << "changed an out value";
        };
        (call(members), ...);
        // A later success does not clear an earlier failure, so one bad member fails the probe.
        // When several fail, the text is that of the last.
        return result;
    };
}

// Every member some model lacks, called as a client would.
const std::map<platform::com::DispId, Probe>& Probes() {
    // Built on the first call and shared by all models. A getter and its setter share a DISPID and
    // so stand in one entry. A member added to a model's kLacks needs an entry here too, or the
    // test stops at the lookup.
    static const std::map<platform::com::DispId, Probe> probes = {
        {Id::DHCP, Calls(&Unit::get_DHCP, &Unit::put_DHCP)},
        {Id::IPAddr, Calls(&Unit::get_IPAddr, &Unit::put_IPAddr)},
        {Id::Subnet, Calls(&Unit::get_Subnet, &Unit::put_Subnet)},
        {Id::Gateway, Calls(&Unit::get_Gateway, &Unit::put_Gateway)},
        {Id::DNS, Calls(&Unit::get_DNS, &Unit::put_DNS)},
        {Id::DNSAddr, Calls(&Unit::get_DNSAddr, &Unit::put_DNSAddr)},
        {Id::IPFilter, Calls(&Unit::get_IPFilter, &Unit::put_IPFilter)},
        {Id::Time1, Calls(&Unit::get_Time1, &Unit::put_Time1)},
        {Id::Time2, Calls(&Unit::get_Time2, &Unit::put_Time2)},
        {Id::TelnetPort, Calls(&Unit::get_TelnetPort, &Unit::put_TelnetPort)},
        {Id::MacAddress, Calls(&Unit::get_MacAddress)},
        {Id::TelnetUser, Calls(&Unit::get_TelnetUser)},
        {Id::TelnetPass, Calls(&Unit::get_TelnetPass)},
        {Id::PutTelnetUserPass, Calls(&Unit::PutTelnetUserPass)},
        {Id::HeadsetPinout, Calls(&Unit::get_HeadsetPinout, &Unit::put_HeadsetPinout)},
        {Id::HeadsetGainSpk, Calls(&Unit::get_HeadsetGainSpk, &Unit::put_HeadsetGainSpk)},
        {Id::HeadsetGainMic, Calls(&Unit::get_HeadsetGainMic, &Unit::put_HeadsetGainMic)},
        {Id::HeadsetConf, Calls(&Unit::get_HeadsetConf, &Unit::put_HeadsetConf)},
        {Id::TELSET, Calls(&Unit::get_TELSET, &Unit::put_TELSET)},
        {Id::CamTrackEnable, Calls(&Unit::get_CamTrackEnable, &Unit::put_CamTrackEnable)},
        {Id::CamCtrlMode, Calls(&Unit::get_CamCtrlMode, &Unit::put_CamCtrlMode)},
        {Id::CamPortBaud, Calls(&Unit::get_CamPortBaud, &Unit::put_CamPortBaud)},
        {Id::CamPortFlow, Calls(&Unit::get_CamPortFlow, &Unit::put_CamPortFlow)},
        {Id::SwitchTimeLag, Calls(&Unit::get_SwitchTimeLag, &Unit::put_SwitchTimeLag)},
        {Id::SilenceView, Calls(&Unit::get_SilenceView, &Unit::put_SilenceView)},
        {Id::TANDUCamPreset, Calls(&Unit::get_TANDUCamPreset)},
        {Id::TANDUCamera, Calls(&Unit::get_TANDUCamera)},
        {Id::TCSleepMode, Calls(&Unit::get_TCSleepMode, &Unit::put_TCSleepMode)},
        {Id::TCSleepTimer, Calls(&Unit::get_TCSleepTimer, &Unit::put_TCSleepTimer)},
        {Id::AECRefChannel2, Calls(&Unit::get_AECRefChannel2)},
        {Id::AECRefGroup2, Calls(&Unit::get_AECRefGroup2)},
        {Id::AECRefChannelGroup, Calls(&Unit::AECRefChannelGroup)},
        {Id::AECRefChannelGroup2, Calls(&Unit::AECRefChannelGroup2)},
        {Id::PutVolumeChannelGroup, Calls(&Unit::PutVolumeChannelGroup)},
        {Id::MaxMics, Calls(&Unit::get_MaxMics, &Unit::put_MaxMics)},
        {Id::AECMode, Calls(&Unit::get_AECMode, &Unit::put_AECMode)},
        {Id::LastPreset, Calls(&Unit::get_LastPreset)},
        {Id::SavePreset, Calls(&Unit::SavePreset)},
        {Id::RecallPreset, Calls(&Unit::RecallPreset)},
        {Id::ClearPreset, Calls(&Unit::ClearPreset)},
        {Id::VersionM4X, Calls(&Unit::get_VersionM4X)},
        {Id::UnitFlagsM4X, Calls(&Unit::get_UnitFlagsM4X, &Unit::put_UnitFlagsM4X)},
        {Id::HostDSPVerM4X, Calls(&Unit::get_HostDSPVerM4X)},
        {Id::SatDSPVerM4X, Calls(&Unit::get_SatDSPVerM4X)},
        {Id::FPGAVerM4X, Calls(&Unit::get_FPGAVerM4X)},
        {Id::TANDUPreset, Calls(&Unit::get_TANDUPreset)},
        {Id::TANDUVirtualRef, Calls(&Unit::get_TANDUVirtualRef)},
        {Id::TANDUProcBlock, Calls(&Unit::get_TANDUProcBlock)},
        {Id::TANDUHeadsetIn, Calls(&Unit::get_TANDUHeadsetIn)},
        {Id::TANDUHeadsetOut, Calls(&Unit::get_TANDUHeadsetOut)},
        {Id::AECRef, Calls(&Unit::get_AECRef, &Unit::put_AECRef)},
        {Id::PodType, Calls(&Unit::get_PodType, &Unit::put_PodType)},
        {Id::TelcoMode, Calls(&Unit::get_TelcoMode, &Unit::put_TelcoMode)},
        {Id::TANDUNimbraUsbIn, Calls(&Unit::get_TANDUNimbraUsbIn)},
        {Id::TANDUPhoneBook, Calls(&Unit::get_TANDUPhoneBook)},
        {Id::TANDUUsbIn, Calls(&Unit::get_TANDUUsbIn)},
    };
    return probes;
}

// Adds nothing to the fixture; it gives the typed suite a name of its own.
template <class U>
class UnitLacksTest : public UnitFixture<U> {};

using LackingModels = ::testing::Types<CCOMTANDUQ47, CCOMTANDUQ45, CCOMTANDUNimbra>;
// Runs the test once for each model, each against its own kLacks.
TYPED_TEST_SUITE(UnitLacksTest, LackingModels);

TYPED_TEST(UnitLacksTest, EveryListedMemberSucceedsAndChangesNothing) {
    // With an empty list the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(TypeParam::kLacks.empty());
    // The fake is set as connected, and whatever was sent while the unit was set up is dropped, so
    // the log at the end holds only what the probes caused.
    this->engine_->comm = true;
    this->engine_->sent.clear();
    const auto before = Bytes(this->unit_->Settings());
    // Events from the set-up are counted rather than cleared; the end of the test compares with
    // this number. The sink may be written from another thread, hence the lock.
    std::size_t events = 0;
    {
        std::lock_guard lock(this->sink_->mutex);
        events = this->sink_->data.size();
    }
    // The probes hold members of the interface, so the calls go through it and reach the model's
    // own overrides.
    Unit& unit = *this->unit_.get();
    for (platform::com::DispId dispid : TypeParam::kLacks) {
        const auto probe = Probes().find(dispid);
        // Stops the test here, because the next line would otherwise use the end iterator.
        ASSERT_NE(probe, Probes().end()) << "no probe for DISPID " << dispid;
        EXPECT_TRUE(probe->second(unit)) << "DISPID " << dispid;
    }
    // Checked once after all the probes: a change here says that some lacked member wrote to the
    // record, but not which one.
    EXPECT_EQ(Bytes(this->unit_->Settings()), before);
    EXPECT_FALSE(this->unit_->IsDirty());
    EXPECT_TRUE(this->engine_->sent.empty());
    std::lock_guard lock(this->sink_->mutex);
    EXPECT_EQ(this->sink_->data.size(), events);
}

}  // namespace unit_lacks

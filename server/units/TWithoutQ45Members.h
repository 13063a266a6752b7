#pragma once

#include <cstdint>

#include "server/units/TRecordUnitObj.h"

// The members of the unit interface that only a Q45 has (its M4X, presets, processing,
// virtual reference and headset blocks, its echo reference pairs): the models without
// them answer S_OK and leave every out value as it was.
template <class Base>
class TWithoutQ45Members : public Base {
  public:
    using Base::Base;

    using HRESULT = platform::com::HRESULT;
    using EGroup = TANDUServeLib::EGroup;
    template <class I>
    using ChildOut = platform::com::ComPtr<I>*;

    HRESULT put_CorvadaM4XPresent(platform::com::VariantBool) override { return ok(); }
    HRESULT get_AECRefChannel2(std::int16_t*) override { return ok(); }
    HRESULT get_AECRefGroup2(EGroup*) override { return ok(); }
    HRESULT get_MaxMics(std::int16_t*) override { return ok(); }
    HRESULT put_MaxMics(std::int16_t) override { return ok(); }
    HRESULT get_AECMode(TANDUServeLib::EAECMode*) override { return ok(); }
    HRESULT put_AECMode(TANDUServeLib::EAECMode) override { return ok(); }
    HRESULT get_LastPreset(std::int16_t*) override { return ok(); }
    HRESULT get_VersionM4X(platform::UString*) override { return ok(); }
    HRESULT get_UnitFlagsM4X(std::int32_t*) override { return ok(); }
    HRESULT put_UnitFlagsM4X(std::int32_t) override { return ok(); }
    HRESULT get_HostDSPVerM4X(platform::UString*) override { return ok(); }
    HRESULT get_SatDSPVerM4X(platform::UString*) override { return ok(); }
    HRESULT get_FPGAVerM4X(platform::UString*) override { return ok(); }
    HRESULT PutVolumeChannelGroup(std::int16_t, EGroup) override { return ok(); }
    HRESULT AECRefChannelGroup(std::int16_t, EGroup) override { return ok(); }
    HRESULT AECRefChannelGroup2(std::int16_t, EGroup) override { return ok(); }
    HRESULT SavePreset(std::int16_t) override { return ok(); }
    HRESULT RecallPreset(std::int16_t) override { return ok(); }
    HRESULT ClearPreset(std::int16_t) override { return ok(); }
    HRESULT get_TCSleepMode(TANDUServeLib::ETCSleepMode*) override { return ok(); }
    HRESULT put_TCSleepMode(TANDUServeLib::ETCSleepMode) override { return ok(); }
    HRESULT get_TCSleepTimer(std::int16_t*) override { return ok(); }
    HRESULT put_TCSleepTimer(std::int16_t) override { return ok(); }
    HRESULT get_TANDUPreset(std::int16_t, ChildOut<TANDUServeLib::ITANDUPreset>) override {
        return ok();
    }
    HRESULT get_TANDUVirtualRef(std::int16_t, ChildOut<TANDUServeLib::ITANDUVirtualRef>) override {
        return ok();
    }
    HRESULT get_TANDUProcBlock(std::int16_t, ChildOut<TANDUServeLib::ITANDUProcBlock>) override {
        return ok();
    }
    HRESULT get_TANDUHeadsetIn(std::int16_t, ChildOut<TANDUServeLib::ITANDUHeadsetIn>) override {
        return ok();
    }
    HRESULT get_TANDUHeadsetOut(std::int16_t, ChildOut<TANDUServeLib::ITANDUHeadsetOut>) override {
        return ok();
    }

  private:
    static HRESULT ok() { return platform::com::S_OK; }
};

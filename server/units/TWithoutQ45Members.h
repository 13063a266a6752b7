#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/units/TRecordUnitObj.h"

// The models without the Q45's members. Their AEC reference is one of their outputs (the
// record's aecRef, 1..kOutputs) and the volume is that output's gain: the model T gives
// kOutputs, kOutputGain (the gain range each output's record takes, which a volume put
// is held to), Output(channel) (null outside 1..kOutputs) and kAecRefReportsAlways (every
// AECREF report reaches the clients, changed or not). The members only a Q45 has (its
// M4X, presets, processing, virtual reference and headset blocks, its echo reference
// pairs) have no function here: each model lists them in its kLacks (UnitLacks.h), and
// only those that answer otherwise are written below.
template <class Base>
class TWithoutQ45Members : public Base {
  public:
    using Base::Base;

    using HRESULT = platform::com::HRESULT;
    using EGroup = TANDUServeLib::EGroup;

    using EPropertyOrd = TANDUServeLib::EPropertyOrd;
    using Model = typename Base::Model;
    using Record = typename Base::Record;

    // The range is the shell's; these models word their refusal their own way.
    HRESULT put_LastReportRate(std::int16_t value) override {
        if (!CTANDUUnitObj::IsValidLastReportRate(value))
            return this->ReportError("Last Report rate must be 0 (off), 1 (wipe), 10-10000ms.",
                                     kRefusedCode);
        return Base::put_LastReportRate(value);
    }
    // Pods 1-3 as the record holds them, through the pods' row.
    HRESULT get_PodType(std::int16_t index, TANDUServeLib::EPodType* value) override {
        return this->GetRow(Model::Dispid::PodType, value, index);
    }
    HRESULT get_Volume(float* value) override {
        if (value == nullptr) return platform::com::E_POINTER;
        CTreeGuard guard(*this);
        const int ref = this->settings_.aecRef;
        if (ref < 1 || ref > Model::kOutputs)
            return this->ReportError(Base::kAecRefInvalidText, kRefusedCode);
        CCOMTANDUOutput* output = Self().Output(ref);
        if (output == nullptr)
            return this->ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
        *value = output->GetGainValue();
        return platform::com::S_OK;
    }
    HRESULT put_Volume(float value) override {
        float volume = 0;
        if (const HRESULT refused = this->CheckVolume(value, volume);
            refused != platform::com::S_OK)
            return refused;
        CTreeGuard guard(*this);
        // The volume is kept even while no output is the reference.
        this->volume_ = volume;
        const int ref = this->settings_.aecRef;
        if (ref < 1 || ref > Model::kOutputs)
            return this->ReportError(Base::kAecRefInvalidText, kRefusedCode);
        const auto& range = Model::kOutputGain[ref - 1];
        this->volume_ = std::clamp(this->volume_, range.low, range.high);
        CCOMTANDUOutput* output = Self().Output(ref);
        if (output != nullptr && output->GetGainValue() != this->volume_) {
            output->SetGainFromUnit(this->volume_);
            Self().SendProperty(TANDUServeLib::PRP_VOLUME);
        }
        return platform::com::S_OK;
    }

    void SendProperty(EPropertyOrd ordinal) override {
        if (this->SendCommonProperty(ordinal) || ordinal != TANDUServeLib::PRP_AECREF) return;
        CTreeGuard guard(*this);
        this->SendCommand(kdp::cmd::AECREF, (std::uint32_t{this->settings_.aecRef} << 16) +
                                                TANDUServeLib::GRP_OUTPUT);
    }

    // ---- IBlockUnit: the volume follows the reference output ----
    void OnVolumeSourceChanged(int channel, std::uint32_t group) override {
        CTreeGuard guard(*this);
        if (group == TANDUServeLib::GRP_OUTPUT && channel == this->settings_.aecRef)
            SetVolumeFromOutput(channel);
        if (CCOMTANDUMatrix* matrix = Self().MatrixChild())
            matrix->FireLevel1DChanged(channel, group);
    }
    void OnOutputGainChanged(int channel, float gain) override {
        CTreeGuard guard(*this);
        if (channel != this->settings_.aecRef || gain == this->volume_) return;
        this->volume_ = gain;
        this->FireDataChanged(TANDUServeLib::PRP_VOLUME, 0);
    }

    // ---- the Q45's members ----
    // Those that answer 0, no M4X and a refused upload on these models.
    HRESULT get_AECRefChannel(std::int16_t* value) override { return unitmembers::Out(value, 0); }
    HRESULT get_AECRefGroup(EGroup* value) override { return unitmembers::Out(value, 0); }
    HRESULT get_VolumeChannel(std::int16_t* value) override { return unitmembers::Out(value, 0); }
    HRESULT get_VolumeGroup(EGroup* value) override { return unitmembers::Out(value, 0); }
    HRESULT get_CorvadaM4XPresent(platform::com::VariantBool* value) override {
        return unitmembers::OnOffOut(value, false);
    }
    HRESULT AsyncUploadFirmwareM4X(const platform::UString&) override {
        return this->ReportError("Invalid on this unit type!", kRefusedCode);
    }
    // The get says there is no M4X; a put cannot add one and changes nothing.
    HRESULT put_CorvadaM4XPresent(platform::com::VariantBool) override {
        return platform::com::S_OK;
    }

  protected:
    // The gain range an output's record takes.
    struct GainRange {
        float low;
        float high;
    };

  public:
    // The reports of these models alike: the reference, the volume, the pods and the time
    // locale.
    bool HandleModelReport(kdp::CKDPBinPacket& packet, typename Base::ReportState& st) {
        Record& s = this->settings_;
        switch (packet.GetCommand()) {
            case kdp::cmd::AECREF: {
                const auto ref = static_cast<std::uint8_t>(packet.GetArg(0) >> 16);
                st.changed = ref != s.aecRef;
                s.aecRef = ref;
                st.received = 1;
                st.always = Model::kAecRefReportsAlways;
                st.reported = TANDUServeLib::PRP_AECREF;
                return true;
            }
            case kdp::cmd::VOLUME: {
                const float gain =
                    static_cast<float>(static_cast<std::int32_t>(packet.GetArg(0))) / 100.0f;
                const int ref = s.aecRef;
                CCOMTANDUOutput* output = Self().Output(ref);
                // A gain the reference output's record refuses changes nothing.
                if (output != nullptr && output->SetGainFromUnit(gain)) {
                    OnVolumeSourceChanged(ref, TANDUServeLib::GRP_OUTPUT);
                    // A model whose reports mark it dirty counts the change once more,
                    // without an ordinal.
                    if constexpr (Model::kReportsMarkDirty) {
                        this->FireDataChanged(TANDUServeLib::PRP_NONE, 0);
                        this->SetDirty(true);
                    }
                }
                st.received = 1;
                return true;
            }
            case kdp::cmd::PODUPDATE: {
                // Pods 1-3 and the USB breakout box, most significant byte first. Only what
                // the record allows is taken, and the microphones follow only what is kept.
                const auto bytes = packet.GetArgBytes(0);
                st.received = 1;
                std::vector<std::uint8_t> before = this->HeldBytes();
                std::memcpy(s.podType, bytes.data(), sizeof s.podType);
                s.usbBobPresent = bytes[3];
                if (!this->KeepValidAfterReport(before)) return true;
                st.changed = std::memcmp(before.data(), &s, sizeof s) != 0;
                st.reported = TANDUServeLib::PRP_PODTYPE;
                Self().FollowPods();
                return true;
            }
            case kdp::cmd::TIMELOCALE: {
                // The unit's zone is compared, never taken: the record stays the PC's choice.
                st.changed = packet.GetArg(0) != s.daylight ||
                             static_cast<std::int32_t>(packet.GetArg(1)) != s.timeZone ||
                             packet.GetArgText(2, 32) !=
                                 std::string(s.timeZoneName, strnlen(s.timeZoneName, 32));
                st.received = 1;
                st.reported = TANDUServeLib::PRP_TIMEZONE;
                return true;
            }
            default:
                return false;
        }
    }

  private:

    Model& Self() { return static_cast<Model&>(*this); }
    void SetVolumeFromOutput(int channel) {
        CCOMTANDUOutput* output = Self().Output(channel);
        if (output == nullptr) return;
        this->volume_ = output->GetGainValue();
        this->FireDataChanged(TANDUServeLib::PRP_VOLUME, 0);
    }
};

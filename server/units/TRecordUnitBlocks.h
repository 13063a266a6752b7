#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "server/blocks/BlockUnit.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/units/TRecordUnitProtocol.h"

// The blocks of a record unit: made, dropped and handed out by channel, and the
// IBlockUnit they talk to their unit through.
//
// T gives: WithChannel over its blocks (built with CallChannel, CallSingle and CallChild),
// ForEachMic and MatrixChild.
template <class T, class I, const platform::com::Guid& Clsid, class S>
class TRecordUnitBlocks : public TRecordUnitProtocol<T, I, Clsid, S>, public IBlockUnit {
    using Below = TRecordUnitProtocol<T, I, Clsid, S>;
    // The road reaches its hooks through the names this layer takes from below.
    friend rows::TRowRoad<T, platform::com::DispatchImpl<I>>;

  public:
    using typename Below::EOnOffToggle;
    using typename Below::EPropertyOrd;
    using typename Below::HRESULT;
    using typename Below::UString;
    template <class Q>
    using ComPtr = platform::com::ComPtr<Q>;

    // ---- IBlockUnit: what the blocks tell their unit ----
    void OnChildPropertyChanged(std::uint32_t group, int channel, EPropertyOrd ordinal) override {
        CTANDUUnitObj::OnChildPropertyChanged(group, static_cast<std::uint16_t>(channel), ordinal);
    }
    void OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) override {
        CTANDUUnitObj::OnChildNameChanged(group, static_cast<std::uint16_t>(channel), label);
    }
    void OnChildMuteChanged(int channel, std::uint32_t group) override {
        CTreeGuard guard(*this);
        if (CCOMTANDUMatrix* matrix = Self().MatrixChild())
            matrix->FireMute1DChanged(channel, group);
    }
    void OnMicMuteChanged() override {
        CTreeGuard guard(*this);
        std::uint8_t all = 1;
        Self().ForEachMic([&](auto& mic) {
            if (mic->GetMuteValue() == 0) all = 0;
        });
        if (all == this->AggregateMute()) return;
        this->SetAggregateMute(all);
        settings_.unitMute = all;
        SetDirty(true);
        this->FireDataChanged(TANDUServeLib::PRP_MUTE, 0);
    }
    void OnChildMeterChanged(int channel, std::uint32_t group, int meterType,
                             float level) override {
        CTreeGuard guard(*this);
        if (CCOMTANDUMatrix* matrix = Self().MatrixChild())
            matrix->FireChannelMeterChanged(
                channel, group, static_cast<TANDUServeLib::EMeterType>(meterType), level);
    }
    void IncrementMeterUsage() override { CTANDUUnitObj::IncrementMeterUsage(); }
    void DecrementMeterUsage() override { CTANDUUnitObj::DecrementMeterUsage(); }
    void OnAsyncError(std::int32_t code, const std::string& text) override {
        // The one report of a unit fallen silent reaches the clients, whichever read it
        // names.
        if (!this->UnitSilent() && RecordReadReport(text)) return;
        CTANDUUnitObj::OnAsyncError(code, text);
    }
    HRESULT GetChannelGain(int channel, std::uint32_t group, float* value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->get_Gain(value); });
    }
    HRESULT PutChannelGain(int channel, std::uint32_t group, float value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->put_Gain(value); });
    }
    HRESULT GetChannelMute(int channel, std::uint32_t group, EOnOffToggle* value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->get_Mute(value); });
    }
    HRESULT PutChannelMute(int channel, std::uint32_t group, EOnOffToggle value) override {
        return Self().WithChannel(group, channel,
                                  [&](auto* child) { return child->put_Mute(value); });
    }
    HRESULT GetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle* value) override {
        return Self().WithChannel(group, channel, [&](auto* child) {
            return child->get_MeterStatus(static_cast<TANDUServeLib::EMeterType>(meterType), value);
        });
    }
    HRESULT SetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle value) override {
        return Self().WithChannel(group, channel, [&](auto* child) {
            return child->put_MeterStatus(static_cast<TANDUServeLib::EMeterType>(meterType), value);
        });
    }
    std::string ChildLookup(std::uint32_t group, int channel) override {
        UString name;
        if (Self().WithNamedChannel(group, channel, [&](auto* child) {
                return child->get_Name(&name);
            }) != platform::com::S_OK)
            return {};
        return platform::encodeCp1252(name);
    }
    using CTANDUUnitObj::OnChildNameChanged;
    using CTANDUUnitObj::OnChildPropertyChanged;

  protected:
    explicit TRecordUnitBlocks(typename CTANDUUnitObj::EngineFactory factory)
        : Below(std::move(factory)) {}

    // What this layer takes from the ones beneath it.
    using Below::RecordReadReport;
    using Below::ReportError;
    using Below::Self;
    using Below::SetDirty;
    using Below::settings_;

    // The steps of a model's WithChannel: the channel checked against the range the model
    // names for the group (`count`, the table's size unless given), then f called with the
    // block it names. A channel the range names but the table lacks, or an empty slot, is
    // not found; nothing is read past the table.
    template <class Slots, class F>
    HRESULT CallChannel(Slots& slots, int channel, F& f) {
        return CallChannel(slots, static_cast<int>(slots.size()), channel, f);
    }
    template <class Slots, class F>
    HRESULT CallChannel(Slots& slots, int count, int channel, F& f) {
        if (channel < 1 || channel > count)
            return ReportError(unitmembers::ChannelRangeText(1, count), kRefusedCode);
        if (channel > static_cast<int>(slots.size()))
            return ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
        return CallChild(slots[static_cast<std::size_t>(channel - 1)], f);
    }
    // A group of one block, channel 1.
    template <class Child, class F>
    HRESULT CallSingle(Child& child, int channel, F& f) {
        if (channel != 1) return ReportError(unitmembers::ChannelRangeText(1, 1), kRefusedCode);
        return CallChild(child, f);
    }
    template <class Child, class F>
    HRESULT CallChild(Child& child, F& f) {
        if (!child) return ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
        return f(child.get());
    }
    HRESULT GroupNotFound() { return ReportError(unitmembers::kObjectNotFoundText, kFailedCode); }
    // A block of the unit's, for its own operations and tests: null outside the table.
    template <class Slots>
    auto* BlockAt(Slots& slots, int channel) {
        CTreeGuard guard(*this);
        using Block = std::remove_reference_t<decltype(*slots[0].get())>;
        if (channel < 1 || channel > static_cast<int>(slots.size()))
            return static_cast<Block*>(nullptr);
        return slots[static_cast<std::size_t>(channel - 1)].get();
    }
    template <class Child>
    auto* BlockOf(Child& child) {
        CTreeGuard guard(*this);
        return child.get();
    }

    // ---- the unit's blocks ----
    static constexpr int kBlockDepth = 1;
    template <class B>
    using Slot = platform::com::ComPtr<platform::com::ComObject<B>>;

    // Makes a block: its channel, the unit's object type when asked, then it joins the
    // tree at depth 1 (or its own depth) with its index.
    template <class B>
    void MakeBlock(Slot<B>& slot, int channel, std::uint32_t index, bool unitType = false,
                   bool ownDepth = false) {
        if (platform::com::ComObject<B>::create(&slot) != platform::com::S_OK) return;
        slot->SetChannel(channel);
        if constexpr (requires(B & block) { block.SetUnitType(0); }) {
            if (unitType) slot->SetUnitType(T::kTypeId);
        }
        this->AddChild(slot.get(), ownDepth ? slot->GetDepth() : kBlockDepth, index);
    }
    // Blocks 1..count of one kind, each with its channel as its index.
    template <class B, std::size_t N>
    void MakeBlocks(std::array<Slot<B>, N>& slots, int count, bool unitType = false) {
        for (int i = 0; i < count; ++i)
            MakeBlock(slots[static_cast<std::size_t>(i)], i + 1, static_cast<std::uint32_t>(i + 1),
                      unitType);
    }
    template <class B>
    void DropBlock(Slot<B>& slot) {
        if (!slot) return;
        this->RemoveChild(slot.get());
        slot.reset();
    }
    // A block handed to a client: one of channels 1..count, or the only one.
    template <class Q, class B, std::size_t N>
    HRESULT HandBlock(const std::array<Slot<B>, N>& slots, int count, int channel,
                      ComPtr<Q>* value) {
        if (channel < 1 || channel > count)
            return ReportError(unitmembers::ChannelRangeText(1, count), kRefusedCode);
        CTreeGuard guard(*this);
        return unitmembers::Hand(slots[static_cast<std::size_t>(channel - 1)], value);
    }
    template <class Q, class B>
    HRESULT HandBlock(const Slot<B>& slot, ComPtr<Q>* value) {
        CTreeGuard guard(*this);
        return unitmembers::Hand(slot, value);
    }
    template <class B, std::size_t N>
    void DropBlocks(std::array<Slot<B>, N>& slots) {
        for (auto& slot : slots) DropBlock(slot);
    }
};

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server/blocks/TANDUFilter.h"

namespace blocks {

// The equaliser filters a channel block owns as its children, nodes 1..N. The owner
// chooses their addresses (they differ by unit family); this makes, finds, addresses,
// carries the records of and removes them. The owner's tree lock is held by callers.
template <int N>
class FilterChildren {
  public:
    using Filter = platform::com::ComObject<CCOMTANDUFilter>;
    static constexpr int kCount = N;

    // One filter per node, joined to `owner` at depth 3 and index `indexOf(node)`. A
    // filter that cannot be made is left out: its node then answers as absent.
    template <class Owner, class IndexOf>
    void Make(Owner& owner, std::uint32_t ownerGroup, IndexOf indexOf) {
        for (int node = 1; node <= N; ++node) {
            platform::com::ComPtr<Filter> filter;
            if (Filter::create(&filter) != platform::com::S_OK) continue;
            owner.AddChild(filter.get(), 3, static_cast<std::uint32_t>(indexOf(node)));
            filter->SetNode(node);
            filter->SetOwnerGroup(ownerGroup);
            filters_[node - 1] = filter;
        }
    }

    // Takes every filter made off `owner` and drops this holder's reference.
    template <class Owner>
    void Remove(Owner& owner) {
        for (auto& filter : filters_) {
            if (!filter) continue;
            owner.RemoveChild(filter.get());
            filter.reset();
        }
    }

    // The filter at `node`, or nullptr outside 1..N or where none was made.
    Filter* At(int node) const { return node < 1 || node > N ? nullptr : filters_[node - 1].get(); }

    // Moves each filter to index `indexOf(node)` at depth 3.
    template <class IndexOf>
    void Readdress(IndexOf indexOf) {
        ForEach([&](Filter& filter, int node) {
            filter.SetAddress(3, static_cast<std::uint32_t>(indexOf(node)));
        });
    }

    // The N records in network order, one after another from `out`; a node with no
    // filter leaves its bytes as they were.
    void WriteRecords(std::uint8_t* out) const {
        for (int i = 0; i < N; ++i)
            if (filters_[i]) filters_[i]->GetPacketRecord(out + i * kFilterSettingsSize);
    }

    // Records in network order from `data`, as many whole ones as `length` bytes hold
    // (at most N), each given to its node's filter.
    void TakeRecords(const std::uint8_t* data, std::size_t length) {
        for (int i = 0; i < N && (i + 1) * kFilterSettingsSize <= length; ++i) {
            std::uint8_t record[kFilterSettingsSize];
            std::memcpy(record, data + i * kFilterSettingsSize, kFilterSettingsSize);
            SwapFilterSettings(record);
            if (filters_[i]) filters_[i]->SetFromRecord(record);
        }
    }

    // `f(filter, node)` for every filter made, in node order.
    template <class F>
    void ForEach(F f) const {
        for (int i = 0; i < N; ++i)
            if (filters_[i]) f(*filters_[i], i + 1);
    }

  private:
    std::array<platform::com::ComPtr<Filter>, N> filters_;
};

}  // namespace blocks

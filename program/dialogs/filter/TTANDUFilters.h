#pragma once

#include <QColor>
#include <memory>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"

namespace filter {

class TTANDUFilterControl;
class TTANDUFilterItem;

// The filter items of a control; the active one is always the first.
class TTANDUFilters {
  public:
    explicit TTANDUFilters(TTANDUFilterControl& control);
    ~TTANDUFilters();
    TTANDUFilters(const TTANDUFilters&) = delete;
    TTANDUFilters& operator=(const TTANDUFilters&) = delete;

    // An item on the channel `object` of object type `typeId` (6 microphone, 16
    // processing block; any other gives an item without nodes); null when MaxFilters
    // is reached.
    TTANDUFilterItem* AddItem(const platform::com::ComPtr<platform::com::IDispatch>& object,
                              int typeId, QColor colour);
    int Count() const { return static_cast<int>(items_.size()); }
    TTANDUFilterItem* Item(int index) const {
        return items_[static_cast<std::size_t>(index)].get();
    }
    TTANDUFilterItem* ActiveItem() const { return active_; }
    void SetActiveItem(TTANDUFilterItem* item);

    void BeginUpdate() { ++updating_; }
    void EndUpdate() { updating_ = updating_ > 0 ? updating_ - 1 : 0; }

  private:
    TTANDUFilterControl& control_;
    std::vector<std::unique_ptr<TTANDUFilterItem>> items_;
    TTANDUFilterItem* active_ = nullptr;
    int updating_ = 0;
};

}  // namespace filter

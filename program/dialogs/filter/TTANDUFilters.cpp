/*
 * Owns the filter items of one plot control and tracks the active one. New items go to the back,
 * and activating one moves it to the front, redraws the plot and tells the hosts.
 */
#include "program/dialogs/filter/TTANDUFilters.h"

#include <algorithm>

#include "program/client/RunServerCommand.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"

namespace filter {

TTANDUFilters::TTANDUFilters(TTANDUFilterControl& control) : control_(control) {}

TTANDUFilters::~TTANDUFilters() = default;

TTANDUFilterItem* TTANDUFilters::AddItem(
    const platform::com::ComPtr<platform::com::IDispatch>& object, int typeId, QColor colour) {
    // A limit of 0 means no limit.
    if (control_.MaxFilters() != 0 && Count() >= control_.MaxFilters()) return nullptr;
    items_.push_back(std::make_unique<TTANDUFilterItem>(control_, typeId, colour));
    TTANDUFilterItem* item = items_.back().get();
    // The result of the server command is not looked at, so the item stays in the list and is
    // returned even when connecting failed.
    if (typeId == 6 || typeId == 16) {
        client::runServerCommand(control_.Presenter(), [&] { item->Connect(object); });
    }
    item->ComputeAll(control_.CurrentRatio());
    control_.update();
    return item;
}

void TTANDUFilters::SetActiveItem(TTANDUFilterItem* item) {
    if (item == active_) return;
    auto it = std::find_if(items_.begin(), items_.end(),
                           [item](const auto& entry) { return entry.get() == item; });
    // An item that is not in the list, null included, leaves the active one as it is.
    if (it == items_.end()) return;
    if (active_ != nullptr) active_->SetActive(false);
    active_ = item;
    item->SetActive(true);
    std::rotate(items_.begin(), it, it + 1);
    item->ComputeAll(control_.CurrentRatio());
    control_.RaisePlotSelect(item);
    control_.RaiseNodeSelect();
    control_.RaiseNodeChange(0);
    control_.update();
}

}  // namespace filter

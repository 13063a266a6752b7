/*
 * Keeps the nodes of one filter item in a list and ties each to a server filter through its
 * binding. Adding appends an entry, binds it, then places and draws it, and takes the entry out
 * again if the server side fails. Deleting clears the server filter first and then frees the
 * entry. The active node is held as a plain pointer into the list, so removal has to reset it, and
 * activation moves the entry to the front and tells the control.
 */
#include "program/dialogs/filter/TTANDUFilterNodes.h"

#include <algorithm>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/filter/FilterNodeBinding.h"
#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"

namespace filter {

using namespace TANDUServeLib;

// Defined here because the header only forward-declares the node and binding types, and unique_ptr
// needs them complete to delete them.
PlotNode::PlotNode() = default;

PlotNode::~PlotNode() {
    // The binding refers to the node: it goes first.
    binding.reset();
}

TTANDUFilterNodes::TTANDUFilterNodes(TTANDUFilterItem& item) : item_(item) {}

TTANDUFilterNodes::~TTANDUFilterNodes() = default;

// An index outside the list gives null, while Entry() does no such check.
TTANDUFilterNode* TTANDUFilterNodes::Node(int index) const {
    return index >= 0 && index < Count() ? nodes_[static_cast<std::size_t>(index)]->node.get()
                                         : nullptr;
}

// A null or unknown node gives null, which SetActiveNode relies on when nothing is active yet.
PlotNode* TTANDUFilterNodes::EntryOf(const TTANDUFilterNode* node) const {
    for (const auto& entry : nodes_)
        if (entry->node.get() == node) return entry.get();
    return nullptr;
}

// A limit of 0 means no limit; with a limit of 3 this turns true at the third node.
bool TTANDUFilterNodes::Reached() const {
    const int max = item_.Control().MaxNodes();
    return max != 0 && Count() >= max;
}

// The entry goes to the back, so the active node keeps its place at the front. The returned
// reference survives growth of the list because entries live on the heap.
PlotNode& TTANDUFilterNodes::NewNode() {
    TTANDUFilterControl& control = item_.Control();
    auto entry = std::make_unique<PlotNode>();
    entry->node = std::make_unique<TTANDUFilterNode>(item_, control.FreqMin(), control.FreqMax(),
                                                     control.dBMin(), control.dBMax());
    entry->binding = std::make_unique<FilterNodeBinding>(*entry->node, control.Presenter());
    entry->colour = item_.Colour();
    entry->diameter = 2 * control.NodeRadius();
    nodes_.push_back(std::move(entry));
    return *nodes_.back();
}

// Clears active_ before the node is freed, so that it never points at a deleted node. An unknown
// node is ignored.
void TTANDUFilterNodes::Remove(TTANDUFilterNode* node) {
    if (active_ == node) active_ = nullptr;
    auto it = std::find_if(nodes_.begin(), nodes_.end(),
                           [node](const auto& entry) { return entry->node.get() == node; });
    if (it == nodes_.end()) return;
    // Taken out of the list before it is freed: the node's last events find nothing.
    std::unique_ptr<PlotNode> gone = std::move(*it);
    nodes_.erase(it);
}

TTANDUFilterNode* TTANDUFilterNodes::AddNode(int type) {
    TTANDUFilterControl& control = item_.Control();
    // With four crossovers present a fifth is refused before the server is asked for anything.
    if (IsCrossover(type) && item_.CrossoverCount() >= 4) {
        control.ShowMessage(QStringLiteral("Only 4 Crossovers allowed!"));
        return nullptr;
    }
    ITANDUFilterProxy free;
    if (!client::runServerCommand(control.Presenter(), [&] {
            // Server filters are numbered from 1. The return below leaves only the lambda, and
            // free stays null if each filter already has a type.
            for (int n = 1; n <= item_.NumFilters(); ++n) {
                const ITANDUFilterProxy filter = item_.GetFilter(n);
                EFilterType serverType = FT_NONE;
                client::check(filter.get_Type(&serverType));
                if (serverType == FT_NONE) {
                    free = filter;
                    return;
                }
            }
        })) {
        return nullptr;
    }
    if (!free || Reached()) {
        control.ShowMessage(QStringLiteral("Maximum filters reached"));
        return nullptr;
    }
    PlotNode& entry = NewNode();
    TTANDUFilterNode* node = entry.node.get();
    const NodeStartValues start = StartValues(type);
    const bool added = entry.binding->Command([&] {
        // Bound first, so that the binding is in place when the type, the start values and the
        // bypass state are written.
        entry.binding->Bind(free);
        client::check(free.SetAll(static_cast<EFilterType>(ToServerFilterType(type)),
                                  start.frequency, start.gainSlope, start.bandwidth));
        // A filter added while the bypass-all flag is set starts bypassed like the others.
        client::check(free.put_Bypass(bypassAll_ ? TGL_ON : TGL_OFF));
        entry.binding->RequestAll();
    });
    // Takes the entry just appended out again, so the count is as it was before the call.
    if (!added) {
        Remove(node);
        return nullptr;
    }
    control.PlaceNode(entry);
    control.DrawGlyph(entry);
    return node;
}

// Unlike AddNode this lets errors through to the caller, and it writes nothing to the filter,
// whose type and values are already set.
TTANDUFilterNode* TTANDUFilterNodes::AddBoundNode(const ITANDUFilterProxy& filter) {
    TTANDUFilterControl& control = item_.Control();
    if (Reached()) {
        control.ShowMessage(QStringLiteral("Maximum filters reached"));
        return nullptr;
    }
    PlotNode& entry = NewNode();
    try {
        entry.binding->Bind(filter);
        entry.binding->RequestAll();
    } catch (...) {
        // No node stays behind for a filter that could not be reached.
        Remove(entry.node.get());
        throw;
    }
    control.PlaceNode(entry);
    control.DrawGlyph(entry);
    return entry.node.get();
}

void TTANDUFilterNodes::DeleteNode(TTANDUFilterNode* node) {
    PlotNode* entry = EntryOf(node);
    if (entry == nullptr) return;
    TTANDUFilterControl& control = item_.Control();
    // Refers into the entry, so neither may be used once Remove has freed it. The result of
    // Command is not looked at: the node goes whether it returns true or false.
    FilterNodeBinding& binding = *entry->binding;
    if (node != active_) {
        binding.Command([&] {
            if (binding.IsBound()) client::check(binding.Filter().put_Type(FT_NONE));
        });
        Remove(node);
    } else {
        binding.Command([&] {
            if (binding.IsBound()) client::check(binding.Filter().SetAll(FT_NONE, 0, 0, 0));
        });
        Remove(node);
        item_.Relabel();
        // Remove has set active_ to null, so SetActiveNode below does its full work. With no node
        // left it would not run, and the hosts are told here instead, with 0 for everything.
        if (nodes_.empty()) {
            if (item_.ItemIsActive()) {
                control.RaiseNodeSelect();
                control.RaiseNodeChange(0);
            }
        } else {
            SetActiveNode(nodes_.front()->node.get());
        }
    }
    item_.ComputeAll(control.CurrentRatio());
    control.update();
}

// Choosing the active node again does nothing and raises nothing. Null or a node of another item
// is ignored too, so this cannot clear the selection.
void TTANDUFilterNodes::SetActiveNode(TTANDUFilterNode* node) {
    if (node == active_) return;
    PlotNode* entry = EntryOf(node);
    if (entry == nullptr) return;
    TTANDUFilterControl& control = item_.Control();
    if (PlotNode* old = EntryOf(active_)) {
        old->node->SetActive(false);
        control.DrawGlyph(*old);
    }
    active_ = node;
    node->SetActive(true);
    control.DrawGlyph(*entry);
    auto it = std::find_if(nodes_.begin(), nodes_.end(),
                           [node](const auto& e) { return e->node.get() == node; });
    // Moves the chosen entry to the front and keeps the others in order: A B C D with C chosen
    // becomes C A B D. Pointers to entries stay valid, since only the owning pointers move.
    std::rotate(nodes_.begin(), it, it + 1);
    if (item_.ItemIsActive()) {
        control.RaiseNodeSelect();
        control.RaiseNodeChange(node->TypeMask());
    }
    item_.ComputeAll(control.CurrentRatio());
    control.update();
}

}  // namespace filter

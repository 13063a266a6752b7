#pragma once

#include <string>

#include "program/dialogs/filter/TZOLvkNodeData.h"

namespace filter {

class TTANDUFilterNode;

// What a node asks of its item and control: limits, the state it depends on, and the
// events and repaints its changes cause.
class FilterNodeHost {
  public:
    virtual ~FilterNodeHost() = default;
    virtual int NodeFreqMin() const = 0;
    virtual int NodeFreqMax() const = 0;
    // Crossover nodes of the item other than `node`.
    virtual int CrossoversBesides(const TTANDUFilterNode& node) const = 0;
    // Whether the node's collection is in bypass-all.
    virtual bool BypassAllOn() const = 0;
    // Whether the node's item is the control's active item.
    virtual bool ItemIsActive() const = 0;
    virtual void Relabel() = 0;
    // The control's node-select and node-change events (with its active node).
    virtual void RaiseNodeSelect() = 0;
    virtual void RaiseNodeChange(TZOLvkNodeData data) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // The node's plot position and hit rectangles follow its values.
    virtual void NodeMoved(TTANDUFilterNode& node) = 0;
    // The node's glyph follows its active or bypass state.
    virtual void NodeLookChanged(TTANDUFilterNode& node) = 0;
    // The node has new coefficients: the item's curve follows, the control repaints.
    virtual void CoefficientsComputed(TTANDUFilterNode& node) = 0;
};

}  // namespace filter

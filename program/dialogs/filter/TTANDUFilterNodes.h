#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <memory>
#include <vector>

#include "idl/TANDUServeLibProxy.h"

namespace filter {

class FilterNodeBinding;
class TTANDUFilterItem;
class TTANDUFilterNode;

// A node as the plot holds it: the model, its server binding, where it is drawn and
// its pre-rendered glyph.
struct PlotNode {
    PlotNode();
    ~PlotNode();
    std::unique_ptr<TTANDUFilterNode> node;
    std::unique_ptr<FilterNodeBinding> binding;
    QColor colour;
    int diameter = 10;
    QRect rect;
    QRect handle;
    QImage glyph;
};

// The nodes of one filter item, each bound to one of the channel's server filters. The
// active node is always the first.
class TTANDUFilterNodes {
  public:
    explicit TTANDUFilterNodes(TTANDUFilterItem& item);
    ~TTANDUFilterNodes();
    TTANDUFilterNodes(const TTANDUFilterNodes&) = delete;
    TTANDUFilterNodes& operator=(const TTANDUFilterNodes&) = delete;

    int Count() const { return static_cast<int>(nodes_.size()); }
    TTANDUFilterNode* Node(int index) const;
    PlotNode& Entry(int index) const { return *nodes_[static_cast<std::size_t>(index)]; }
    PlotNode* EntryOf(const TTANDUFilterNode* node) const;
    TTANDUFilterNode* ActiveNode() const { return active_; }

    bool BypassAll() const { return bypassAll_; }
    void SetBypassAllFlag(bool on) { bypassAll_ = on; }

    // A node of `type` on the first free server filter of the channel; null (after a
    // box) when refused.
    TTANDUFilterNode* AddNode(int type);
    // A node for a server filter that already has a type.
    TTANDUFilterNode* AddBoundNode(const TANDUServeLib::ITANDUFilterProxy& filter);
    // Frees the node after clearing its server filter.
    void DeleteNode(TTANDUFilterNode* node);
    void SetActiveNode(TTANDUFilterNode* node);

    // Hosts bracket several additions with these.
    void BeginUpdate() { ++updating_; }
    void EndUpdate() { updating_ = updating_ > 0 ? updating_ - 1 : 0; }

  private:
    PlotNode& NewNode();
    void Remove(TTANDUFilterNode* node);
    bool Reached() const;

    TTANDUFilterItem& item_;
    std::vector<std::unique_ptr<PlotNode>> nodes_;
    TTANDUFilterNode* active_ = nullptr;
    bool bypassAll_ = false;
    int updating_ = 0;
};

}  // namespace filter

/*
 * Turns one COM channel object into a set of filter nodes and into the points of its response and
 * phase curves. Connect binds the object and loads the nodes; from then on the nodes call back
 * through the FilterNodeHost methods, which pass moves, redraws and change events on to the
 * control. The curve is built in two stages over a shared frequency grid: ComputeOthers multiplies
 * the responses of the nodes that are not active, then ComputeActiveAndCurve multiplies in the
 * active one. When only the active node changes, the second stage runs alone on the stored grid.
 */
#include "program/dialogs/filter/TTANDUFilterItem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "program/client/ServerError.h"
#include "program/client/TTANDUMic.h"
#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"

namespace filter {

using namespace TANDUServeLib;

namespace {

constexpr int kMicType = 6;
constexpr int kProcBlockType = 16;

}  // namespace

TTANDUFilterItem::TTANDUFilterItem(TTANDUFilterControl& control, int typeId, QColor colour)
    : control_(control), typeId_(typeId), colour_(colour), nodes_(*this) {}

// Defined here because the header only forward-declares client::TTANDUBlock, and the unique_ptr
// needs the complete type to delete the wrapper.
TTANDUFilterItem::~TTANDUFilterItem() = default;

void TTANDUFilterItem::Connect(const platform::com::ComPtr<platform::com::IDispatch>& object) {
    if (typeId_ == kMicType) {
        auto mic = std::make_unique<client::TTANDUMic>();
        mic->bind(ITANDUMicProxy(object));
        wrapper_ = std::move(mic);
    } else if (typeId_ == kProcBlockType) {
        auto block = std::make_unique<client::TTANDUProcBlock>();
        block->bind(ITANDUProcBlockProxy(object));
        wrapper_ = std::move(block);
    } else {
        // An item of another type stays unconnected: object_ remains null, so NumFilters gives 0
        // and GetFilter a null proxy.
        return;
    }
    // Must be set before the loading loop, since NumFilters and GetFilter reach the channel
    // through object_.
    object_ = object;
    // Node positions need the scales.
    control_.ReLay();
    const int count = NumFilters();
    // Server filters count from 1, and those of type FT_NONE get no node, so there can be fewer
    // nodes than NumFilters() reports.
    for (int n = 1; n <= count; ++n) {
        const ITANDUFilterProxy filter = GetFilter(n);
        EFilterType type = FT_NONE;
        client::check(filter.get_Type(&type));
        if (type != FT_NONE) nodes_.AddBoundNode(filter);
    }
    if (nodes_.Count() > 0) nodes_.SetActiveNode(nodes_.Node(0));
}

void TTANDUFilterItem::Activate() {
    control_.Filters().SetActiveItem(this);
}

int TTANDUFilterItem::NumFilters() const {
    std::int16_t count = 0;
    if (!object_) return 0;
    if (typeId_ == kMicType) {
        client::check(ITANDUMicProxy(object_).get_NumFilters(&count));
    } else if (typeId_ == kProcBlockType) {
        client::check(ITANDUProcBlockProxy(object_).get_NumFilters(&count));
    }
    return count;
}

ITANDUFilterProxy TTANDUFilterItem::GetFilter(int node) const {
    ITANDUFilterProxy filter;
    if (!object_) return filter;
    const auto number = static_cast<std::int16_t>(node);
    if (typeId_ == kMicType) {
        client::check(ITANDUMicProxy(object_).get_GetFilter(number, &filter));
    } else if (typeId_ == kProcBlockType) {
        client::check(ITANDUProcBlockProxy(object_).get_GetFilter(number, &filter));
    }
    return filter;
}

int TTANDUFilterItem::CrossoverCount() const {
    int count = 0;
    for (int i = 0; i < nodes_.Count(); ++i)
        if (IsCrossover(nodes_.Node(i)->Type())) ++count;
    return count;
}

// ---- responses and curve ----

void TTANDUFilterItem::ComputeOthers(int ratio) {
    const FilterPlotGeometry& g = control_.Geometry();
    grid_.clear();
    others_.clear();
    if (g.Width() <= 0) return;
    const double l0 = std::log10(static_cast<double>(control_.FreqMin()));
    const double l1 = std::log10(static_cast<double>(control_.FreqMax()));
    // Decades per grid point. With 20 to 20000 Hz over 600 pixels, one pixel is 3 / 600 = 0.005
    // decades; a ratio of 4 gives a point every 0.02 decades, or every fourth pixel.
    const double step = (l1 - l0) / g.Width() * ratio;
    // Written as a negation so that NaN is caught too; with a zero, negative or NaN step the loop
    // below would never reach its break.
    if (!(step > 0)) return;
    const TTANDUFilterNode* active = nodes_.ActiveNode();
    for (int i = 0;; ++i) {
        const double l = l0 + i * step;
        // The grid runs on past the upper frequency by up to `ratio` further points, so a thinned
        // curve still reaches the right edge of the plot.
        if (l > l1 + ratio * step) break;
        const double f = std::pow(10.0, l);
        std::complex<long double> h(1.0L, 0.0L);
        for (int n = 0; n < nodes_.Count(); ++n) {
            const TTANDUFilterNode* node = nodes_.Node(n);
            if (node == active || node->Bypass() || node->Type() == kNodeNone) continue;
            h *= node->Response(f);
        }
        grid_.push_back(f);
        others_.push_back(h);
    }
}

void TTANDUFilterItem::ComputeActiveAndCurve() {
    const FilterPlotGeometry& g = control_.Geometry();
    // A response of 1 leaves the product unchanged, so a missing, bypassed or typeless active node
    // needs no special case below.
    activeResponse_.assign(grid_.size(), std::complex<long double>(1.0L, 0.0L));
    const TTANDUFilterNode* active = nodes_.ActiveNode();
    if (active != nullptr && !active->Bypass() && active->Type() != kNodeNone) {
        for (std::size_t i = 0; i < grid_.size(); ++i)
            activeResponse_[i] = active->Response(grid_[i]);
    }
    curve_.clear();
    phase_.clear();
    if (nodes_.Count() == 0) return;
    for (std::size_t i = 0; i < grid_.size(); ++i) {
        // others_ has one entry per grid point and leaves out the node that was active when it was
        // built. After the active node changes, ComputeOthers has to run again, or the new active
        // node is counted twice and the former one is missing.
        const std::complex<long double> h = others_[i] * activeResponse_[i];
        const int x = static_cast<int>(std::lround(g.X(grid_[i])));
        curve_.emplace_back(x, g.MagnitudeRow(std::abs(h), control_.dBMin(), control_.dBMax()));
        if (control_.ShowPhase()) {
            double phi = static_cast<double>(std::arg(h));
            if (!std::isfinite(phi)) phi = 0;
            // Phase shares the dB scale: -pi..pi is mapped to +dBMax..-dBMax. With dBMax 20, a
            // phase of -pi/2 is drawn at the +10 dB row.
            const double p = -control_.dBMax() * phi / std::numbers::pi;
            phase_.emplace_back(x, g.Row(p));
        }
    }
}

void TTANDUFilterItem::ComputeAll(int ratio) {
    ComputeOthers(ratio);
    ComputeActiveAndCurve();
}

// ---- FilterNodeHost ----

int TTANDUFilterItem::NodeFreqMin() const {
    return control_.NodeFreqMin();
}

int TTANDUFilterItem::NodeFreqMax() const {
    return control_.NodeFreqMax();
}

int TTANDUFilterItem::CrossoversBesides(const TTANDUFilterNode& node) const {
    int count = 0;
    for (int i = 0; i < nodes_.Count(); ++i) {
        const TTANDUFilterNode* other = nodes_.Node(i);
        // The asking node is left out so that changing one crossover into another is not blocked:
        // with four in the channel, each of them sees three others.
        if (other != &node && IsCrossover(other->Type())) ++count;
    }
    return count;
}

bool TTANDUFilterItem::ItemIsActive() const {
    return control_.ActiveItem() == this;
}

void TTANDUFilterItem::Relabel() {
    counts_.fill(0);
    for (int i = 0; i < nodes_.Count(); ++i) {
        TTANDUFilterNode* node = nodes_.Node(i);
        // counts_ has 12 slots, so a type outside 0..11 is counted and labelled as type 0.
        const int type = node->Type() >= 0 && node->Type() <= 11 ? node->Type() : 0;
        ++counts_[static_cast<std::size_t>(type)];
        node->SetLabel(NodeLabel(type, node->NodeNumber()));
    }
}

void TTANDUFilterItem::RaiseNodeSelect() {
    control_.RaiseNodeSelect();
}

void TTANDUFilterItem::RaiseNodeChange(TZOLvkNodeData data) {
    control_.RaiseNodeChange(data);
}

void TTANDUFilterItem::ShowMessage(const std::string& text) {
    control_.ShowMessage(QString::fromStdString(text));
}

void TTANDUFilterItem::NodeMoved(TTANDUFilterNode& node) {
    if (PlotNode* entry = nodes_.EntryOf(&node)) control_.PlaceNode(*entry);
}

void TTANDUFilterItem::NodeLookChanged(TTANDUFilterNode& node) {
    if (PlotNode* entry = nodes_.EntryOf(&node)) control_.DrawGlyph(*entry);
}

void TTANDUFilterItem::CoefficientsComputed(TTANDUFilterNode& node) {
    // A node can compute its coefficients before it is in the list; it has no part in the curve
    // yet.
    if (nodes_.EntryOf(&node) == nullptr) return;
    // others_ excludes the active node, so a change to that node leaves it valid; a change to
    // another node, or a missing grid, forces a rebuild.
    if (&node != nodes_.ActiveNode() || grid_.empty()) ComputeOthers(control_.CurrentRatio());
    if (nodes_.ActiveNode() != nullptr) ComputeActiveAndCurve();
    control_.update();
}

}  // namespace filter

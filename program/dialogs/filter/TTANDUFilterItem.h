#pragma once

#include <QColor>
#include <QPoint>
#include <array>
#include <complex>
#include <memory>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "program/dialogs/filter/FilterNodeHost.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"

namespace client {
class TTANDUBlock;
}

namespace filter {

class TTANDUFilterControl;

// One filtered channel of the plot: a microphone (object type 6) or a processing block
// (16) whose server filters are its nodes, with the responses and curve computed from
// them.
class TTANDUFilterItem : public FilterNodeHost {
  public:
    TTANDUFilterItem(TTANDUFilterControl& control, int typeId, QColor colour);
    ~TTANDUFilterItem() override;

    // Connects the channel's wrapper to `object` and loads a node for every server
    // filter that has a type. Throws ServerError.
    void Connect(const platform::com::ComPtr<platform::com::IDispatch>& object);

    TTANDUFilterControl& Control() const { return control_; }
    int TypeID() const { return typeId_; }
    QColor Colour() const { return colour_; }
    bool Active() const { return active_; }
    void SetActive(bool on) { active_ = on; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on) { visible_ = on; }
    TTANDUFilterNodes& Nodes() { return nodes_; }
    const TTANDUFilterNodes& Nodes() const { return nodes_; }
    void Activate();

    // The channel's server filters (1-based); 0 and a null proxy without a channel.
    int NumFilters() const;
    TANDUServeLib::ITANDUFilterProxy GetFilter(int node) const;
    int CrossoverCount() const;
    int TypeCount(int type) const { return counts_[static_cast<std::size_t>(type)]; }

    // The product of the other nodes' responses, on a grid thinned by `ratio`.
    void ComputeOthers(int ratio);
    // The active node's response on the same grid, then the curve.
    void ComputeActiveAndCurve();
    void ComputeAll(int ratio);
    const std::vector<QPoint>& Curve() const { return curve_; }
    const std::vector<QPoint>& Phase() const { return phase_; }

    // ---- FilterNodeHost ----
    int NodeFreqMin() const override;
    int NodeFreqMax() const override;
    int CrossoversBesides(const TTANDUFilterNode& node) const override;
    bool BypassAllOn() const override { return nodes_.BypassAll(); }
    bool ItemIsActive() const override;
    void Relabel() override;
    void RaiseNodeSelect() override;
    void RaiseNodeChange(TZOLvkNodeData data) override;
    void ShowMessage(const std::string& text) override;
    void NodeMoved(TTANDUFilterNode& node) override;
    void NodeLookChanged(TTANDUFilterNode& node) override;
    void CoefficientsComputed(TTANDUFilterNode& node) override;

  private:
    TTANDUFilterControl& control_;
    int typeId_;
    QColor colour_;
    bool active_ = false;
    bool visible_ = true;
    std::unique_ptr<client::TTANDUBlock> wrapper_;
    platform::com::ComPtr<platform::com::IDispatch> object_;
    std::array<int, 12> counts_{};
    TTANDUFilterNodes nodes_;

    std::vector<double> grid_;
    std::vector<std::complex<long double>> others_;
    std::vector<std::complex<long double>> activeResponse_;
    std::vector<QPoint> curve_;
    std::vector<QPoint> phase_;
};

}  // namespace filter

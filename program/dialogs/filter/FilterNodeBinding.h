#pragma once

#include <QObject>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/dialogs/filter/FilterNodeServer.h"
#include "program/shell/MessageBoxPresenter.h"

namespace filter {

class TTANDUFilterNode;

// A node's server filter: its wrapper, whose every DataChanged reloads the node, and
// the node's writes. A refused write is shown in the error box and the node reloads
// from the filter, so it never shows a value the unit lacks.
class FilterNodeBinding : public QObject, public FilterNodeServer {
    Q_OBJECT

  public:
    FilterNodeBinding(TTANDUFilterNode& node, shell::MessageBoxPresenter& presenter,
                      QObject* parent = nullptr);
    ~FilterNodeBinding() override;

    // Connects to `filter` and takes its node number. Throws ServerError.
    void Bind(const TANDUServeLib::ITANDUFilterProxy& filter);
    // Asks the filter for all its values; they arrive as its DataChanged. Throws
    // ServerError.
    void RequestAll();
    bool IsBound() const { return wrapper_.isBound(); }
    TANDUServeLib::ITANDUFilterProxy Filter() const { return wrapper_.object(); }

    // Reads the filter's values into the node; false (and no box) when they cannot be
    // read.
    bool Reload();

    // Runs a command on the filter through the error box; false when refused.
    bool Command(const std::function<void()>& command);

    void PutFrequency(float hz) override;
    void PutGainSlope(float value) override;
    void PutBandwidth(float value) override;
    void PutBypass(int value) override;
    void SetAll(int serverType, float frequency, float gainSlope, float bandwidth) override;

  private:
    void Write(const std::function<void()>& command);

    TTANDUFilterNode& node_;
    shell::MessageBoxPresenter& presenter_;
    client::TTANDUFilter wrapper_;
};

}  // namespace filter

#pragma once

#include <vector>

#include "idl/TANDUServeLibProxy.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// "Apply to all?" of the channel dialogs: on Yes every channel of the dialog gets the
// source's settings (all of them) through the server clipboard and keeps its own name.
class ChannelApplyToAll {
  public:
    // `announce`: each channel then fires PRP_NAME. False when answered No or refused.
    static bool Run(shell::MessageBoxPresenter& presenter,
                    const TANDUServeLib::ITANDUChannelProxy& source,
                    const std::vector<TANDUServeLib::ITANDUChannelProxy>& channels, bool announce);
};

}  // namespace dialogs

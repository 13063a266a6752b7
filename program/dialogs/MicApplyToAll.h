#pragma once

#include <vector>

#include "idl/TANDUServeLibProxy.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// "Apply to all?" of the microphone dialogs: on Yes every microphone of the dialog gets
// the source's settings through the server clipboard and keeps its own name.
class MicApplyToAll {
  public:
    // `announce`: each microphone then fires PRP_NAME. False when answered No or refused.
    static bool Run(shell::MessageBoxPresenter& presenter,
                    const TANDUServeLib::ITANDUMicProxy& source,
                    const std::vector<TANDUServeLib::ITANDUMicProxy>& mics, bool announce);
};

}  // namespace dialogs

#pragma once

#include <functional>

#include "program/client/TTANDUBlock.h"

namespace client {

// Makes a free-standing microphone (one of no unit); throws ServerError.
using MicFactory = std::function<TANDUServeLib::ITANDUMicProxy()>;

// The wrapper of a microphone. One never bound to a unit makes its free-standing
// microphone on first use of object(), through its factory (else the one
// ServerAccess installs for the run).
class TTANDUMic : public TTANDUBlockOf<TANDUServeLib::ITANDUMicProxy> {
  public:
    explicit TTANDUMic(QObject* parent = nullptr);
    explicit TTANDUMic(MicFactory factory, QObject* parent = nullptr);

    // Throws ServerError when the free-standing microphone cannot be made.
    TANDUServeLib::ITANDUMicProxy object();

    // The factory wrappers without their own use; empty clears it.
    static void setDefaultFactory(MicFactory factory);

  private:
    MicFactory factory_;
};

}  // namespace client

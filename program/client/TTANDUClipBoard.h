#pragma once

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUEventWrapper.h"

namespace client {

// The wrapper of the server-wide clipboard; the program ignores its one event.
class TTANDUClipBoard : public TTANDUEventWrapper {
    Q_OBJECT

  public:
    explicit TTANDUClipBoard(QObject* parent = nullptr);

    void bind(const TANDUServeLib::ITANDUClipBoardProxy& clipBoard);
    TANDUServeLib::ITANDUClipBoardProxy object() const {
        return TANDUServeLib::ITANDUClipBoardProxy(boundObject());
    }

  Q_SIGNALS:
    void ClipboardChanged();
};

}  // namespace client

#pragma once

#include <QString>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUEventWrapper.h"

namespace client {

// The wrapper of the server's locator: its typed proxy and _ITANDULocatorEvents.
class TTANDULocator : public TTANDUEventWrapper {
    Q_OBJECT

  public:
    explicit TTANDULocator(QObject* parent = nullptr);

    void bind(const TANDUServeLib::ITANDULocatorProxy& locator);
    TANDUServeLib::ITANDULocatorProxy object() const {
        return TANDUServeLib::ITANDULocatorProxy(boundObject());
    }

  Q_SIGNALS:
    void ConnectionsChanged();
    void AsyncFoundNetworkUnit(const QString& Address, TANDUServeLib::eObjectType UnitType);
};

}  // namespace client

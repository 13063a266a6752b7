#pragma once

#include <QString>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUEventWrapper.h"

namespace client {

// The wrapper of a unit object: its typed proxy and the events of _ITANDUSiteEvents
// the program uses, each a signal on the GUI thread.
class TTANDUUnit : public TTANDUEventWrapper {
    Q_OBJECT

  public:
    explicit TTANDUUnit(QObject* parent = nullptr);

    // Advises the unit; throws ServerError when it refuses.
    void bind(const TANDUServeLib::ITANDUUnitObjProxy& unit);
    // The bound unit (an empty proxy when unbound).
    TANDUServeLib::ITANDUUnitObjProxy object() const {
        return TANDUServeLib::ITANDUUnitObjProxy(boundObject());
    }

  Q_SIGNALS:
    void QualityChanged(TANDUServeLib::EQuality NewQuality);
    void DataChanged(TANDUServeLib::EPropertyOrd PropertyOrd);
    void AsyncFinish(bool Success, const QString& AsyncMessage);
    void AsyncError(int AsyncErrNo, const QString& AsyncMessage);
    void AsyncRequestUserPassword();
    void AsyncSysResult(short CheckNo, bool PassFail, const QString& AsyncMessage);
};

}  // namespace client

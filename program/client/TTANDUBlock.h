#pragma once

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUEventWrapper.h"

namespace client {

// The one wrapper of every block object (_ITANDUBaseObjEvents); the typed names the
// dialogs use (TTANDUPhoneBook, TTANDUMatrix, ...) are TTANDUBlockOf its proxy.
class TTANDUBlock : public TTANDUEventWrapper {
    Q_OBJECT

  public:
    explicit TTANDUBlock(QObject* parent = nullptr);

    // Advises any block object; throws ServerError when it refuses.
    void bindObject(const platform::com::DispatchProxy& block);

  Q_SIGNALS:
    void DataChanged(TANDUServeLib::EPropertyOrd PropertyOrd);
    void MeterChanged(TANDUServeLib::EMeterType MeterType, float MeterValue);
    void QualityChanged(TANDUServeLib::EQuality NewQuality);
};

// A block wrapper typed by the interface of its block.
template <class Proxy>
class TTANDUBlockOf : public TTANDUBlock {
  public:
    using TTANDUBlock::TTANDUBlock;

    void bind(const Proxy& block) { bindObject(block); }
    Proxy object() const { return Proxy(boundObject()); }
};

using TTANDUMatrix = TTANDUBlockOf<TANDUServeLib::ITANDUMatrixProxy>;
using TTANDUInput = TTANDUBlockOf<TANDUServeLib::ITANDUInputProxy>;
using TTANDUOutput = TTANDUBlockOf<TANDUServeLib::ITANDUOutputProxy>;
using TTANDUFilter = TTANDUBlockOf<TANDUServeLib::ITANDUFilterProxy>;
using TTANDUTelcoRx = TTANDUBlockOf<TANDUServeLib::ITANDUTelcoRxProxy>;
using TTANDUTelcoTx = TTANDUBlockOf<TANDUServeLib::ITANDUTelcoTxProxy>;
using TTANDUPhoneBook = TTANDUBlockOf<TANDUServeLib::ITANDUPhoneBookProxy>;
using TTANDUCamera = TTANDUBlockOf<TANDUServeLib::ITANDUCameraProxy>;
using TTANDUCamPreset = TTANDUBlockOf<TANDUServeLib::ITANDUCamPresetProxy>;
using TTANDUPreset = TTANDUBlockOf<TANDUServeLib::ITANDUPresetProxy>;
using TTANDUVirtualRef = TTANDUBlockOf<TANDUServeLib::ITANDUVirtualRefProxy>;
using TTANDUProcBlock = TTANDUBlockOf<TANDUServeLib::ITANDUProcBlockProxy>;
using TTANDUUsbIn = TTANDUBlockOf<TANDUServeLib::ITANDUUsbInProxy>;
using TTANDUUsbOut = TTANDUBlockOf<TANDUServeLib::ITANDUUsbOutProxy>;
using TTANDUHeadsetIn = TTANDUBlockOf<TANDUServeLib::ITANDUHeadsetInProxy>;
using TTANDUHeadsetOut = TTANDUBlockOf<TANDUServeLib::ITANDUHeadsetOutProxy>;

}  // namespace client

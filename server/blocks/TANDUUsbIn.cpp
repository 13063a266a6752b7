#include "server/blocks/TANDUUsbIn.h"

const blocks::PropertyTable& CCOMTANDUUsbIn::Properties() {
    static const blocks::PropertyTable table(UsbInSettingsDescriptor(),
                                             blocks::UsbInBlockRows<TANDUServeLib::ITANDUUsbIn>());
    return table;
}

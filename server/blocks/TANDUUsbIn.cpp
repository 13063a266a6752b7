/*
 * Pairs the USB input's record descriptor with the shared USB input rows, in a table built once.
 */
#include "server/blocks/TANDUUsbIn.h"

const rows::PropertyTable& CCOMTANDUUsbIn::Properties() {
    static const rows::PropertyTable table(UsbInSettingsDescriptor(),
                                           blocks::UsbInBlockRows<TANDUServeLib::ITANDUUsbIn>());
    return table;
}

/*
 * Keeps one flag for the whole process, clear at start, without locking.
 */
#include "program/dialogs/admin/FirmwareBusy.h"

namespace dialogs {

namespace {
bool busy = false;
}

bool FirmwareBusy::IsSet() {
    return busy;
}

void FirmwareBusy::Set() {
    busy = true;
}

void FirmwareBusy::Clear() {
    busy = false;
}

}  // namespace dialogs

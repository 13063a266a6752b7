#pragma once

namespace dialogs {

// Set while a firmware upload runs on the program's unit. It outlives the Firmware
// Loader that started the upload: a loader opened meanwhile starts in its "in progress"
// look, and the main window clears it when the unit reports the upload finished. Used
// on the user-interface thread only.
class FirmwareBusy {
  public:
    static bool IsSet();
    static void Set();
    static void Clear();
};

}  // namespace dialogs

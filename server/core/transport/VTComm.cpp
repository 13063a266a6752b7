/*
 * Supplies the part the transports share: text is measured and passed to the subclass's Write, and
 * notifications go to the current listener or, when none is set, nowhere.
 */
#include "server/core/transport/VTComm.h"

#include <cstring>

#include "server/core/threads/VTLibrary.h"

CVTComm::CVTComm(int connectionType) : connectionType_(connectionType) {
    vtTransportCreated();
}

CVTComm::~CVTComm() {
    vtTransportDestroyed();
}

int CVTComm::WriteText(const char* text, int maximumLength) {
    if (text == nullptr) return 0;
    // A positive maximum bounds the scan, so such text may lack a NUL within it.
    const std::size_t length = maximumLength > 0
                                   ? ::strnlen(text, static_cast<std::size_t>(maximumLength))
                                   : std::strlen(text);
    if (length == 0) return 0;
    return Write(text, static_cast<int>(length));
}

int CVTComm::Release() {
    // Requires an object made with new; the caller's pointer is dead afterwards.
    delete this;
    return 0;
}

int CVTComm::NotifyData(const std::uint8_t* data, int length) {
    // One load serves test and call, so a concurrent SetCallback(nullptr) cannot slip between
    // them.
    CVTCommCallback* callback = callback_.load();
    return callback != nullptr ? callback->OnData(this, data, length) : 0;
}

void CVTComm::NotifyError(int code) {
    if (CVTCommCallback* callback = callback_.load()) callback->OnError(this, code);
}

void CVTComm::NotifyStatus(int state, int code) {
    if (CVTCommCallback* callback = callback_.load()) callback->OnStatus(this, state, code);
}

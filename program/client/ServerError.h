#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

#include "platform/com/HResult.h"

namespace client {

// A call into the device server that failed: its result code, the server's own code
// (1 the operation failed, 2 an argument was refused, 7 the locator's list could not
// be locked; 0 when the result is not one of the server's) and the text the server
// left as error information. A lost connection carries a text of its own.
class ServerError : public std::runtime_error {
  public:
    ServerError(platform::com::HRESULT result, QString text);

    // The error of a failed call made on this thread: takes the thread's error
    // information.
    static ServerError fromResult(platform::com::HRESULT result);

    platform::com::HRESULT result() const { return result_; }
    // The code of 0x80040000 + code for the server's refusals, else 0.
    std::uint16_t serverCode() const;
    const QString& text() const { return text_; }
    // Whether the connection to the server is gone (the server ended or crashed).
    bool disconnected() const;

  private:
    platform::com::HRESULT result_;
    QString text_;
};

// The text a call shows when the connection to the server is gone.
QString lostConnectionText();

// Every call of a typed proxy goes through check: a failed result becomes a
// ServerError; S_OK and S_FALSE pass.
inline void check(platform::com::HRESULT result) {
    if (platform::com::failed(result)) throw ServerError::fromResult(result);
}

}  // namespace client

/*
 * Turns a failed result code into an exception carrying text for a person. The header's check()
 * calls fromResult, which takes the thread's error information and uses its description, or else
 * falls back to a text chosen by the result code. The exception keeps result and text, and both
 * serverCode and disconnected are worked out from the result alone.
 */
#include "program/client/ServerError.h"

#include "platform/com/ErrorInfo.h"
#include "platform/rpc/RpcErrors.h"

namespace client {
namespace {

constexpr std::uint32_t kServerBase = 0x80040000u;

QString fallbackText(platform::com::HRESULT result) {
    if (result == platform::rpc::RPC_E_DISCONNECTED) return lostConnectionText();
    if (result == platform::rpc::CO_E_SERVER_EXEC_FAILURE)
        return QStringLiteral("The device server could not be started or did not answer in time.");
    if (result == platform::com::REGDB_E_CLASSNOTREG)
        return QStringLiteral(
            "The device server is not registered. It registers itself when it starts: run "
            "OrvantaServe from the program's folder once (or \"OrvantaServe /RegServer\").");
    if (result == platform::rpc::RPC_E_TIMEOUT)
        return QStringLiteral("The device server did not answer in time.");
    const QString hex = QString::number(static_cast<std::uint32_t>(result), 16).toUpper();
    return QStringLiteral("The device server refused the call (error 0x%1).").arg(hex);
}

}  // namespace

QString lostConnectionText() {
    return QStringLiteral("The connection to the device server was lost.");
}

// The base class is initialized before the members, so what() gets its UTF-8 copy before text is
// moved from.
ServerError::ServerError(platform::com::HRESULT result, QString text)
    : std::runtime_error(text.toStdString()), result_(result), text_(std::move(text)) {}

ServerError ServerError::fromResult(platform::com::HRESULT result) {
    const auto info = platform::com::takeErrorInfo();
    // A lost connection is named as such whatever was left behind.
    if (result != platform::rpc::RPC_E_DISCONNECTED && info && !info->description.empty()) {
        return ServerError(result, QString::fromStdU16String(info->description));
    }
    return ServerError(result, fallbackText(result));
}

// For example, 0x80040002 gives 2, while 0x80040154 lies 0x154 above the base, past 0xFF, and
// gives 0. The base value itself also gives 0, the same answer as for a foreign result.
std::uint16_t ServerError::serverCode() const {
    const auto value = static_cast<std::uint32_t>(result_);
    // Only the server's small codes; other results of that facility (a class not
    // registered, say) are no refusal of the server.
    if (value < kServerBase || value - kServerBase > 0xFFu) return 0;
    return static_cast<std::uint16_t>(value - kServerBase);
}

bool ServerError::disconnected() const {
    return result_ == platform::rpc::RPC_E_DISCONNECTED;
}

}  // namespace client

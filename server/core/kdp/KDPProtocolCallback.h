#pragma once

#include <memory>
#include <string>

#include "server/core/kdp/KDPBinPacket.h"

namespace kdp {

// The unit's side of its connection engine. The engine calls these on its worker
// thread (job results, errors, credentials) and on the transport's reader thread
// (packets, a lost link), never while holding a lock of its own lists.
class CKDPProtocolCallback {
  public:
    virtual ~CKDPProtocolCallback() = default;

    // Progress of a long operation; the engine itself never reports any.
    virtual void OnAsyncUpdate(int percent, const std::string& message) = 0;
    virtual void OnAsyncError(int code, const std::string& text) = 0;
    // Traffic indication; the engine itself never calls it.
    virtual void OnAnimateComm() = 0;
    virtual void OnAsyncFinish(bool success, const std::string& text) = 0;
    // The engine is about to ask for new credentials with GetUserPassword.
    virtual void OnRequestUserPassword() = 0;
    virtual void OnConnectionLost(const std::string& text) = 0;
    // A password of "{CANCEL}" ends the login.
    virtual void GetUserPassword(std::string& user, std::string& password) = 0;
    // 1 when the connection is up, 0 when it is reset.
    virtual void OnCommStateChanged(int /*state*/) {}
    // The unit has not answered anything since the connect and its queued reads are
    // dropped; until it is heard again, reads end at once. Called before the one error
    // that tells the clients and before the reads' senders hear of their end.
    virtual void OnUnitSilent() {}
    // A packet for the unit: a spontaneous report, an answer, or a joined block read.
    virtual void OnPacket(std::shared_ptr<CKDPBinPacket> packet) = 0;
};

}  // namespace kdp

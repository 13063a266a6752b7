// The open job's dialogue with the unit: the login text of network links and the
// identify frames, read straight from the receive buffer before the reader's frame
// path takes over.
#include <cstdio>
#include <cstring>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/kdp/KDPProtocolSupport.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/locator/TANDULocator.h"

namespace kdp {

using namespace protocol_support;

// The buffered bytes and the pending_ entries go under one hold of bufferMutex_, so that another
// holder of that lock does not find one emptied and the other not. Login and Identify call this
// before they send, because a search that starts on old bytes could take an earlier text or frame
// for the answer.
void CKDPProtocol::ClearReceiveBuffer() {
    std::lock_guard lock(bufferMutex_);
    buffer_.Reset();
    pending_.clear();
}

// True only when the transport took the whole text; a missing transport and a short write both
// give false. The pointer is loaded once, so the null test and the write use the same one.
bool CKDPProtocol::WriteText(const std::string& text) {
    CVTComm* transport = transport_.load();
    return transport != nullptr && transport->Write(text.data(), static_cast<int>(text.size())) ==
                                       static_cast<int>(text.size());
}

// The packet is serialized before the transport is looked up, so a packet that cannot be
// serialized sends nothing. The send time is stored after a short write too, not just after a full
// one.
bool CKDPProtocol::WriteFrame(CKDPBinPacket& packet) {
    std::vector<std::uint8_t> bytes(packet.GetWireSize());
    if (!packet.Serialize(bytes.data(), bytes.size())) return false;
    CVTComm* transport = transport_.load();
    if (transport == nullptr) return false;
    const int written = transport->Write(bytes.data(), static_cast<int>(bytes.size()));
    lastSend_.store(tickNow());
    return written == static_cast<int>(bytes.size());
}

// Looks for both texts in all the bytes held so far, so a text that arrives in pieces is found
// once its last piece is in. A match is consumed together with what stands before it; without one
// the buffer stays as it is. The second text may be null.
CKDPProtocol::WaitResult CKDPProtocol::WaitForText(const char* first, const char* second,
                                                   std::uint32_t ms) {
    auto& clock = platform::Clock::current();
    const auto deadline = clock.deadlineAfter(std::chrono::milliseconds(ms));
    while (true) {
        // Reset before looking, so bytes that arrive after the look wake the wait.
        replyEvent_.Reset();
        {
            std::lock_guard lock(bufferMutex_);
            const std::uint8_t* a = buffer_.Find(first);
            const std::uint8_t* b = second != nullptr ? buffer_.Find(second) : nullptr;
            // When both texts are present the one nearer the front wins, whatever the order of the
            // parameters.
            if (a != nullptr && (b == nullptr || a <= b)) {
                // With "\r\nuser: " in the buffer the match is at offset 2 and 6 bytes long, so 8
                // bytes go and the next search starts behind the prompt.
                buffer_.Consume(buffer_.OffsetOf(a) + std::strlen(first));
                return WaitResult::kFirst;
            }
            if (b != nullptr) {
                buffer_.Consume(buffer_.OffsetOf(b) + std::strlen(second));
                return WaitResult::kSecond;
            }
        }
        // Tested after the look, so a text that is already in the buffer still counts when the
        // time is up or the link is down.
        if (Stopping() || linkDown_.load() || clock.now() >= deadline) return WaitResult::kNone;
        replyEvent_.Wait(deadline - clock.now(),
                         [this] { return stopping_.load() || linkDown_.load(); });
    }
}

// Up to three rounds of user name, password and switch to binary mode. The first round uses the
// stored credentials, the later ones ask the unit for new ones. A missing prompt ends the login at
// once; three rounds without an accepted password end in kKdpConnectionRefused.
int CKDPProtocol::Login() {
    if (transport_.load() == nullptr) return kKdpPortNotOpen;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            std::string user;
            std::string password;
            CallUnit([&](CKDPProtocolCallback& unit) {
                unit.OnRequestUserPassword();
                unit.GetUserPassword(user, password);
            });
            // Checked before anything is stored, so the cancel text does not become the password
            // of a later login.
            if (password == kCancelPassword) return kKdpCancelled;
            // Taken only after the callback has returned, so the unit's code does not run while
            // configMutex_ is held.
            std::lock_guard lock(configMutex_);
            user_ = cutToBytes(user, kCredentialChars);
            password_ = cutToBytes(password, kCredentialChars);
        }
        // Local copies let the slow dialogue below run without the lock.
        std::string user;
        std::string password;
        {
            std::lock_guard lock(configMutex_);
            user = user_;
            password = password_;
        }
        if (WaitForText("user: ", nullptr, kUserPromptMs) != WaitResult::kFirst) {
            return Stopping() ? kAborted : kKdpHostNotResponding;
        }
        ClearReceiveBuffer();
        WriteText(user + "\r\n");
        if (WaitForText("pass: ", nullptr, kPasswordPromptMs) != WaitResult::kFirst) {
            return Stopping() ? kAborted : kKdpHostNotResponding;
        }
        ClearReceiveBuffer();
        WriteText(password + "\r\n");
        if (WaitForText("Text Mode Engaged", "Invalid", kLoginAnswerMs) != WaitResult::kFirst) {
            // A refusal and a missing answer are treated alike: the next round asks for
            // credentials and then waits for a fresh "user: " prompt. Only a stop ends the login
            // here.
            if (Stopping()) return kAborted;
            continue;
        }
        ClearReceiveBuffer();
        WriteText("BinaryMode\r\n");
        if (WaitForText("Binary", "Too many", kLoginAnswerMs) == WaitResult::kSecond) {
            return kKdpConnectionInUse;
        }
        return Stopping() ? kAborted : kKdpSuccess;
    }
    return kKdpConnectionRefused;
}

// Walks the frames in the buffer until a valid one carries the wanted command. Other frames are
// stepped over but stay in the buffer unless the answer is found behind them; null means a stop, a
// lost link or a timeout, with nothing consumed.
CKDPProtocol::PacketPtr CKDPProtocol::WaitForFrame(std::uint16_t command, std::uint32_t ms) {
    auto& clock = platform::Clock::current();
    const auto deadline = clock.deadlineAfter(std::chrono::milliseconds(ms));
    while (true) {
        replyEvent_.Reset();
        {
            std::lock_guard lock(bufferMutex_);
            const std::uint8_t* data = nullptr;
            std::size_t length = 0;
            buffer_.GetData(&data, &length);
            std::size_t at = 0;
            while (at < length) {
                const KDPFrameSearch found = FindKDPFrame(data + at, length - at);
                // Nothing more can be cut from the present bytes, so the walk ends and the wait
                // below lets more arrive. The next pass starts again from the front of the buffer.
                if (found.start < 0 || found.length == -1) break;
                const std::size_t start = at + static_cast<std::size_t>(found.start);
                // No frame can be taken at this start, so the search resumes one byte later: a
                // start at offset 10 leads to a new search from offset 11.
                if (found.length == -2) {
                    at = start + 1;
                    continue;
                }
                const auto frameLength = static_cast<std::size_t>(found.length);
                PacketPtr packet = Share(NewKDPPacketFromBytes(data + start, frameLength));
                at = start + frameLength;
                if (packet && packet->IsValid() && packet->GetCommand() == command) {
                    // What came before the answer was not for the engine; what came
                    // after it stays for the frame reader.
                    buffer_.Consume(at);
                    return packet;
                }
            }
        }
        if (Stopping() || linkDown_.load() || clock.now() >= deadline) return nullptr;
        replyEvent_.Wait(deadline - clock.now(),
                         [this] { return stopping_.load() || linkDown_.load(); });
    }
}

// The result depends on the UID exchange alone. On a USB link the label is asked for as well, but
// a failed label request does not fail the identification.
bool CKDPProtocol::Identify() {
    ClearReceiveBuffer();
    PacketPtr request = Share(NewKDPRequest(cmd::UID));
    if (!request) return false;
    request->SetDeviceType(kAnyDevice);
    request->SetDeviceId(kThisDevice);
    if (!WriteFrame(*request)) return false;
    PacketPtr identity = WaitForFrame(cmd::UID, kIdentifyMs);
    if (!identity) return false;

    if (connectionType_.load() == kVTConnectionUsb) {
        char uid[16];
        // Eight hex digits with leading zeros, so an argument of 0x1A2B becomes "00001A2B".
        std::snprintf(uid, sizeof uid, "%8.8lX", static_cast<unsigned long>(identity->GetArg(0)));
        std::string label;
        bool labelAnswered = false;
        PacketPtr labelRequest = Share(NewKDPRequest(cmd::LABEL));
        if (labelRequest) {
            labelRequest->SetDeviceType(kAnyDevice);
            labelRequest->SetDeviceId(kThisDevice);
            labelRequest->SetAddress(0, group::kUnit, 0);
            if (WriteFrame(*labelRequest)) {
                if (PacketPtr answer = WaitForFrame(cmd::LABEL, kLabelMs)) {
                    label = answer->GetArgText(1, kLabelChars);
                    labelAnswered = true;
                }
            }
        }
        if (CTANDULocator* locator = CTANDULocator::Current()) {
            // A unit that did not say its label keeps the one known for this port.
            if (!labelAnswered) label = locator->GetCachedName(GetConnectionString()).first;
            locator->SetLabelAndUID(GetConnectionString(), label, uid);
        }
    }
    return true;
}

}  // namespace kdp

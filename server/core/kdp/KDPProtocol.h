#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock/Clock.h"
#include "server/core/kdp/KDPPacketWorkQueue.h"
#include "server/core/kdp/KDPProtocolCallback.h"
#include "server/core/threads/VTEvent.h"
#include "server/core/transport/VTComm.h"
#include "server/core/transport/VTRingBuffer.h"

namespace kdp {

// The protocol engine of one unit connection. It opens the transport, logs in on
// network links, identifies the unit, sends each queued packet and waits for its
// answer with retries, reads everything the unit sends, pairs answers with requests,
// filters the echoes of its own settings, hands every other packet to its unit, keeps
// network links alive and notices when a link dies.
//
// Threads: callers (Connect, Disconnect, SendKDP, HasComm, Detach), the worker (every
// job and the idle work) and the transport's reader (OnReceive, OnStatus). The reader
// reads the frames and hands them on: a matching answer straight to the waiting worker,
// which it wakes at once, and the unit's reports to OnPacket, one at a time and in the
// order the unit sent them. The worker reads frames only right after the open and when
// bytes have been stuck for a second; its packets join the same line.
class CKDPProtocol : public CKDPPacketWorkQueue, public CVTCommCallback {
  public:
    static constexpr std::size_t kReceiveBufferSize = 20480;
    static constexpr std::size_t kRecentPackets = 20;
    static constexpr int kMaxAttempts = 4;
    static constexpr int kFailuresBeforeCritical = 4;
    static constexpr std::size_t kBlockReadLimit = 98000;
    static constexpr std::size_t kSmallBlock = 384;
    static constexpr std::size_t kMediumBlock = 3984;
    static constexpr std::size_t kLargeBlock = 9984;
    static constexpr std::size_t kLargeBlockThreshold = 1007953;
    static constexpr std::uint32_t kMediumBlockExtraMs = 4000;
    static constexpr std::uint32_t kLargeBlockExtraMs = 7500;
    static constexpr std::uint32_t kKeepAliveMs = 10000;
    // How long an orderly close goes on sending the settings queued before it: within
    // the 20 s a unit let go of waits for its link to close in order.
    static constexpr std::uint32_t kCloseSendMs = 15000;
    // A TCP link without a word from the unit, or a USB link deaf since an unanswered
    // request, this long is given up as lost.
    static constexpr std::uint32_t kLinkTimeoutMs = 30000;
    static constexpr std::uint32_t kStuckBytesMs = 1000;
    static constexpr std::uint32_t kUserPromptMs = 2000;
    static constexpr std::uint32_t kPasswordPromptMs = 1000;
    static constexpr std::uint32_t kLoginAnswerMs = 2000;
    static constexpr std::uint32_t kIdentifyMs = 7500;
    static constexpr std::uint32_t kLabelMs = 500;
    static constexpr std::uint32_t kEchoWindowMs = 3000;
    static constexpr std::uint32_t kBlockEchoWindowMs = 12000;
    static constexpr std::size_t kCredentialChars = 32;
    static constexpr std::size_t kConnectionChars = 256;
    static constexpr std::size_t kReportChars = 1024;
    static constexpr std::size_t kUnitErrorReportChars = 256;

    explicit CKDPProtocol(CKDPProtocolCallback* unit);
    // Not on the engine's own threads (inside a callback on its worker or on the
    // transport's reader): neither can be joined from itself. An owner that may let go
    // of its engine in such a callback destroys it through Dispose.
    ~CKDPProtocol() override;

    // Destroys an engine. On the engine's own worker or reader (a unit let go of inside
    // one of the engine's callbacks) the engine is detached there and destroyed on a
    // thread of its own, which joins the worker once the callback has returned.
    static void Dispose(std::unique_ptr<CKDPProtocol> engine);
    // Waits until every engine that Dispose handed to a thread of its own is destroyed.
    static void JoinRetired();
    // True inside a job or an idle turn of this engine's worker, or inside the handling
    // of its transport's reports: a close asked for there cannot run while that
    // thread waits for it.
    bool IsOwnThread() const;

    // Queues the open job; the result arrives through OnAsyncFinish. -112 without a
    // connection string, -116 while a connect is still in progress, else 0.
    int Connect(int connectionType, std::string_view connection);
    // Queues the close job unless one is pending; 0. The close first sends the settings
    // already queued (for up to kCloseSendMs) unless the link was lost meanwhile.
    int Disconnect();
    void SetConnectionString(std::string_view connection);
    // The next close also takes this connection off the locator's list.
    void MarkLost() { lost_.store(true); }
    bool HasComm() const;
    // 1 when queued, 0 when the link is not open or closing, or the queue refused the
    // packet.
    int SendKDP(PacketPtr packet, std::int32_t priority);
    // The unit is going away: no call reaches it once this returns (a callback in
    // progress on another thread is waited for), the worker stops and the link closes.
    // Called from a callback on the transport's reader thread, it only forgets the unit
    // and leaves the close to the worker and the stop to the destructor. Called inside a
    // job on the worker, it first sends the settings queued, as an orderly close does.
    void Detach();

    bool IsOpen() const { return open_.load(); }
    bool IsLoggedIn() const { return loggedIn_.load(); }
    bool IsConnecting() const { return connecting_.load(); }
    bool IsClosing() const { return closing_.load(); }
    int GetConnectionType() const { return connectionType_.load(); }
    std::string GetConnectionString() const;
    int GetFailureCount() const { return failures_.load(); }

    // Transport listener, on the reader thread.
    int OnData(CVTComm* comm, const std::uint8_t* data, int length) override;
    int OnReceive(CVTComm* comm, const std::uint8_t* data, int length) override;
    void OnError(CVTComm* comm, int code) override;
    void OnStatus(CVTComm* comm, int state, int code) override;

  protected:
    void ProcessPacket(std::uint16_t type, PacketPtr packet) override;
    void OnIdle() override;
    // Queues a DID the unit answers at once, to hear whether it is still there.
    void QueueKeepAlive();
    // The transport of a connection type; none for types this build cannot open.
    virtual std::unique_ptr<CVTComm> CreateTransport(int connectionType);

  private:
    struct SentEntry {
        PacketPtr packet;
        platform::Clock::TimePoint time;
    };
    enum class WaitResult { kFirst, kSecond, kNone };
    static constexpr int kAborted = 1;  // a stop ended the open job

    bool Stopping() const { return stopping_.load() || IsStopRequested(); }
    template <class Call>
    void CallUnit(Call&& call);

    // Jobs.
    int Open();
    void CloseLink();
    void CloseJob();
    void SendQueuedSettings();
    int Login();
    bool Identify();
    void Send(const PacketPtr& packet);
    bool SendAndWait(CKDPBinPacket& packet, std::uint32_t timeoutMs, PacketPtr* reply);
    void BlockWrite(CKDPBinPacket& packet);
    void BlockRead(const PacketPtr& served);

    // Login text and identify frames, read from the receive buffer.
    WaitResult WaitForText(const char* first, const char* second, std::uint32_t ms);
    PacketPtr WaitForFrame(std::uint16_t command, std::uint32_t ms);
    bool WriteText(const std::string& text);
    bool WriteFrame(CKDPBinPacket& packet);
    void ClearReceiveBuffer();

    // Frames from the receive buffer go to the pending list, under the buffer lock. One
    // thread at a time hands the pending packets to the unit, outside the lock, in the
    // order they came: the one whose claim succeeded.
    void ReadFramesLocked();
    bool ClaimDeliveryLocked();
    void DeliverPending();
    void HandlePacket(const PacketPtr& packet);
    bool IsEcho(const CKDPBinPacket& packet);
    void ConnectionLost(const std::string& text);
    // When the unit answered nothing since the connect and reads wait behind `packet`,
    // which was given up: the unit hears it first, the clients get one error and the
    // reads waiting end at once; true then. False leaves the packet's report to the caller.
    bool UnitFellSilent(const CKDPBinPacket& packet);

    void RememberSent(const PacketPtr& copy);
    void ForgetSent(const PacketPtr& copy);
    void RemoveAnswers(const CKDPBinPacket& waiting);  // under receivedMutex_
    void ForgetReceived(const PacketPtr& packet);

    void ReportError(int code, const std::string& text);
    void ReportFinish(bool success, const std::string& text);
    void ReportUnitError(const std::string& message, std::uint32_t unitError);
    static std::string TextForm(const CKDPBinPacket& packet);

    // The unit and the callbacks in progress.
    std::mutex unitMutex_;
    std::condition_variable unitIdle_;
    CKDPProtocolCallback* unit_;
    int unitCalls_ = 0;

    mutable std::mutex configMutex_;
    std::string connection_;
    std::string user_;
    std::string password_;
    std::atomic<int> connectionType_{0};

    std::atomic<CVTComm*> transport_{nullptr};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> accepting_{false};
    std::atomic<bool> open_{false};
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> linkDown_{false};
    std::atomic<bool> dropSends_{false};       // the link was lost: a close sends nothing more
    std::atomic<bool> flushing_{false};        // the close job sends the queued settings
    platform::Clock::TimePoint flushUntil_{};  // while flushing_; the worker's alone
    std::atomic<std::uint32_t> lastReceive_{0};
    // Whether any frame came since the login; a unit that has answered nothing by the
    // time a request is given up stopped answering after the connect.
    std::atomic<bool> heard_{false};
    // That unit was given up on: its reads end at once until a frame comes.
    std::atomic<bool> silent_{false};
    // A request went unanswered and no frame came since: from the tick of its first
    // write on, the link counts as deaf (a USB link has no other sign of its loss).
    std::atomic<bool> unanswered_{false};
    std::atomic<std::uint32_t> unansweredSince_{0};
    std::atomic<std::uint32_t> lastSend_{0};
    // Why the transport did not open, as it tells it; the worker's alone.
    std::string openFailure_;
    std::atomic<std::uint32_t> unitError_{0};
    std::atomic<int> failures_{0};

    std::mutex bufferMutex_;
    CVTRingBuffer buffer_;
    std::deque<PacketPtr> pending_;  // read, not yet handed on; under bufferMutex_
    bool delivering_ = false;        // a thread hands pending packets on; under bufferMutex_

    // Set whenever bytes or a frame arrive, and to wake the worker's waits.
    CVTEvent replyEvent_;

    std::mutex receivedMutex_;
    std::deque<PacketPtr> received_;  // newest first
    PacketPtr waiting_;               // the copy the worker waits an answer for
    PacketPtr sending_;               // the sender's packet of that copy (not a block's)
    PacketPtr matched_;               // its answer, as the reader found it

    std::mutex sentMutex_;
    std::deque<SentEntry> sent_;  // newest first
};

}  // namespace kdp

#include "server/core/kdp/KDPProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocolSupport.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/kdp/KDPTextPacket.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/LogMessage.h"
#include "server/core/transport/VTSerial.h"
#include "server/core/transport/VTSocket.h"
#include "server/core/transport/VTUSB.h"

namespace kdp {

using namespace protocol_support;

namespace {

constexpr char kLogTitle[] = "KDPProtocol";
constexpr std::uint8_t kLastBlockFlag = 0x10;
constexpr std::uint8_t kLargeBlocksFlag = 0x02;
constexpr std::uint32_t kGroupUsbTelephone = 29;
// The value word of a PUTGET reply that answers a read as failed.
constexpr std::uint16_t kFailedReadValue = 0xFFFF;

// The engine whose transport's reader runs on this thread: that thread must not stop
// the worker (which may be joining it) nor destroy the transport (which would join it).
thread_local const void* tlsReader = nullptr;
// The engine whose worker runs on this thread, inside a job or an idle turn: that
// thread must not wait for the worker nor destroy the engine (which would join it).
thread_local const void* tlsWorker = nullptr;
// The engine whose pending packets this thread hands on: answers wait for it to finish.
thread_local const void* tlsDelivering = nullptr;

class EngineScope {
  public:
    EngineScope(const void*& slot, const void* engine) : slot_(slot), saved_(slot) {
        slot_ = engine;
    }
    ~EngineScope() { slot_ = saved_; }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

  private:
    const void*& slot_;
    const void* saved_;
};

// Commands whose answer to the server's own setting is only its echo.
bool IsEchoedCommand(std::uint16_t command) {
    switch (command) {
        case cmd::GAIN:
        case cmd::PUTGET:
        case cmd::EQ:
        case cmd::PTTTHRESHOLD:
        case cmd::MTRXLVL:
        case cmd::MLINE:
        case cmd::GRATIO:
        case cmd::NCD:
        case cmd::OFFA:
        case cmd::FILTER:
        case cmd::GHOLD:
        case cmd::COMPRESS:
            return true;
        default:
            return false;
    }
}

// Gains of outputs and of the telephone channels that the unit itself moves even
// while the server sets them: these are passed on even as echoes.
bool PassesAsEcho(const CKDPBinPacket& packet) {
    const std::uint32_t group = packet.GetGroup();
    return packet.GetCommand() == cmd::GAIN && (group == 2 || group == 28 || group == 29) &&
           packet.GetFlags() == kKdpFlagAbsolute;
}

}  // namespace

CKDPProtocol::CKDPProtocol(CKDPProtocolCallback* unit) : unit_(unit) {}

CKDPProtocol::~CKDPProtocol() {
    if (started_.load()) Detach();
    stopping_.store(true);
    replyEvent_.Set();
    CKDPPacketWorkQueue::Clear();
    Stop();
    CloseLink();
    {
        std::lock_guard lock(receivedMutex_);
        received_.clear();
        waiting_.reset();
        matched_.reset();
    }
    std::lock_guard lock(sentMutex_);
    sent_.clear();
}

// ---- callers ---------------------------------------------------------------------

int CKDPProtocol::Connect(int connectionType, std::string_view connection) {
    if (connection.empty()) return kKdpNoConnectionData;
    if (connecting_.exchange(true)) return kKdpAlreadyProcessing;
    {
        std::lock_guard lock(configMutex_);
        connection_ = cutToBytes(connection, kConnectionChars);
    }
    connectionType_.store(connectionType);
    if (!started_.load()) {
        std::lock_guard lock(bufferMutex_);
        if (buffer_.GetCapacity() == 0) buffer_.Create(kReceiveBufferSize);
        started_.store(true);
    }
    if (AddPacket(nullptr, kKdpJobOpen, kKdpConnectionJobPriority) == 0) {
        connecting_.store(false);
        return kKdpAlreadyProcessing;
    }
    return kKdpSuccess;
}

int CKDPProtocol::Disconnect() {
    if (closing_.exchange(true)) return kKdpSuccess;
    replyEvent_.Notify();  // a wait in progress ends for the close
    if (AddPacket(nullptr, kKdpJobClose, kKdpConnectionJobPriority) == 0) closing_.store(false);
    return kKdpSuccess;
}

void CKDPProtocol::SetConnectionString(std::string_view connection) {
    std::lock_guard lock(configMutex_);
    connection_ = cutToBytes(connection, kConnectionChars);
}

std::string CKDPProtocol::GetConnectionString() const {
    std::lock_guard lock(configMutex_);
    return connection_;
}

bool CKDPProtocol::HasComm() const {
    return (open_.load() && loggedIn_.load()) || transport_.load() != nullptr;
}

int CKDPProtocol::SendKDP(PacketPtr packet, std::int32_t priority) {
    // A close asked for sends nothing queued behind it: the packet would be dropped.
    if (!packet || !open_.load() || closing_.load()) return 0;
    if (AddPacketUnique(std::move(packet), kKdpJobSend, priority) == 0) {
        LogMessage("SendKDP", "Could not put packet on Queue!", 1);
        return 0;
    }
    return 1;
}

void CKDPProtocol::Detach() {
    if (!started_.load()) return;
    {
        std::unique_lock lock(unitMutex_);
        unit_ = nullptr;
        const int own = tlsCallback.engine == this ? tlsCallback.depth : 0;
        platform::Clock::current().waitUntil(lock, unitIdle_, platform::Clock::TimePoint::max(),
                                             [&] { return unitCalls_ <= own; });
    }
    if (tlsReader == this) {
        // On the transport's own reader: take nothing more, drop the jobs and let the
        // worker close the link; the destructor stops the worker.
        accepting_.store(false);
        CKDPPacketWorkQueue::Clear();
        connecting_.store(false);
        closing_.store(true);
        replyEvent_.Notify();
        if (AddPacket(nullptr, kKdpJobClose, kKdpConnectionJobPriority) == 0) {
            closing_.store(false);
        }
        return;
    }
    if (tlsWorker == this && tlsDelivering != this) {
        // Let go of inside a job, the unit cannot wait for the close, but this is the
        // thread that sends: the settings queued go out here before the link closes.
        closing_.store(true);
        SendQueuedSettings();
    }
    CKDPPacketWorkQueue::Clear();
    stopping_.store(true);
    replyEvent_.Set();
    Stop();
    started_.store(false);
    CloseLink();
    // An open or close thrown away with the queue never ran to clear its flag.
    connecting_.store(false);
    closing_.store(false);
    stopping_.store(false);
    replyEvent_.Reset();
}

// ---- reporting -------------------------------------------------------------------

std::string CKDPProtocol::TextForm(const CKDPBinPacket& packet) {
    CKDPTextPacket text;
    if (!text.FromBinary(packet)) return packet.GetName();
    return text.GetLine();
}

void CKDPProtocol::ReportError(int code, const std::string& text) {
    if (Stopping()) return;
    const std::string message = cutToBytes(text, kReportChars - 1);
    CallUnit([&](CKDPProtocolCallback& unit) { unit.OnAsyncError(code, message); });
    LogMessage(kLogTitle, message, 1);
}

void CKDPProtocol::ReportFinish(bool success, const std::string& text) {
    CallUnit([&](CKDPProtocolCallback& unit) { unit.OnAsyncFinish(success, text); });
    if (!success) LogMessage(kLogTitle, text, 1);
}

void CKDPProtocol::ReportUnitError(const std::string& message, std::uint32_t unitError) {
    const std::string text = cutToBytes(message + ", Unit Error: " + KDPUnitErrorText(unitError),
                                        kUnitErrorReportChars - 1);
    CallUnit([&](CKDPProtocolCallback& unit) { unit.OnAsyncError(kKdpDeviceError, text); });
    LogMessage(kLogTitle, text, 1);
}

// ---- jobs ------------------------------------------------------------------------

bool CKDPProtocol::IsOwnThread() const {
    return tlsWorker == this || tlsReader == this;
}

void CKDPProtocol::ProcessPacket(std::uint16_t type, PacketPtr packet) {
    const EngineScope worker(tlsWorker, this);
    switch (type) {
        case kKdpJobOpen: {
            const int result = Open();
            if (result != kAborted) {
                std::string text =
                    result == kKdpSuccess ? "Connection Successful." : KDPStatusText(result);
                // The code's text, then what the transport knows of the cause.
                if (result != kKdpSuccess && !openFailure_.empty()) text += ": " + openFailure_;
                ReportFinish(result == kKdpSuccess, text);
            }
            connecting_.store(false);
            // A loss the reader saw while the open job ran is reported now, behind its
            // result.
            if (loggedIn_.load() && !closing_.load() && !Stopping() && linkDown_.exchange(false)) {
                ConnectionLost("Remote device closed");
            }
            break;
        }
        case kKdpJobClose:
            CloseJob();
            break;
        case kKdpJobSend:
            if (packet) Send(packet);
            break;
        default:
            break;
    }
}

std::unique_ptr<CVTComm> CKDPProtocol::CreateTransport(int connectionType) {
    switch (connectionType) {
        case kVTConnectionTcp:
            return std::make_unique<CVTSocket>();
        case kVTConnectionSerial:
            return std::make_unique<CVTSerial>();
        case kVTConnectionUsb:
            // The device is opened here; the transport's Open tells whether it was.
            return std::make_unique<CVTUSB>(GetConnectionString());
        default:
            return nullptr;
    }
}

int CKDPProtocol::Open() {
    openFailure_.clear();
    lost_.store(false);
    if (open_.load()) return kKdpPortAlreadyOpen;
    dropSends_.store(false);
    const std::string connection = GetConnectionString();
    if (connection.empty()) return kKdpNoConnectionData;
    const int type = connectionType_.load();
    if (type != kVTConnectionTcp && type != kVTConnectionSerial && type != kVTConnectionUsb) {
        return kKdpNotSupported;
    }
    std::unique_ptr<CVTComm> created = CreateTransport(type);
    if (!created) return kKdpCannotOpen;
    if (CTANDULocator* locator = CTANDULocator::Current()) locator->MarkInUse(connection);

    ClearReceiveBuffer();
    linkDown_.store(false);
    failures_.store(0);
    created->SetCallback(this);
    CVTComm* transport = created.release();
    transport_.store(transport);
    // Bytes may follow the connect at once (the login prompt): take them from now on.
    accepting_.store(true);
    const bool opened = transport->Open(connection.c_str());
    open_.store(true);
    if (!opened) {
        openFailure_ = transport->GetOpenFailure();
        CloseLink();
        return kKdpCannotOpen;
    }
    if (Stopping()) return kAborted;
    if (type == kVTConnectionTcp) {
        const int login = Login();
        if (Stopping()) return kAborted;
        if (login != kKdpSuccess) {
            CloseLink();
            return login;
        }
    }
    const bool identified = Identify();
    if (Stopping()) return kAborted;
    if (!identified) {
        // What the transport knows: a link whose first transfer failed says why.
        openFailure_ = transport->GetOpenFailure();
        CloseLink();
        return kKdpCannotOpen;
    }
    const std::uint32_t now = tickNow();
    lastReceive_.store(now);
    lastSend_.store(now);
    unanswered_.store(false);
    unitError_.store(0);
    failures_.store(0);
    heard_.store(false);
    silent_.store(false);
    loggedIn_.store(true);
    CallUnit([](CKDPProtocolCallback& unit) { unit.OnCommStateChanged(1); });
    // Reports that came behind the identity answer are not lost.
    bool deliver;
    {
        std::lock_guard lock(bufferMutex_);
        ReadFramesLocked();
        deliver = ClaimDeliveryLocked();
    }
    if (deliver) DeliverPending();
    return kKdpSuccess;
}

void CKDPProtocol::CloseLink() {
    const bool wasOpen = open_.exchange(false);
    loggedIn_.store(false);
    accepting_.store(false);
    lastReceive_.store(0);
    lastSend_.store(0);
    unanswered_.store(false);
    if (started_.load()) {
        CallUnit([](CKDPProtocolCallback& unit) { unit.OnCommStateChanged(0); });
    }
    // Only the sends go: an open or close asked for meanwhile still runs.
    RemoveByType(kKdpJobSend);
    if (CVTComm* transport = transport_.exchange(nullptr)) {
        transport->Close();
        transport->SetCallback(nullptr);
        if (transport->GetConnectionType() == kVTConnectionUsb) {
            transport->Release();
        } else {
            delete transport;
        }
        if (CTANDULocator* locator = CTANDULocator::Current()) {
            locator->ReleaseInUse(GetConnectionString());
        }
    } else if (wasOpen) {
        if (CTANDULocator* locator = CTANDULocator::Current()) {
            locator->ReleaseInUse(GetConnectionString());
        }
    }
    ClearReceiveBuffer();
}

void CKDPProtocol::CloseJob() {
    SendQueuedSettings();
    CloseLink();
    ReportFinish(true, "Connection Closed.");
    if (lost_.load()) {
        if (CTANDULocator* locator = CTANDULocator::Current()) {
            locator->RemoveConnectionByAddress(GetConnectionString());
        }
    }
    closing_.store(false);
    lost_.store(false);
}

// The close overtakes the sends waiting in the queue, yet their senders were told they
// went: an orderly close sends the settings first, in their order, for a bounded time.
// Requests are dropped (nobody waits for their answers now), and a link that was lost
// has nowhere to send anything.
void CKDPProtocol::SendQueuedSettings() {
    auto& clock = platform::Clock::current();
    flushUntil_ = clock.now() + std::chrono::milliseconds(kCloseSendMs);
    flushing_.store(true);
    while (open_.load() && loggedIn_.load() && !dropSends_.load() && !lost_.load() &&
           !linkDown_.load() && !Stopping() && clock.now() < flushUntil_) {
        PacketPtr packet = TakeFirstOfType(
            kKdpJobSend, [](const CKDPBinPacket& waiting) { return !waiting.IsRequest(); });
        if (!packet) break;
        Send(packet);
    }
    flushing_.store(false);
}

// ---- sending ---------------------------------------------------------------------

void CKDPProtocol::Send(const PacketPtr& packet) {
    if (Stopping() || !open_.load()) return;
    // A unit that stopped answering after the connect is not asked: each read would wait
    // its attempts out in vain, and its clients have heard why.
    if (silent_.load() && packet->IsRequest()) {
        packet->SetSourceQuality(kQualityCurrentError);
        return;
    }
    if (packet->GetCommand() == cmd::PUTGET) {
        if (packet->IsRequest()) {
            BlockRead(packet);
        } else {
            BlockWrite(*packet);
        }
        return;
    }
    // Its answer names it, so the sender knows which of its settings the unit answered.
    {
        std::lock_guard lock(receivedMutex_);
        sending_ = packet;
    }
    SendAndWait(*packet, packet->GetTimeout(), nullptr);
    std::lock_guard lock(receivedMutex_);
    sending_.reset();
}

void CKDPProtocol::RememberSent(const PacketPtr& copy) {
    const auto now = platform::Clock::current().now();
    std::lock_guard lock(sentMutex_);
    for (auto& entry : sent_) {
        if (entry.packet == copy) {
            entry.time = now;
            return;
        }
    }
    sent_.push_front({copy, now});
    if (sent_.size() > kRecentPackets) sent_.pop_back();
}

void CKDPProtocol::ForgetSent(const PacketPtr& copy) {
    std::lock_guard lock(sentMutex_);
    std::erase_if(sent_, [&](const SentEntry& entry) { return entry.packet == copy; });
}

void CKDPProtocol::RemoveAnswers(const CKDPBinPacket& waiting) {
    std::erase_if(received_, [&](const PacketPtr& packet) { return packet->Answers(waiting); });
}

void CKDPProtocol::ForgetReceived(const PacketPtr& packet) {
    std::lock_guard lock(receivedMutex_);
    std::erase(received_, packet);
}

bool CKDPProtocol::SendAndWait(CKDPBinPacket& packet, std::uint32_t timeoutMs, PacketPtr* reply) {
    std::vector<std::uint8_t> bytes(packet.GetWireSize());
    if (!packet.Serialize(bytes.data(), bytes.size())) {
        packet.SetSourceQuality(kQualityCurrentError);
        return false;
    }
    auto& clock = platform::Clock::current();
    PacketPtr copy = Share(NewKDPPacketFromBytes(bytes.data(), bytes.size()));
    if (!copy) return false;
    unitError_.store(0);
    int attempts = 0;
    std::uint32_t firstWrite = 0;
    PacketPtr answer;
    bool succeeded = false;
    // A close cuts an exchange short, except the ones it sends itself, which end with
    // its time or the link.
    const bool flushing = flushing_.load();
    const auto closed = [this, flushing] {
        return flushing ? linkDown_.load() || dropSends_.load() ||
                              platform::Clock::current().now() >= flushUntil_
                        : closing_.load();
    };
    const auto interrupted = [this, &closed] {
        return stopping_.load() || unitError_.load() != 0 || closed();
    };

    // A packet taken off the queue is written at least once: a close asked for meanwhile
    // ends only the waiting, and the sender was told it went.
    while (!Stopping() && unitError_.load() == 0 && (attempts == 0 || !closed())) {
        {
            // One step, so an answer read in between is not thrown away as stale.
            std::lock_guard lock(receivedMutex_);
            RemoveAnswers(*copy);
            waiting_ = copy;
            matched_.reset();
        }
        RememberSent(copy);
        CVTComm* transport = transport_.load();
        if (transport != nullptr) {
            transport->Write(bytes.data(), static_cast<int>(bytes.size()));
        }
        const auto written = clock.now();
        lastSend_.store(tickNow());
        if (attempts == 0) firstWrite = tickNow();
        ++attempts;

        auto deadline = written + std::chrono::milliseconds(timeoutMs);
        if (flushing) deadline = std::min(deadline, flushUntil_);
        while (true) {
            replyEvent_.Reset();
            {
                std::lock_guard lock(receivedMutex_);
                answer = matched_;
            }
            if (answer || Stopping() || interrupted() || clock.now() >= deadline) break;
            // The reader sets the event the moment an answer is read.
            replyEvent_.Wait(deadline - clock.now(), interrupted);
        }

        if (packet.GetCommand() == cmd::RESET) {
            ConnectionLost("Remote device has closed this connection");
            succeeded = true;
            break;
        }
        if (answer) {
            succeeded = true;
            break;
        }
        if (unitError_.load() != 0) break;
        ForgetSent(copy);
        if (attempts >= kMaxAttempts) break;
        copy = Share(NewKDPPacketFromBytes(bytes.data(), bytes.size()));
        if (!copy) break;
    }
    {
        std::lock_guard lock(receivedMutex_);
        waiting_.reset();
        matched_.reset();
    }
    if (copy) ForgetSent(copy);

    if (succeeded) {
        failures_.store(0);
        if (reply != nullptr) *reply = answer;
        packet.SetSourceQuality(kQualityCurrent);
        return true;
    }
    if (Stopping() || closing_.load()) return false;
    const std::uint32_t unitError = unitError_.load();
    if (unitError == 0 && attempts >= kMaxAttempts) {
        if (!unanswered_.load()) {
            unansweredSince_.store(firstWrite);
            unanswered_.store(true);
        }
        if (UnitFellSilent(packet)) {
            failures_.store(0);
        } else if (failures_.fetch_add(1) >= kFailuresBeforeCritical) {
            failures_.store(0);
            ReportError(kKdpSuccessiveErrors,
                        "[ " + TextForm(packet) +
                            " ] failed, Four or more successive errors have occurred.");
        } else if (packet.GetCommand() == cmd::DID) {
            ReportError(kKdpTimedOut, "Unit is not responding or does not exist.");
        } else {
            ReportError(kKdpTimedOut, "[ " + TextForm(packet) +
                                          " ] timed out, Unit not responding at this time.");
        }
    } else if (unitError != 0 && !packet.IsRequest()) {
        ReportUnitError("[ " + TextForm(packet) + " ] failed", unitError);
    }
    packet.SetSourceQuality(kQualityCurrentError);
    unitError_.store(0);
    return false;
}

void CKDPProtocol::BlockWrite(CKDPBinPacket& packet) {
    const std::size_t length = packet.GetDataLength();
    if (length == 0) {
        packet.SetSourceQuality(kQualityCurrentError);
        return;
    }
    std::size_t blockSize = kSmallBlock;
    std::uint32_t extraMs = 0;
    if ((packet.GetFlags() & kLargeBlocksFlag) != 0) {
        blockSize = length < kLargeBlockThreshold ? kMediumBlock : kLargeBlock;
        extraMs = blockSize == kMediumBlock ? kMediumBlockExtraMs : kLargeBlockExtraMs;
    }
    const std::size_t blocks = (length + blockSize - 1) / blockSize;
    // The count travels in one byte: more blocks than that cannot be written right.
    if (blocks > static_cast<std::size_t>(kKdpMaxBlocks)) {
        packet.SetSourceQuality(kQualityCurrentError);
        return;
    }
    const std::uint8_t* data = packet.GetData();
    bool allAnswered = true;
    for (std::size_t k = 1; k <= blocks; ++k) {
        const bool last = k == blocks;
        const std::size_t offset = (k - 1) * blockSize;
        const std::size_t size = last ? length - offset : blockSize;
        std::uint32_t timeout = last ? packet.GetLongTimeout() : packet.GetTimeout();
        timeout += extraMs;
        PacketPtr block =
            Share(NewKDPPutGetBlock(packet.GetChannel(), packet.GetGroup(),
                                    static_cast<std::uint8_t>(k), data + offset, size, blockSize));
        if (!block) {
            allAnswered = false;
            break;
        }
        block->SetDeviceType(packet.GetDeviceType());
        block->SetDeviceId(packet.GetDeviceId());
        block->SetFlagsExactly(packet.GetFlags());
        block->SetValueHigh(static_cast<int>(blocks));
        if (last && packet.GetGroup() == kGroupUsbTelephone) block->SetFlags(kLastBlockFlag);
        PacketPtr reply;
        if (!SendAndWait(*block, timeout, &reply)) {
            allAnswered = false;
            break;
        }
        if (reply) ForgetReceived(reply);
    }
    packet.SetSourceQuality(allAnswered ? kQualityCurrent : kQualityCurrentError);
}

void CKDPProtocol::BlockRead(const PacketPtr& served) {
    CKDPBinPacket& request = *served;
    std::vector<std::uint8_t> collected;
    // A request for no page asks the unit nothing and hands the unit an empty block.
    int pages = request.GetValueHigh();
    for (int k = 1; k <= pages; ++k) {
        PacketPtr page = Share(NewKDPPutGetRequest(request.GetChannel(), request.GetGroup(),
                                                   static_cast<std::uint8_t>(k),
                                                   static_cast<std::uint8_t>(pages)));
        if (!page) return;
        page->SetDeviceType(request.GetDeviceType());
        page->SetDeviceId(request.GetDeviceId());
        page->SetFlagsExactly(request.GetFlags());
        if (request.GetGroup() == group::kMatrix) page->SetValueHigh(1);
        PacketPtr reply;
        const bool answered = SendAndWait(*page, request.GetTimeout(), &reply);
        if (!answered || !reply) {
            if (reply) ForgetReceived(reply);
            request.SetSourceQuality(kQualityCurrentError);
            request.SetPayload(nullptr, 0);
            return;
        }
        // A page answered without data, or answered as failed (value word -1): the read
        // ends there, and its sender hears what came, as the unit's own reply, so that
        // its rules for such a reply (asking again, telling the clients) run.
        if (reply->GetDataLength() == 0 || reply->GetValue() == kFailedReadValue) {
            request.SetPayload(reply->GetData(), reply->GetDataLength());
            request.SetAddress(request.GetChannel(), request.GetGroup(), reply->GetValue());
            ForgetReceived(reply);
            CallUnit([&](CKDPProtocolCallback& unit) { unit.OnPacket(served); });
            return;
        }
        pages = reply->GetValueHigh();
        const std::size_t room = kBlockReadLimit - collected.size();
        const std::size_t take = std::min(room, reply->GetDataLength());
        collected.insert(collected.end(), reply->GetData(), reply->GetData() + take);
        ForgetReceived(reply);
    }
    request.SetPayload(collected.data(), collected.size());
    CallUnit([&](CKDPProtocolCallback& unit) { unit.OnPacket(served); });
}

// ---- receiving -------------------------------------------------------------------

int CKDPProtocol::OnData(CVTComm* comm, const std::uint8_t* data, int length) {
    return OnReceive(comm, data, length);
}

int CKDPProtocol::OnReceive(CVTComm*, const std::uint8_t* data, int length) {
    if (data == nullptr || length <= 0) return 0;
    const EngineScope reader(tlsReader, this);
    if (!started_.load() || !accepting_.load()) return length;
    std::size_t offset = 0;
    const auto total = static_cast<std::size_t>(length);
    while (offset < total) {
        bool deliver = false;
        {
            // Appending, stamping and reading frames are one step: the worker's idle
            // turn sees the bytes only together with the time they came.
            std::lock_guard lock(bufferMutex_);
            std::size_t room = buffer_.GetCapacity() - buffer_.GetCount();
            if (room == 0) {
                // A full buffer without a frame to take is stuck: give up its oldest byte.
                buffer_.Consume(1);
                room = 1;
            }
            const std::size_t chunk = std::min(room, total - offset);
            buffer_.Append(data + offset, chunk);
            offset += chunk;
            if (loggedIn_.load()) {
                lastReceive_.store(tickNow());
                ReadFramesLocked();
                deliver = ClaimDeliveryLocked();
            }
        }
        replyEvent_.Set();
        if (deliver) DeliverPending();
    }
    return length;
}

void CKDPProtocol::ReadFramesLocked() {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!buffer_.GetData(&data, &length) || length == 0) return;
    std::size_t used = 0;
    while (used < length) {
        const KDPFrameSearch found = FindKDPFrame(data + used, length - used);
        if (found.start < 0) {
            used = length;  // nothing here can start a frame
            break;
        }
        const std::size_t start = used + static_cast<std::size_t>(found.start);
        if (found.length == -1) {
            used = start;  // keep the frame's beginning for the rest to come
            break;
        }
        if (found.length == -2) {
            used = start + 1;
            continue;
        }
        const auto frameLength = static_cast<std::size_t>(found.length);
        PacketPtr packet = Share(NewKDPPacketFromBytes(data + start, frameLength));
        if (!packet || !packet->IsValid()) {
            used = start + 1;
            continue;
        }
        used = start + frameLength;
        pending_.push_back(std::move(packet));
    }
    buffer_.Consume(used);
}

bool CKDPProtocol::ClaimDeliveryLocked() {
    if (delivering_ || pending_.empty()) return false;
    delivering_ = true;
    return true;
}

void CKDPProtocol::DeliverPending() {
    const EngineScope delivering(tlsDelivering, this);
    while (true) {
        PacketPtr packet;
        {
            std::lock_guard lock(bufferMutex_);
            if (pending_.empty()) {
                delivering_ = false;
                return;
            }
            packet = std::move(pending_.front());
            pending_.pop_front();
        }
        HandlePacket(packet);
    }
}

bool CKDPProtocol::IsEcho(const CKDPBinPacket& packet) {
    if (packet.IsRequest() || !IsEchoedCommand(packet.GetCommand())) return false;
    const auto now = platform::Clock::current().now();
    std::lock_guard lock(sentMutex_);
    for (const SentEntry& entry : sent_) {
        const CKDPBinPacket& sent = *entry.packet;
        const bool block = sent.GetCommand() == cmd::PUTGET;
        if (sent.IsRequest() && !block) continue;
        const auto window = std::chrono::milliseconds(block ? kBlockEchoWindowMs : kEchoWindowMs);
        if (now - entry.time < window && packet.Answers(sent)) return true;
    }
    return false;
}

void CKDPProtocol::HandlePacket(const PacketPtr& packet) {
    unanswered_.store(false);  // the unit is heard
    heard_.store(true);
    silent_.store(false);
    if (packet->GetCommand() == cmd::ERROR) {
        // Without its error word an ERROR says nothing to report or to end an exchange
        // with: it is dropped like any other malformed frame.
        if (packet->GetArgCount() < 2) return;
        const std::uint16_t failed = packet->GetArgHigh(0);
        const std::uint32_t unitError = packet->GetArg(1);
        bool senderReports;
        {
            std::lock_guard lock(receivedMutex_);
            senderReports = waiting_ != nullptr && !waiting_->IsRequest();
        }
        // A sender waiting for the answer to a setting reports the error itself, with
        // its packet; a failed request is reported here. Whether a job waits is taken
        // before the sender is woken: once woken it may take the next job at once,
        // and the queue would look empty.
        const bool report = !senderReports && IsEmpty();
        unitError_.store(unitError);
        replyEvent_.Set();
        if (report && !Stopping()) {
            ReportUnitError(
                "[ " + packet->GetName() + " ] failed command " + std::to_string(failed),
                unitError);
        }
        return;
    }
    if (Stopping()) return;
    // Echo first: the woken sender forgets what it sent.
    const bool echo = IsEcho(*packet);
    {
        std::lock_guard lock(receivedMutex_);
        if (waiting_ && !matched_ && packet->Answers(*waiting_)) {
            packet->SetTaken(true);
            packet->SetAnswerOf(sending_);
            matched_ = packet;
        }
        received_.push_front(packet);
        if (received_.size() > kRecentPackets) received_.pop_back();
    }
    // The sender goes on while the unit handles the packet.
    replyEvent_.Set();
    if (!echo || PassesAsEcho(*packet)) {
        CallUnit([&](CKDPProtocolCallback& unit) { unit.OnPacket(packet); });
    }
}

bool CKDPProtocol::UnitFellSilent(const CKDPBinPacket& packet) {
    if (heard_.load() || silent_.load()) return false;
    const auto takeRead = [this] {
        return TakeFirstOfType(kKdpJobSend,
                               [](const CKDPBinPacket& waiting) { return waiting.IsRequest(); });
    };
    // Without reads waiting behind it, the packet's own report says all there is.
    PacketPtr read = takeRead();
    if (!read) return false;
    silent_.store(true);
    CallUnit([](CKDPProtocolCallback& unit) { unit.OnUnitSilent(); });
    ReportError(kKdpTimedOut, "[ " + TextForm(packet) +
                                  " ] failed, the unit stopped answering after the connect.");
    for (; read; read = takeRead()) read->SetSourceQuality(kQualityCurrentError);
    return true;
}

void CKDPProtocol::ConnectionLost(const std::string& text) {
    dropSends_.store(true);
    CallUnit([&](CKDPProtocolCallback& unit) { unit.OnConnectionLost(text); });
    Disconnect();
}

void CKDPProtocol::OnError(CVTComm*, int) {}

void CKDPProtocol::OnStatus(CVTComm*, int state, int code) {
    if (state != kVTStateLink || (code != kVTStatusConnectionEnded && code != kVTStatusLinesLost)) {
        return;
    }
    const EngineScope reader(tlsReader, this);
    linkDown_.store(true);
    replyEvent_.Set();
    // While an open job runs it reports the loss itself, after its result. Whoever
    // takes the flag back reports it, so it is reported once.
    if (loggedIn_.load() && !connecting_.load() && !closing_.load() && !Stopping() &&
        linkDown_.exchange(false)) {
        ConnectionLost("Remote device closed");
    }
}

// ---- idle ------------------------------------------------------------------------

void CKDPProtocol::QueueKeepAlive() {
    if (PacketPtr alive = Share(NewKDPRequest(cmd::DID))) {
        alive->SetDeviceType(kThisDevice);
        alive->SetDeviceId(kThisDevice);
        AddPacket(std::move(alive), kKdpJobSend, 0);
    }
}

void CKDPProtocol::OnIdle() {
    const EngineScope worker(tlsWorker, this);
    if (!loggedIn_.load()) return;
    bool deliver = false;
    {
        // Bytes left over by the reader for a second are stuck behind something that
        // is no frame: drop one byte and read on. Nothing else is read here, so the
        // unit's reports reach it from the reader, in order.
        std::lock_guard lock(bufferMutex_);
        const std::uint32_t lastReceive = lastReceive_.load();
        if (buffer_.GetCount() > 0 && ElapsedMs(lastReceive) > kStuckBytesMs) {
            buffer_.Consume(1);
            ReadFramesLocked();
            deliver = ClaimDeliveryLocked();
        }
    }
    if (deliver) DeliverPending();

    // Nothing tells of a USB link that stays deaf (a unit that hangs, a stream out of
    // step): one that has not answered for the link time-out is given up like a TCP
    // link without a word.
    if (connectionType_.load() == kVTConnectionUsb) {
        if (unanswered_.load() && ElapsedMs(unansweredSince_.load()) > kLinkTimeoutMs &&
            !closing_.load()) {
            unanswered_.store(false);
            ConnectionLost("Remote device timed out.");
            return;
        }
        // Nobody may write for long (a unit only watched, its meters expected): a unit
        // not heard for a while is asked something cheap, so that its silence becomes
        // an unanswered request and the rule above gives the link up.
        if (!unanswered_.load() && ElapsedMs(lastReceive_.load()) > kKeepAliveMs &&
            ElapsedMs(lastSend_.load()) > kKeepAliveMs) {
            QueueKeepAlive();
        }
        return;
    }
    if (connectionType_.load() != kVTConnectionTcp) return;
    if (ElapsedMs(lastSend_.load()) > kKeepAliveMs) QueueKeepAlive();
    if (ElapsedMs(lastReceive_.load()) > kLinkTimeoutMs && !closing_.load()) {
        lastReceive_.store(0);
        ConnectionLost("Remote socket timed out.");
    }
}

}  // namespace kdp

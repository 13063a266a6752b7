/*
 * Stands in for the protocol engine of a unit object, with a simulated unit answering what is
 * sent. Opening, closing, sending and the test's reports become jobs on one worker thread, which
 * runs them in order and calls back into the unit. A sent packet is serialized, handled by the
 * simulated unit, and its first reply parsed and, where the unit expects it, delivered. The unit
 * owns only a plug; when that goes the link stops working but stays readable for whoever still
 * shares it.
 */
#include "program/testing/ScriptedLink.h"

#include <chrono>
#include <utility>

#include "idl/CancelPassword.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPPacketSource.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/model/TANDUBaseObj.h"

namespace testing_support {

namespace {

constexpr std::uint32_t kGroupTelcoRx = 17;
constexpr std::uint32_t kGroupMatrix = 6;
constexpr int kLoginAttempts = 3;
constexpr std::size_t kLabelChars = 16;
constexpr std::size_t kLabelWords = 8;
constexpr std::uint32_t kGroupUnit = 9;
// How long Settle waits for the link's jobs (real time: they run on the link's worker).
constexpr std::chrono::seconds kSettleLimit{10};

// Set by Run on the worker's own thread, so comparing it with `this` tells whether a call comes
// from inside one of this link's jobs. It is compared, not dereferenced.
thread_local const ScriptedLink* tlsWorker = nullptr;

// Channel in the top byte, group in the next, value in the low half: channel 1, group 17, value 3
// give 0x01110003. The group is masked so that a larger one cannot spill into the channel.
std::uint32_t AddressWord(std::uint8_t channel, std::uint32_t group, std::uint16_t value) {
    return (std::uint32_t{channel} << 24) | ((group & 0xFF) << 16) | value;
}

}  // namespace

// The thread gets its own share of core_, so its loop can finish even after the link is gone;
// core_ must therefore be built before worker_.
ScriptedLink::ScriptedLink(kdp::CKDPProtocolCallback* unit, std::shared_ptr<sim::SimUnit> simulated,
                           std::function<void(ScriptedLink*)> gone)
    : unit_(unit),
      simulated_(std::move(simulated)),
      gone_(std::move(gone)),
      worker_([core = core_, this] { Run(core, this); }) {}

// Does nothing if the plug has already gone; a link that was never plugged has its worker ended
// here.
ScriptedLink::~ScriptedLink() {
    Unplug();
}

// What the unit owns in place of its link: the link itself outlives the unit.
class ScriptedLink::LinkPlug final : public IUnitEngine {
  public:
    explicit LinkPlug(std::shared_ptr<ScriptedLink> link) : link_(std::move(link)) {}
    ~LinkPlug() override { link_->Unplug(); }
    LinkPlug(const LinkPlug&) = delete;
    LinkPlug& operator=(const LinkPlug&) = delete;

    int Connect(int connectionType, std::string_view connection) override {
        return link_->Connect(connectionType, connection);
    }
    int Disconnect() override { return link_->Disconnect(); }
    void SetConnectionString(std::string_view connection) override {
        link_->SetConnectionString(connection);
    }
    void MarkLost() override { link_->MarkLost(); }
    bool HasComm() const override { return link_->HasComm(); }
    int SendKDP(PacketPtr packet, std::int32_t priority) override {
        return link_->SendKDP(std::move(packet), priority);
    }
    void Detach() override { link_->Detach(); }
    bool IsEngineThread() const override { return link_->IsEngineThread(); }

  private:
    std::shared_ptr<ScriptedLink> link_;
};

std::unique_ptr<IUnitEngine> ScriptedLink::Plug(std::shared_ptr<ScriptedLink> link) {
    return std::make_unique<LinkPlug>(std::move(link));
}

// Stays true after a mere Detach; only Unplug makes it false.
bool ScriptedLink::Plugged() const {
    std::lock_guard lock(mutex_);
    return !core_->stopping;
}

platform::com::ComPtr<platform::com::IDispatch> ScriptedLink::HoldUnit() {
    // Under the lock the unit cannot finish going: its end waits for Detach.
    std::lock_guard lock(mutex_);
    if (core_->detached) return {};
    auto* unit = dynamic_cast<CTANDUBaseObj*>(unit_);
    // Callers must expect an empty pointer: the unit may have detached, be of another type or
    // refuse the reference.
    if (unit == nullptr || !unit->TryAddRefObject()) return {};
    return platform::com::ComPtr<platform::com::IDispatch>::adopt(unit->DispatchIdentity());
}

void ScriptedLink::Unplug() {
    std::function<void(ScriptedLink*)> gone;
    {
        std::lock_guard lock(mutex_);
        if (core_->stopping) return;
        // `stopping` ends the worker's loop; `detached` makes Post refuse jobs and frees a login
        // that waits for its credentials. Setting both under one lock also makes a second call
        // return early.
        core_->stopping = true;
        core_->detached = true;
        // Moved out so that it is called once and without the lock: the callback may take locks of
        // its own.
        gone = std::move(gone_);
    }
    changed_.notify_all();
    if (gone) gone(this);
    // Let go of inside its own report: the worker ends by itself once the report returns,
    // touching only the shared queue.
    if (IsEngineThread()) {
        worker_.detach();
        return;
    }
    // Waits for the job in progress, so the worker no longer uses the link when this returns.
    worker_.join();
}

// ---- what the unit object asks ----

int ScriptedLink::Connect(int connectionType, std::string_view connection) {
    // Refused at once and not recorded in Connects(). Otherwise 0 means only that the attempt is
    // queued; its result comes later through OnAsyncFinish.
    if (connection.empty()) return kdp::kKdpNoConnectionData;
    {
        std::lock_guard lock(mutex_);
        connects_.emplace_back(connectionType, std::string(connection));
        connection_ = connection;
    }
    Post([this] { OpenJob(); });
    return 0;
}

int ScriptedLink::Disconnect() {
    {
        std::lock_guard lock(mutex_);
        ++disconnects_;
        // The call is counted, but nothing closes and no finish is reported, which plays a
        // disconnect that hangs.
        if (!disconnectEnds_) return 0;
        // Down at once, so a unit closing its link on its way out finds it closed; the
        // reports follow on the worker.
        comm_ = false;
    }
    Post([this] { CloseJob(); });
    return 0;
}

void ScriptedLink::SetConnectionString(std::string_view connection) {
    std::lock_guard lock(mutex_);
    connection_ = connection;
}

void ScriptedLink::MarkLost() {}

bool ScriptedLink::HasComm() const {
    std::lock_guard lock(mutex_);
    return comm_;
}

// Returns 1 once the packet is queued and 0 if it is null or the link is down. The priority is
// ignored: packets go out in the order sent. The packet is shared, so the quality and payload the
// worker sets later show on the caller's copy and in Sent() too.
int ScriptedLink::SendKDP(PacketPtr packet, std::int32_t) {
    if (!packet) return 0;
    {
        std::lock_guard lock(mutex_);
        if (!comm_) return 0;
        sent_.push_back(packet);
    }
    Post([this, packet] { SendJob(packet); });
    return 1;
}

void ScriptedLink::Detach() {
    {
        std::lock_guard lock(mutex_);
        // Set before waiting: jobs still queued are then skipped and new ones refused, which
        // leaves only the running job to wait for.
        core_->detached = true;
    }
    changed_.notify_all();
    // No report reaches the unit once this returns: wait for a job in progress, unless
    // the unit lets go of the link from inside one of its reports.
    if (IsEngineThread()) return;
    std::unique_lock lock(mutex_);
    // No time limit here, so the caller must not hold a lock that the running report needs.
    changed_.wait(lock, [this] { return !core_->busy; });
}

bool ScriptedLink::IsEngineThread() const {
    return tlsWorker == this;
}

// ---- the script ----

void ScriptedLink::ConnectSucceeds() {
    // OpenJob reads the outcome when it runs, not when Connect is called, so the script has to be
    // set before connecting.
    std::lock_guard lock(mutex_);
    outcome_ = ConnectOutcome::Succeeds;
}

void ScriptedLink::ConnectFails(std::string message) {
    std::lock_guard lock(mutex_);
    outcome_ = ConnectOutcome::Fails;
    failText_ = std::move(message);
}

void ScriptedLink::ConnectAsksLogin(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    outcome_ = ConnectOutcome::AsksLogin;
    loginUser_ = std::move(user);
    loginPassword_ = std::move(password);
}

void ScriptedLink::ContinueLogin() {
    {
        std::lock_guard lock(mutex_);
        // Answers one request only: LoginJob clears the flag before it asks, so a call made ahead
        // of the request is lost.
        loginContinued_ = true;
    }
    changed_.notify_all();
}

void ScriptedLink::DisconnectEnds(bool ends) {
    std::lock_guard lock(mutex_);
    disconnectEnds_ = ends;
}

void ScriptedLink::AnswerRequests(bool answer) {
    // While false, Exchange gives no reply, and packets sent on an open link end with an error
    // quality instead of an answer.
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void ScriptedLink::LoseLink(const std::string& text) {
    Post([this, text] {
        {
            std::lock_guard lock(mutex_);
            if (!comm_) return;
        }
        // As the engine does: the loss is reported, then the link is closed.
        Post([this] { CloseJob(); });
        // The close queued above cannot start before this job returns, yet it stands ahead of
        // whatever the unit asks for in this call. A Connect made from here therefore finds the
        // link closed instead of failing as already open.
        unit_->OnConnectionLost(text);
    });
}

// Runs on the worker, in turn with the reports, so a test has to Settle before it relies on the
// new quality.
void ScriptedLink::SetUnitQuality(int quality) {
    Post([this, quality] {
        if (auto* unit = dynamic_cast<CTANDUBaseObj*>(unit_)) {
            unit->SetQuality(static_cast<TANDUServeLib::EQuality>(quality), 1);
        }
    });
}

// ---- reports ----

void ScriptedLink::Report(std::uint16_t command, std::uint8_t channel, std::uint32_t group,
                          std::uint16_t value, const std::vector<std::uint32_t>& more) {
    std::vector<std::uint32_t> words{AddressWord(channel, group, value)};
    words.insert(words.end(), more.begin(), more.end());
    ReportWords(command, words);
}

void ScriptedLink::ReportWords(std::uint16_t command, const std::vector<std::uint32_t>& words) {
    // Built as the unit puts it on the wire and read as the engine reads it.
    sim::SimFrame frame;
    // Type and id come from the simulated unit, so the report carries the same sender as its
    // replies. The simulated unit itself does not see the report: its settings stay as they were,
    // and a later read may answer differently.
    frame.deviceType = simulated_->deviceType();
    frame.deviceId = simulated_->config().deviceId;
    frame.command = command;
    for (std::size_t i = 0; i < words.size(); ++i) frame.setWord(i, words[i]);
    const sim::Bytes bytes = frame.encode();
    PacketPtr packet(kdp::NewKDPPacketFromBytes(bytes.data(), bytes.size()));
    if (!packet) return;
    // Whether the link is open is not asked: a report made before connecting reaches the unit as
    // well, unless it has detached.
    Post([this, packet] { Deliver(packet); });
}

void ScriptedLink::ReportMute(std::uint8_t channel, std::uint32_t group, bool muted) {
    Report(kdp::cmd::MUTE, channel, group, muted ? 1 : 0);
}

void ScriptedLink::ReportGates(std::uint32_t bits) {
    // The mask is the only word, with no address word before it.
    ReportWords(kdp::cmd::GATE, {bits});
}

void ScriptedLink::ReportRingCycle(int cycle) {
    Report(kdp::cmd::RING, 1, kGroupTelcoRx, static_cast<std::uint16_t>(cycle));
}

void ScriptedLink::ReportName(const std::string& name) {
    std::vector<std::uint32_t> words{AddressWord(0, kGroupUnit, 0)};
    // Cut to 16 bytes and padded with zeros to 32, so eight words follow the address whatever the
    // length of the name.
    std::string text = name.substr(0, kLabelChars);
    text.resize(kLabelWords * 4, '\0');
    for (std::size_t at = 0; at < text.size(); at += 4) {
        // First byte highest: "Room" becomes 0x526F6F6D. The cast to an unsigned byte keeps a
        // character above 0x7F from being sign-extended over its neighbours.
        words.push_back((std::uint32_t{static_cast<std::uint8_t>(text[at])} << 24) |
                        (std::uint32_t{static_cast<std::uint8_t>(text[at + 1])} << 16) |
                        (std::uint32_t{static_cast<std::uint8_t>(text[at + 2])} << 8) |
                        std::uint32_t{static_cast<std::uint8_t>(text[at + 3])});
    }
    ReportWords(kdp::cmd::LABEL, words);
}

// ---- what went to the unit ----

std::vector<ScriptedLink::PacketPtr> ScriptedLink::Sent() const {
    std::lock_guard lock(mutex_);
    // The list is a copy but the packets are shared with the worker, so Settle first before
    // looking at their quality or payload.
    return sent_;
}

std::vector<ScriptedLink::PacketPtr> ScriptedLink::Sent(std::uint16_t command) const {
    std::lock_guard lock(mutex_);
    std::vector<PacketPtr> found;
    for (const auto& packet : sent_)
        if (packet->GetCommand() == command) found.push_back(packet);
    return found;
}

void ScriptedLink::ClearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

std::vector<std::pair<int, std::string>> ScriptedLink::Connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
}

int ScriptedLink::Disconnects() const {
    std::lock_guard lock(mutex_);
    return disconnects_;
}

// Both conditions count, because Run takes a job off the queue before running it. A job posted by
// a running job is queued before `busy` clears, so a loss and the close it sets off are waited for
// together. Returns false when the limit passes, as it does while a login waits for ContinueLogin.
bool ScriptedLink::Settle() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSettleLimit,
                             [this] { return core_->jobs.empty() && !core_->busy; });
}

// ---- the worker ----

void ScriptedLink::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that Detach sets it under, so no job slips in after the unit has
        // let go.
        if (core_->detached) return;
        core_->jobs.push_back(std::move(job));
    }
    changed_.notify_all();
}

void ScriptedLink::Run(std::shared_ptr<Core> core, const ScriptedLink* self) {
    tlsWorker = self;
    std::unique_lock lock(core->mutex);
    while (true) {
        core->changed.wait(lock, [&] { return core->stopping || !core->jobs.empty(); });
        // Stopping wins over queued jobs: what has not started is dropped below.
        if (core->stopping) break;
        std::function<void()> job = std::move(core->jobs.front());
        core->jobs.pop_front();
        if (core->detached) continue;
        core->busy = true;
        lock.unlock();
        job();
        // The captures go while the lock is free and before `busy` clears, so whoever waits in
        // Detach or Settle finds the job's packets released too.
        job = nullptr;
        lock.lock();
        core->busy = false;
        core->changed.notify_all();
    }
    core->busy = false;
    core->jobs.clear();
    core->changed.notify_all();
}

// Asked after a callback that may have ended the unit. The link may be gone with it, so this takes
// the core, of which the job keeps its own share; no member may be touched before the answer is
// false.
bool ScriptedLink::LetGo(Core& core) {
    std::lock_guard lock(core.mutex);
    return core.detached;
}

// Has to be the last thing a job does, since the unit may let go of the link inside this call.
void ScriptedLink::Finish(bool success, const std::string& text) {
    unit_->OnAsyncFinish(success, text);
}

void ScriptedLink::OpenJob() {
    const std::shared_ptr<Core> core = core_;
    ConnectOutcome outcome;
    std::string failText;
    {
        std::lock_guard lock(mutex_);
        // A second connect on an open link fails whatever the script says, and the link stays
        // open.
        if (comm_) {
            outcome = ConnectOutcome::Fails;
            failText = kdp::KDPStatusText(kdp::kKdpPortAlreadyOpen);
        } else {
            outcome = outcome_;
            failText = failText_;
        }
    }
    switch (outcome) {
        case ConnectOutcome::Fails:
            Finish(false, failText);
            return;
        case ConnectOutcome::AsksLogin:
            LoginJob();
            return;
        case ConnectOutcome::Succeeds:
            break;
    }
    {
        std::lock_guard lock(mutex_);
        // Set before the unit is told, or SendKDP would refuse what the unit sends from inside the
        // callback.
        comm_ = true;
    }
    unit_->OnCommStateChanged(1);
    if (LetGo(*core)) return;
    Finish(true, "Connection Successful.");
}

// Makes up to three attempts. The first silently tries the remembered credentials, so the unit is
// asked at most twice: a wrong answer to the first request brings a second, and a wrong answer to
// that one ends in a refusal. The expected pair is copied at the start, so a script change does
// not affect a login under way.
void ScriptedLink::LoginJob() {
    const std::shared_ptr<Core> core = core_;
    std::string expectedUser;
    std::string expectedPassword;
    {
        std::lock_guard lock(mutex_);
        expectedUser = loginUser_;
        expectedPassword = loginPassword_;
    }
    for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
        std::string user;
        std::string password;
        {
            // The first attempt logs in with what the last login used, as the engine does.
            std::lock_guard lock(mutex_);
            user = lastUser_;
            password = lastPassword_;
        }
        if (attempt > 0) {
            {
                std::lock_guard lock(mutex_);
                // Cleared before asking, so that a ContinueLogin called from within the request
                // still counts.
                loginContinued_ = false;
            }
            unit_->OnRequestUserPassword();
            std::unique_lock lock(core->mutex);
            // `detached` is tested first because the unit may have gone during the request, and
            // the link with it; loginContinued_ is then not read. The worker is held here, so jobs
            // queued meanwhile wait as well.
            core->changed.wait(lock, [&] { return core->detached || loginContinued_; });
            if (core->detached) return;
            // The unit is called without the lock, as it may call back into the link.
            lock.unlock();
            unit_->GetUserPassword(user, password);
            // A cancelled login leaves the remembered credentials as they were.
            if (password == TANDUServeLib::kCancelPassword) {
                Finish(false, kdp::KDPStatusText(kdp::kKdpCancelled));
                return;
            }
            lock.lock();
            // Kept before they are checked, so even a wrong pair is what the next connect tries
            // first.
            lastUser_ = user;
            lastPassword_ = password;
        }
        if (user == expectedUser && password == expectedPassword) {
            {
                std::lock_guard lock(mutex_);
                comm_ = true;
            }
            unit_->OnCommStateChanged(1);
            if (LetGo(*core)) return;
            Finish(true, "Connection Successful.");
            return;
        }
    }
    Finish(false, kdp::KDPStatusText(kdp::kKdpConnectionRefused));
}

void ScriptedLink::CloseJob() {
    const std::shared_ptr<Core> core = core_;
    {
        std::lock_guard lock(mutex_);
        // Already false after Disconnect; after a lost link it changes here.
        comm_ = false;
    }
    unit_->OnCommStateChanged(0);
    if (LetGo(*core)) return;
    Finish(true, "Connection Closed.");
}

void ScriptedLink::SendJob(const PacketPtr& packet) {
    {
        std::lock_guard lock(mutex_);
        // A packet queued before the link closed is dropped, its quality left unchanged.
        if (!comm_) return;
    }
    if (packet->GetCommand() == kdp::cmd::PUTGET && packet->IsRequest()) {
        BlockRead(packet);
        return;
    }
    PacketPtr reply = Exchange(*packet);
    if (!reply) {
        // The unit gets no packet for a failed exchange; the mark on the one it sent is the only
        // trace.
        packet->SetSourceQuality(kdp::kQualityCurrentError);
        return;
    }
    packet->SetSourceQuality(kdp::kQualityCurrent);
    // A request's answer reaches the unit; a setting's echo does not, except the gains
    // the unit itself may change (outputs and USB).
    const std::uint32_t group = reply->GetGroup();
    const bool gainEcho =
        reply->GetCommand() == kdp::cmd::GAIN && (group == 2 || group == 28 || group == 29);
    if (packet->IsRequest() || gainEcho) Deliver(reply);
}

// Reads a block page by page and hands it to the unit as one answer, by putting the joined data
// into the original request. With no pages asked for, the request is delivered with an empty
// payload.
void ScriptedLink::BlockRead(const PacketPtr& packet) {
    kdp::CKDPBinPacket& request = *packet;
    std::vector<std::uint8_t> collected;
    int pages = request.GetValueHigh();
    for (int k = 1; k <= pages; ++k) {
        PacketPtr page(kdp::NewKDPPutGetRequest(request.GetChannel(), request.GetGroup(),
                                                static_cast<std::uint8_t>(k),
                                                static_cast<std::uint8_t>(pages)));
        if (!page) return;
        page->SetDeviceType(request.GetDeviceType());
        page->SetDeviceId(request.GetDeviceId());
        page->SetFlagsExactly(request.GetFlags());
        // Pages of this group go out with 1 here whatever `pages` holds; the loop's own count is
        // not touched.
        if (request.GetGroup() == kGroupMatrix) page->SetValueHigh(1);
        PacketPtr reply = Exchange(*page);
        // One failed or empty page discards those already read: the request is marked, emptied and
        // not delivered.
        if (!reply || reply->GetDataLength() == 0) {
            request.SetSourceQuality(kdp::kQualityCurrentError);
            request.SetPayload(nullptr, 0);
            return;
        }
        // The reply decides how many pages there are: if 1 was asked for and the first reply says
        // 3, pages 2 and 3 follow.
        pages = reply->GetValueHigh();
        collected.insert(collected.end(), reply->GetData(),
                         reply->GetData() + reply->GetDataLength());
    }
    request.SetPayload(collected.data(), collected.size());
    Deliver(packet);
}

// Sends the packet as bytes and parses the answer from bytes, so both directions pass through the
// wire format. Null stands for every failure: answers switched off, a packet that cannot be
// serialized or decoded, no reply, or an error reply.
ScriptedLink::PacketPtr ScriptedLink::Exchange(kdp::CKDPBinPacket& packet) {
    {
        std::lock_guard lock(mutex_);
        if (!answer_) return nullptr;
    }
    std::vector<std::uint8_t> bytes(packet.GetWireSize());
    if (!packet.Serialize(bytes.data(), bytes.size())) return nullptr;
    const std::optional<sim::SimFrame> frame = sim::SimFrame::decode(bytes.data(), bytes.size());
    if (!frame) return nullptr;
    const sim::SimAction action = simulated_->handleFrame(*frame);
    if (action.replies.empty()) return nullptr;
    // Only the first reply is used; further ones are ignored.
    const sim::Bytes& answer = action.replies.front();
    PacketPtr reply(kdp::NewKDPPacketFromBytes(answer.data(), answer.size()));
    if (!reply || reply->GetCommand() == kdp::cmd::ERROR) return nullptr;
    return reply;
}

void ScriptedLink::Deliver(const PacketPtr& packet) {
    {
        std::lock_guard lock(mutex_);
        if (core_->detached) return;
    }
    // Called without the lock, since the unit may send from inside it. A Detach from another
    // thread that arrives after the check waits for this job to end, so the unit is still there
    // during the call.
    unit_->OnPacket(packet);
}

}  // namespace testing_support

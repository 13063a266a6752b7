#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "server/model/UnitEngine.h"
#include "sim/unit/SimUnit.h"

namespace testing_support {

// Plays a unit in place of the protocol engine: the unit object's packets are recorded
// and answered by a simulated unit of the same model, and a test scripts how connects,
// logins and disconnects end and what the unit reports by itself.
//
// Like the real engine it reports on a worker thread of its own, never inside the call
// that asked, so events reach clients as they would from a unit on the wire.
//
// A unit owns its engine and may go at any time (its last client let go, the client's
// connection ended), so a test holds the link it scripts by a shared pointer and hands
// the unit a plug (Plug) in its place: once the unit has gone the link stays whole,
// reports nothing more and says so (Plugged).
class ScriptedLink : public IUnitEngine {
  public:
    enum class ConnectOutcome { Succeeds, Fails, AsksLogin };

    // `gone` is called when the link leaves its unit (the unit goes, or this link).
    ScriptedLink(kdp::CKDPProtocolCallback* unit, std::shared_ptr<sim::SimUnit> simulated,
                 std::function<void(ScriptedLink*)> gone = {});
    ~ScriptedLink() override;
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    // The engine to give the unit: it passes every call on to `link`, and when the unit
    // lets go of it the link leaves the unit (its worker ends, later reports go nowhere).
    static std::unique_ptr<IUnitEngine> Plug(std::shared_ptr<ScriptedLink> link);
    // False once the link has left its unit.
    bool Plugged() const;
    // A reference to the unit this link plays, as a call or an event still on its way
    // holds one: the unit then outlives its clients. Empty once the link has left it.
    platform::com::ComPtr<platform::com::IDispatch> HoldUnit();

    // ---- what the unit object asks ----
    int Connect(int connectionType, std::string_view connection) override;
    int Disconnect() override;
    void SetConnectionString(std::string_view connection) override;
    void MarkLost() override;
    bool HasComm() const override;
    int SendKDP(PacketPtr packet, std::int32_t priority) override;
    void Detach() override;
    bool IsEngineThread() const override;

    // ---- the script (any thread) ----
    // The next connects succeed (the default).
    void ConnectSucceeds();
    // The next connects end with AsyncFinish(false, message).
    void ConnectFails(std::string message);
    // The next connects need a login with `user` and `password`. As with the engine, the
    // first attempt uses what the last login used; each further one (three in all)
    // raises AsyncRequestUserPassword and waits for ContinueLogin, then takes the unit
    // object's TCPUser and TCPPass: the cancellation marker cancels.
    void ConnectAsksLogin(std::string user, std::string password);
    // The login in progress reads what the client has written by now.
    void ContinueLogin();
    // A disconnect ends (the default) or never does: the link stays up and no
    // AsyncFinish follows. (A unit let go of meanwhile waits out its close time on the
    // process clock.)
    void DisconnectEnds(bool ends);
    // Reads are answered (the default); unanswered, every request leaves its object's
    // data in error (QUALITY_CURRENT_ERROR) as a unit that stops answering would.
    void AnswerRequests(bool answer);
    // The link is lost: AsyncError -111 with `text`, and the link goes down.
    void LoseLink(const std::string& text = "Remote Disconnect");
    // The unit's own data turn to `quality` (an EQuality), as a record of the unit that
    // failed its check leaves them current with error (5).
    void SetUnitQuality(int quality);

    // ---- reports of the unit ----
    // One addressed command as the unit reports it: (channel, group, value) in its first
    // word, `more` as further words.
    void Report(std::uint16_t command, std::uint8_t channel, std::uint32_t group,
                std::uint16_t value, const std::vector<std::uint32_t>& more = {});
    void ReportMute(std::uint8_t channel, std::uint32_t group, bool muted);
    // Open gates as bits, bit 0 the first microphone.
    void ReportGates(std::uint32_t bits);
    // The telephone's ring cycle (RC_STOP 0, RC_BEGIN 1).
    void ReportRingCycle(int cycle);
    // The unit's name (its label).
    void ReportName(const std::string& name);

    // ---- what went to the unit ----
    std::vector<PacketPtr> Sent() const;
    std::vector<PacketPtr> Sent(std::uint16_t command) const;
    void ClearSent();
    std::vector<std::pair<int, std::string>> Connects() const;
    int Disconnects() const;

    // Waits (bounded, in real time) until every job handed to the link has run; false
    // when it did not finish in time. Returns at once after the link has left its unit.
    bool Settle() const;

    sim::SimUnit& Simulated() { return *simulated_; }

  private:
    class LinkPlug;
    // Leaves the unit: no report reaches it any more and the worker ends (on its own
    // when this runs inside one of its reports). Once; later calls do nothing.
    void Unplug();
    void ReportWords(std::uint16_t command, const std::vector<std::uint32_t>& words);
    void Post(std::function<void()> job);
    void OpenJob();
    void CloseJob();
    void LoginJob();
    void SendJob(const PacketPtr& packet);
    void BlockRead(const PacketPtr& packet);
    // One exchange with the simulated unit; the reply, or nothing.
    PacketPtr Exchange(kdp::CKDPBinPacket& packet);
    void Deliver(const PacketPtr& packet);
    void Finish(bool success, const std::string& text);

    kdp::CKDPProtocolCallback* unit_;
    std::shared_ptr<sim::SimUnit> simulated_;
    std::function<void(ScriptedLink*)> gone_;

    // The worker's queue, shared with the worker thread: a unit may let go of its link
    // inside one of the link's reports, and the worker then ends on its own.
    struct Core {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> jobs;
        bool busy = false;
        bool stopping = false;
        bool detached = false;
    };
    static void Run(std::shared_ptr<Core> core, const ScriptedLink* self);
    // After a report to the unit: true when the unit let go of the link inside it, so
    // the job must end without touching the link again (it is gone). Jobs keep their
    // own hold of the core for this.
    static bool LetGo(Core& core);

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::mutex& mutex_ = core_->mutex;
    std::condition_variable& changed_ = core_->changed;

    ConnectOutcome outcome_ = ConnectOutcome::Succeeds;
    std::string failText_;
    std::string loginUser_;
    std::string loginPassword_;
    bool loginContinued_ = false;
    std::string lastUser_;
    std::string lastPassword_;
    bool disconnectEnds_ = true;
    bool answer_ = true;
    bool comm_ = false;
    std::string connection_;
    std::vector<PacketPtr> sent_;
    std::vector<std::pair<int, std::string>> connects_;
    int disconnects_ = 0;

    std::thread worker_;
};

}  // namespace testing_support

#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/IDispatch.h"
#include "platform/rpc/RpcClient.h"
#include "program/testing/ScriptedLink.h"
#include "program/testing/ScriptedLocator.h"

class CInvokeThreadColl;

namespace platform::rpc {
class RpcServer;
}

namespace testing_support {

class LateEvents;

// The device server's own classes (units, blocks, locator, connections, clipboard)
// served in the test process over a private socket, reached by one rpc client whose
// events run on the executor given (the program's QtExecutor), so the program's
// proxies call the real setters with their real checks and texts, and events arrive
// queued, after the call that raised them, as from the real server.
//
// Each unit object talks to a ScriptedLink backed by a simulated unit of its model in
// place of the protocol engine; the locator's list is a ScriptedLocator's.
//
//   InProcessServer server(QtExecutor());
//   auto q45 = server.CreateQ45();            // connected, every block read
//   ITANDUQ45Proxy unit(q45.object);
//   q45.link->ReportGates(0b101);              // the unit reports two open gates
//
// With VANTOREL_LATE_EVENTS_MS set, every event reaches the executor that many
// milliseconds late (see LateEvents), to find the tests that read before they wait.
//
// One at a time per process: it installs the server's process-wide locator, event
// pool and clipboard hook while it lives.
class InProcessServer {
  public:
    explicit InProcessServer(platform::rpc::Executor executor);
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // A unit object as the client holds it, with the link that plays its unit. The
    // server lets go of the unit when the client does or its connection ends; the link
    // stays whole for the test and from then on reports nothing (ScriptedLink::Plugged).
    struct Unit {
        platform::com::ComPtr<platform::com::IDispatch> object;
        std::shared_ptr<ScriptedLink> link;
    };
    // A new unit of that class; with `connect` it is connected to its simulated unit and
    // every object of it is read (quality current) before this returns.
    Unit CreateQ47(bool connect = true);
    Unit CreateQ45(bool connect = true);
    // Any class the server offers (the locator and the clipboard are one object each).
    platform::com::HRESULT Create(const platform::com::Guid& clsid,
                                  platform::com::ComPtr<platform::com::IDispatch>* out);

    // ---- what a unit reports by itself, through its link ----
    // A meter reading of (group, channel) in dB: the channel's object raises MeterChanged.
    static void ReportMeter(const Unit& unit, int group, int channel, int meterType, float value);
    // A Q45's expansion and USB box come or go: the microphones 9 to 16 with the M4X, and
    // the unit raises DataChanged(PRP_PODTYPE).
    static void ReportQ45Pods(const Unit& unit, bool m4x, bool usbBox = false);
    // The kinds (EPodType) of a Q47's three microphone pods and its USB box, as the unit
    // reports them: the unit raises DataChanged(PRP_PODTYPE).
    static void ReportQ47Pods(const Unit& unit, int pod1, int pod2, int pod3, bool usbBox = false);

    ScriptedLocator& Locator() { return locator_; }
    platform::rpc::RpcClient& Client() { return *client_; }
    // Ends the client's connection, as a server process that went away would.
    void DropConnection();

  private:
    class UnitFactory;
    // The links of the units alive now, and how many were ever made. Each link holds
    // it too and leaves it when its unit goes, so a unit that outlives the server (held
    // by a call still on its way) does no harm when it goes.
    struct Links {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<const ScriptedLink*, std::weak_ptr<ScriptedLink>>> alive;
        std::size_t made = 0;
        void Add(const std::shared_ptr<ScriptedLink>& link);
        void Remove(const ScriptedLink* link);
    };
    Unit CreateUnit(const platform::com::Guid& clsid, bool connect);

    std::filesystem::path folder_;
    std::shared_ptr<CInvokeThreadColl> pool_;
    std::shared_ptr<CInvokeThreadColl> previousPool_;
    ScriptedLocator locator_;
    CTANDULocator* previousLocator_ = nullptr;
    std::unique_ptr<platform::rpc::RpcServer> server_;
    std::unique_ptr<LateEvents> late_;
    std::shared_ptr<platform::rpc::RpcClient> client_;
    std::shared_ptr<Links> links_ = std::make_shared<Links>();
};

}  // namespace testing_support

#include "program/testing/InProcessServer.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/CachedObject.h"
#include "platform/com/ClassFactory.h"
#include "platform/rpc/RpcServer.h"
#include "program/testing/LateEvents.h"
#include "server/app/ServerClasses.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/model/ObjectClipboard.h"
#include "server/services/LiveServiceObjects.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "sim/unit/SimQ45.h"
#include "sim/unit/SimQ47.h"

namespace testing_support {

using platform::com::ComPtr;
using platform::com::HRESULT;
using platform::com::IDispatch;

namespace {

// Reads of a whole unit are a few hundred exchanges; each round lets the link finish
// what the unit asked so far, and a unit asks for more as answers come in.
constexpr int kReadRounds = 50;
// How long the server's end waits (real time) for the units it made to go: a unit held
// by a call or an event on its way goes as soon as that ends.
constexpr std::chrono::seconds kUnitsGoLimit{20};

// A private folder for the server's socket, mode 0700 as the runtime folder is.
std::filesystem::path MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "inprocess-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

}  // namespace

// Makes units of class U whose engine is a ScriptedLink to a simulated unit of the
// model, and tells the server of each link.
class InProcessServer::UnitFactory
    : public platform::com::ClassFactoryBase<InProcessServer::UnitFactory> {
  public:
    using Make =
        std::function<HRESULT(CTANDUUnitObj::EngineFactory, const platform::com::Guid&, void**)>;
    UnitFactory(std::shared_ptr<Links> links, sim::SimModel model, Make make)
        : links_(std::move(links)), model_(model), make_(std::move(make)) {}

    HRESULT CreateInstance(platform::com::IUnknown* outer, const platform::com::Guid& iid,
                           void** out) override {
        if (!out) return platform::com::E_POINTER;
        *out = nullptr;
        if (outer) return platform::com::CLASS_E_NOAGGREGATION;
        const std::shared_ptr<Links> links = links_;
        const sim::SimModel model = model_;
        return make_(
            [links, model](kdp::CKDPProtocolCallback* unit) {
                sim::SimUnitConfig config;
                config.model = model;
                auto simulated = std::make_shared<sim::SimUnit>(config);
                // The settings the unit leaves the factory with.
                if (model == sim::kModelQ47) sim::SimQ47::load(*simulated);
                if (model == sim::kModelQ45) sim::SimQ45::load(*simulated, false);
                auto link = std::make_shared<ScriptedLink>(
                    unit, std::move(simulated),
                    [links](const ScriptedLink* gone) { links->Remove(gone); });
                links->Add(link);
                return ScriptedLink::Plug(std::move(link));
            },
            iid, out);
    }

  private:
    std::shared_ptr<Links> links_;
    sim::SimModel model_;
    Make make_;
};

namespace {

template <class U>
HRESULT MakeUnit(CTANDUUnitObj::EngineFactory engine, const platform::com::Guid& iid, void** out) {
    ComPtr<platform::com::ComObject<U>> object;
    const HRESULT hr = platform::com::ComObject<U>::create(&object, std::move(engine));
    if (platform::com::failed(hr)) return hr;
    return object->QueryInterface(iid, out);
}

}  // namespace

InProcessServer::InProcessServer(platform::rpc::Executor executor)
    : folder_(MakeFolder()), pool_(std::make_shared<CInvokeThreadColl>()) {
    previousPool_ = installEventPool(pool_);
    previousLocator_ = CTANDULocator::Current();
    CTANDULocator::Install(&locator_);
    // The server's wiring of its service objects' events (see CExeModule), with the
    // connection list announced on the announcing thread: the client's executor is
    // what puts it on the program's thread.
    locator_.SetAnnouncer([] { LiveServiceObjects::FireConnectionsChanged(); });
    locator_.SetFoundNetworkUnitHandler([](const std::string& address, int unitType) {
        LiveServiceObjects::FireAsyncFoundNetworkUnit(address, unitType);
    });
    ObjectClipboard::SetChangedHook([] { LiveServiceObjects::FireClipboardChanged(); });

    platform::rpc::RpcServerOptions options;
    options.socketPath = folder_ / "server.sock";
    server_ = std::make_unique<platform::rpc::RpcServer>(TANDUServeLib::APPID_TANDUServe, options);
    for (const auto& entry : ServerClassEntries()) {
        ComPtr<platform::com::IClassFactory> factory;
        if (entry.clsid == TANDUServeLib::CLSID_TANDUQ47 ||
            entry.clsid == TANDUServeLib::CLSID_TANDUQ45) {
            const bool q47 = entry.clsid == TANDUServeLib::CLSID_TANDUQ47;
            ComPtr<platform::com::CachedObject<UnitFactory>> own;
            platform::com::CachedObject<UnitFactory>::create(
                &own, links_, q47 ? sim::kModelQ47 : sim::kModelQ45,
                UnitFactory::Make(q47 ? &MakeUnit<CCOMTANDUQ47> : &MakeUnit<CCOMTANDUQ45>));
            factory = ComPtr<platform::com::IClassFactory>(std::move(own));
        } else {
            entry.makeFactory(&factory);
        }
        server_->registerClassObject(entry.clsid, std::move(factory));
    }
    if (platform::com::failed(server_->start()))
        throw std::runtime_error("the in-process server could not listen");
    if (const auto delay = LateEvents::FromEnvironment(); executor && delay.count() > 0) {
        late_ = std::make_unique<LateEvents>(std::move(executor), delay);
        executor = late_->Executor();
    }
    if (platform::com::failed(
            platform::rpc::RpcClient::connect(options.socketPath, &client_, std::move(executor))))
        throw std::runtime_error("the in-process server could not be reached");
}

InProcessServer::~InProcessServer() {
    // Every unit's link closes when the unit goes, whatever the test scripted.
    std::vector<std::shared_ptr<ScriptedLink>> alive;
    {
        std::lock_guard lock(links_->mutex);
        for (const auto& entry : links_->alive) {
            if (auto link = entry.second.lock()) alive.push_back(std::move(link));
        }
    }
    for (const auto& link : alive) link->DisconnectEnds(true);
    alive.clear();
    // The server ends first: its rundown releases what the client held (the units close
    // their links), and no event call is left waiting for a client that has gone.
    server_->stop();
    server_.reset();
    if (client_) client_->close();
    client_.reset();
    // A unit raising an event holds itself until the event ends, which may be after the
    // connection did: later events are dropped, and the units still held go before what
    // they use (locator, pool, hooks) is put back.
    pool_->Destroy();
    {
        std::unique_lock lock(links_->mutex);
        if (!links_->changed.wait_for(lock, kUnitsGoLimit,
                                      [this] { return links_->alive.empty(); })) {
            std::fprintf(stderr, "in-process server: %zu units outlived it\n",
                         links_->alive.size());
        }
    }
    ObjectClipboard::SetChangedHook({});
    locator_.SetFoundNetworkUnitHandler({});
    locator_.SetAnnouncer({});
    if (CTANDULocator::Current() == &locator_) CTANDULocator::Install(previousLocator_);
    installEventPool(previousPool_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void InProcessServer::Links::Add(const std::shared_ptr<ScriptedLink>& link) {
    std::lock_guard lock(mutex);
    alive.emplace_back(link.get(), link);
    ++made;
}

void InProcessServer::Links::Remove(const ScriptedLink* link) {
    {
        std::lock_guard lock(mutex);
        std::erase_if(alive, [link](const auto& entry) { return entry.first == link; });
    }
    changed.notify_all();
}

HRESULT InProcessServer::Create(const platform::com::Guid& clsid, ComPtr<IDispatch>* out) {
    return client_->createInstance(clsid, out);
}

void InProcessServer::DropConnection() {
    client_->close();
}

InProcessServer::Unit InProcessServer::CreateQ47(bool connect) {
    return CreateUnit(TANDUServeLib::CLSID_TANDUQ47, connect);
}

InProcessServer::Unit InProcessServer::CreateQ45(bool connect) {
    return CreateUnit(TANDUServeLib::CLSID_TANDUQ45, connect);
}

InProcessServer::Unit InProcessServer::CreateUnit(const platform::com::Guid& clsid, bool connect) {
    std::size_t before = 0;
    {
        std::lock_guard lock(links_->mutex);
        before = links_->made;
    }
    Unit unit;
    if (platform::com::failed(client_->createInstance(clsid, &unit.object)))
        throw std::runtime_error("the in-process server made no unit");
    {
        std::lock_guard lock(links_->mutex);
        // The newest link is the new unit's.
        if (links_->made > before && !links_->alive.empty())
            unit.link = links_->alive.back().second.lock();
    }
    if (!connect || unit.link == nullptr) return unit;

    TANDUServeLib::ITANDUUnitObjProxy proxy(unit.object);
    proxy.put_ConnectionType(TANDUServeLib::CONN_TCP);
    proxy.put_ConnectionString(u"127.0.0.1:23");
    if (platform::com::failed(proxy.AsyncConnect()))
        throw std::runtime_error("the in-process unit did not connect");
    for (int round = 0; round < kReadRounds; ++round) {
        unit.link->Settle();
        TANDUServeLib::EQuality quality = TANDUServeLib::QUALITY_UNKNOWN;
        proxy.get_Quality(&quality);
        if (quality == TANDUServeLib::QUALITY_CURRENT) break;
    }
    unit.link->Settle();
    return unit;
}

void InProcessServer::ReportMeter(const Unit& unit, int group, int channel, int meterType,
                                  float value) {
    // The level in hundredths of a dB, as a signed word after the address.
    const auto hundredths = static_cast<std::int32_t>(std::lround(value * 100.0F));
    unit.link->Report(kdp::cmd::LVL, static_cast<std::uint8_t>(channel),
                      static_cast<std::uint32_t>(group), static_cast<std::uint16_t>(meterType),
                      {static_cast<std::uint32_t>(hundredths)});
}

void InProcessServer::ReportQ45Pods(const Unit& unit, bool m4x, bool usbBox) {
    // One word: the M4X in its top byte, the USB box in its bottom one.
    unit.link->Report(kdp::cmd::PODUPDATE, m4x ? 1 : 0, 0, usbBox ? 1 : 0);
}

void InProcessServer::ReportQ47Pods(const Unit& unit, int pod1, int pod2, int pod3, bool usbBox) {
    // One word: the pods from the top byte down, then the USB box.
    unit.link->Report(kdp::cmd::PODUPDATE, static_cast<std::uint8_t>(pod1),
                      static_cast<std::uint32_t>(pod2),
                      static_cast<std::uint16_t>(((pod3 & 0xFF) << 8) | (usbBox ? 1 : 0)));
}

}  // namespace testing_support

#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/model/TANDUUnitObj.h"

// An engine that records what its unit asks of it; tests inject reports through the
// unit's own callback operations.
class FakeUnitEngine : public IUnitEngine {
  public:
    struct Sent {
        PacketPtr packet;
        std::int32_t priority;
    };

    ~FakeUnitEngine() override {
        if (ends != nullptr) ++*ends;
    }

    int Connect(int connectionType, std::string_view connection) override {
        std::lock_guard lock(mutex);
        connects.emplace_back(connectionType, std::string(connection));
        return connection.empty() ? -112 : 0;
    }
    int Disconnect() override {
        ++disconnects;
        if (dropOnDisconnect) comm = false;
        return 0;
    }
    void SetConnectionString(std::string_view connection) override {
        std::lock_guard lock(mutex);
        connectionString = connection;
    }
    void MarkLost() override { ++lost; }
    bool HasComm() const override {
        if (looks != nullptr) ++*looks;
        return comm.load();
    }
    int SendKDP(PacketPtr packet, std::int32_t priority) override {
        if (!accept) return 0;
        std::lock_guard lock(mutex);
        sent.push_back({std::move(packet), priority});
        return 1;
    }
    void Detach() override { ++detaches; }

    std::mutex mutex;
    std::vector<Sent> sent;
    std::vector<std::pair<int, std::string>> connects;
    std::string connectionString;
    std::atomic<bool> comm{false};
    std::atomic<bool> accept{true};
    std::atomic<bool> dropOnDisconnect{true};
    std::atomic<int> disconnects{0};
    std::atomic<int> lost{0};
    std::atomic<int> detaches{0};
    // Counts the unit's looks at the link; owned by the test, as the unit deletes its engine.
    std::atomic<int>* looks = nullptr;
    // Counts the engine's end, which comes with its unit's; owned by the test.
    std::atomic<int>* ends = nullptr;
};

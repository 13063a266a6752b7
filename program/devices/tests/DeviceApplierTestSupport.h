/*
 * Drives a real DeviceApplier against a unit of an in-process server, with recording doubles in
 * place of the movie, the message boxes and the assignment dialog. A test opens a unit, drags and
 * drops through applier_, then reads the outcome back through the proxy getters or from the
 * recorded lists. The applier is built before a unit is open, so it gets closures over the
 * fixture's members and sees whatever unit_, unitType_ and assignment_ hold when it asks.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/devices/DeviceApplier.h"
#include "program/shell/tests/RecordingMovie.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace devices::test {

using namespace TANDUServeLib;
using client::check;

// A unit of the in-process server with the applier over it: the movie records what
// it is told, the presenter every box, the drop assignment dialog answers from a
// script and records what it was asked.
class DeviceApplierFixture : public ::testing::Test {
  protected:
    // The arguments of one question to the assignment dialog. The recording closure fills it by
    // position, so the order of the fields matters.
    struct Asked {
        int group;
        int channel;
        bool stereo;
    };

    DeviceApplierFixture() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
    }

    // Sets unit_ and unitType_ together, because the applier asks for them through separate
    // closures and must get a matching pair. The handle is kept as a member since Settle() needs
    // its link.
    void OpenQ47() {
        unitHandle_ = server_.CreateQ47();
        unit_ = ITANDUUnitObjProxy(unitHandle_.object);
        unitType_ = kUnitTypeQ47;
        Settle();
    }

    void OpenQ45() {
        unitHandle_ = server_.CreateQ45();
        unit_ = ITANDUUnitObjProxy(unitHandle_.object);
        unitType_ = kUnitTypeQ45;
        Settle();
    }

    // Needs an open unit, as it runs the events pending on that unit's link.
    void Settle() {
        testing_support::RunPendingEvents(unitHandle_.link, std::chrono::milliseconds(20));
    }

    // Runs while applier_ is being initialised, so it only captures `this` and takes addresses; no
    // unit is open yet at that point.
    DeviceApplier::Dependencies Dependencies() {
        DeviceApplier::Dependencies deps;
        deps.unit = [this] { return unit_; };
        deps.unitType = [this] { return unitType_; };
        deps.movie = [this]() -> shell::IMovie* { return &movie_; };
        deps.presenter = &presenter_;
        deps.askAssignment = [this](const DeviceApplier::Unit&, int group, int channel,
                                    bool stereo) {
            // The answer is whatever assignment_ holds at this moment, so a test has to set it
            // before the drop that asks.
            asked_.push_back({group, channel, stereo});
            return assignment_;
        };
        deps.sendChannelLabels = [this](const DeviceApplier::Unit&, int group) {
            labelGroups_.push_back(group);
        };
        return deps;
    }

    ITANDUInputProxy Input(int n) {
        ITANDUInputProxy input;
        check(unit_.get_TANDUInput(static_cast<std::int16_t>(n), &input));
        return input;
    }
    ITANDUOutputProxy Output(int n) {
        ITANDUOutputProxy output;
        check(unit_.get_TANDUOutput(static_cast<std::int16_t>(n), &output));
        return output;
    }
    ITANDUMicProxy Mic(int n) {
        ITANDUMicProxy mic;
        check(unit_.get_TANDUMic(static_cast<std::int16_t>(n), &mic));
        return mic;
    }
    // The node is looked up on the microphone's own proxy, so it counts within that microphone and
    // not across the unit.
    ITANDUFilterProxy Filter(int mic, int node) {
        ITANDUFilterProxy filter;
        check(Mic(mic).get_GetFilter(static_cast<std::int16_t>(node), &filter));
        return filter;
    }
    template <class Proxy>
    static QString Make(const Proxy& channel) {
        platform::UString text;
        check(channel.get_Manufacturer(&text));
        return QString::fromStdU16String(text);
    }
    template <class Proxy>
    static QString Model(const Proxy& channel) {
        platform::UString text;
        check(channel.get_Model(&text));
        return QString::fromStdU16String(text);
    }
    template <class Proxy>
    static int DeviceType(const Proxy& channel) {
        // -1 is what comes back if the getter leaves the value unwritten, which a comparison with
        // an expected type then exposes. Gain starts at -999 for the same reason.
        std::int16_t type = -1;
        check(channel.get_DeviceType(&type));
        return type;
    }
    template <class Proxy>
    static float Gain(const Proxy& channel) {
        float gain = -999;
        check(channel.get_Gain(&gain));
        return gain;
    }
    template <class Proxy>
    static std::vector<float> Eq(const Proxy& channel) {
        float high = 0, mid = 0, low = 0;
        check(channel.get_EQHigh(&high));
        check(channel.get_EQMid(&mid));
        check(channel.get_EQLow(&low));
        // The order is high, mid, low, so expected values have to be listed the same way round.
        return {high, mid, low};
    }
    int AecRef() {
        std::int16_t value = 0;
        check(unit_.get_AECRef(&value));
        return value;
    }
    // The destination is looked up in GRP_OUTPUT, while the caller names the group of the source.
    EMatrixStatus Crosspoint(int source, EGroup sourceGroup, int destination) {
        ITANDUMatrixProxy matrix;
        check(unit_.get_TANDUMatrix(&matrix));
        EMatrixStatus status = MTRX_INVALID;
        check(matrix.get_Status(static_cast<std::int16_t>(source), sourceGroup,
                                static_cast<std::int16_t>(destination), GRP_OUTPUT, &status));
        return status;
    }

    // The position of the first movie command starting with `prefix`, or -1.
    qsizetype CommandIndex(const QString& prefix) const {
        for (qsizetype i = 0; i < movie_.commands.size(); ++i) {
            if (movie_.commands[i].startsWith(prefix)) return i;
        }
        return -1;
    }

    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    // Built from executor_, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit unitHandle_;
    ITANDUUnitObjProxy unit_;
    int unitType_ = 0;
    shell::test::RecordingMovie movie_;
    shell::test::ScriptedPresenter presenter_;
    DeviceApplier::Assignment assignment_;
    std::vector<Asked> asked_;
    std::vector<int> labelGroups_;
    // Declared last so that it is built after, and destroyed before, the members its closures and
    // the presenter pointer refer to.
    DeviceApplier applier_{Dependencies()};
};

}  // namespace devices::test

/*
 * Gives matrix tests a live unit to work against and a grid that writes down what it is told. The
 * fixture sets up the application, folders and resources, then makes a unit and fetches its
 * matrix, so a test starts with working proxies. Changes made through them come back as events,
 * and a test has to run the event loop before it looks at their effect. RecordingGrid takes the
 * place of the widget and keeps its calls as text, in the order they came.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/routing/matrix/ICorvadaMatrixGrid.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterCom.h"
#include "program/shell/tests/QStringPrinting.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::matrix::testing {

using namespace TANDUServeLib;
using client::check;

// A grid that records what its adapter tells it, one line a call ("RefreshCell 3 2").
class RecordingGrid final : public ICorvadaMatrixGrid {
  public:
    void CellChanged(int col, int row) override { Add("CellChanged", col, row); }
    void PaintCell(int col, int row) override { Add("PaintCell", col, row); }
    void RefreshCell(int col, int row) override { Add("RefreshCell", col, row); }
    void RefreshLabel(int index, bool isRow) override {
        calls << QStringLiteral("RefreshLabel %1 %2").arg(index).arg(isRow ? "row" : "column");
    }
    void ReloadGrid() override { calls << QStringLiteral("ReloadGrid"); }
    void AdapterDestroyed(TCorvadaMatrixAdapterBase*) override { calls << "AdapterDestroyed"; }

    // The calls other than the lock repaints, which every reload repeats.
    QStringList Notices() const { return calls.filter(QRegularExpression("^(?!CellChanged)")); }

    // Grows in call order and is not emptied here, so a test interested in one step has to clear
    // it first or look only at the end.
    QStringList calls;

  private:
    void Add(const char* name, int col, int row) {
        calls << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(col).arg(row);
    }
};

// A connected Q45 of the in-process server, with its M4X and box as a test sets them.
class MatrixUnitFixture : public ::testing::Test {
  protected:
    // The members are built before this body runs, which is why the folder's path and the server
    // can be used here. The unit proxy comes from the link's object, and the matrix is then
    // fetched from the unit, so these last steps can't change places.
    MatrixUnitFixture() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        unitLink_ = server_.CreateQ45();
        unit_ = ITANDUUnitObjProxy(unitLink_.object);
        check(unit_.get_TANDUMatrix(&matrix_));
    }

    void SetHardware(bool m4x, bool box) {
        check(unit_.put_CorvadaM4XPresent(m4x ? platform::com::VARIANT_TRUE
                                              : platform::com::VARIANT_FALSE));
        check(unit_.put_UsbBobPresent(box ? platform::com::VARIANT_TRUE
                                          : platform::com::VARIANT_FALSE));
        // Lets the change of hardware reach the listeners before the caller goes on.
        RunPendingEvents();
    }

    // Runs the event loop until `shown` holds: what the server sends arrives as events,
    // which a loaded machine may deliver late.
    static bool Until(const std::function<bool()>& shown) {
        return testing_support::RunEventsUntil(shown, std::chrono::seconds(30));
    }
    // Lets the events already raised arrive, and what they make the adapter do.
    void RunPendingEvents() {
        using namespace std::chrono_literals;
        // What arrives in the first round may make a listener call the server again and raise
        // further events; the second round takes those in. Each round settles the link first, then
        // runs the loop for 60 ms, since one pass could return before a queued event has come.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(unitLink_.link->Settle());
            const auto end = std::chrono::steady_clock::now() + 60ms;
            while (std::chrono::steady_clock::now() < end)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // The server counts from 0 and the result from 1, so index 4 becomes row 5. An index still at
    // -1 comes out as 0, which is no row.
    int Row(int channel, EGroup group) const {
        std::int16_t index = -1;
        check(matrix_.get_GetRowIndex(static_cast<std::int16_t>(channel), group, &index));
        return index + 1;
    }
    int Column(int channel, EGroup group) const {
        std::int16_t index = -1;
        check(matrix_.get_GetColIndex(static_cast<std::int16_t>(channel), group, &index));
        return index + 1;
    }
    EMatrixStatus StatusAt(int srcChannel, EGroup srcGroup, int destChannel,
                           EGroup destGroup) const {
        EMatrixStatus status{};
        check(matrix_.get_Status(static_cast<std::int16_t>(srcChannel), srcGroup,
                                 static_cast<std::int16_t>(destChannel), destGroup, &status));
        return status;
    }
    float LevelAt(int srcChannel, EGroup srcGroup, int destChannel, EGroup destGroup) const {
        float level = 0;
        check(matrix_.get_Level(static_cast<std::int16_t>(srcChannel), srcGroup,
                                static_cast<std::int16_t>(destChannel), destGroup, &level));
        return level;
    }

    platform::testing::TempFolder exe_;
    // Must stay above server_, which takes its executor when built. Members are destroyed from the
    // bottom up, so the proxies and the link go before the server, and the server before the
    // executor.
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit unitLink_;
    ITANDUUnitObjProxy unit_;
    ITANDUMatrixProxy matrix_;
    shell::test::ScriptedPresenter presenter_;
};

}  // namespace dialogs::matrix::testing

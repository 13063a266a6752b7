#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <string>
#include <vector>

#include "program/client/TTANDUBlock.h"
#include "program/dialogs/routing/TfrmMatrix.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterCom.h"
#include "program/dialogs/routing/matrix/TCorvadaScrollMatrix.h"
#include "program/dialogs/shared/tests/RecordingLauncher.h"
#include "program/main/tests/MainWindowEndToEndFixture.h"
#include "program/shell/tests/ScriptedPresenter.h"

namespace dialogs::matrix::testing {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using shell::test::WaitFor;
using MatrixEndToEndTest = shell::test::MainWindowEndToEndTest;

// The frames the simulated unit received, as hex, a line each.
std::vector<std::string> Received(const std::filesystem::path& log) {
    std::vector<std::string> frames;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line))
        if (line.starts_with("recv ")) frames.push_back(line.substr(5));
    return frames;
}

// The crosspoint frames (command 0x0b) from frame `from` on that route line input 1
// (channel 1, group 7) to output `output` (group 2) with state `status`.
std::vector<std::string> MatrixFrames(const std::vector<std::string>& frames, std::size_t from,
                                      int output, int status) {
    char route[32];
    std::snprintf(route, sizeof route, "0107%02x02%08x", output, status);
    std::vector<std::string> found;
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].starts_with("400000201400000b") && frames[i].size() >= 40 &&
            frames[i].substr(24, 16) == route)
            found.push_back(frames[i]);
    return found;
}

TEST_F(MatrixEndToEndTest, TwoClicksOnACrosspointReachTheUnitAndEveryClient) {
    ASSERT_TRUE(registered_);
    shell::TfrmMain& window = openWindow();
    ASSERT_TRUE(unit_->started());
    ASSERT_TRUE(connectListedUnit(window)) << boxes_.join('\n').toStdString();
    const ITANDUUnitObjProxy unit = window.lifeCycle().currentUnit();

    // A second client of the same matrix, as another window would hold it.
    ITANDUMatrixProxy matrix;
    client::check(unit.get_TANDUMatrix(&matrix));
    // The unit comes online before its blocks are read: an answer to a read of the
    // matrix still under way when the click's frame goes out is what the unit had
    // before it and overwrites the server's crosspoint. Click on what the unit has.
    EQuality quality = QUALITY_UNKNOWN;
    ASSERT_TRUE(WaitFor([&] {
        client::check(matrix.get_Quality(&quality));
        return quality == QUALITY_CURRENT;
    })) << "the matrix was never read, quality " << quality;
    client::TTANDUMatrix other;
    other.bind(matrix);
    int statusEvents = 0;
    QObject::connect(&other, &client::TTANDUBlock::DataChanged, [&](EPropertyOrd ordinal) {
        if (ordinal == PRP_STATUS) ++statusEvents;
    });

    shell::test::ScriptedPresenter presenter;
    dialogs::test::RecordingLauncher launcher;
    TfrmMatrix form(presenter, launcher.launcher);
    form.SetUnit(unit);
    form.show();
    TCorvadaScrollMatrix& grid = *form.ScrollMatrix();
    TCorvadaMatrixAdapterCom& adaptor = *form.MatrixAdaptor();
    // Line input 1 to the first output it is not routed to.
    const int row = adaptor.RowIndexOf(1, GRP_LINE_INPUT);
    ASSERT_GT(row, 0);
    int col = 0;
    int output = 0;
    for (int n = 1; n <= adaptor.ChannelCount(GRP_OUTPUT) && col == 0; ++n) {
        const int candidate = adaptor.ColumnIndexOf(n, GRP_OUTPUT);
        if (candidate > 0 && adaptor.CellStatus(candidate, row) == MTRX_DISABLED &&
            !adaptor.IsLocked(candidate, row)) {
            col = candidate;
            output = n;
        }
    }
    ASSERT_GT(col, 0);
    const std::size_t before = Received(wireLog()).size();

    const QPoint centre = grid.CellRect(col, row).center();
    QTest::mouseClick(&grid, Qt::LeftButton, {}, centre);
    QTest::mouseClick(&grid, Qt::LeftButton, {}, centre);

    EXPECT_TRUE(WaitFor([&] {
        return !MatrixFrames(Received(wireLog()), before, output, MTRX_ENABLED).empty();
    }))
        << "no crosspoint frame reached the unit";
    EXPECT_TRUE(WaitFor([&] { return statusEvents > 0; }));
    EMatrixStatus status{};
    client::check(matrix.get_Status(1, GRP_LINE_INPUT, static_cast<std::int16_t>(output),
                                    GRP_OUTPUT, &status));
    EXPECT_EQ(status, MTRX_ENABLED);
    EXPECT_EQ(adaptor.CellStatus(col, row), MTRX_ENABLED);
    EXPECT_TRUE(presenter.boxes.empty());
}

}  // namespace
}  // namespace dialogs::matrix::testing

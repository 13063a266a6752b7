// The README's pictures of the routing dialogs: the crosspoint matrix of a Q45 with four
// routes and one cell selected, and the mixer console of a Q47, each on a unit of the
// in-process server (the server's own classes and simulated units, no processes).
//   orvanta_matrix_screenshot <folder>
// Run through scripts/screenshots, which sets the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/routing/TfrmMatrix.h"
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterCom.h"
#include "program/dialogs/routing/matrix/TCorvadaScrollMatrix.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"
#include "program/testing/InProcessServer.h"

namespace {

using namespace TANDUServeLib;
using client::check;

// The window is shown and its events are run before the grab, so that the picture has the final
// layout. A path is printed to standard output only once its file is written; a failure goes to
// standard error and returns false.
bool Save(QWidget& window, const QDir& folder, const char* name) {
    window.show();
    QApplication::processEvents();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "orvanta_matrix_screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Repeats because handling one batch of events can lead to new calls to the server, whose own
// events then need another round.
void Settle(const testing_support::InProcessServer::Unit& unit) {
    for (int round = 0; round < 3; ++round) {
        unit.link->Settle();
        QApplication::processEvents();
    }
}

bool SaveMatrix(testing_support::InProcessServer& server, shell::MessageBoxPresenter& presenter,
                const QDir& folder) {
    const auto q45 = server.CreateQ45();
    const ITANDUUnitObjProxy unit(q45.object);
    check(unit.put_CorvadaM4XPresent(platform::com::VARIANT_FALSE));
    check(unit.put_UsbBobPresent(platform::com::VARIANT_TRUE));
    ITANDUMatrixProxy matrix;
    check(unit.get_TANDUMatrix(&matrix));
    // Starts from an empty matrix, so that the picture shows just the four routes set below.
    check(matrix.MatrixClear());
    check(matrix.put_Status(1, GRP_MIC, 1, GRP_OUTPUT, MTRX_GATED));
    check(matrix.put_Status(2, GRP_MIC, 1, GRP_OUTPUT, MTRX_GATED));
    check(matrix.put_Status(1, GRP_LINE_INPUT, 2, GRP_OUTPUT, MTRX_ENABLED));
    check(matrix.put_Level(1, GRP_LINE_INPUT, 2, GRP_OUTPUT, -6.0f));
    check(matrix.put_Status(1, GRP_TELCORX, 1, GRP_OUTPUT, MTRX_ENABLED));
    // The changes are delivered before the form exists, so it opens on a unit that is already at
    // rest.
    Settle(q45);

    dialogs::DialogLauncher launcher;
    dialogs::TfrmMatrix form(presenter, launcher);
    form.SetUnit(unit);
    form.show();
    dialogs::matrix::TCorvadaScrollMatrix& grid = *form.ScrollMatrix();
    dialogs::matrix::TCorvadaMatrixAdapterCom& adaptor = *form.MatrixAdaptor();
    // The adaptor turns a channel and its group into the grid's own column and row, so the right
    // cell is found whatever channels the hardware settings add. The form is shown first, since
    // the rectangle depends on the layout.
    const QRect cell =
        grid.CellRect(adaptor.ColumnIndexOf(2, GRP_OUTPUT), adaptor.RowIndexOf(1, GRP_LINE_INPUT));
    // A first click only selects, so the route keeps its enabled status. A second one here would
    // switch it off.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, cell.center());
    QTest::mouseMove(&grid, cell.center());
    Settle(q45);
    return Save(form, folder, "matrix-q45.png");
}

bool SaveMixer(testing_support::InProcessServer& server, shell::MessageBoxPresenter& presenter,
               const QDir& folder) {
    const auto q47 = server.CreateQ47();
    const ITANDUUnitObjProxy unit(q47.object);
    check(unit.put_AECRef(3));
    ITANDUMatrixProxy matrix;
    check(unit.get_TANDUMatrix(&matrix));
    check(matrix.put_Status(1, GRP_MIC, 2, GRP_OUTPUT, MTRX_ENABLED));
    check(matrix.put_Status(2, GRP_LINE_INPUT, 3, GRP_OUTPUT, MTRX_ENABLED));
    Settle(q47);

    dialogs::TfrmTANDUAudioMixer form(presenter);
    form.SetUnit(unit);
    form.show();
    // Showing the form can set off more traffic with the unit; it is let through before the
    // picture is taken.
    Settle(q47);
    const bool saved = Save(form, folder, "mixer-q47.png");
    // Ends the dialog while its unit still exists. The result was kept above, so closing can't
    // change it.
    form.done(0);
    return saved;
}

}  // namespace

// Returns 0 when both pictures are written, 1 when either fails and 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta_matrix_screenshot <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // The data and documents folders lie in here and are removed with it at the end, so a run
    // leaves the user's own folders alone.
    QTemporaryDir home;
    shell::ProgramFolders::install(shell::ProgramFolders(
        QCoreApplication::applicationDirPath(), home.filePath(QStringLiteral("data")),
        home.filePath(QStringLiteral("documents"))));
    shell::TDLLRes::Failure failure;
    shell::TDLLRes::install(shell::TDLLRes::Create(
        QCoreApplication::applicationDirPath() + QStringLiteral("/libQuoril.so"), failure));
    shell::HeadlessMessagePresenter presenter;
    client::QtExecutor executor;
    // Stays false if the server reports an error, so the exception handler only has to print it.
    bool saved = false;
    {
        // The inner block ends the server before the resources are taken away below, and before
        // the executor it runs on is destroyed.
        testing_support::InProcessServer server(executor.executor());
        try {
            // The mixer is not tried when the matrix picture fails.
            saved = SaveMatrix(server, presenter, folder) && SaveMixer(server, presenter, folder);
        } catch (const client::ServerError& error) {
            std::fprintf(stderr, "orvanta_matrix_screenshot: %s\n", qPrintable(error.text()));
        }
    }
    shell::TDLLRes::install(nullptr);
    return saved ? 0 : 1;
}

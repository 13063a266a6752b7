// Renders the filter editor and the compressor of a Q45's first processing block into
// PNG files for the README: orvanta_filter_screenshot <folder>. The unit is served in
// process; its processing block is reached through the test stand-ins that keep
// crossovers (the simulated unit's blocks hold none), so the editor shows a PEQ, a high
// shelf and a Butterworth high pass with the phase. Run through scripts/screenshots,
// which sets the offscreen platform.
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/channels/TfrmCompressor.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TfrmFilter.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"
#include "program/testing/InProcessServer.h"

namespace {

using namespace TANDUServeLib;

// The command that render() hands to the simulated link's Report for both meter readings.
constexpr std::uint16_t kLevelReport = 9;

// Returns 1 so that a caller can write `return fail(...)`; main() passes that on as the exit
// status. The message goes to stderr, which leaves stdout to the picture paths.
int fail(const char* message) {
    std::fprintf(stderr, "orvanta_filter_screenshot: %s\n", message);
    return 1;
}

// Prints the path only once the PNG is written, so stdout never names a picture whose saving
// failed.
bool save(QWidget& form, const QString& path) {
    if (!form.grab().save(path, "PNG")) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Returns 0 when both pictures are written and 1 at the first failure. A filter editor picture
// saved before a later failure stays in the folder.
int render(const QString& folder) {
    shell::ProgramFolders::install(shell::ProgramFolders::fromEnvironment());
    shell::TDLLRes::Failure failure;
    std::unique_ptr<shell::TDLLRes> resources =
        shell::TDLLRes::Create(shell::ExeFolder() + "libQuoril.so", failure);
    if (!resources) return fail(qPrintable(failure.message));
    shell::TDLLRes::install(std::move(resources));

    // Declared before the server that is built on it, so it is destroyed after the server.
    client::QtExecutor executor;
    testing_support::InProcessServer server(executor.executor());
    testing_support::InProcessServer::Unit q45 = server.CreateQ45();
    // One pass is not enough, because handling events can cause new traffic. Each of the four
    // rounds settles the link, makes a call to the unit whose answer is ignored, and then runs the
    // Qt events that have queued up.
    const auto settle = [&] {
        for (int round = 0; round < 4; ++round) {
            q45.link->Settle();
            eObjectType type{};
            ITANDUUnitObjProxy(q45.object).get_TypeID(&type);
            QCoreApplication::processEvents();
        }
    };
    shell::HeadlessMessagePresenter presenter;
    try {
        ITANDUProcBlockProxy block;
        client::check(ITANDUQ45Proxy(q45.object).get_TANDUProcBlock(1, &block));
        platform::com::ComPtr<filter::testing::ChannelStandIn> channel(
            new filter::testing::ChannelStandIn(block.dispatchPtr(),
                                                ITANDUProcBlock::Dispid::GetFilter));

        filter::TfrmFilter form(presenter);
        form.resize(900, 470);
        form.SetObject(filter::TfrmFilter::Object(channel.get()), QStringLiteral("Processing A"),
                       13);
        settle();
        auto* add = form.findChild<QPushButton*>(QStringLiteral("btnAdd"));
        // Adds one filter through the form's own button and sets it up through the active node.
        // The first settle() lets the new node appear before it is asked for, and the type is
        // settled before the values that go with it. Without an active node the filter is skipped
        // and rendering goes on.
        const auto shape = [&](int type, float frequency, auto&& rest) {
            add->click();
            settle();
            filter::TTANDUFilterNode* node = form.FilterPlot().ActiveNode();
            if (node == nullptr) return;
            node->SetType(type);
            settle();
            node->SetFrequency(frequency);
            rest(*node);
            settle();
        };
        // The callback carries what differs between the filters: slope and high/low here, gain
        // alone for the next, gain and bandwidth for the last.
        shape(8, 60, [](filter::TTANDUFilterNode& node) {
            node.SetSlope(24);
            node.SetHighLow(3);
        });
        shape(5, 8000, [](filter::TTANDUFilterNode& node) { node.SetGain(-4); });
        shape(6, 1200, [](filter::TTANDUFilterNode& node) {
            node.SetGain(6);
            node.SetBandwidth(0.7f);
        });
        form.findChild<controls::ImageToggleButton*>(QStringLiteral("btnPhase"))->click();
        form.show();
        settle();
        if (!save(form, folder + QStringLiteral("/filter-editor-q45.png")))
            return fail("cannot write the filter editor's picture");
        form.hide();

        // The compressor, its meters ticked as a user left them, with a reading each.
        shell::MeterEnableList::instance().AddMeterEnable(GRP_PROC_BLOCK, 1, MT_INPUT, true);
        // Both ticks are entered before the form gets its block, because the form takes its ticked
        // meters from this list when it opens.
        shell::MeterEnableList::instance().AddMeterEnable(GRP_PROC_BLOCK, 1, MT_POSTGAIN, true);
        dialogs::TfrmCompressor compressor(presenter);
        compressor.SetBlock(block);
        settle();
        client::check(block.put_CompSelect(TGL_ON));
        // Announces the new state, which is how the open form learns that the compressor was
        // switched on.
        client::check(block.FireDataChanged(PRP_COMPSELECT));
        // With these values the curve bends at -20: an input of 20 lies 40 above the threshold,
        // which leaves 40 / 4 = 10, so the output is -20 + 10 + 3 = -7.
        compressor.Edit(dialogs::TfrmCompressor::kThreshold)->SetValue(-20);
        compressor.Edit(dialogs::TfrmCompressor::kRatio)->SetValue(4);
        compressor.Edit(dialogs::TfrmCompressor::kGain)->SetValue(3);
        compressor.Edit(dialogs::TfrmCompressor::kAttack)->SetValue(5);
        compressor.Edit(dialogs::TfrmCompressor::kRelease)->SetValue(300);
        // Readings travel as signed hundredths in an unsigned word: -400 shows as -4 and the -1200
        // below as -12. They are sent after the meters are on, since an unticked meter ignores its
        // readings.
        q45.link->Report(kLevelReport, 1, GRP_PROC_BLOCK, MT_INPUT,
                         {static_cast<std::uint32_t>(-400)});
        q45.link->Report(kLevelReport, 1, GRP_PROC_BLOCK, MT_POSTGAIN,
                         {static_cast<std::uint32_t>(-1200)});
        compressor.resize(900, 520);
        compressor.show();
        settle();
        if (!save(compressor, folder + QStringLiteral("/compressor-q45.png")))
            return fail("cannot write the compressor's picture");
        compressor.reject();
    } catch (const client::ServerError& error) {
        // Any failed check() above ends here, as does a ServerError thrown by the calls in
        // between.
        return fail(qPrintable(error.text()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: orvanta_filter_screenshot <folder>");
    // Widgets need a QApplication, and this one outlives the forms, which are locals of render().
    QApplication application(argc, argv);
    return render(QString::fromLocal8Bit(argv[1]));
}

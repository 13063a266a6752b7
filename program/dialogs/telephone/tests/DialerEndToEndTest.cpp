// The docked dialer on a served Q45 that unitsim plays with a phone book: a phone-book
// call goes off hook and dials on the unit's wire, and on/off hangs up.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QWidget>

#include "program/dialogs/shared/tests/ServedUnitTest.h"
#include "program/dialogs/telephone/DialerLogic.h"
#include "program/dialogs/telephone/DialerMovieView.h"
#include "program/dialogs/telephone/TfrmDialer.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using client::check;

class DialerEndToEndTest : public ServedUnitTest {
  protected:
    // The host widget is a local of the test body and dies first, taking its child dialer along;
    // the QPointer then reads null and this delete does nothing.
    ~DialerEndToEndTest() override { delete dialer_.data(); }

    // Asks the unit, not the dialer, so that a wait can demand that both agree.
    bool OffHook() const {
        ITANDUTelcoRxProxy receive;
        check(unit_.get_TANDUTelcoRx(&receive));
        EOnOffToggle on = TGL_OFF;
        check(receive.get_TelcoEnable(&on));
        return on == TGL_ON;
    }

    QPointer<TfrmDialer> dialer_;
};

TEST_F(DialerEndToEndTest, PhoneBookCallDialsTheEntryOnTheUnitAndOnOffHangsUp) {
    std::vector<std::string> arguments = WireLogArguments();
    arguments.insert(arguments.end(), {"--phonebook", "Front Desk=5551234"});
    client::testing::SimulatedUnit sim("Q45", arguments);
    // The call below names its entry by the listed line, so the book must have arrived before the
    // dialer is built.
    ASSERT_TRUE(Connect(sim, [&] { return PhoneBookEntries() == 1; }))
        << "the unit online with its phone book";

    QWidget host;
    host.resize(640, 340);
    host.show();
    dialer_ = CreateDockedDialer(unit_, ID_TANDUQ45, presenter_, &host);
    ASSERT_NE(dialer_, nullptr);
    DialerMovieView* movie = dialer_->Movie();
    ASSERT_TRUE(WaitFor([&] { return movie->phonebookLines().size() == 1; }));
    EXPECT_EQ(movie->phonebookLines(), QStringList{"Front Desk 5551234"});
    EXPECT_TRUE(movie->statusText().endsWith(QStringLiteral(": Online")));

    // Passes the whole listed line, name and number, straight to the logic, as a double click on
    // the list would.
    dialer_->Logic().MovieCommand(QStringLiteral("PhoneBookCall"),
                                  QStringLiteral("Front Desk 5551234"));
    // The movie learns of the hook from the unit's event, which may come after the unit's own
    // state has changed, so both are waited for.
    ASSERT_TRUE(WaitFor([&] { return OffHook() && movie->offHook(); }));
    ASSERT_TRUE(WaitFor([&] { return !ReceivedHex(kdp::cmd::DIAL).empty(); }));
    EXPECT_FALSE(ReceivedHex(kdp::cmd::TE).empty());
    // "5551234" as the dial frame carries it.
    EXPECT_NE(ReceivedHex(kdp::cmd::DIAL).back().find("35353531323334"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] {
        return movie->GetVariable(QStringLiteral("LEDText3")) == QStringLiteral("5551234");
    }));

    // A real click at the middle of the key goes through the view's own hit test, unlike the
    // direct command above.
    QTest::mouseClick(movie, Qt::LeftButton, {},
                      movie->areaOf(QStringLiteral("btnOnOff")).center().toPoint());
    EXPECT_TRUE(WaitFor([&] { return !OffHook() && !movie->offHook(); }));
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs::test

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QTest>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ObjectRoot.h"
#include "platform/testing/TimeRuns.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDULocator.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/main/ConnectionList.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/InProcessServer.h"

// The connection list on the in-process server's scripted locator: what it lists in
// which order with which picture, clicks, holds and a list another party holds.
namespace shell {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;
using Listing = testing_support::ScriptedLocator::Listing;

// Answers a modal box at once, so a rebuild that reports an error cannot block the test. Modal and
// modeless requests share one vector, in order of arrival.
class RecordingPresenter final : public MessageBoxPresenter {
  public:
    bool boxVisible() const override { return false; }
    int showModal(const MessageBoxRequest& request) override {
        // Stored before onBox runs, so a box raised out of that handler comes later in the vector.
        boxes.push_back(request);
        if (onBox) onBox();
        return 1;
    }
    void showModeless(const MessageBoxRequest& request) override { boxes.push_back(request); }
    std::vector<MessageBoxRequest> boxes;
    // Runs while a modal box is up, as events do.
    std::function<void()> onBox;
};

// Measures its limit on the steady clock, because the fixture's manual clock moves only when a
// test moves it and would never reach a deadline here. The condition is tested before the time, so
// one that already holds succeeds without running events.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Picture i of the test is a plain square of its own colour.
QColor imageColour(int index) {
    // Hues lie 30 degrees apart: index 0 gives 0 and index 11 gives 330. Index 12 would ask for
    // 360, outside the 0 to 359 that fromHsv accepts.
    return QColor::fromHsv(index * 30, 255, 255);
}

// Holds the table's pictures only, without the extra sign for an unsupported unit type; with this
// set such a row has no icon and reads as -1.
QList<QIcon> colouredImages() {
    QList<QIcon> images;
    for (int index = 0; index < ConnectionList::kImageCount; ++index) {
        QPixmap square(16, 16);
        square.fill(imageColour(index));
        images.append(QIcon(square));
    }
    return images;
}

// The picture a row shows, found by its colour; -1 for none.
int shownImage(const QListWidgetItem* item) {
    if (item->icon().isNull()) return -1;
    const QColor seen = item->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
    for (int index = 0; index < ConnectionList::kImageCount; ++index) {
        // Compared as rgb() values: QColor's own equality also compares the colour model, and an
        // HSV colour would differ from the RGB one read out of the image.
        if (seen.rgb() == imageColour(index).rgb()) return index;
    }
    // Kept apart from -1, so an icon that matches no test picture cannot pass for a missing one.
    return -2;
}

class ConnectionListTest : public ::testing::Test {
  protected:
    ConnectionListTest() {
        testing::application();
        platform::com::ComPtr<platform::com::IDispatch> object;
        check(server_.Create(CLSID_TANDULocator, &object));
        locator_.bind(ITANDULocatorProxy(object));
        // A shown list of a fixed size has its rows laid out, which click() needs to aim at the
        // middle of one.
        list_.resize(200, 300);
        list_.show();
    }

    // Each row as "name:picture".
    std::vector<std::string> rows() const {
        std::vector<std::string> shown;
        for (int row = 0; row < list_.olstLocator()->count(); ++row) {
            const QListWidgetItem* item = list_.olstLocator()->item(row);
            shown.push_back(item->text().toStdString() + ":" + std::to_string(shownImage(item)));
        }
        return shown;
    }

    // The click goes to the viewport because visualItemRect gives its rectangle in viewport
    // coordinates.
    void click(int row) {
        QListWidget* view = list_.olstLocator();
        const QRect place = view->visualItemRect(view->item(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
    }

    // Asks the connection object for its name instead of reading the row's text, so a test can
    // show that a row and its connection belong together.
    std::string nameOf(const ConnectionList::Connection& connection) {
        platform::UString name;
        check(connection.get_Name(&name));
        return QString::fromStdU16String(name).toStdString();
    }

    // The order of these members matters: they are built downwards and destroyed upwards. The
    // clock is therefore set up before the server and the list and outlasts them, and list_ goes
    // before the locator, presenter and log it was given.
    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    client::TTANDULocator locator_;
    RecordingPresenter presenter_;
    ErrorLog log_;
    ConnectionList list_{locator_, presenter_, log_, colouredImages()};
};

// Each supported pair of link and unit type has two neighbouring pictures, an even one when free
// and the next when in use. The Q45's lie six above the Q47's: USB is 4 for a free Q47, so 10 for
// a free Q45 and 11 for one in use. An unsupported type or no link gives -1 either way.
TEST(ConnectionListImages, TheTableGivesEachLinkUnitAndUseItsPicture) {
    const struct {
        EVTConnectionType type;
        eObjectType unit;
        int free;
        int inUse;
    } table[] = {
        {CONN_TCP, ID_TANDUQ47, 0, 1},      {CONN_SERIAL, ID_TANDUQ47, 2, 3},
        {CONN_USB, ID_TANDUQ47, 4, 5},      {CONN_TCP, ID_TANDUQ45, 6, 7},
        {CONN_SERIAL, ID_TANDUQ45, 8, 9},   {CONN_USB, ID_TANDUQ45, 10, 11},
        {CONN_TCP, ID_TANDUNimbra, -1, -1}, {CONN_NONE, ID_TANDUQ45, -1, -1},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ConnectionList::ImageIndex(row.type, row.unit, false), row.free)
            << row.type << " " << row.unit;
        EXPECT_EQ(ConnectionList::ImageIndex(row.type, row.unit, true), row.inUse)
            << row.type << " " << row.unit;
    }
}

TEST(ConnectionListImages, TheLibraryGivesTwelveDistinctPictures) {
    // This plain test has no fixture behind it, and pixmaps need the application object first.
    testing::application();
    const QList<QIcon> images = ConnectionList::LoadImages(testing::installBuiltResources());
    // The table's twelve, then the sign of an unsupported unit type.
    ASSERT_EQ(images.size(), ConnectionList::kImageCount + 1);
    for (int index = 0; index < images.size(); ++index) {
        EXPECT_FALSE(images[index].isNull()) << index;
        // Compares each pair once, 78 for thirteen pictures, so two indices that loaded the same
        // picture are found.
        for (int other = 0; other < index; ++other) {
            EXPECT_NE(images[index].pixmap(16, 16).toImage(),
                      images[other].pixmap(16, 16).toImage())
                << index << " " << other;
        }
    }
}

TEST_F(ConnectionListTest, ListsSerialThenUsbThenNetworkWithTheirPictures) {
    // The locator lists the newest of a kind first; serial listings share one port here.
    auto& scripted = server_.Locator();
    scripted.List({"10.0.0.5:23", CONN_TCP, ID_TANDUQ45, "Hall", false});
    scripted.List({"/dev/vantorel/usb1", CONN_USB, ID_TANDUQ45, "Desk", true});
    scripted.List({"COM2", CONN_SERIAL, ID_TANDUQ45, "Rack", true});
    scripted.List({"10.0.0.6:23", CONN_TCP, ID_TANDUQ47, "Lobby", true});
    scripted.List({"/dev/vantorel/usb2", CONN_USB, ID_TANDUQ47, "Podium", false});
    scripted.List({"10.0.0.7:23", CONN_TCP, ID_TANDUNimbra, "Booth", false});

    list_.refreshConnectionList();
    // Rack is the only serial unit. Podium was listed after Desk and so precedes it; the network
    // units likewise come in reverse, Booth, Lobby, Hall. Rack's 9 is the picture of a serial Q45
    // in use, and Booth's -1 comes from its unsupported type.
    const std::vector<std::string> expected = {"Rack:9",   "Podium:4", "Desk:11",
                                               "Booth:-1", "Lobby:1",  "Hall:6"};
    EXPECT_EQ(rows(), expected);
    for (int row = 0; row < list_.olstLocator()->count(); ++row) {
        // The connection behind a row must be the one the row names, or a click would open a
        // different unit.
        EXPECT_EQ(nameOf(list_.connectionAt(row)),
                  list_.olstLocator()->item(row)->text().toStdString());
    }
    // An unsupported unit among the listings is no error: it causes neither a box nor a log line.
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_TRUE(log_.lines().isEmpty());

    // A rebuild replaces the items, it does not add to them.
    scripted.Unlist("/dev/vantorel/usb2");
    list_.refreshConnectionList();
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"Rack:9", "Desk:11", "Booth:-1", "Lobby:1", "Hall:6"}));
    // Renewing the pictures must leave the rows themselves in place, so five are still expected.
    list_.updateConnectionImages();
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(list_.holdCount(), 0);
}

// A unit of a model the program cannot open shows the sign of one and says so in its
// tip, before anyone clicks it; the others have no such tip.
TEST_F(ConnectionListTest, AnUnsupportedUnitSaysSoInItsRow) {
    // The sign goes in after the table's pictures, where LoadImages has it too. Black is none of
    // the test hues, so it cannot be mistaken for a table picture.
    QList<QIcon> images = colouredImages();
    QPixmap sign(16, 16);
    sign.fill(Qt::black);
    images.append(QIcon(sign));
    // A second list on the same locator, since the fixture's own was built without the sign.
    ConnectionList list(locator_, presenter_, log_, images);
    server_.Locator().List({"10.0.0.7:23", CONN_TCP, ID_TANDUNimbra, "Booth", false});
    server_.Locator().List({"10.0.0.5:23", CONN_TCP, ID_TANDUQ45, "Hall", false});
    list.refreshConnectionList();
    ASSERT_EQ(list.olstLocator()->count(), 2);
    // Looks a row up by name, so the test does not depend on the order. A missing row gives null,
    // which the assertion below stops at before it is used.
    const auto row = [&](const char* name) {
        const auto found =
            list.olstLocator()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    };
    const QListWidgetItem* hall = row("Hall");
    const QListWidgetItem* booth = row("Booth");
    ASSERT_TRUE(hall != nullptr && booth != nullptr);
    EXPECT_EQ(booth->toolTip(), "This unit type is not supported.");
    ASSERT_FALSE(booth->icon().isNull());
    // Read from the pixel directly, because shownImage knows only the table's colours and would
    // return -2.
    EXPECT_EQ(booth->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::black));
    EXPECT_TRUE(hall->toolTip().isEmpty());
    EXPECT_EQ(shownImage(hall), 6);
}

TEST_F(ConnectionListTest, AClickConnectsToAFreeConnectionOnly) {
    server_.Locator().List({"10.0.0.5:23", CONN_TCP, ID_TANDUQ45, "Hall", false});
    server_.Locator().List({"10.0.0.6:23", CONN_TCP, ID_TANDUQ47, "Lobby", true});
    list_.refreshConnectionList();
    ASSERT_EQ(rows(), (std::vector<std::string>{"Lobby:1", "Hall:6"}));

    std::vector<std::string> connected;
    std::vector<int> holds;
    list_.setConnectTo([&](const ConnectionList::Connection& connection) {
        connected.push_back(nameOf(connection));
        // Taken inside the callback, the only moment at which the click's own hold can be seen.
        holds.push_back(list_.holdCount());
        return true;
    });
    // Row 0 is Lobby, which is in use; row 1 is Hall, which is free.
    click(0);
    EXPECT_TRUE(connected.empty()) << "a connection in use is left alone";
    click(1);
    EXPECT_EQ(connected, std::vector<std::string>{"Hall"});
    EXPECT_EQ(holds, std::vector<int>{1});
    EXPECT_EQ(list_.holdCount(), 0);
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(ConnectionListTest, AChangeDuringAClicksConnectRebuildsTheListAfterIt) {
    int changes = 0;
    // Counts the signal as well as asking for a rebuild, so the callback below can tell that a
    // rebuild was requested while the click held the list.
    QObject::connect(&locator_, &client::TTANDULocator::ConnectionsChanged, &list_, [&] {
        ++changes;
        list_.refreshConnectionList();
    });
    server_.Locator().List({"10.0.0.5:23", CONN_TCP, ID_TANDUQ45, "Hall", false});
    // The announcement arrives through the event loop, so the row has to be waited for.
    ASSERT_TRUE(runEventsUntil([&] { return list_.olstLocator()->count() == 1; }));

    std::vector<std::string> during;
    list_.setConnectTo([&](const ConnectionList::Connection&) {
        // The connect keeps the windows alive; the locator announces a new unit.
        const int before = changes;
        server_.Locator().List({"COM1", CONN_SERIAL, ID_TANDUQ47, "Annex", false});
        // Without this wait the old row could remain simply because the change had not arrived
        // yet, and the check after the click would prove nothing.
        EXPECT_TRUE(runEventsUntil([&] { return changes > before; }));
        during = rows();
        return true;
    });
    click(0);
    EXPECT_EQ(during, std::vector<std::string>{"Hall:6"}) << "not rebuilt under the click";
    // Nothing asks for a refresh after the click: the one put off during the hold has run by
    // itself. Annex comes first as a serial unit, with 2 for a free Q47.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Annex:2", "Hall:6"}));
    EXPECT_EQ(list_.holdCount(), 0);
}

TEST_F(ConnectionListTest, ARefusedLockKeepsTheListAndAddsAnErrorLogLine) {
    auto& scripted = server_.Locator();
    scripted.List({"10.0.0.5:23", CONN_TCP, ID_TANDUQ45, "Hall", false});
    list_.refreshConnectionList();
    ASSERT_EQ(rows(), std::vector<std::string>{"Hall:6"});

    // Listed but not yet read, so a rebuild that got past the held list would give itself away by
    // showing Annex.
    scripted.List({"COM1", CONN_SERIAL, ID_TANDUQ47, "Annex", false});
    scripted.HoldList();
    // The refresh's Lock waits for the held list on the clock: time runs on, past its
    // 5 s, until the refresh has given up (however slowly the wait begins).
    platform::testing::whileTimeRuns(clock_, 0, 6s, [&] { list_.refreshConnectionList(); });
    EXPECT_EQ(rows(), std::vector<std::string>{"Hall:6"});
    EXPECT_EQ(log_.lines(), QStringList{"Lock Failed"});
    EXPECT_TRUE(presenter_.boxes.empty()) << "a log line, not a box";
    EXPECT_EQ(nameOf(list_.connectionAt(0)), "Hall") << "the old items keep their connections";

    // The same call succeeds once the list is free, so the refused one left nothing behind that
    // blocks a rebuild. The log stays at its one line.
    scripted.ReleaseList();
    list_.refreshConnectionList();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Annex:2", "Hall:6"}));
    EXPECT_EQ(log_.lines().size(), 1);
}

// A locator whose every answer the test decides, recording each Lock it is given.
class LocatorStandIn : public platform::com::ObjectRoot,
                       public platform::com::IDispatch,
                       public platform::com::ConnectionPointContainerImpl<LocatorStandIn> {
  public:
    using Interfaces = platform::com::InterfaceList<platform::com::IDispatch,
                                                    platform::com::IConnectionPointContainer>;

    // Handles two members: putting Lock, which is recorded and may be refused, and fetching the
    // first connection, which fails each time. Other calls get E_NOTIMPL.
    platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
                                  std::span<platform::com::Variant> args,
                                  platform::com::Variant*) override {
        constexpr platform::com::DispId kGetFirstConnection = 1;
        constexpr platform::com::DispId kLock = 7;
        if (id == kLock && hasKind(kind, platform::com::InvokeKind::PropertyPut)) {
            platform::com::VariantBool value;
            if (args.empty() ||
                platform::com::failed(platform::com::fromVariant(args.back(), value)))
                return platform::com::E_INVALIDARG;
            // Recorded before the refusal is decided, so a refused attempt shows up in locks as
            // well.
            locks.push_back(value.isTrue());
            // Only taking the lock can be refused; giving it back succeeds in each case.
            if (value.isTrue() && lockRefusal != nullptr) return refuse(lockRefusal, lockCode);
            return platform::com::S_OK;
        }
        // The walk fails at its first step, so a rebuild that did get the lock has to leave by its
        // error path.
        if (id == kGetFirstConnection) return refuse(u"Listing failed", 1);
        return platform::com::E_NOTIMPL;
    }
    // Offers the event interface's connection point to a client that looks for it in the
    // container.
    auto connectionPoints() { return std::array{&events}; }

    platform::com::ConnectionPoint events{static_cast<platform::com::IDispatch&>(*this),
                                          objectLock(), DIID_ITANDULocatorEvents};
    // One entry for each accepted put, in call order: true takes the list, false gives it back.
    std::vector<bool> locks;
    // Null lets the lock succeed.
    const char16_t* lockRefusal = nullptr;
    std::uint16_t lockCode = 0;

  private:
    // Reports a text and a code along with the failure; the text is what the cases below look for
    // in the box or the log.
    static platform::com::HRESULT refuse(const char16_t* text, std::uint16_t code) {
        return platform::com::reportError(text, code, IID_ITANDULocator,
                                          u"TANDUServe.TANDULocator");
    }
};

// Runs a rebuild through three failures and checks for each that the lock is returned, that the
// report goes to the right place and that no row or hold remains.
TEST(ConnectionListLock, TheListIsGivenBackOnEveryWayOutOfARebuild) {
    testing::application();
    platform::com::ComPtr<platform::com::ComObject<LocatorStandIn>> standIn;
    ASSERT_EQ(platform::com::ComObject<LocatorStandIn>::create(&standIn), platform::com::S_OK);
    client::TTANDULocator locator;
    locator.bind(ITANDULocatorProxy(platform::com::ComPtr<platform::com::IDispatch>(
        static_cast<platform::com::IDispatch*>(standIn.get()))));
    RecordingPresenter presenter;
    ErrorLog log;
    ConnectionList list(locator, presenter, log, colouredImages());

    const struct {
        const char16_t* lockRefusal;
        std::uint16_t lockCode;
        const char* box;
        const char* logLine;
    } cases[] = {
        {nullptr, 0, "Listing failed", nullptr},                  // the walk fails
        {u"Lock Failed", 7, nullptr, "Lock Failed"},              // another party holds the list
        {u"Invalid argument.", 2, "Invalid argument.", nullptr},  // any other refusal
    };
    for (const auto& c : cases) {
        standIn->locks.clear();
        standIn->lockRefusal = c.lockRefusal;
        standIn->lockCode = c.lockCode;
        presenter.boxes.clear();
        log.clear();
        list.refreshConnectionList();
        // The give-back is expected even after a refused lock; a list that unlocked only after
        // success would leave just true in those two cases.
        EXPECT_EQ(standIn->locks, (std::vector<bool>{true, false})) << c.lockCode;
        // Asserted, not merely expected, because the text of the first box is read next.
        ASSERT_EQ(presenter.boxes.size(), c.box != nullptr ? 1u : 0u) << c.lockCode;
        if (c.box != nullptr) {
            EXPECT_EQ(presenter.boxes[0].text.toStdString(), c.box);
        }
        EXPECT_EQ(log.lines(), c.logLine != nullptr ? QStringList{c.logLine} : QStringList{});
        EXPECT_EQ(list.olstLocator()->count(), 0);
        EXPECT_EQ(list.holdCount(), 0);
    }

    // A change announced while the box is up is read after it.
    standIn->locks.clear();
    standIn->lockRefusal = nullptr;
    presenter.boxes.clear();
    bool announced = false;
    presenter.onBox = [&] {
        // The rebuild asked for here fails too and brings up its own box, which runs this handler
        // again; the flag keeps that from going on without end.
        if (announced) return;
        announced = true;
        list.refreshConnectionList();
    };
    list.refreshConnectionList();
    // Two complete rounds, one after the other. A second rebuild started while the first still
    // held the lock would show true twice in a row.
    EXPECT_EQ(standIn->locks, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(presenter.boxes.size(), 2u);
    locator.unbind();
}

}  // namespace
}  // namespace shell

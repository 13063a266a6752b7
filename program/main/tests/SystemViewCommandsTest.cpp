/*
 * Drives SystemViewCommands with units from an in-process server and compares the command strings
 * that reach the movie. A test sets properties through a Q47 or Q45 proxy, calls one sending
 * method and reads back the recorded InCmd writes, clearing the list before it looks at a second
 * call. The view-mode tests also pass in a host whose callbacks log into one list, which checks
 * the order of host calls as well as their presence.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <string>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/shell/IMovie.h"
#include "program/main/SystemViewCommands.h"
#include "program/testing/InProcessServer.h"

namespace shell {
namespace {

using namespace TANDUServeLib;
using client::check;
using testing_support::InProcessServer;

// A movie that keeps, in order, every variable written ("OutCmd=" ...), every InCmd
// alone, and the labels it was sent to.
class RecordingMovie final : public IMovie {
  public:
    void SetVariable(const QString& name, const QString& value) override {
        // InCmd values are kept without their name so that expectations read as bare commands.
        // Writes to other variables keep theirs, which lets a test tell a command preceded by
        // OutCmd from one written straight to InCmd.
        if (name == QLatin1String("InCmd")) {
            commands << value;
        } else {
            writes << name + u'=' + value;
        }
        // Keeps the last value per name, InCmd included, for GetVariable; the history is in the
        // two lists.
        variables[name] = value;
    }
    QString GetVariable(const QString& name) const override { return variables.value(name); }
    void GotoLabel(const QString& label) override { played << label; }
    void Play() override { played << QStringLiteral("play"); }
    void SetCommandHandler(CommandHandler) override {}
    QWidget* Widget() override { return nullptr; }

    QStringList commands;
    QStringList writes;
    QStringList played;
    QMap<QString, QString> variables;
};

// A list of texts as one line, so a failure shows them.
std::string lines(const QStringList& texts) {
    return texts.join(QStringLiteral(" ; ")).toStdString();
}

// Labels one channel of a group. Channels count from 1, and the text must be Latin-1.
void name(const ITANDUUnitObjProxy& unit, EGroup group, int channel, const char* text) {
    check(unit.put_ChildLookup(group, static_cast<std::int16_t>(channel),
                               QString::fromLatin1(text).toStdU16String()));
}

// Member order matters here: the manual clock is installed before the executor and server are
// built, the server takes its executor from the member above it, and the movie outlives the
// commands object that holds its address.
class SystemViewCommandsTest : public ::testing::Test {
  protected:
    SystemViewCommandsTest() { commands_.setMovie(&movie_); }

    platform::ManualClock clock_;
    platform::ScopedClock scoped_{clock_};
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    RecordingMovie movie_;
    SystemViewCommands commands_;
};

// The letters A to C follow pod channels 1 to 3, so the pod set to POD_TYPE_NONE still gets its
// command, with 0. D stands for the box and follows UsbBobPresent.
TEST_F(SystemViewCommandsTest, Q47PodIconsNameEachPodThenTheTelephoneTheBoxAndTheLink) {
    auto q47 = server_.CreateQ47();
    ITANDUQ47Proxy unit(q47.object);
    check(unit.put_PodType(1, POD_TYPE_POD));
    check(unit.put_PodType(2, POD_TYPE_BOB));
    check(unit.put_PodType(3, POD_TYPE_NONE));
    check(unit.put_UsbBobPresent(platform::com::VARIANT_FALSE));
    check(unit.put_TelcoMode(TELCO_MODE_HEADSET));

    commands_.updatePodIcons(unit, 2);
    EXPECT_EQ(lines(movie_.commands),
              lines(QStringList({"Mixer|A|1", "Mixer|B|2", "Mixer|C|0", "TelcoEnable|true|",
                                 "Mixer|D|0", "Online|True"})));
    EXPECT_EQ(lines(movie_.writes),
              lines(QStringList({"OutCmd="})));  // TelcoEnable alone sets OutCmd first

    // The box's headset takes the telephone from the unit.
    check(unit.put_UsbBobPresent(platform::com::VARIANT_TRUE));
    // Clears the commands alone; the writes were checked after the first call and are not looked
    // at again.
    movie_.commands.clear();
    commands_.updatePodIcons(unit, 2);
    EXPECT_EQ(lines(movie_.commands),
              lines(QStringList({"Mixer|A|1", "Mixer|B|2", "Mixer|C|0", "TelcoEnable|false|",
                                 "Mixer|D|1", "Online|True"})));

    // The box is still present, yet the telephone is enabled again: the box takes it in headset
    // mode, not in DAA mode. Index 3 is the TelcoEnable command, after the three pods.
    check(unit.put_TelcoMode(TELCO_MODE_DAA));
    movie_.commands.clear();
    commands_.updatePodIcons(unit, 2);
    EXPECT_EQ(movie_.commands.at(3), "TelcoEnable|true|");
}

TEST_F(SystemViewCommandsTest, Q45PodIconsSendTheChecksWithTheLabelsTheyGovern) {
    auto q45 = server_.CreateQ45(false);  // a document: not online
    ITANDUQ45Proxy unit(q45.object);
    const char* mics[] = {"Chair", "Left", "Right", "Front", "Back", "Door", "Desk", "Lectern"};
    // Channels start at 1 and the array at 0, hence the n - 1.
    for (int n = 1; n <= 8; ++n) name(unit, GRP_MIC, n, mics[n - 1]);
    check(unit.put_UsbBobPresent(platform::com::VARIANT_FALSE));

    commands_.updatePodIcons(unit, 13);
    EXPECT_EQ(lines(movie_.commands),
              lines(QStringList({"SetM4XCheck|FALSE",
                                 "SetLabels|M|Chair|Left|Right|Front|Back|Door|Desk|Lectern",
                                 "SetUSBCheck|FALSE", "SetLabels|D|", "SetLabels|W|",
                                 "SetLabels|H|", "SetLabels|N|", "Online|False"})));

    // With the box its channels carry their labels; with the M4X sixteen microphones.
    check(unit.put_UsbBobPresent(platform::com::VARIANT_TRUE));
    check(unit.put_CorvadaM4XPresent(platform::com::VARIANT_TRUE));
    name(unit, GRP_USB_OUT, 1, "Laptop");
    name(unit, GRP_HEADSET_IN, 1, "Operator");
    name(unit, GRP_MIC, 12, "Stage");
    movie_.commands.clear();
    commands_.updatePodIcons(unit, 13);
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(movie_.commands.size(), 8);
    EXPECT_EQ(movie_.commands[0], "SetM4XCheck|TRUE");
    // Splitting puts "SetLabels" at 0 and "M" at 1, so channel n sits at index 1 + n: microphone
    // 12, "Stage", is at 13. Channels without a name still take a place, giving 2 + 16 parts.
    const QStringList labels = movie_.commands[1].split(u'|');
    ASSERT_EQ(labels.size(), 2 + 16);
    EXPECT_EQ(labels[2], "Chair");
    EXPECT_EQ(labels[1 + 12], "Stage");
    EXPECT_EQ(movie_.commands[2], "SetUSBCheck|TRUE");
    EXPECT_EQ(movie_.commands[3], "SetLabels|D|Laptop");
    EXPECT_TRUE(movie_.commands[4].startsWith("SetLabels|W|"));
    EXPECT_EQ(movie_.commands[6], "SetLabels|N|Operator");
}

TEST_F(SystemViewCommandsTest, ChannelLabelsGoByGroupOrAllInTheirOrder) {
    auto q47 = server_.CreateQ47(false);
    ITANDUQ47Proxy unit(q47.object);
    name(unit, GRP_LINE_INPUT, 1, "Recorder");
    name(unit, GRP_LINE_INPUT, 2, "Codec");
    name(unit, GRP_OUTPUT, 3, "Ceiling");

    commands_.sendChannelLabels(unit, GRP_LINE_INPUT);
    EXPECT_EQ(lines(movie_.commands), lines(QStringList({"SetLabels|L|Recorder|Codec"})));
    EXPECT_TRUE(movie_.writes.isEmpty());  // written straight to InCmd

    movie_.commands.clear();
    commands_.sendChannelLabels(unit, SystemViewCommands::kAllGroups);
    // Takes the second field of each command, its group letter, to compare the order of the groups
    // without their labels.
    QStringList letters;
    for (const QString& command : movie_.commands) letters << command.section(u'|', 1, 1);
    EXPECT_EQ(lines(letters), lines(QStringList({"M", "L", "O", "P", "D", "W", "H", "N"})));
    // Nine microphones give ten bars: one before the M and one before each label, empty labels
    // included.
    EXPECT_EQ(movie_.commands[0].count(u'|'), 1 + 9);
    // "Ceiling" was given to output 3 and ends the command, so a Q47's outputs stop at three.
    EXPECT_TRUE(movie_.commands[2].endsWith("|Ceiling"));
    EXPECT_EQ(movie_.commands[3], "SetLabels|P");  // a Q47 has no processing blocks
    EXPECT_EQ(movie_.commands[4], "SetLabels|D");

    // A group without labels on the view, and no unit, send nothing.
    movie_.commands.clear();
    commands_.sendChannelLabels(unit, GRP_TELCORX);
    commands_.sendChannelLabels(ITANDUUnitObjProxy(), SystemViewCommands::kAllGroups);
    EXPECT_TRUE(movie_.commands.isEmpty());
}

// Three calls cover the three outcomes. The name is shown for the online unit alone; the offline
// one gives a plain "Offline", and an empty proxy, meaning no unit, hides the status.
TEST_F(SystemViewCommandsTest, TheStatusNamesAnOnlineUnitAndHidesWithoutOne) {
    auto online = server_.CreateQ45();
    ITANDUQ45Proxy unit(online.object);
    check(unit.put_Name(u"LOBBY"));
    commands_.showUnitStatus(unit);
    auto offline = server_.CreateQ47(false);
    commands_.showUnitStatus(ITANDUQ47Proxy(offline.object));
    commands_.showUnitStatus(ITANDUUnitObjProxy());
    EXPECT_EQ(lines(movie_.commands),
              lines(QStringList(
                  {"ShowStatus|LOBBY: Online|true", "ShowStatus|Offline|true", "HideStatus||"})));
    EXPECT_EQ(lines(movie_.writes), lines(QStringList({"OutCmd=", "OutCmd=", "OutCmd="})));
}

// The callbacks hold a reference to this log, so a test can change dialerMade after the host is
// built and the next docking attempt returns the new value.
struct HostLog {
    QStringList calls;
    bool dialerMade = true;
};

// The log must outlive the host returned. Without a dialer the openDockedDialer callback stays
// unset, which is how the view learns that it cannot dock.
SystemViewCommands::Host recordingHost(HostLog& log, bool withDialer) {
    SystemViewCommands::Host host;
    host.setMovieVisible = [&log](bool visible) { log.calls << (visible ? "show" : "hide"); };
    host.setHelpContext = [&log](int context) {
        log.calls << QStringLiteral("help %1").arg(context);
    };
    host.closeDockedDialer = [&log] { log.calls << "close dialer"; };
    host.modeChanged = [&log](int mode) { log.calls << QStringLiteral("mode %1").arg(mode); };
    if (withDialer) {
        host.openDockedDialer = [&log](const SystemViewCommands::Unit&, int type) {
            log.calls << QStringLiteral("dock %1").arg(type);
            return log.dialerMade;
        };
    }
    return host;
}

TEST_F(SystemViewCommandsTest, ViewModesShowTheirLabelAndChangeOnlyWhenTheyCan) {
    HostLog log;
    SystemViewCommands view(recordingHost(log, false));
    view.setMovie(&movie_);
    auto q47 = server_.CreateQ47(false);
    ITANDUQ47Proxy unit(q47.object);
    EXPECT_EQ(view.viewMode(), 0);

    view.setViewMode(ITANDUUnitObjProxy(), 0, 2);  // no unit: nothing
    view.setViewMode(ITANDUUnitObjProxy(), 0, 0);  // the current mode: nothing
    EXPECT_EQ(view.viewMode(), 0);
    EXPECT_TRUE(log.calls.isEmpty());

    // Mode 1 needs no unit, unlike mode 2 above, and plays the blank view.
    view.setViewMode(ITANDUUnitObjProxy(), 0, 1);
    EXPECT_EQ(lines(log.calls), lines(QStringList({"close dialer", "show", "help 1", "mode 1"})));
    EXPECT_EQ(lines(movie_.played), lines(QStringList({"BlankStart", "play"})));

    // An unconnected Q47 has no dialer to offer.
    log.calls.clear();
    movie_.played.clear();
    view.setViewMode(unit, 2, 2);
    EXPECT_EQ(view.viewMode(), 2);
    EXPECT_EQ(lines(movie_.played), lines(QStringList({"IntroStart", "play"})));
    EXPECT_EQ(lines(movie_.commands), lines(QStringList({"DialerVisible|false|"})));
    EXPECT_EQ(lines(log.calls), lines(QStringList({"close dialer", "show", "help 1", "mode 2"})));

    // Without a dialer to dock, mode 3 leaves the view as it is.
    log.calls.clear();
    view.setViewMode(unit, 2, 3);
    EXPECT_EQ(view.viewMode(), 2);
    EXPECT_TRUE(log.calls.isEmpty());

    // Leaving for mode 0 hides the movie before the dialer is closed and sets no help context.
    view.setViewMode(unit, 2, 0);
    EXPECT_EQ(lines(log.calls), lines(QStringList({"hide", "close dialer", "mode 0"})));
}

TEST_F(SystemViewCommandsTest, AConnectedUnitShowsWithoutDialerCommandAndDocksTheDialer) {
    HostLog log;
    SystemViewCommands view(recordingHost(log, true));
    view.setMovie(&movie_);
    auto q47 = server_.CreateQ47();
    ITANDUQ47Proxy q47Unit(q47.object);
    view.setViewMode(q47Unit, 2, 2);
    EXPECT_TRUE(movie_.commands.isEmpty());  // online: the dialer stays offered

    log.calls.clear();
    view.setViewMode(q47Unit, 2, 3);
    EXPECT_EQ(view.viewMode(), 3);
    // Docking is tried first, and the movie is hidden after it succeeds. The unit type passed in,
    // 2 for the Q47 and 13 for the Q45, reaches the dock call and also decides the help number.
    EXPECT_EQ(lines(log.calls), lines(QStringList({"dock 2", "hide", "help 18", "mode 3"})));

    auto q45 = server_.CreateQ45(false);
    ITANDUQ45Proxy q45Unit(q45.object);
    // Steps back to mode 2, since asking for the mode already set does nothing and the docking
    // below would not run.
    view.setViewMode(q45Unit, 13, 2);
    EXPECT_TRUE(movie_.commands.isEmpty());  // only a Q47 hides its dialer
    log.calls.clear();
    view.setViewMode(q45Unit, 13, 3);
    EXPECT_EQ(lines(log.calls), lines(QStringList({"dock 13", "hide", "help 31", "mode 3"})));

    // A dialer that could not be made keeps the mode.
    view.setViewMode(q45Unit, 13, 2);
    log.dialerMade = false;
    log.calls.clear();
    view.setViewMode(q45Unit, 13, 3);
    EXPECT_EQ(view.viewMode(), 2);
    // The failed docking is the sole call: no hiding, no help change and no mode report follow it.
    EXPECT_EQ(lines(log.calls), lines(QStringList({"dock 13"})));
}

// This view has neither movie nor host callbacks. The mode is still recorded, so later calls see
// the right current mode.
TEST_F(SystemViewCommandsTest, WithoutAMovieNothingIsSentAndNothingFails) {
    SystemViewCommands view;
    auto q45 = server_.CreateQ45();
    ITANDUQ45Proxy unit(q45.object);
    view.updatePodIcons(unit, 13);
    view.showUnitStatus(unit);
    view.setViewMode(unit, 13, 2);
    EXPECT_EQ(view.viewMode(), 2);
    EXPECT_TRUE(movie_.commands.isEmpty());
}

}  // namespace
}  // namespace shell

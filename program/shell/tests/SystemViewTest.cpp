/*
 * Drives the two drawn system views as the program does, with movie commands and variables, and as
 * a user does, with mouse and key events sent to the widgets. What a view sends back goes through
 * its command handler into the fixture's `sent_` list, which the tests compare as text, order
 * included. Places are asked of the view by name, so the tests hold at whatever size it is shown.
 * The unit has to be shown before targets answer, and its intro is announced later from the event
 * loop, so tests that compare commands first let that pass and clear the list. The last test sets
 * the texts drawn in each tile against the tile's tip.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <memory>
#include <string>

#include "platform/widgets/testing/LayoutAudit.h"
#include "program/shell/MovieCatalog.h"
#include "program/shell/MovieCommand.h"
#include "program/shell/Q45SystemView.h"
#include "program/shell/Q47SystemView.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

std::string text(const QString& value) {
    return value.toStdString();
}

// Joining the list lets one comparison check content, order and number together, and a failure
// prints the whole sequence.
std::string lines(const QStringList& texts) {
    return texts.join(QStringLiteral(" ; ")).toStdString();
}

// A view of the built resource library's movie, shown at a size other than its
// drawing's, its own commands recorded as "command:args".
template <class View>
std::unique_ptr<View> loadView(unsigned id, QStringList& sent) {
    std::unique_ptr<MovieView> movie = testing::installBuiltResources().LoadMovie(id);
    // LoadMovie() returns the base type, so the cast also checks which class the id produced. On a
    // mismatch `movie` still owns the object and frees it, and the caller gets null to assert on.
    auto* view = dynamic_cast<View*>(movie.get());
    if (view == nullptr) return nullptr;
    // Ownership passes to `owned` on the next line; without the release both pointers would delete
    // the same view.
    movie.release();
    std::unique_ptr<View> owned(view);
    // The handler keeps a reference to the caller's list, so the list must outlive the view. Here
    // it is the fixture's member, while the views are locals of the test.
    owned->SetCommandHandler(
        [&sent](const QString& command, const QString& args) { sent << command + u':' + args; });
    // Against the 800 by 560 that sizeHint() gives, this stretches the width by 1.25 and the
    // height by about 1.14, so a place that failed to scale on either axis would be missed.
    owned->resize(1000, 640);
    owned->show();
    return owned;
}

// The intro this starts is announced only when the event loop next runs. A test that compares sent
// commands therefore calls processEvents() and clears its list after this.
void showUnit(MovieView& view) {
    view.GotoLabel(QStringLiteral("IntroStart"));
    view.Play();
}

// The point travels as text, in fractions of the view's size, and the answer is left in the
// variable OutArg, empty when nothing is hit. QString::number writes a decimal point whatever the
// locale, and six decimals are far finer than a pixel at this size. `reply` names the command to
// be sent on a hit.
QString findTarget(MovieView& view, double x, double y, const QString& reply = QString()) {
    SendMovieCommand(view, QStringLiteral("FindTarget"), QString::number(x, 'f', 6),
                     QString::number(y, 'f', 6), reply);
    return view.GetVariable(QStringLiteral("OutArg"));
}

// In a view of 1000 by 640 the point (250, 160) becomes (0.25, 0.25), the form FindTarget takes.
QPointF fractionOf(const MovieView& view, const QPointF& point) {
    return QPointF(point.x() / view.width(), point.y() / view.height());
}

void click(QWidget& view, const QPointF& at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    // By the time of a release the button is no longer held, so the set of held buttons is empty
    // here, while the press above lists it.
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
}

// The symbol square at a tile's left, and a point in its text.
QPointF symbolPoint(const QRectF& tile) {
    // The symbol's square has the tile's height as its side, so half the height from the left edge
    // is its middle: a tile at x 100 that is 30 high gives x 115.
    return QPointF(tile.left() + tile.height() / 2, tile.center().y());
}
QPointF textPoint(const QRectF& tile) {
    // Eight pixels in from the right edge, on the middle line. The two points matter because a
    // click on the symbol selects a channel, while one on the text can open its editor.
    return QPointF(tile.right() - 8, tile.center().y());
}

void type(QWidget& editor, const QString& keys) {
    for (QChar key : keys) {
        // The key code is 0 because the editor takes the character from the event's text. One
        // event for each character means the editor judges every one separately, as with real
        // typing.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        QApplication::sendEvent(&editor, &press);
    }
}

// For keys that act by their code and carry no text, such as Return and Escape.
void press(QWidget& editor, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&editor, &event);
}

QColor pixelAt(QWidget& view, const QPointF& point) {
    // grab() renders the widget anew at each call, so the colour reflects the commands already
    // given without waiting for a paint event.
    return view.grab().toImage().pixelColor(point.toPoint());
}

// A new fixture is made for each test, so `sent_` starts empty and nothing recorded by one test
// reaches the next.
class SystemViewTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }
    QStringList sent_;
};

TEST_F(SystemViewTest, TheCatalogMakesEachModelsViewFromTheLibrarysDrawing) {
    auto q47 = loadView<Q47SystemView>(MovieCatalog::kQ47SystemMovie, sent_);
    auto q45 = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    ASSERT_NE(q47, nullptr);
    ASSERT_NE(q45, nullptr);
    EXPECT_EQ(q47->movieId(), 214u);
    EXPECT_EQ(q45->movieId(), 212u);
    // The hint stays at the drawing's own size although loadView() has resized both views.
    EXPECT_EQ(q47->sizeHint(), QSize(800, 560));
    EXPECT_EQ(q45->sizeHint(), QSize(800, 560));
}

TEST_F(SystemViewTest, BothViewsRenderTheEmptyStartThenTheUnitWithItsLight) {
    // Loading through the common base class puts both models through the same checks; the trace
    // tells which id failed.
    for (unsigned id : {MovieCatalog::kQ47SystemMovie, MovieCatalog::kQ45SystemMovie}) {
        SCOPED_TRACE(id);
        auto view = loadView<SystemMovieView>(id, sent_);
        ASSERT_NE(view, nullptr);
        view->GotoLabel(QStringLiteral("BlankStart"));
        view->Play();
        const QImage blank = view->grab().toImage();
        ASSERT_EQ(blank.size(), QSize(1000, 640));
        // The light's place is known even at the empty start where it is not drawn, so the same
        // pixel can be read before and after the unit appears.
        const QRectF light = view->areaOf(QStringLiteral("online"));
        ASSERT_FALSE(light.isEmpty());
        // The empty start is the background alone: one colour family, no light.
        EXPECT_LT(blank.pixelColor(light.center().toPoint()).red(), 100);

        showUnit(*view);
        const QImage unit = view->grab().toImage();
        EXPECT_NE(unit, blank);
        // The unit starts offline: red shows before any Online command has been given.
        EXPECT_EQ(unit.pixelColor(light.center().toPoint()), QColor(255, 0, 0));
        view->SetVariable(QStringLiteral("InCmd"), QStringLiteral("Online|True"));
        EXPECT_EQ(pixelAt(*view, light.center()), QColor(0, 255, 0));
        EXPECT_TRUE(view->online());
        view->SetVariable(QStringLiteral("InCmd"), QStringLiteral("Online|False"));
        EXPECT_EQ(pixelAt(*view, light.center()), QColor(255, 0, 0));

        // The status line shows over its place only while it is shown.
        const QRectF status = view->areaOf(QStringLiteral("status"));
        // Kept to compare with twice: the picture must differ while the status shows and match
        // again exactly once it is hidden, which proves that nothing of the line stays behind.
        const QImage before = view->grab(status.toRect()).toImage();
        SendMovieCommand(*view, QStringLiteral("ShowStatus"), QStringLiteral("LOBBY: Online"),
                         QStringLiteral("true"));
        EXPECT_EQ(text(view->statusText()), "LOBBY: Online");
        EXPECT_NE(view->grab(status.toRect()).toImage(), before);
        SendMovieCommand(*view, QStringLiteral("HideStatus"));
        EXPECT_EQ(text(view->statusText()), "");
        EXPECT_EQ(view->grab(status.toRect()).toImage(), before);
    }
}

TEST_F(SystemViewTest, IntroStartAnnouncesTheIntroOnceTheLoopRunsAndBlankStartDoesNot) {
    auto view = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    view->GotoLabel(QStringLiteral("BlankStart"));
    view->Play();
    // Gives a queued announcement the chance to arrive; without it the empty list would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent_.isEmpty());

    showUnit(*view);
    EXPECT_TRUE(sent_.isEmpty());  // not inside the call that started it
    QCoreApplication::processEvents();
    EXPECT_EQ(lines(sent_), "IntroShown:True");

    // An intro left before it played is not announced.
    sent_.clear();
    // No events run between this and the jump to BlankStart, so the announcement is still pending
    // when the movie leaves the intro, and it must then not be sent.
    showUnit(*view);
    view->GotoLabel(QStringLiteral("BlankStart"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent_.isEmpty());
}

TEST_F(SystemViewTest, FindTargetAnswersEachTargetAtItsCentreAndNothingElsewhere) {
    auto q47 = loadView<Q47SystemView>(MovieCatalog::kQ47SystemMovie, sent_);
    auto q45 = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    // Plain pointers borrowed from the two owners above, so that one loop can treat both models
    // through their base class.
    const std::pair<SystemMovieView*, QStringList> views[] = {
        {q47.get(), Q47SystemView::targetNames()}, {q45.get(), Q45SystemView::targetNames()}};
    for (const auto& [view, targets] : views) {
        SCOPED_TRACE(view->movieId());
        // Nothing is found before the unit shows.
        const QPointF first = fractionOf(*view, view->areaOf(targets.first()).center());
        EXPECT_EQ(text(findTarget(*view, first.x(), first.y())), "");
        showUnit(*view);
        for (const QString& target : targets) {
            const QRectF area = view->areaOf(target);
            ASSERT_FALSE(area.isEmpty()) << text(target);
            // The centre goes out as a fraction of the view and has to come back as the same
            // target's name, which ties areaOf() and FindTarget to one geometry.
            const QPointF centre = fractionOf(*view, area.center());
            EXPECT_EQ(text(findTarget(*view, centre.x(), centre.y())), text(target));
        }
        // Blank corners, a button, and fractions that are no numbers.
        EXPECT_EQ(text(findTarget(*view, 0.995, 0.995)), "");
        EXPECT_EQ(text(findTarget(*view, 0.002, 0.5)), "");
        // Buttons have areas too but take no drops, so FindTarget must not name them.
        const QPointF button = fractionOf(*view, view->areaOf("btnMixerConsole").center());
        EXPECT_EQ(text(findTarget(*view, button.x(), button.y())), "");
        SendMovieCommand(*view, "FindTarget", "0,5", "half");
        EXPECT_EQ(text(view->GetVariable("OutArg")), "");
    }
    // The counts come to 15 and 33. The loop above only visits names that are listed, so a target
    // missing from a list shows up here.
    EXPECT_EQ(Q47SystemView::targetNames().size(), 6 + 9);
    EXPECT_EQ(Q45SystemView::targetNames().size(), 16 + 2 + 8 + 3 + 4);
}

TEST_F(SystemViewTest, ADropIsAnsweredWithTheCommandTheProgramNamed) {
    auto view = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    showUnit(*view);
    QCoreApplication::processEvents();
    sent_.clear();
    const QPointF l2 = fractionOf(*view, view->areaOf("L2").center());
    // With a command named, a hit does two things: it leaves the target in OutArg and sends that
    // command with the target as its argument. Of these three calls only this one has both a
    // target and a command, hence the single entry in `sent_`.
    EXPECT_EQ(text(findTarget(*view, l2.x(), l2.y(), "OnDragDrop")), "L2");
    EXPECT_EQ(text(findTarget(*view, 0.995, 0.995, "OnDragDrop")), "");  // no target, no drop
    EXPECT_EQ(text(findTarget(*view, l2.x(), l2.y())), "L2");            // no answer named
    EXPECT_EQ(lines(sent_), "OnDragDrop:L2");
}

TEST_F(SystemViewTest, CommandsEveryViewUnderstandsChangeWhatItShows) {
    auto view = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    showUnit(*view);
    // Writing InCmd is what runs a command; its name and arguments are separated by "|".
    auto in = [&](const char* command) { view->SetVariable("InCmd", QString::fromUtf8(command)); };

    // Names go to channels by position and an empty one keeps its place: Chair is M1, Left is M2,
    // M3 has none and Back is M4.
    in("SetLabels|M|Chair|Left||Back");
    EXPECT_EQ(text(view->channelLabel("M1")), "Chair");
    EXPECT_EQ(text(view->channelLabel("M4")), "Back");
    in("SetLabels|M|Podium");  // the group is sent whole: the others are gone
    EXPECT_EQ(text(view->channelLabel("M1")), "Podium");
    EXPECT_EQ(text(view->channelLabel("M4")), "");
    // A group sent with one empty name is cleared, and the other groups keep theirs, as M1 shows.
    in("SetLabels|D|");
    EXPECT_EQ(text(view->channelLabel("D1")), "");
    EXPECT_EQ(text(view->channelLabel("M1")), "Podium");

    const QRectF tile = view->areaOf("O3");
    // The bare tile, to compare with once the device is on it and again after ResetIcon, when
    // every pixel must be back.
    const QImage plain = view->grab(tile.toRect()).toImage();
    SendMovieCommand(*view, "DropTarget", "O3", "Acme Amp 200");
    SendMovieCommand(*view, "DropIcon", "O3", "AMP");
    EXPECT_EQ(text(view->deviceLabel("O3")), "Acme Amp 200");
    EXPECT_EQ(text(view->deviceIcon("O3")), "AMP");
    EXPECT_NE(view->grab(tile.toRect()).toImage(), plain);
    SendMovieCommand(*view, "ResetIcon");
    EXPECT_EQ(text(view->deviceIcon("O3")), "");
    EXPECT_EQ(text(view->deviceLabel("O3")), "");
    EXPECT_EQ(view->grab(tile.toRect()).toImage(), plain);

    SendMovieCommand(*view, "DialerVisible", "true");
    EXPECT_TRUE(view->dialerVisible());
    SendMovieCommand(*view, "DialerVisible", "false");
    EXPECT_FALSE(view->dialerVisible());

    // The M4X's microphones and the box's channels are dimmed while they are absent.
    const QRectF m12 = view->areaOf("M12");
    const QRectF h1 = view->areaOf("H1");
    // The pixels below are read a third of the tile's height under this point. That stays inside
    // the tile, since its edge is half the height away.
    const QPointF m12Symbol = symbolPoint(m12);
    const QPointF h1Symbol = symbolPoint(h1);
    // Lightness runs from 0 to 255. The dimmed values are read first, and the channels must be
    // more than 20 steps lighter once the hardware is reported present.
    const int dimM12 = pixelAt(*view, m12Symbol + QPointF(0, m12.height() / 3)).lightness();
    const int dimH1 = pixelAt(*view, h1Symbol + QPointF(0, h1.height() / 3)).lightness();
    // The two spellings show that the case of the word does not matter.
    in("SetM4XCheck|TRUE");
    in("SetUSBCheck|true");
    EXPECT_GT(pixelAt(*view, m12Symbol + QPointF(0, m12.height() / 3)).lightness(), dimM12 + 20);
    EXPECT_GT(pixelAt(*view, h1Symbol + QPointF(0, h1.height() / 3)).lightness(), dimH1 + 20);
    EXPECT_TRUE(view->m4xPresent());
    EXPECT_TRUE(view->usbBoxPresent());
    // Both "FALSE" and "no" are taken as absent.
    in("SetM4XCheck|FALSE");
    in("SetUSBCheck|no");
    EXPECT_FALSE(view->m4xPresent());
    EXPECT_FALSE(view->usbBoxPresent());

    // An unknown name, an empty command and a known command without its arguments must all pass
    // without effect.
    in("NoSuchCommand|1|2");  // ignored
    in("");
    in("SetLabels");
    // This test never runs the event loop itself, so the intro may or may not have been announced:
    // none or one entry is accepted.
    EXPECT_TRUE(sent_.size() <= 1);  // only the intro
}

TEST_F(SystemViewTest, Q47PodsBoxTelephoneAndDeviceLabels) {
    auto view = loadView<Q47SystemView>(MovieCatalog::kQ47SystemMovie, sent_);
    showUnit(*view);
    auto in = [&](const char* command) { view->SetVariable("InCmd", QString::fromUtf8(command)); };

    const QRectF pod = view->areaOf("podB");
    const QImage none = view->grab(pod.toRect()).toImage();
    // The second part is the pod's letter and the third its type, with 0 for no pod. D is the box,
    // where 1 means present and 0 absent.
    in("Mixer|A|1");
    in("Mixer|B|2");
    in("Mixer|C|0");
    in("Mixer|D|1");
    EXPECT_EQ(view->podType("A"), 1);
    EXPECT_EQ(view->podType("B"), 2);
    EXPECT_EQ(view->podType("C"), 0);
    EXPECT_TRUE(view->usbBoxPresent());
    EXPECT_NE(view->grab(pod.toRect()).toImage(), none);
    in("Mixer|D|0");
    EXPECT_FALSE(view->usbBoxPresent());
    // A type that does not parse leaves the pod as it was, so A still reads 1 instead of falling
    // to 0.
    in("Mixer|A|x");  // no number: kept
    EXPECT_EQ(view->podType("A"), 1);

    SendMovieCommand(*view, "TelcoEnable", "false");
    EXPECT_FALSE(view->telcoEnabled());
    SendMovieCommand(*view, "TelcoEnable", "true");
    EXPECT_TRUE(view->telcoEnabled());

    // Device labels are the variables, whichever way they were written.
    view->SetVariable("lblLineInput", "Vidco Codec");
    // Microphones are numbered through the pods, three to each: MicB2 follows the three of pod A,
    // so it is 3 + 2 = 5.
    view->SetVariable("lblMic5", "Shure Boundary");
    EXPECT_EQ(text(view->deviceLabel("LineInput")), "Vidco Codec");
    EXPECT_EQ(text(view->deviceLabel("MicB2")), "Shure Boundary");
    SendMovieCommand(*view, "DropTarget", "MicB2", "");
    EXPECT_EQ(text(view->deviceLabel("MicB2")), "");
    // A target of both halves writes the name to the input's and the output's variable alike.
    SendMovieCommand(*view, "DropTarget", "RecordBoth", "Tascam Deck");
    EXPECT_EQ(text(view->GetVariable("lblRecordInput")), "Tascam Deck");
    EXPECT_EQ(text(view->GetVariable("lblRecordOutput")), "Tascam Deck");
}

TEST_F(SystemViewTest, Q47HalvesReadFiveWhileTheyCarryADeviceOfBoth) {
    auto view = loadView<Q47SystemView>(MovieCatalog::kQ47SystemMovie, sent_);
    showUnit(*view);
    // Reads four variables as one string: line input, line output, record input, record output. A
    // digit is 0 for no device, 1 for a device of that half alone and 5 for one shared by both
    // halves.
    auto halves = [&] {
        return text(view->GetVariable("LI3") + view->GetVariable("LO3") + view->GetVariable("RI3") +
                    view->GetVariable("RO3"));
    };
    EXPECT_EQ(halves(), "0000");
    SendMovieCommand(*view, "DropIcon", "LineBoth", "VCODEC");
    EXPECT_EQ(halves(), "5500");
    EXPECT_EQ(text(view->deviceIcon("LineInput")), "VCODEC");
    EXPECT_EQ(text(view->deviceIcon("LineOutput")), "VCODEC");
    // A device of its own on one half leaves the other with its device, unlinked.
    SendMovieCommand(*view, "DropIcon", "LineOutput", "AMP");
    // The output's new device breaks the link, so both line halves fall from 5 to 1 and each
    // counts as having its own.
    EXPECT_EQ(halves(), "1100");
    EXPECT_EQ(text(view->deviceIcon("LineInput")), "VCODEC");
    SendMovieCommand(*view, "DropIcon", "RecordOutput", "AMP");
    // An empty tag takes the device off a half. The record input stays 0 beside the output's 1,
    // which gives 1101.
    SendMovieCommand(*view, "DropIcon", "RecordInput", "");
    EXPECT_EQ(halves(), "1101");
    // A shared device replaces what either half had: the record digits go from 01 to 55, and the
    // line digits stay 11.
    SendMovieCommand(*view, "DropIcon", "RecordBoth", "VCR");
    EXPECT_EQ(halves(), "1155");
    SendMovieCommand(*view, "DropIcon", "MicC3", "PTTMIC");
    EXPECT_EQ(text(view->deviceIcon("MicC3")), "PTTMIC");
    SendMovieCommand(*view, "ResetIcon");
    EXPECT_EQ(halves(), "0000");
    EXPECT_EQ(text(view->deviceIcon("MicC3")), "");
}

TEST_F(SystemViewTest, Q47ButtonsPodsAndLabelsSendTheirCommands) {
    auto view = loadView<Q47SystemView>(MovieCatalog::kQ47SystemMovie, sent_);
    showUnit(*view);
    QCoreApplication::processEvents();
    // Sets a different state for each place clicked below: a pod of type 1, one of type 2 and none
    // at C. D is not set, so there is no box.
    view->SetVariable("InCmd", "Mixer|A|1");
    view->SetVariable("InCmd", "Mixer|B|2");
    view->SetVariable("InCmd", "Mixer|C|0");
    sent_.clear();

    for (const char* button :
         {"btnMixerConsole", "btnNetwork", "btnCameraControls", "btnTelephone"}) {
        click(*view, view->areaOf(button).center());
    }
    click(*view, symbolPoint(view->areaOf("LineInput")));
    click(*view, symbolPoint(view->areaOf("RecordOutput")));
    click(*view, symbolPoint(view->areaOf("btnLoudSpeaker")));
    // A click on a pod sends the type it holds along with its letter, so A gives "Mixer|A|1" and B
    // "Mixer|B|2".
    click(*view, view->areaOf("podA").center());
    click(*view, view->areaOf("podB").center());
    click(*view, view->areaOf("podC").center());  // no pod: no button
    click(*view, view->areaOf("podC2").center());
    click(*view, view->areaOf("boxD").center());  // no box: no button
    // The check asks for the opposite of the present state: D|1 while there is no box, and D|0
    // further down once there is one.
    click(*view, view->areaOf("boxDCheck").center());
    click(*view, view->areaOf("btnTabletopController").center());  // hidden
    click(*view, symbolPoint(view->areaOf("MicB2")));
    click(*view, view->areaOf("LineBoth").center());  // a drop slot only
    click(*view, view->areaOf("podA").center(), Qt::RightButton);
    // Of the 17 clicks 12 are answered. The five silent ones are the empty pod C, the missing box,
    // the hidden controller, the drop slot and the right button.
    EXPECT_EQ(lines(sent_),
              "click:btnMixerConsole ; click:btnNetwork ; click:btnCameraControls ; "
              "click:btnTelephone ; click:btnLineInput ; click:btnRecordOutput ; "
              "click:btnLoudSpeaker ; click:Mixer|A|1 ; click:Mixer|B|2 ; Mixer:C|2 ; Mixer:D|1 ; "
              "SelectLabel:M|5");

    sent_.clear();
    // The same three places are clicked again with the box present and the dialer offered, so the
    // two that were silent now answer.
    view->SetVariable("InCmd", "Mixer|D|1");
    SendMovieCommand(*view, "DialerVisible", "true");
    click(*view, view->areaOf("boxD").center());
    click(*view, view->areaOf("boxDCheck").center());
    click(*view, view->areaOf("btnTabletopController").center());
    EXPECT_EQ(lines(sent_), "click:Mixer|D|1 ; Mixer:D|0 ; click:btnTabletopController");
}

TEST_F(SystemViewTest, Q45ButtonsChecksAndChannelsSendTheirCommands) {
    auto view = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    showUnit(*view);
    QCoreApplication::processEvents();
    sent_.clear();

    const char* buttons[] = {
        "btnMixerConsole", "btnNetwork", "btnCameraControls", "btnMics",       "btnCorvadaM4XMics",
        "btnInputs",       "btnOutputs", "btnTelcos",         "btnProcessing", "btnPresets",
        "btnUSB"};
    // Built up in the order of the clicks, so the comparison also catches a button that answers
    // twice or for its neighbour.
    QStringList expected;
    for (const char* button : buttons) {
        click(*view, view->areaOf(button).center());
        expected << QStringLiteral("click:") + QString::fromLatin1(button);
    }
    EXPECT_EQ(lines(sent_), lines(expected));

    sent_.clear();
    click(*view, view->areaOf("btnSwitch").center());  // hidden until the dialer is offered
    click(*view, symbolPoint(view->areaOf("M12")));    // no M4X: dimmed, no clicks
    click(*view, symbolPoint(view->areaOf("D1")));     // no box
    // Both checks are off at this point, so a click asks for TRUE. After the commands further
    // down, the same check asks for FALSE.
    click(*view, view->areaOf("m4xCheck").center());
    click(*view, view->areaOf("usbCheck").center());
    // A channel's name is sent in two parts, its letter and its number: O7 goes out as "O|7".
    click(*view, symbolPoint(view->areaOf("O7")));
    click(*view, symbolPoint(view->areaOf("P2")));
    EXPECT_EQ(lines(sent_),
              "SetM4XCheck:TRUE ; SetUSBCheck:TRUE ; SelectLabel:O|7 ; SelectLabel:P|2");

    sent_.clear();
    view->SetVariable("InCmd", "SetM4XCheck|TRUE");
    view->SetVariable("InCmd", "SetUSBCheck|TRUE");
    SendMovieCommand(*view, "DialerVisible", "true");
    click(*view, view->areaOf("btnSwitch").center());
    click(*view, symbolPoint(view->areaOf("M12")));
    // On a channel with a one-digit number this point opens the editor in the tile. Here it
    // selects the channel just as the symbol does, which is why M|12 is expected twice.
    click(*view, textPoint(view->areaOf("M12")));  // two digits: edited in its settings
    click(*view, symbolPoint(view->areaOf("N1")));
    click(*view, view->areaOf("m4xCheck").center());
    EXPECT_EQ(lines(sent_),
              "click:btnSwitch ; SelectLabel:M|12 ; SelectLabel:M|12 ; SelectLabel:N|1 ; "
              "SetM4XCheck:FALSE");
    EXPECT_EQ(view->labelEditor(), nullptr);
}

TEST_F(SystemViewTest, ALabelIsEditedInPlaceWithTheNameRules) {
    auto view = loadView<Q45SystemView>(MovieCatalog::kQ45SystemMovie, sent_);
    showUnit(*view);
    QCoreApplication::processEvents();
    view->SetVariable("InCmd", "SetLabels|L|Recorder|Codec");
    sent_.clear();

    const QRectF l2 = view->areaOf("L2");
    click(*view, textPoint(l2));
    QLineEdit* editor = view->labelEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // The comparison holds because the editor's geometry and the tile's area are both in the
    // view's coordinates.
    EXPECT_TRUE(l2.contains(QRectF(editor->geometry()).center()));
    EXPECT_EQ(text(editor->text()), "Codec");
    editor->clear();
    // Without the refused characters the text is "Main Room1Codec-Long-Name". "Main Room1" takes
    // 10 places and "Codec-" the other 6, so the keys after that change nothing.
    type(*editor, "Main Room_1/Codec-Long-Name");  // "_" and "/" are refused; 16 at most
    EXPECT_EQ(text(editor->text()), "Main Room1Codec-");
    // The refused keys said what a label takes.
    const auto* rule = editor->findChild<QLabel*>("lblTakenCharacters");
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->isVisible());
    EXPECT_EQ(text(rule->text()),
              "Names take only the letters A-Z, the digits 0-9, spaces and \"-\".");
    press(*editor, Qt::Key_Return);
    // Gives the loop a turn before the editor is looked for, so that a removal left to the event
    // loop has been done.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->labelEditor(), nullptr);
    EXPECT_EQ(lines(sent_), "SetLabel:L|2|Main Room1Codec-");
    // The view takes over the new name by itself; no SetLabels has come back from the program.
    EXPECT_EQ(text(view->channelLabel("L2")), "Main Room1Codec-");

    // Escape drops the edit; an unchanged label sends nothing.
    sent_.clear();
    click(*view, textPoint(view->areaOf("M3")));
    ASSERT_NE(view->labelEditor(), nullptr);
    type(*view->labelEditor(), "Guest");
    press(*view->labelEditor(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->labelEditor(), nullptr);
    // L1 already reads "Recorder" and Return confirms it as it stands. The one check of `sent_`
    // below covers both this and the Escape before it.
    click(*view, textPoint(view->areaOf("L1")));
    ASSERT_NE(view->labelEditor(), nullptr);
    press(*view->labelEditor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent_.isEmpty());

    // A click elsewhere finishes an edit, as leaving it does.
    click(*view, textPoint(view->areaOf("P1")));
    ASSERT_NE(view->labelEditor(), nullptr);
    type(*view->labelEditor(), "Echo");
    click(*view, view->areaOf("btnPresets").center());
    // The label must go out before the button's command, so that whoever handles the button
    // already has the new name. Both are sent within the click, with no turn of the loop between.
    EXPECT_EQ(lines(sent_), "SetLabel:P|1|Echo ; click:btnPresets");
}

TEST_F(SystemViewTest, Q47LabelsAreEditedAsTheirChannels) {
    auto view = loadView<Q47SystemView>(MovieCatalog::kQ47SystemMovie, sent_);
    showUnit(*view);
    QCoreApplication::processEvents();
    sent_.clear();
    const char* tiles[] = {"MicC1",      "LineInput",    "RecordInput",
                           "LineOutput", "RecordOutput", "btnLoudSpeaker"};
    for (const char* tile : tiles) {
        click(*view, textPoint(view->areaOf(tile)));
        ASSERT_NE(view->labelEditor(), nullptr) << tile;
        type(*view->labelEditor(), "X");
        press(*view->labelEditor(), Qt::Key_Return);
        // Lets the finished editor go before the next tile is clicked, so that labelEditor()
        // cannot return the previous one.
        QCoreApplication::processEvents();
    }
    // The record halves are channel 1 and the line halves channel 2, on L for inputs and O for
    // outputs, with the loudspeaker as O 3. MicC1 comes after the six microphones of pods A and B,
    // so it is M 7.
    EXPECT_EQ(lines(sent_),
              "SetLabel:M|7|X ; SetLabel:L|2|X ; SetLabel:L|1|X ; SetLabel:O|2|X ; "
              "SetLabel:O|1|X ; SetLabel:O|3|X");
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// The texts drawn inside `tile`, top to bottom, one line of words.
QString DrawnIn(const std::vector<platform::widgets::testing::DrawnText>& texts,
                const QRectF& tile) {
    // A text belongs to the tile that holds the centre of its box, so one that slightly overlaps a
    // neighbour is not counted there. Joining with spaces turns a name broken over two lines back
    // into one run of words.
    QStringList words;
    for (const auto& drawn : texts)
        if (tile.contains(drawn.box.center())) words << drawn.text;
    return words.join(u' ');
}

// Every channel tile, the user's names on them and devices on some: each name is
// drawn whole (on a second line where it needs one), each device's name whole where
// the tile has room and always in the tile's tip.
TEST_F(SystemViewTest, EveryTileShowsItsNamesWholeOrInItsTip) {
    struct Case {
        unsigned movie;
        QStringList targets;
        QStringList labels;   // "letter|names..."
        QStringList devices;  // "target|name|tag"
    };
    // The names are given by position, so the eight for O run from Front Left on O1 to Lobby on
    // O8. Tiles such as O6 carry both a user's name and a device, the case with the least room.
    const Case cases[] = {
        {MovieCatalog::kQ45SystemMovie,
         Q45SystemView::targetNames(),
         {"SetLabels|L|Lectern PC|Video Codec",
          "SetLabels|O|Front Left|Front Right|Rear "
          "Left|Rear Right|Recorder|Codec Out|Hearing "
          "Aid|Lobby"},
         {"L1|Acme Deck|VCR", "L2|Vidcon 500|VCODEC", "O1|Acme Amp 200|AMP", "O6|Vidcon 500|VCODEC",
          "O8|Lobby Amp|AMP"}},
        {MovieCatalog::kQ47SystemMovie,
         Q47SystemView::targetNames(),
         {"SetLabels|M|Chair|Left Desk|Right Desk"},
         {"LineBoth|Vidcon 500|VCODEC", "RecordOutput|Acme Amp 200|AMP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        std::unique_ptr<MovieView> movie = testing::installBuiltResources().LoadMovie(c.movie);
        // Only borrowed: `movie` goes on owning the view until the end of this pass of the loop.
        auto* view = dynamic_cast<SystemMovieView*>(movie.get());
        ASSERT_NE(view, nullptr);
        // Unlike loadView(), this shows the view at its drawing's own size, where the tiles have
        // less room for text than in the tests above.
        view->resize(view->sizeHint());
        view->show();
        showUnit(*view);
        for (const QString& labels : c.labels) view->SetVariable("InCmd", labels);
        for (const QString& device : c.devices) {
            // Each entry needs all three parts, since they are read by index without a check.
            const QStringList parts = device.split(u'|');
            SendMovieCommand(*view, "DropTarget", parts[0], parts[1]);
            SendMovieCommand(*view, "DropIcon", parts[0], parts[2]);
        }
        // Collected once, after the last label and device are set, so that all tiles are judged on
        // the same finished picture.
        const auto texts = platform::widgets::testing::DrawnTexts(*view);
        for (const QString& target : c.targets) {
            const QRectF tile = view->areaOf(target);
            // A target that has no area in this view has no tile to read.
            if (tile.isEmpty()) continue;
            const QString drawn = DrawnIn(texts, tile);
            const QStringList tip = view->tipAt(tile.center()).split(u'\n');
            SCOPED_TRACE(text(target + ": " + drawn + " / tip " + tip.join(u'/')));
            ASSERT_FALSE(tip.isEmpty());
            // The user's name (the tip's second line) where there is one, else the
            // channel's title, stands whole in the tile.
            const QString words = u' ' + drawn + u' ';
            EXPECT_TRUE(words.contains(u' ' + tip.value(0) + u' ') ||
                        (tip.size() > 1 && words.contains(u' ' + tip.value(1) + u' ')))
                << "the name is not drawn whole";
            const QString device = view->deviceLabel(target);
            if (!device.isEmpty()) {
                // On a list, contains() compares entire lines, so the device's full name has to be
                // a line of the tip by itself.
                EXPECT_TRUE(tip.contains(device));
            }
            // Of the names only the device's may be cut, and then the tip has it whole.
            if (drawn.contains(u'\u2026')) {
                EXPECT_FALSE(device.isEmpty());
                EXPECT_FALSE(words.contains(u' ' + device + u' '));
            }
        }
    }
}

}  // namespace
}  // namespace shell

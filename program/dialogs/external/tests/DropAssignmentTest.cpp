/*
 * Drives the drop assignment dialog against a Q45 unit on an in-process server and checks which
 * channels it offers, presets, refuses and hands back. The fixture creates the unit and names some
 * of its channels before each test; Open then builds a form over a unit, and the tests reach its
 * lists and buttons by object name. Error boxes go to a scripted presenter, so a refusal is read
 * from the boxes it recorded. One test wraps the unit in a forwarding object that reports an extra
 * input, and another runs ShowDropAssignment, whose form is operated by a callback registered
 * beforehand.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <atomic>

#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/external/TfrmDropAssignment.h"
#include "program/dialogs/external/tests/DeviceEditorTestSupport.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;
using platform::com::ComPtr;
using platform::com::DispId;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::InvokeKind;
using platform::com::Variant;
using testing_support::InProcessServer;

// A Q45 with a third line input, played by its second: no model has three, but the
// lists must name any channel the unit counts.
class ThreeInputUnit final : public IDispatch {
  public:
    explicit ThreeInputUnit(ComPtr<IDispatch> inner) : inner_(std::move(inner)) {}
    // Answers for IUnknown and IDispatch itself, so that calls through those two reach the Invoke
    // below. Any other interface comes from the inner unit, and calls made on it bypass this
    // wrapper.
    HRESULT QueryInterface(const platform::com::Guid& iid, void** out) override {
        if (iid == platform::com::IUnknown::kIid || iid == IDispatch::kIid) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return platform::com::S_OK;
        }
        return inner_->QueryInterface(iid, out);
    }
    std::uint32_t AddRef() override { return ++count_; }
    // The count starts at 0, so a holder must AddRef before it releases, and the object must live
    // on the heap because the last Release deletes it. The new count is kept in a local since
    // count_ no longer exists after the delete.
    std::uint32_t Release() override {
        const std::uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }
    // Changes two calls and forwards the rest untouched: ChannelCount for the line input group
    // answers 3, and TANDUInput for channel 3 goes to the inner unit as channel 2. A request for
    // input 1 or for the output count passes straight through.
    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        using D = ITANDUUnitObj::Dispid;
        EGroup group{};
        // The argument count is tested before args[0] is read, and the result pointer before it is
        // written; a call of another shape falls through to the inner unit.
        if (dispId == D::ChannelCount && args.size() == 1 && result != nullptr &&
            platform::com::succeeded(platform::com::fromVariant(args[0], group)) &&
            group == GRP_LINE_INPUT) {
            *result = Variant(std::int16_t{3});
            return platform::com::S_OK;
        }
        std::int16_t channel = 0;
        if (dispId == D::TANDUInput && args.size() == 1 &&
            platform::com::succeeded(platform::com::fromVariant(args[0], channel)) &&
            channel == 3) {
            // The replacement argument is a local, so the caller's own argument still holds 3
            // after the call.
            Variant second(std::int16_t{2});
            return inner_->Invoke(dispId, kind, std::span<Variant>(&second, 1), result);
        }
        return inner_->Invoke(dispId, kind, args, result);
    }

  private:
    ComPtr<IDispatch> inner_;
    std::atomic<std::uint32_t> count_{0};
};

QStringList Items(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
    return items;
}

class DropAssignmentTest : public ::testing::Test {
  protected:
    DropAssignmentTest() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        q45_ = server_.CreateQ45();
        unit_ = ITANDUUnitObjProxy(q45_.object);
        // Each direction gets one named and one blank channel. The blank ones, input 2 and output
        // 3, must appear in the lists as "Input 2" and "Output 3".
        SetName(&ITANDUUnitObjProxy::get_TANDUInput, 1, u"Codec In");
        SetName(&ITANDUUnitObjProxy::get_TANDUInput, 2, u"");
        SetName(&ITANDUUnitObjProxy::get_TANDUOutput, 2, u"Recorder");
        SetName(&ITANDUUnitObjProxy::get_TANDUOutput, 3, u"");
    }

    // Takes the getter as a member pointer so that one helper serves inputs and outputs, whose
    // proxy types differ; Proxy is deduced from the getter. Channel numbers start at 1.
    template <class Proxy>
    void SetName(HRESULT (ITANDUUnitObjProxy::*get)(std::int16_t, Proxy*) const, int n,
                 const char16_t* name) {
        Proxy channel;
        check((unit_.*get)(static_cast<std::int16_t>(n), &channel));
        check(channel.put_Name(name));
    }

    std::unique_ptr<TfrmDropAssignment> Open(const ITANDUUnitObjProxy& unit, int group, int channel,
                                             bool stereo) {
        // The form is shown without a modal loop, so the test keeps control: it can click, then
        // still read result() and Chosen() from the form it owns.
        auto form = std::make_unique<TfrmDropAssignment>(presenter_);
        form->SetUnit(unit, group, channel, stereo);
        form->show();
        return form;
    }

    static QComboBox* List(QWidget& form, const char* name) {
        auto* list = form.findChild<QComboBox*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because gtest's fatal macros return void and cannot stand in
        // a function that returns a value.
        EXPECT_NE(list, nullptr) << name;
        return list;
    }
    static void ClickOk(QWidget& form) {
        form.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    }

    // The order of these members matters: server_ is built from executor_, and q45_ and unit_ are
    // destroyed before the server they refer to.
    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    InProcessServer::Unit q45_;
    ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(DropAssignmentTest, ListsNameEveryChannelAndPresetTheOneDroppedOn) {
    auto form = Open(unit_, GRP_OUTPUT, 3, true);
    EXPECT_EQ(form->windowTitle(), "Drop Assignment");
    EXPECT_EQ(Items(*List(*form, "cboRightInput")),
              (QStringList{"<Not Selected>", "Codec In", "Input 2"}));
    const QStringList outputs = Items(*List(*form, "cboLeftOutput"));
    // Entry 0 stands before the channels, so a list index equals its channel number: 9 entries
    // mean outputs 1 to 8.
    ASSERT_EQ(outputs.size(), 9);
    EXPECT_EQ(outputs[2], "Recorder");
    EXPECT_EQ(outputs[3], "Output 3");
    EXPECT_EQ(Items(*List(*form, "cboRightOutput")), outputs);
    // Dropped on output 3: only the right output list points at it.
    EXPECT_EQ(List(*form, "cboRightOutput")->currentIndex(), 3);
    for (const char* name : {"cboRightInput", "cboLeftInput", "cboLeftOutput"})
        EXPECT_EQ(List(*form, name)->currentIndex(), 0) << name;
    form->reject();

    form = Open(unit_, GRP_LINE_INPUT, 2, true);
    // The same rule for an input drop: the right input list takes the channel, and the other three
    // stay at entry 0.
    EXPECT_EQ(List(*form, "cboRightInput")->currentIndex(), 2);
    for (const char* name : {"cboRightOutput", "cboLeftInput", "cboLeftOutput"})
        EXPECT_EQ(List(*form, name)->currentIndex(), 0) << name;
    form->reject();

    // An input 3 without a name.
    ITANDUUnitObjProxy threeInputs(ComPtr<IDispatch>(new ThreeInputUnit(q45_.object)));
    // Channel 3 is played by the real input 2, whose name is blank, so the expected "Input 3" has
    // to come from the position in the list.
    form = Open(threeInputs, GRP_LINE_INPUT, 3, false);
    EXPECT_EQ(Items(*List(*form, "cboRightInput")),
              (QStringList{"<Not Selected>", "Codec In", "Input 2", "Input 3"}));
    EXPECT_EQ(List(*form, "cboRightInput")->currentIndex(), 3);
    form->reject();
}

TEST_F(DropAssignmentTest, AMonoDeviceShowsOnlyTheRightPairAndNeverTripsTheChecks) {
    auto form = Open(unit_, GRP_LINE_INPUT, 1, false);
    EXPECT_TRUE(form->findChild<QGroupBox*>(QStringLiteral("pnlRightChannels"))->isVisible());
    EXPECT_FALSE(form->findChild<QGroupBox*>(QStringLiteral("pnlLeftChannels"))->isVisible());
    // Only the output is picked by hand; the right input is already 1 from the drop.
    List(*form, "cboRightOutput")->setCurrentIndex(1);
    ClickOk(*form);
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Read after the dialog has closed, so the choice must survive the accept. The hidden left
    // lists count as 0 on both sides.
    const TfrmDropAssignment::Choice choice = form->Chosen();
    EXPECT_EQ(choice.inputRight, 1);
    EXPECT_EQ(choice.outputRight, 1);
    EXPECT_EQ(choice.inputLeft, 0);
    EXPECT_EQ(choice.outputLeft, 0);
}

TEST_F(DropAssignmentTest, TheSameChannelOnBothSidesIsRefusedAndTheDialogStays) {
    struct Case {
        int inputRight, outputRight, inputLeft, outputLeft;
        const char* refusal;  // nullptr: accepted
    };
    // Index 0 on both sides is no duplicate, as the fourth case shows. In the third case both
    // pairs clash, 2 with 2 and 4 with 4, and only the input text is expected, so inputs are
    // checked before outputs and the first clash ends the check.
    const Case cases[] = {
        {1, 0, 1, 0, "Duplicate Input Channels not allowed."},
        {0, 4, 0, 4, "Duplicate Output Channels not allowed."},
        {2, 4, 2, 4, "Duplicate Input Channels not allowed."},
        {0, 0, 0, 0, nullptr},
        {1, 0, 0, 0, nullptr},
        {1, 4, 2, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.inputRight << c.outputRight << c.inputLeft << c.outputLeft);
        // The presenter is shared by all the cases, and a refused one expects exactly one box, so
        // earlier boxes have to go.
        presenter_.boxes.clear();
        auto form = Open(unit_, GRP_LINE_INPUT, 1, true);
        // All four lists are set, which overrides the preset from the drop on input 1; a case
        // depends on its own numbers alone.
        List(*form, "cboRightInput")->setCurrentIndex(c.inputRight);
        List(*form, "cboRightOutput")->setCurrentIndex(c.outputRight);
        List(*form, "cboLeftInput")->setCurrentIndex(c.inputLeft);
        List(*form, "cboLeftOutput")->setCurrentIndex(c.outputLeft);
        ClickOk(*form);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(presenter_.boxes.empty());
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(form->result(), QDialog::Accepted);
        } else {
            ASSERT_EQ(presenter_.boxes.size(), 1u);
            EXPECT_EQ(presenter_.boxes[0].text, c.refusal);
            EXPECT_EQ(presenter_.boxes[0].caption, "Error");
            EXPECT_EQ(presenter_.boxes[0].style.icon, shell::BoxIcon::Error);
            EXPECT_TRUE(form->isVisible());
            // A refused dialog is still open, so it is closed before the next case opens another.
            form->reject();
        }
    }
}

TEST_F(DropAssignmentTest, ShowGivesTheChoiceOnOkAndNothingOnCancel) {
    // Starting at -1 shows that the call itself writes the zeros after Cancel: untouched variables
    // would add up to -4.
    int inputRight = -1, outputRight = -1, inputLeft = -1, outputLeft = -1;
    // Registered before ShowDropAssignment because the results are read as soon as that call
    // returns, so the dialog has to be operated while it runs. Output 5 is picked and then
    // cancelled, and must not come through.
    testing_support::WhenShown<TfrmDropAssignment>([](TfrmDropAssignment& form) {
        form.findChild<QComboBox*>(QStringLiteral("cboRightOutput"))->setCurrentIndex(5);
        form.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    ShowDropAssignment(unit_, GRP_LINE_INPUT, 2, true, presenter_, nullptr, inputRight, outputRight,
                       inputLeft, outputLeft);
    EXPECT_EQ(inputRight + outputRight + inputLeft + outputLeft, 0);

    testing_support::WhenShown<TfrmDropAssignment>([](TfrmDropAssignment& form) {
        form.findChild<QComboBox*>(QStringLiteral("cboRightOutput"))->setCurrentIndex(5);
        form.findChild<QComboBox*>(QStringLiteral("cboLeftInput"))->setCurrentIndex(1);
        form.findChild<QComboBox*>(QStringLiteral("cboLeftOutput"))->setCurrentIndex(6);
        form.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    ShowDropAssignment(unit_, GRP_LINE_INPUT, 2, true, presenter_, nullptr, inputRight, outputRight,
                       inputLeft, outputLeft);
    // The right input was never touched: its 2 is the preset from the drop on input 2, while the
    // other three are the picks made in the callback.
    EXPECT_EQ(inputRight, 2);
    EXPECT_EQ(outputRight, 5);
    EXPECT_EQ(inputLeft, 1);
    EXPECT_EQ(outputLeft, 6);
    EXPECT_TRUE(presenter_.boxes.empty());
}

// A stereo drop shows both pairs of lists, a mono one the right pair only: each drawn
// readable, every text with room.
TEST_F(DropAssignmentTest, BothLayoutsDrawTheirTextsReadableWithRoom) {
    for (const bool stereo : {true, false}) {
        auto form = Open(unit_, GRP_OUTPUT, 3, stereo);
        // Compared with an empty text, so that a failure prints the faults that were found.
        EXPECT_EQ(LayoutFaultsOf(
                      stereo ? QStringLiteral("drop stereo") : QStringLiteral("drop mono"), *form),
                  "");
    }
}

}  // namespace
}  // namespace dialogs::test

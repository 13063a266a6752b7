/*
 * Builds the unit-wide echo canceller settings and keeps them in step with the unit. A user's
 * choice runs through the table's Write, which puts the value and then fires a change notice for
 * its ordinal. DataChanged leads back to the table, whose row for that ordinal reads the unit and
 * sets the control. The list items carry no data, so position alone says which output or virtual
 * reference is meant, and the code that fills, shows and chooses has to agree on it.
 */
#include "program/dialogs/channels/TfmeMicGlobalProcessing.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <functional>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/ExclusiveButtons.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// Fixes the layout of the lists. ShowReference and ChooseReference have the resulting offset of 7
// written out, so a different count would have to be carried into them as well.
constexpr int kOutputs = 8;
constexpr int kVirtualRefs = 2;

QString NameOr(const platform::UString& name, const QString& fallback) {
    const QString text = QString::fromStdU16String(name);
    return text.isEmpty() ? fallback : text;
}

}  // namespace

TfmeMicGlobalProcessing::TfmeMicGlobalProcessing(shell::MessageBoxPresenter& presenter,
                                                 QWidget* parent)
    : QWidget(parent), table_(presenter) {
    setObjectName(QStringLiteral("MicGlobalProcessing"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("System Settings"), this);
    outer->addWidget(box);
    auto* grid = new QGridLayout(box);
    // The 0 and 1 are cast straight to EAECMode when chosen, and the mode read back is cast to int
    // for Show, so they have to match the enum's values.
    mode_ = new ExclusiveButtons(QStringLiteral("AEC Mode"),
                                 {{QStringLiteral("btnMono"), QStringLiteral("Mono"), 0},
                                  {QStringLiteral("btnStereo"), QStringLiteral("Stereo"), 1}},
                                 box);
    grid->addWidget(mode_, 0, 0, 2, 1);
    auto list = [&](const QString& caption, const QString& name, int row, int column) {
        auto* combo = new QComboBox(box);
        combo->setObjectName(name);
        grid->addWidget(new QLabel(caption, box), row, column);
        grid->addWidget(combo, row, column + 1);
        return combo;
    };
    cmbReference1_ =
        list(QStringLiteral("AEC/PA Reference 1"), QStringLiteral("cmbReference1"), 0, 1);
    cmbReference2_ =
        list(QStringLiteral("AEC/PA Reference 2"), QStringLiteral("cmbReference2"), 1, 1);
    cmbTracking1_ =
        list(QStringLiteral("Virtual Ref 1 Level Tracking"), QStringLiteral("cmbTracking1"), 0, 3);
    cmbTracking2_ =
        list(QStringLiteral("Virtual Ref 2 Level Tracking"), QStringLiteral("cmbTracking2"), 1, 3);

    mode_->OnChoose = [this](int mode) {
        table_.Write(PRP_AECMODE, [&] {
            check(unit_.object().put_AECMode(static_cast<EAECMode>(mode)));
            check(unit_.object().FireDataChanged(PRP_AECMODE));
        });
    };
    // The leading 1 or 2 tells the handler which list spoke. activated comes from the user and not
    // from setCurrentIndex, so showing a value does not write it again.
    connect(cmbReference1_, &QComboBox::activated, this,
            [this](int item) { ChooseReference(1, item); });
    connect(cmbReference2_, &QComboBox::activated, this,
            [this](int item) { ChooseReference(2, item); });
    connect(cmbTracking1_, &QComboBox::activated, this,
            [this](int item) { ChooseTracking(1, item); });
    connect(cmbTracking2_, &QComboBox::activated, this,
            [this](int item) { ChooseTracking(2, item); });

    table_.Add({PRP_AECMODE}, [this] {
        EAECMode mode{};
        check(unit_.object().get_AECMode(&mode));
        mode_->Show(static_cast<int>(mode));
    });
    // One ordinal covers both references, so a change to either rereads both. The locals are
    // reused for the second pair; check throws on a failed read before the first pair's values
    // could appear in the second list.
    table_.Add({PRP_AECREF}, [this] {
        const Unit unit = unit_.object();
        std::int16_t channel = 0;
        EGroup group = GRP_UNKNOWN;
        check(unit.get_AECRefChannel(&channel));
        check(unit.get_AECRefGroup(&group));
        ShowReference(cmbReference1_, channel, group);
        check(unit.get_AECRefChannel2(&channel));
        check(unit.get_AECRefGroup2(&group));
        ShowReference(cmbReference2_, channel, group);
    });
    table_.Add({PRP_TRACKOUT}, [this] {
        for (int n = 1; n <= kVirtualRefs; ++n) {
            ITANDUVirtualRefProxy reference;
            // A unit without virtual references has nothing to track.
            if (unit_.object().get_TANDUVirtualRef(static_cast<std::int16_t>(n), &reference) < 0 ||
                !reference)
                continue;
            // The output number is the list index, because "None" takes index 0: output 3 is item
            // 3.
            std::int16_t output = 0;
            check(reference.get_TrackingOutput(&output));
            Tracking(n)->setCurrentIndex(output);
        }
    });
    connect(&unit_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { table_.Refresh(ordinal); });
}

void TfmeMicGlobalProcessing::SetUnit(const Unit& unit) {
    // The order matters: FillLists reads names from the bound unit, and refilling loses the
    // selections, which the full refresh then sets from the unit's values.
    unit_.bind(unit);
    FillLists();
    table_.Refresh(PRP_ALL);
}

// Rebuilds the four lists with the names the unit holds. A refused or empty name becomes a
// numbered caption instead of being left out, which gives ten reference items and nine tracking
// items.
void TfmeMicGlobalProcessing::FillLists() {
    const Unit unit = unit_.object();
    // A unit with fewer outputs or references than the lists hold (a Q47) lists the rest
    // by their numbers, so that the items keep their places.
    auto nameOf = [](const std::function<ITANDUChannelProxy()>& channel, const QString& fallback) {
        try {
            platform::UString name;
            // A null object leaves the name empty, and NameOr then turns it into the fallback. A
            // refused call ends in the catch below with the same result.
            const ITANDUChannelProxy object = channel();
            if (object) check(object.get_Name(&name));
            return NameOr(name, fallback);
        } catch (const client::ServerError&) {
            return fallback;
        }
    };
    QStringList outputs;
    for (int n = 1; n <= kOutputs; ++n)
        outputs << nameOf(
            [&] {
                ITANDUOutputProxy output;
                check(unit.get_TANDUOutput(static_cast<std::int16_t>(n), &output));
                return ITANDUChannelProxy(output);
            },
            QStringLiteral("Output %1").arg(n));
    // The outputs take indexes 0 to 7 and the virtual references follow at 8 and 9.
    QStringList references = outputs;
    for (int n = 1; n <= kVirtualRefs; ++n) {
        QString name = QStringLiteral("Virtual Ref %1").arg(n);
        try {
            ITANDUVirtualRefProxy reference;
            check(unit.get_TANDUVirtualRef(static_cast<std::int16_t>(n), &reference));
            platform::UString text;
            if (reference) check(reference.get_Name(&text));
            // Until this assignment name holds the numbered caption, so a refusal above leaves a
            // usable text for the append after the empty catch.
            name = NameOr(text, name);
        } catch (const client::ServerError&) {
        }
        references << name;
    }
    for (QComboBox* list : {cmbReference1_, cmbReference2_}) {
        // Clearing and adding items moves the current index; the blocker keeps these passing
        // states from being signalled.
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItems(references);
    }
    for (QComboBox* list : {cmbTracking1_, cmbTracking2_}) {
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItem(QStringLiteral("None"));
        list->addItems(outputs);
    }
}

// Turns a channel and its group into a list index: output 3 gives 2, virtual reference 1 gives 8.
// A group other than GRP_OUTPUT is placed as a virtual reference.
void TfmeMicGlobalProcessing::ShowReference(QComboBox* list, std::int16_t channel, EGroup group) {
    list->setCurrentIndex(group == GRP_OUTPUT ? channel - 1 : channel + 7);
}

// The inverse of ShowReference: item 7 is output 8, item 8 is virtual reference 1 and item 9 is
// virtual reference 2. Channel and group go to the unit in a single call.
void TfmeMicGlobalProcessing::ChooseReference(int reference, int item) {
    const bool virtualRef = item > 7;
    const auto channel = static_cast<std::int16_t>(virtualRef ? item - 7 : item + 1);
    const EGroup group = virtualRef ? GRP_VIRTUAL_REF : GRP_OUTPUT;
    table_.Write(PRP_AECREF, [&] {
        const Unit unit = unit_.object();
        if (reference == 1)
            check(unit.AECRefChannelGroup(channel, group));
        else
            check(unit.AECRefChannelGroup2(channel, group));
        check(unit.FireDataChanged(PRP_AECREF));
    });
}

// The item is sent unchanged, since "None" is 0 and an output's number equals its index.
void TfmeMicGlobalProcessing::ChooseTracking(int reference, int item) {
    table_.Write(PRP_TRACKOUT, [&] {
        ITANDUVirtualRefProxy virtualRef;
        check(
            unit_.object().get_TANDUVirtualRef(static_cast<std::int16_t>(reference), &virtualRef));
        check(virtualRef.put_TrackingOutput(static_cast<std::int16_t>(item)));
        check(virtualRef.FireDataChanged(PRP_TRACKOUT));
        // The value lives on the virtual reference, but the constructor listens to the unit's
        // DataChanged, so the unit is told as well.
        check(unit_.object().FireDataChanged(PRP_TRACKOUT));
    });
}

}  // namespace dialogs

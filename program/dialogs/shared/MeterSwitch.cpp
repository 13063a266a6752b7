/*
 * Ties a meter's check box to the server's meter status and to the program-wide enable list.
 * `Bind` sets the identity and the starting tick, `Clicked` carries the user's changes to the
 * server and the list, and `Reading` passes matching levels to the pacer, which draws them later.
 * The switch's own address is its pacer key, so it has one waiting level at most.
 */
#include "program/dialogs/shared/MeterSwitch.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/MeterPacer.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/Conversions.h"
#include "program/shell/MeterEnableList.h"

namespace dialogs {

using namespace TANDUServeLib;

// `meter` must have been made with its check box, since the pointer is used here without a test.
MeterSwitch::MeterSwitch(PostGainMeter& meter, shell::MessageBoxPresenter& presenter)
    : meter_(meter), presenter_(presenter) {
    QObject::connect(meter_.CheckBox(), &QCheckBox::clicked, meter_.CheckBox(),
                     [this](bool ticked) { Clicked(ticked); });
}

// A waiting update holds `this`, so it has to be dropped before the object goes.
MeterSwitch::~MeterSwitch() {
    MeterPacer::instance().Cancel(this);
}

void MeterSwitch::Bind(EGroup group, std::int16_t channel, EMeterType type, Channel object,
                       bool hasComm) {
    group_ = group;
    channel_ = channel;
    type_ = type;
    object_ = std::move(object);
    QCheckBox* box = meter_.CheckBox();
    const QSignalBlocker quiet(box);
    box->setChecked(shell::MeterEnableList::instance().GetMeterEnable(group, channel, type));
    box->setEnabled(hasComm);
    if (!box->isChecked()) {
        // A level posted before this binding would otherwise be drawn over the off level at the
        // next tick.
        MeterPacer::instance().Cancel(this);
        meter_.ShowOff();
        return;
    }
    if (!hasComm || !object_) return;
    client::runServerCommand(presenter_,
                             [&] { client::check(object_().put_MeterStatus(type_, TGL_ON)); });
}

bool MeterSwitch::Ticked() const {
    return meter_.CheckBox()->isChecked();
}

void MeterSwitch::Reading(EMeterType type, float value, double offset) {
    if (type != type_ || !Ticked()) return;
    // With a value of -6 and an offset of 4, the meter shows -10.
    const double level = value - offset;
    MeterPacer::instance().Post(this, [this, level] { meter_.ShowLevel(level); });
}

void MeterSwitch::Clicked(bool ticked) {
    if (!ticked) {
        // What was still to be shown is gone with the tick.
        MeterPacer::instance().Cancel(this);
        meter_.ShowOff();
    }
    if (!object_) return;
    client::runServerCommand(presenter_, [&] {
        client::check(object_().put_MeterStatus(type_, shell::BoolToOnOff(ticked)));
    });
    shell::MeterEnableList::instance().SetMeterEnable(group_, channel_, type_, ticked);
}

}  // namespace dialogs

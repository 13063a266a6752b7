/*
 * Shows three echo meters side by side, each a PostGainMeter widget driven by a MeterSwitch. The
 * constructor builds the pairs, SetUp binds each switch to the microphone's channel and meter
 * type, and MeterReading hands incoming readings to the switches.
 */
#include "program/dialogs/channels/TfmeMicAECMeter.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/MeterSwitch.h"
#include "program/dialogs/shared/PostGainMeter.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfmeMicAECMeter::TfmeMicAECMeter(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : MicFrame(QStringLiteral("MicAECMeter"), presenter, parent) {
    QWidget* area = Controls();
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    const char* captions[] = {"Echo Return Loss", "Echo Return Loss Enhancement",
                              "Total Echo Reduction"};
    const char* names[] = {"ERL", "ERLE", "ERLERLE"};
    // Captions, names, meters_, switches_ and kMeterTypes run in parallel: index 1 is ERLE in all
    // of them. Reordering one means reordering the rest.
    for (std::size_t i = 0; i < meters_.size(); ++i) {
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(FrameControls::Caption(area, QString::fromLatin1(captions[i])));
        auto* meter = new PostGainMeter(true, area);
        const QString name = QString::fromLatin1(names[i]);
        meter->setObjectName(QStringLiteral("mtr%1").arg(name));
        meter->CheckBox()->setObjectName(QStringLiteral("ckb%1").arg(name));
        meter->Display()->setObjectName(QStringLiteral("dsp%1").arg(name));
        column->addWidget(meter);
        row->addLayout(column);
        meters_[i] = meter;
        switches_[i] = std::make_unique<MeterSwitch>(*meter, presenter);
    }
    row->addStretch();
    AddNameRows();
}

// Defined here because the header only declares MeterSwitch, and unique_ptr needs the full type to
// delete it. The switches go before the meters they refer to, which the QWidget base deletes
// later.
TfmeMicAECMeter::~TfmeMicAECMeter() = default;

void TfmeMicAECMeter::SetUp() {
    // This frame offers the line input on every unit.
    LineInputItem()->setVisible(true);
    std::int16_t channel = 0;
    check(MicObject().get_Channel(&channel));
    const bool comm = HasComm();
    for (std::size_t i = 0; i < switches_.size(); ++i)
        switches_[i]->Bind(
            GRP_MIC, channel, kMeterTypes[i], [this] { return ITANDUChannelProxy(MicObject()); },
            comm);
}

void TfmeMicAECMeter::MeterReading(EMeterType type, float value) {
    // The loop does not pick a meter; the type goes along with the value to all three.
    for (const auto& meterSwitch : switches_) meterSwitch->Reading(type, value);
}

}  // namespace dialogs

#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUBlock.h"
#include "program/dialogs/shared/OrdinalRefresh.h"
#include "program/shell/FormPositionStore.h"

class QLabel;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class LedBar;
class TbsMinMaxSlider;
class ValueDisplay;
}  // namespace controls

namespace dialogs {

// What "Line Input" and "Line Output" (and their channel 1 namesakes) share: volume,
// three-band equaliser, mute, level meter and the connected device of one channel. The
// meter runs while the dialog is up; Escape closes it.
class LineDialog : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    using Line = TANDUServeLib::ITANDUChannelDragDropProxy;

    ~LineDialog() override;

    // Binds channel `index` of the unit (input or output by the dialog); a block the unit
    // does not give leaves the dialog to close as it shows. Throws ServerError when the
    // server refuses.
    void SetUnit(const Unit& unit, int index);
    int Index() const { return index_; }
    bool Refreshing() const { return table_.Busy(); }

    // Switches the meter off at the unit before the dialog goes, however it is closed.
    void done(int result) override;

  protected:
    LineDialog(const QString& name, shell::MessageBoxPresenter& presenter, QWidget* parent);

    virtual void GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) = 0;
    virtual int HelpContextFor(int index) const = 0;
    // Where the dialog announces a mute: the unit or the output.
    virtual void AnnounceMute() = 0;
    virtual void Bound() {}

    void showEvent(QShowEvent* event) override;

    client::TTANDUBlockOf<Line>& Wrapper() { return line_; }
    OrdinalRefresh& Table() { return table_; }
    shell::MessageBoxPresenter& Presenter() const { return presenter_; }
    const Unit& UnitObject() const { return unit_; }
    QWidget* Panel() const { return panel_; }
    // The equaliser, which inputs and outputs have alike but not through one interface.
    // Each throws ServerError when refused.
    virtual void ReadEqualiser(float& low, float& mid, float& high) = 0;
    virtual TANDUServeLib::EOnOffToggle EqualiserSelected() = 0;
    virtual void SelectEqualiser() = 0;
    virtual void SetEqualiser(float high, float mid, float low) = 0;

  private:
    void FormShow();
    void SwitchMeter(TANDUServeLib::EOnOffToggle state);
    void VolumeChanged();
    void MuteClicked();
    void EqualiserChanged();

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUBlockOf<Line> line_;
    OrdinalRefresh table_;
    Unit unit_;
    int index_ = 0;
    bool shown_ = false;
    bool closed_ = false;

    QWidget* panel_;
    controls::TbsMinMaxSlider* sldVolume_;
    controls::ValueDisplay* dspVolume_;
    controls::TbsMinMaxSlider* sldEqualizationLow_;
    controls::TbsMinMaxSlider* sldEqualizationMid_;
    controls::TbsMinMaxSlider* sldEqualizationHigh_;
    controls::ValueDisplay* dspEqualizationLow_;
    controls::ValueDisplay* dspEqualizationMid_;
    controls::ValueDisplay* dspEqualizationHigh_;
    controls::LedBar* lbrMeter_;
    controls::ValueDisplay* dspMeter_;
    controls::ImageToggleButton* btnMute_;
    QLabel* lblManufacturer_;
    QLabel* lblModelNo_;
};

// The line dialog of one kind of line block (`Proxy`: an input or an output), whose
// equaliser members the two kinds name alike.
template <class Proxy>
class TLineDialogOf : public LineDialog {
  protected:
    using LineDialog::LineDialog;

    Proxy Typed() { return Proxy(Wrapper().object().dispatchPtr()); }

    void ReadEqualiser(float& low, float& mid, float& high) override {
        const Proxy line = Typed();
        client::check(line.get_EQLow(&low));
        client::check(line.get_EQMid(&mid));
        client::check(line.get_EQHigh(&high));
    }
    TANDUServeLib::EOnOffToggle EqualiserSelected() override {
        TANDUServeLib::EOnOffToggle selected = TANDUServeLib::TGL_OFF;
        client::check(Typed().get_EQSel(&selected));
        return selected;
    }
    void SelectEqualiser() override { client::check(Typed().put_EQSel(TANDUServeLib::TGL_ON)); }
    void SetEqualiser(float high, float mid, float low) override {
        client::check(Typed().EQSet(high, mid, low));
    }
};

// Shows the line dialog `Form` of line `index` of `unit` modally under `caption`, one
// at a time: asked again while it is open, the open one comes to the front.
template <class Form>
void ShowLineDialog(const TANDUServeLib::ITANDUUnitObjProxy& unit, int index,
                    const QString& caption, shell::MessageBoxPresenter& presenter,
                    QWidget* parent) {
    static QPointer<Form> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    Form form(presenter, parent);
    shown = &form;
    shell::RestoreFormTempPosition(form, false);
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit, index); })) return;
    form.setWindowTitle(caption);
    form.exec();
}

}  // namespace dialogs

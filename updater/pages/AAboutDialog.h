#pragma once

#include <QString>

#include "updater/pages/AModalDialog.h"

namespace updater::controls {
class ACaptionButton;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {

// The About box: the program's title and product version, the attached speakerphone's
// firmware version and the maker's contact data, whose web address and e-mail address
// open when clicked. A window of its own, 453 x 403, run modally; made anew for each
// showing, since it reads the firmware version when it is made.
class AAboutDialog : public AModalDialog {
    Q_OBJECT

  public:
    explicit AAboutDialog(QWidget* parent = nullptr);

    // The maker's home page; the main window's Homepage item uses it too.
    static void OnWebLink();
    // A new e-mail to the maker's support address.
    static void OnMailLink();

    // The firmware version of the current device: "0" without library or device,
    // "(unknown)" when it cannot be read.
    static QString FirmwareVersionText();

    // The label with control id `id`, null for none.
    controls::AStaticColor* Label(int id) const;
    controls::ACaptionButton* OkButton() const { return ok_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter confirms as OK does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    controls::ACaptionButton* ok_;
    controls::AStaticColor* webLink_ = nullptr;
    controls::AStaticColor* mailLink_ = nullptr;
};

}  // namespace updater::pages

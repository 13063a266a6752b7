#pragma once

#include <QDialog>

#include "idl/TANDUServeLibProxy.h"

class QLineEdit;
class QPushButton;

namespace shell {

class MessageBoxPresenter;
class PictureButton;

// "Network Find": asks the locator to look for a unit by name or address. The answer
// comes later as the locator's AsyncFoundNetworkUnit, which the main window handles.
class TfrmNetworkFind final : public QDialog {
  public:
    static constexpr int kHelpContext = 2;
    static constexpr int kMaxAddressLength = 16;

    // Refusals of the server show through `presenter` (the program's by default).
    explicit TfrmNetworkFind(QWidget* parent = nullptr, MessageBoxPresenter* presenter = nullptr);

    void SetLocator(const TANDUServeLib::ITANDULocatorProxy& locator) { locator_ = locator; }

    int helpContext() const { return kHelpContext; }
    QLineEdit* edtAddress() const { return edtAddress_; }
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;

  protected:
    // Enter searches only when there is something to search for.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OkClicked();

    MessageBoxPresenter* presenter_;
    TANDUServeLib::ITANDULocatorProxy locator_;
    QLineEdit* edtAddress_;
    PictureButton* btnOk_;
    PictureButton* btnCancel_;
};

// The main window's "Network Find...": a new dialog on `locator`, shown modally.
void ShowNetworkFind(const TANDUServeLib::ITANDULocatorProxy& locator, QWidget* parent = nullptr,
                     MessageBoxPresenter* presenter = nullptr);

}  // namespace shell

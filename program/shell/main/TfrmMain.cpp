/*
 * Sets up the main window and ties its status-bar button to the error log: a listener refreshes
 * the button's visibility when the log reports a change, and a click opens the log window. Closing
 * saves the position before the end-of-run callback is called.
 */
#include "program/shell/main/TfrmMain.h"

#include <QCloseEvent>
#include <QStatusBar>
#include <QToolButton>

#include "program/shell/ErrorLog.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmMessageLog.h"

namespace shell {
namespace {

constexpr unsigned kErrorLogPicture = 242;

}  // namespace

TfrmMain::TfrmMain(ErrorLog& log) : log_(log) {
    setObjectName(QStringLiteral("frmMain"));
    resize(900, 640);
    DeleteTempSettings();

    QString product = QStringLiteral("Orvanta");
    if (TDLLRes::installed()) {
        TDLLRes& resources = TDLLRes::instance();
        product = resources.GetLongString(5);
        resources.SetUnitTypeName(TDLLRes::kUnitTypeQ47, resources.GetLongString(6));
        resources.SetUnitTypeName(TDLLRes::kUnitTypeQ45, resources.GetLongString(7));
    }
    setWindowTitle(product);
    setCentralWidget(new QWidget(this));

    btnErrorLog_ = new QToolButton(this);
    btnErrorLog_->setObjectName(QStringLiteral("btnErrorLog"));
    btnErrorLog_->setToolTip(QStringLiteral("Error Log"));
    btnErrorLog_->setAutoRaise(true);
    if (TDLLRes::installed()) {
        btnErrorLog_->setIcon(QIcon(TDLLRes::instance().LoadBitmap(kErrorLogPicture)));
    }
    btnErrorLog_->setVisible(log_.buttonVisible());
    statusBar()->addPermanentWidget(btnErrorLog_);
    connect(btnErrorLog_, &QToolButton::clicked, this, [this] {
        // Until setMessageLog has been called, a click does nothing.
        if (messageLog_) messageLog_->showLog();
    });
    // The callback captures this, so the destructor removes it by the id kept here. The log is
    // held by reference and must outlive the window.
    listener_ = log_.addListener([this](ErrorLog::Change, const QString&) {
        btnErrorLog_->setVisible(log_.buttonVisible());
    });
}

TfrmMain::~TfrmMain() {
    log_.removeListener(listener_);
}

void TfrmMain::bringToFront() {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    SaveFormPosition(*this);
    event->accept();
    if (onClosed_) onClosed_();
}

}  // namespace shell

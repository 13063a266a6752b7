/*
 * Puts the server on the desktop through Qt: a tray icon, its menu and modal boxes. ShowIcon
 * stores the commands and wires the menu and the icon to them; clicks on the icon come in through
 * OnActivated. Commands are not called from within a click but posted with a zero timer, so they
 * run from the event loop, which turns in Pump or inside an open box. Each box goes through
 * runModal, which keeps calling waitWork_ until the box is closed.
 */
#include "server/app/tray/TrayPresenter.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>

namespace {

// Milliseconds between two calls of waitWork_ while a box is open.
constexpr int kWaitWorkMs = 20;

QString qtext(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QIcon serverIcon() {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content; the fill keeps the corners outside the circle
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 14, 14);
    return QIcon(pixmap);
}

QMessageBox::Icon boxIcon(ServerPresenter::BoxIcon icon) {
    switch (icon) {
        case ServerPresenter::BoxIcon::Warning:
            return QMessageBox::Warning;
        case ServerPresenter::BoxIcon::Error:
            return QMessageBox::Critical;
        // box lives on the stack, which works because runModal returns only after it has been
        // closed.
        case ServerPresenter::BoxIcon::Information:
            break;
    }
    // Information leaves the switch by break, so this return also serves a value outside the
    // enumeration.
    return QMessageBox::Information;
}

}  // namespace

// An empty variable counts as unset, so DISPLAY="" without a Wayland display gives null before any
// Qt object is made. argc is a reference because QApplication keeps one to it: the caller's
// variable must outlive the presenter.
std::unique_ptr<ServerPresenter> TrayPresenter::createIfAvailable(int& argc, char** argv) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool onWayland = wayland && *wayland;
    if ((!x11 || !*x11) && !onWayland) return nullptr;
    // A display that cannot be reached must not end the server: offscreen is the last
    // platform to try, and a server that only got offscreen runs headless.
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); !chosen || !*chosen) {
        ::setenv("QT_QPA_PLATFORM", onWayland ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
    }
    auto application = std::make_unique<QApplication>(argc, argv);
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") ||
        !QSystemTrayIcon::isSystemTrayAvailable()) {
        // Returning here destroys the local application again, so the headless caller is left
        // without a QApplication.
        return nullptr;
    }
    // Without this, closing a box could count as closing the last window and make Qt quit the
    // application.
    application->setQuitOnLastWindowClosed(false);
    auto presenter = std::make_unique<TrayPresenter>();
    presenter->ownedApplication_ = std::move(application);
    return presenter;
}

TrayPresenter::TrayPresenter() = default;

// Menu and icon need a living QApplication. ownedApplication_ is declared before them and is
// therefore destroyed after them; keep that order in the class.
TrayPresenter::~TrayPresenter() {
    icon_.reset();
    menu_.reset();
}

void TrayPresenter::ShowIcon(const std::string& tooltip, MenuCommands commands) {
    commands_ = std::move(commands);
    menu_ = std::make_unique<QMenu>(QStringLiteral("&Server"));
    QAction* about = menu_->addAction(QStringLiteral("&About"));
    menu_->addSeparator();
    QAction* exit = menu_->addAction(QStringLiteral("E&xit"));
    menu_->setDefaultAction(about);
    // Commands run after the menu has closed, as posted window commands did.
    QObject::connect(about, &QAction::triggered, menu_.get(), [this] {
        // menu_ is the timer's context: if the menu is destroyed before the timer fires, the
        // command is dropped and never touches a dead object.
        QTimer::singleShot(0, menu_.get(), [this] {
            if (commands_.about) commands_.about();
        });
    });
    QObject::connect(exit, &QAction::triggered, menu_.get(), [this] {
        QTimer::singleShot(0, menu_.get(), [this] {
            if (commands_.exit) commands_.exit();
        });
    });

    icon_ = std::make_unique<QSystemTrayIcon>(serverIcon());
    icon_->setToolTip(qtext(tooltip));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // The reason travels as an int because the header only forward-declares
                         // QSystemTrayIcon and so cannot name its nested enumeration.
                         OnActivated(static_cast<int>(reason));
                     });
    icon_->show();
}

// inNotification_ drops an activation that arrives while another is still being handled. Nothing
// here blocks: a double click only posts the about command, and popup returns at once, unlike
// exec.
void TrayPresenter::OnActivated(int reason) {
    if (inNotification_) return;
    inNotification_ = true;
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
        case QSystemTrayIcon::DoubleClick:
            // The posted call does not test commands_.about again. It need not: only ShowIcon
            // replaces commands_, and it replaces menu_ as well, which cancels the timer.
            if (commands_.about) QTimer::singleShot(0, menu_.get(), [this] { commands_.about(); });
            break;
        case QSystemTrayIcon::Context:
            if (!aboutOpen_ && menu_) menu_->popup(QCursor::pos());
            break;
        default:
            break;
    }
    inNotification_ = false;
}

void TrayPresenter::SetTooltip(const std::string& tooltip) {
    if (icon_) icon_->setToolTip(qtext(tooltip));
}

// The menu is closed but kept, so a command already posted with it as context still runs. After
// this SetTooltip does nothing until ShowIcon is called again.
void TrayPresenter::RemoveIcon() {
    if (icon_) icon_->hide();
    icon_.reset();
    if (menu_) menu_->close();
}

// exec runs an event loop of its own, and the caller gets no further until it ends; the timer
// fires inside that loop. waitWork_ is looked up at each tick, so work set or cleared while the
// box is open takes effect at the next one.
int TrayPresenter::runModal(QDialog& dialog) {
    QTimer work;
    QObject::connect(&work, &QTimer::timeout, &dialog, [this] {
        if (waitWork_) waitWork_();
    });
    work.start(kWaitWorkMs);
    return dialog.exec();
}

void TrayPresenter::ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) {
    QMessageBox box(boxIcon(icon), qtext(caption), qtext(text), QMessageBox::Ok);
    runModal(box);
}

bool TrayPresenter::AskYesNo(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Question, qtext(caption), qtext(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Enter answers Yes through the default button; a result other than Yes counts as no.
    return runModal(box) == QMessageBox::Yes;
}

void TrayPresenter::ShowAbout(const std::string& versionLine, const std::string& notice) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About ..."), qtext(versionLine),
                    QMessageBox::Ok);
    box.setInformativeText(qtext(notice));
    // Clicks on the icon still arrive while the box is open; the flag keeps OnActivated from
    // popping up the menu over it.
    aboutOpen_ = true;
    runModal(box);
    aboutOpen_ = false;
}

// Handles what is pending and returns, so it must be called repeatedly for clicks and posted
// commands to be served.
void TrayPresenter::Pump() {
    QCoreApplication::processEvents();
}

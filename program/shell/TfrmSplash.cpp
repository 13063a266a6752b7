/*
 * Builds a frameless window around a movie from the resource library, or a bare 480 by 300 one
 * when there is none. The constructor fills in the movie's texts, lays a hidden button over it,
 * centres the window, then starts the timer and the movie. prepareAbout turns the same object into
 * the about box by stopping the timer, setting about_ and showing the button. The movie reports
 * back through onMovieCommand, whose effect depends on about_.
 */
#include "program/shell/TfrmSplash.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "program/shell/MovieCatalog.h"
#include "program/shell/MovieView.h"
#include "program/shell/PictureButton.h"
#include "program/shell/SystemFacts.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmFileVersions.h"
#include "program/shell/TrpVersionInfo.h"

namespace shell {

TfrmSplash::TfrmSplash(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("About ZOL"));

    std::unique_ptr<MovieView> movie;
    if (TDLLRes::installed()) movie = TDLLRes::instance().LoadMovie(MovieCatalog::kSplashMovie);
    if (movie) {
        // Ownership passes from the unique_ptr to the Qt parent set next, so the dialog deletes
        // the movie and movie_ is a plain pointer.
        movie_ = movie.release();
        movie_->setParent(this);
        movie_->move(0, 0);
        movie_->SetCommandHandler(
            [this](const QString& command, const QString&) { onMovieCommand(command); });
        setFixedSize(movie_->size());

        const TrpVersionInfo version;
        const TDLLRes& resources = TDLLRes::instance();
        movie_->SetVariable(QStringLiteral("lblProductName"), resources.GetLongString(5));
        movie_->SetVariable(QStringLiteral("lblVersion"), version.ProductVersion());
        movie_->SetVariable(QStringLiteral("lblCopyright"), resources.GetLongString(3));
    } else {
        setFixedSize(480, 300);
    }

    // The button lies on the movie's picture, in its footer, not beside it.
    QWidget* holder = movie_ != nullptr ? static_cast<QWidget*>(movie_) : this;
    auto* versions = new PictureButton(QStringLiteral("Versions"), holder);
    LoadStandardButtonPictures(*versions);
    versions_ = versions;
    // In the 480 by 300 window this gives x = 389 and y = 269, leaving 16 pixels at the right and
    // 6 below. The holder must have its final size by now.
    versions_->setGeometry(holder->width() - 91, holder->height() - 31, 75, 25);
    versions_->hide();
    connect(versions_, &QPushButton::clicked, this, [this] { ShowFileVersions(this); });

    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    timer_.start();
    if (movie_) movie_->Play();
}

TfrmSplash::~TfrmSplash() = default;

// In both modes "close" stops the timer, but the window closes itself only in about mode.
void TfrmSplash::onMovieCommand(const QString& command) {
    if (command != u"close") return;
    timer_.stop();
    if (about_) close();
}

void TfrmSplash::reject() {
    timer_.stop();
    QDialog::reject();
}

void TfrmSplash::prepareAbout() {
    timer_.stop();
    about_ = true;
    if (movie_) {
        const TrpVersionInfo version;
        const TDLLRes& resources = TDLLRes::instance();
        movie_->SetVariable(QStringLiteral("lblProductName"), resources.GetLongString(5));
        movie_->SetVariable(QStringLiteral("lblVersion"), version.ProductVersion());
        movie_->SetVariable(QStringLiteral("lblCopyright"), resources.GetLongString(3));
        movie_->SetVariable(QStringLiteral("lblWindows"), WindowsVersionText());
        movie_->SetVariable(QStringLiteral("lblAvailableMemory"),
                            QStringLiteral("Total Memory:        %1 MB RAM")
                                .arg(MemoryMegabytesText(TotalPhysicalMemory())));
    }
    versions_->show();
    versions_->raise();
}

void TfrmSplash::ShowAbout() {
    // about_ must be set before exec() blocks, or the movie's "close" would leave the box open.
    prepareAbout();
    exec();
}

void ShowAbout(QWidget* parent) {
    TfrmSplash about(parent);
    about.ShowAbout();
}

}  // namespace shell

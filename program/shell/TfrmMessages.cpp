/*
 * Shows message requests in one reusable box that is laid out afresh for each of them.
 * FormMessagePresenter finds the main window and the free screen area, and TfrmMessages::prepare
 * picks icon and button row, breaks and measures the text and applies the geometry that
 * MessageBoxLayout computes. The box then runs through exec() or show(), and a button ends it with
 * its own result. The form is a child of the main window if there is one, so the presenter holds
 * it by a pointer that turns null when the form is deleted.
 */
#include "program/shell/TfrmMessages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include "program/shell/PictureButton.h"
#include "program/shell/ScreenFit.h"
#include "program/shell/TDLLRes.h"

namespace shell {
namespace {

// Pictures of the four icons in the resource library.
constexpr unsigned kIconPictures[4] = {240, 241, 242,
                                       243};  // error, question, warning, information

// The index is used for rows_, which is filled in the order of kRowKinds, so the two orders have
// to match.
int rowIndex(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return 0;
        case BoxButtons::YesNo:
            return 1;
        case BoxButtons::YesNoCancel:
            return 2;
        case BoxButtons::ContinueCancel:
            return 3;
    }
    return 0;
}

constexpr BoxButtons kRowKinds[4] = {BoxButtons::Ok, BoxButtons::YesNo, BoxButtons::YesNoCancel,
                                     BoxButtons::ContinueCancel};

// Where a word too long for a line may break: after a path's separators.
QString withPathBreaks(const QString& text) {
    QString broken;
    // At most one break follows each character, so twice the length is enough without growing
    // again.
    broken.reserve(text.size() * 2);
    for (const QChar c : text) {
        broken.append(c);
        if (c == u'/' || c == u'\\') broken.append(QChar(0x200B));  // zero-width space
    }
    return broken;
}

// A word still wider than a line once the path breaks are in (a file name without
// separators) may break between any two of its characters; other words keep their
// own breaks.
QString withBreaksAnywhere(const QString& text, const QFontMetrics& metrics, int limit) {
    QString broken;
    broken.reserve(text.size() * 2);
    // Breaks put in by withPathBreaks end a word too, so each part of a path is measured by
    // itself.
    const auto isBreak = [](QChar c) { return c.isSpace() || c == QChar(0x200B); };
    qsizetype start = 0;
    // With "|" for the zero-width space, "abc de" becomes "a|b|c de" when only "abc" is wider than
    // the limit.
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isBreak(text[end])) ++end;
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= limit) {
            broken += word;
        } else {
            // Grapheme boundaries keep a letter and its combining accent, or a pair of surrogates,
            // together.
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
            qsizetype from = 0;
            // toNextBoundary() gives -1 past the end, which stops the loop.
            for (qsizetype to = characters.toNextBoundary(); to > 0;
                 to = characters.toNextBoundary()) {
                if (from > 0) broken.append(QChar(0x200B));
                broken += word.mid(from, to - from);
                from = to;
            }
        }
        // The space, line end or path break that closed the word is copied unchanged. After the
        // last word there is none, and start moves past the end of the text.
        if (end < text.size()) broken.append(text[end]);
        start = end + 1;
    }
    return broken;
}

// The index follows the order of kIconPictures; -1 stands for no icon and makes prepare hide the
// label.
int iconIndex(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error:
            return 0;
        case BoxIcon::Question:
            return 1;
        case BoxIcon::Warning:
            return 2;
        case BoxIcon::Information:
            return 3;
        case BoxIcon::None:
            break;
    }
    return -1;
}

}  // namespace

TfrmMessages::TfrmMessages(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmMessages"));
    setWindowTitle(QStringLiteral("Message"));
    setMinimumSize(MessageBoxLayout::kMinimumWidth, MessageBoxLayout::kMinimumHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    textArea_ = new QScrollArea(this);
    textArea_->setFrameShape(QFrame::NoFrame);
    textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea_->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);  // a server's text is shown, never interpreted
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    textArea_->setWidget(text_);
    text_->setAutoFillBackground(false);  // the box's own colour shows through

    // TDLLRes::instance() ends the program when nothing is installed, so without the library the
    // icon pictures stay null. They are loaded once, and a library installed later does not change
    // them in this form.
    const bool haveLibrary = TDLLRes::installed();
    for (int i = 0; i < 4; ++i) {
        if (haveLibrary)
            iconPictures_[static_cast<std::size_t>(i)] =
                TDLLRes::instance().LoadBitmap(kIconPictures[i]);
    }

    PictureButton* standard = nullptr;
    for (int i = 0; i < 4; ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        row.panel = new QWidget(this);
        int x = 0;
        for (const BoxButton& buttonKind : boxButtons(kRowKinds[i])) {
            auto* button = new PictureButton(buttonKind.text, row.panel);
            button->setGeometry(x, 0, MessageBoxLayout::kButtonWidth,
                                MessageBoxLayout::kButtonHeight);
            x += MessageBoxLayout::kButtonWidth + MessageBoxLayout::kButtonGap;
            // Captured by value, as the loop variable is gone by the time the button is clicked.
            const int result = buttonKind.result;
            connect(button, &QPushButton::clicked, this, [this, result] {
                done(result);
                // The OK button leaves a clean main window behind.
                if (parentWidget()) parentWidget()->update();
            });
            row.buttons.append(button);
        }
        // x has run one gap past the last button, so three buttons make a panel of three widths
        // and two gaps.
        row.panel->resize(x - MessageBoxLayout::kButtonGap, MessageBoxLayout::kButtonHeight);
        row.panel->hide();
    }
    // The Cancel button of the Yes/No/Cancel row carries the pictures; the others draw with them.
    standard = rows_[2].buttons.back();
    LoadStandardButtonPictures(*standard);
    for (Row& row : rows_) {
        for (PictureButton* button : row.buttons) {
            if (button != standard) button->sharePictures(*standard);
        }
    }
}

QList<PictureButton*> TfrmMessages::shownButtons() const {
    return rows_[static_cast<std::size_t>(rowIndex(shownRow_))].buttons;
}

void TfrmMessages::prepare(const MessageBoxRequest& request, const QRect& mainWindow,
                           const QRect& available) {
    // The form may still show the row of an earlier request.
    for (Row& row : rows_) row.panel->hide();
    shownRow_ = request.style.buttons;
    const Row& row = rows_[static_cast<std::size_t>(rowIndex(shownRow_))];

    shownIcon_ = request.style.icon;
    const int icon = iconIndex(shownIcon_);
    if (icon >= 0) {
        icon_->setPixmap(iconPictures_[static_cast<std::size_t>(icon)]);
        icon_->show();
        // Only a box with an icon sounds; one without stays silent.
        QApplication::beep();
    } else {
        icon_->hide();
    }

    setWindowTitle(request.caption);
    // The text wraps at a width that reads well and fits the screen; the label wraps
    // it the same way, as it draws with the same flags.
    const int limit = MessageBoxLayout::textWidthLimit(available);
    const QFontMetrics metrics(text_->font());
    // The rectangle is so tall that only its width limits the text. A word that cannot be wrapped
    // makes the result wider than limit, and the two checks below test for just that.
    const auto measure = [&](const QString& text) {
        return metrics
            .boundingRect(QRect(0, 0, limit, 1 << 20),
                          Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text)
            .size();
    };
    QString shown = request.text;
    QSize textSize = measure(shown);
    // With a limit of 400, a path 700 wide measures 700 and gets its breaks here, while a text
    // that wraps within 400 is shown unchanged.
    if (textSize.width() > limit) {
        // A word longer than a line (a file's path) breaks at its separators.
        shown = withPathBreaks(shown);
        textSize = measure(shown);
    }
    // Still too wide means that one part between the breaks is longer than a line.
    if (textSize.width() > limit) {
        shown = withBreaksAnywhere(shown, metrics, limit);
        textSize = measure(shown);
    }
    text_->setText(shown);
    layout_ = MessageBoxLayout::compute(textSize, static_cast<int>(row.buttons.size()), mainWindow,
                                        available);

    const QSize boxSize = layout_.frame.size();
    setFixedSize(boxSize);
    move(layout_.frame.topLeft());
    // If the text needs 900 and the layout grants 600, the bar is shown and its width is added to
    // the text area below, so that it does not cover the text.
    const bool scrolls = layout_.textHeight < textSize.height();
    const int barWidth = scrolls ? textArea_->verticalScrollBar()->sizeHint().width() : 0;
    textArea_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The extra pixel keeps a line that just fills the measured width from wrapping again in the
    // label.
    text_->resize(textSize.width() + 1, textSize.height());
    textArea_->setGeometry(
        MessageBoxLayout::kTextLeft, layout_.textTop,
        std::min(textSize.width() + 1 + barWidth, boxSize.width() - MessageBoxLayout::kTextLeft),
        layout_.textHeight);
    // A reused box may still be scrolled down from the text before.
    textArea_->verticalScrollBar()->setValue(0);
    // Centres the 32-pixel icon on the text, but no higher than 8: a text 60 high at 20 puts it at
    // 34, and one 16 high at 12 would give 4 and so gets 8.
    icon_->move(16, std::max(8, layout_.textTop + (layout_.textHeight - 32) / 2));
    row.panel->move((boxSize.width() - row.panel->width()) / 2, layout_.rowTop);
    row.panel->show();
    // The first button of the row takes Enter, whatever button had the focus in an earlier
    // request.
    row.buttons.front()->setDefault(true);
    row.buttons.front()->setFocus();
}

// Escape and the title strip's close button end here. QDialog's own version would give 0; this
// gives the Cancel result, even for a row without a Cancel button.
void TfrmMessages::reject() {
    done(kBoxResultCancel);
}


FormMessagePresenter::FormMessagePresenter(MainWindowFinder mainWindow)
    : mainWindow_(std::move(mainWindow)) {}

FormMessagePresenter::~FormMessagePresenter() {
    // When the main window has already deleted the form, the pointer is null and this does
    // nothing.
    delete form_.data();
}

bool FormMessagePresenter::boxVisible() const {
    return form_ && form_->isVisible();
}

void FormMessagePresenter::prepare(const MessageBoxRequest& request) {
    QWidget* main = mainWindow_ ? mainWindow_() : nullptr;
    // The parent is settled when the form is made; a main window that appears later does not
    // become its parent.
    if (!form_) form_ = new TfrmMessages(main);
    QRect over;
    QScreen* screen = nullptr;
    // A hidden or absent main window does not count: the box is then placed against the primary
    // screen's free area.
    if (main && main->isVisible()) {
        over = main->frameGeometry();
        // The screen that shows most of the main window: its middle's, or its own.
        screen = QGuiApplication::screenAt(over.center());
        // screenAt() gives null when the middle of the window lies outside every screen.
        if (screen == nullptr) screen = main->screen();
    }
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    QRect available = screen ? screen->availableGeometry() : QRect();
    if (over.isEmpty()) over = available;
    // The box's frame (its title strip) lies around the size the layout gives: the
    // box's own once it has been shown, else as the main window's.
    QMargins frame = ScreenFit::frameMargins(*form_);
    // A window that has not been shown has no frame margins yet, so the main window's serve as the
    // estimate.
    if (frame.isNull() && main && main->isVisible()) frame = ScreenFit::frameMargins(*main);
    if (!available.isEmpty()) {
        // A free area of 1920 by 1040 with margins of 1 left, right and below and 30 above leaves
        // 1918 by 1009 for the box itself.
        available.setSize(available.size() -
                          QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    }
    form_->prepare(request, over, available);
}

int FormMessagePresenter::showModal(const MessageBoxRequest& request) {
    prepare(request);
    // An earlier modeless showing leaves the stay-on-top flag set on the shared form, so it is
    // taken back before the box runs.
    form_->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    form_->setWindowModality(Qt::ApplicationModal);
    return form_->exec();
}

void FormMessagePresenter::showModeless(const MessageBoxRequest& request) {
    const bool wasVisible = form_ && form_->isVisible();
    prepare(request);
    // Changing a window flag hides a visible window. A box that is already up, perhaps one that
    // exec() is waiting on, therefore keeps its flags and modality and only takes the new content.
    if (!wasVisible) {
        form_->setWindowModality(Qt::NonModal);
        form_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    form_->show();
    form_->raise();
}

void FormMessagePresenter::dismiss() {
    // A caller waiting in showModal gets the Cancel result from this.
    if (form_ && form_->isVisible()) form_->reject();
}

}  // namespace shell

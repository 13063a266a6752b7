/*
 * Joins a line edit, a pair of arrows and SpinEditRules into one number field. Code, the arrows
 * and the Up, Down, Return and Escape keys set the value through rules_, and the outcome says
 * whether the text is written anew and whether OnChange is raised. The modified_ flag ties typing
 * to the value: a key press or an edit by the user raises it, rewriteText lowers it, and
 * commitTyped reads the text only while it is up. Stepping and losing the focus both commit first,
 * so a typed number counts without Return.
 */
#include "program/dialogs/controls/TbsSpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <algorithm>

#include "program/dialogs/controls/SystemBeep.h"
#include "program/dialogs/controls/TbsSpinButton.h"

namespace controls {
namespace {

constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 21;
// Counts the whole text, unit included: "-100.0 dB" takes 9 of the 15 characters.
constexpr int kDefaultMaxLength = 15;

}  // namespace

TbsSpinEdit::TbsSpinEdit(QWidget* parent) : QLineEdit(parent), button_(new TbsSpinButton(this)) {
    button_->SetFocusControl(this);
    button_->OnUpClick = [this] { StepUp(); };
    button_->OnDownClick = [this] { StepDown(); };
    button_->OnMouseEnter = [this](QWidget* sender) {
        // Looked up when the pointer arrives, so a handler assigned after construction is still
        // found and an empty one is skipped.
        if (OnMouseEnter) OnMouseEnter(sender);
    };
    button_->OnMouseLeave = [this](QWidget* sender) {
        if (OnMouseLeave) OnMouseLeave(sender);
    };
    button_->setCursor(Qt::ArrowCursor);
    setMaxLength(kDefaultMaxLength);
    // A paste or any other edit of the user's counts as typing.
    QObject::connect(this, &QLineEdit::textEdited, [this] { modified_ = true; });
    rewriteText();
    setMinimumHeight(MinimumHeight() - 1);
    resize(kDefaultWidth, std::max(kDefaultHeight, MinimumHeight() - 1));
    // A hidden widget gets its resize event only when it is shown, so the first layout is done by
    // hand.
    layoutButton();
}

// Takes the first UTF-16 unit of the locale's decimal point, or a full stop if there is none.
// Writing, reading and the key filter must share this character, or the field could not read its
// own text.
char16_t TbsSpinEdit::separator() const {
    const QString point = locale().decimalPoint();
    return point.isEmpty() ? u'.' : point.at(0).unicode();
}

void TbsSpinEdit::apply(SpinEditRules::Outcome outcome) {
    // The text comes first, so an OnChange handler finds the new value and its text together.
    if (outcome.rewrite) rewriteText();
    if (outcome.changed && OnChange) OnChange();
}

void TbsSpinEdit::SetValue(double value) {
    apply(rules_.SetValue(value));
}

void TbsSpinEdit::SetMinValue(double value) {
    apply(rules_.SetMinValue(value));
}

void TbsSpinEdit::SetMaxValue(double value) {
    apply(rules_.SetMaxValue(value));
}

void TbsSpinEdit::SetIncOnly(bool on) {
    apply(rules_.SetIncOnly(on));
}

// Here and in the three setters below, the rules answer only whether the text must be rewritten;
// OnChange is not raised.
void TbsSpinEdit::SetPrecision(int decimals) {
    if (rules_.SetPrecision(decimals)) rewriteText();
}

void TbsSpinEdit::SetUnitText(const QString& text) {
    if (rules_.SetUnitText(text.toStdU16String())) rewriteText();
}

void TbsSpinEdit::SetUnitTextAlignment(TUnitTextAlignment alignment) {
    if (rules_.SetUnitTextAlignment(alignment)) rewriteText();
}

void TbsSpinEdit::SetNullable(bool on) {
    if (rules_.SetNullable(on)) rewriteText();
}

QCursor TbsSpinEdit::ButtonCursor() const {
    return button_->cursor();
}

void TbsSpinEdit::SetButtonCursor(const QCursor& cursor) {
    button_->setCursor(cursor);
}

void TbsSpinEdit::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    setFrame(style != bsNone);
    layoutButton();
}

void TbsSpinEdit::SetCtl3D(bool on) {
    ctl3D_ = on;
    layoutButton();
}

void TbsSpinEdit::rewriteText() {
    // setText does not emit textEdited, so the field's own writing does not count as typing.
    setText(QString::fromStdU16String(rules_.Text(separator())));
    // From its beginning, so a text wider than the field keeps its sign in view.
    setCursorPosition(0);
    modified_ = false;
}

double TbsSpinEdit::readText() {
    const SpinEditRules::Reading reading = rules_.ReadText(text().toStdU16String(), separator());
    // Unreadable text is replaced by the text of the current value.
    if (reading.failed) rewriteText();
    return reading.value;
}

void TbsSpinEdit::commitTyped() {
    if (!modified_) return;
    const double typed = readText();
    if (typed != Value()) SetValue(typed);
}

std::pair<int, int> TbsSpinEdit::NumberPart() const {
    return rules_.NumberPart(static_cast<int>(text().size()));
}

void TbsSpinEdit::selectNumberPart() {
    const auto [start, length] = NumberPart();
    setSelection(start, length);
}

void TbsSpinEdit::step(int direction) {
    if (isReadOnly()) {
        Beep();
    } else {
        // With 12 set, 14 typed and an increment of 0.5, Up commits 14 and then asks for 14.5;
        // without the commit it would ask for 12.5.
        commitTyped();
        SetValue(Value() + direction * Increment());
    }
    selectNumberPart();
}

void TbsSpinEdit::keyPressEvent(QKeyEvent* event) {
    // Raised before the switch, so that the commit inside an arrow key's step reads the text.
    modified_ = true;
    switch (event->key()) {
        case Qt::Key_Up:
            StepUp();
            event->accept();
            return;
        case Qt::Key_Down:
            StepDown();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Unlike commitTyped, sets an equal value too, which brings the typed text back to its
            // standard form.
            SetValue(readText());
            selectNumberPart();
            event->accept();
            return;
        case Qt::Key_Escape:
            // Setting the value to itself rewrites the text: typing is undone.
            SetValue(Value());
            selectNumberPart();
            event->accept();
            return;
        default:
            break;
    }
    const QString typed = event->text();
    if (!typed.isEmpty()) {
        if (typed.at(0) == QChar(u'\n')) {
            event->accept();
            return;
        }
        const auto [start, length] =
            hasSelectedText() ? std::pair<int, int>(selectionStart(), selectedText().size())
                              : std::pair<int, int>(cursorPosition(), 0);
        // Each character is judged against the same unchanged text and selection, since the base
        // class inserts only afterwards. One refusal drops the whole key event.
        for (QChar c : typed) {
            if (!SpinEditRules::AcceptsChar(c.unicode(), text().toStdU16String(), start, length,
                                            separator())) {
                Beep();
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TbsSpinEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    selectNumberPart();
    if (OnEnter) OnEnter();
}

void TbsSpinEdit::focusOutEvent(QFocusEvent* event) {
    if (modified_) {
        commitTyped();
        // commitTyped leaves the text alone when the number is unchanged, so the rewrite here
        // restores decimals and unit.
        rewriteText();
    }
    // Called after the commit, so the handler reads the final value.
    if (OnExit) OnExit();
    QLineEdit::focusOutEvent(event);
}

int TbsSpinEdit::MinimumHeight() const {
    constexpr int kBorderHeight = 1;
    const int fontHeight = QFontMetrics(font()).height();
    const int systemHeight = QFontMetrics(QApplication::font()).height();
    // With a font height of 16 and a system font height of 13 this is 4 + 16 + 13 / 4 = 23, as the
    // division drops the remainder.
    return 4 * kBorderHeight + fontHeight + std::min(fontHeight, systemHeight) / 4;
}

int TbsSpinEdit::frameWidth() const {
    if (borderStyle_ == bsNone) return 0;
    return ctl3D_ ? 2 : 1;
}

// The arrows sit at the top inside the right border; the text keeps two pixels
// clear of them.
void TbsSpinEdit::layoutButton() {
    const int border = frameWidth();
    const int arrows = std::max(TbsSpinButton::kMinimumWidth, button_->width());
    // In a field of 80 by 21 with a border of 2, a pair 15 wide lands at x = 63, y = 2 with height
    // 17, and the right text margin becomes 17.
    button_->setGeometry(width() - border - arrows, border, arrows, height() - 2 * border);
    button_->LayoutArrows();
    setTextMargins(0, 0, arrows + 2, 0);
}

void TbsSpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    layoutButton();
}

void TbsSpinEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setMinimumHeight(MinimumHeight() - 1);
        layoutButton();
    }
}

void TbsSpinEdit::enterEvent(QEnterEvent* event) {
    QLineEdit::enterEvent(event);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TbsSpinEdit::leaveEvent(QEvent* event) {
    QLineEdit::leaveEvent(event);
    if (OnMouseLeave) OnMouseLeave(this);
}

}  // namespace controls

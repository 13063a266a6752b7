/*
 * Keeps typed characters that a field does not take out of it and tells the user which ones it
 * does take. TakeTypedCharacters stores the rule as the field's tool tip and puts a key filter on
 * the field. When the filter refuses a key, ShowTakenCharacters finds or makes a hint label by the
 * field, and the hint reads the rule back from the tool tip. Filter and hint are children of the
 * field and are deleted with it.
 */
#include "program/shell/TakenCharacters.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "platform/text/Cp1252.h"

namespace shell {

namespace {

// How long a rule shown for a refused key stays unless the field loses the focus.
constexpr int kRuleShownMs = 6000;
// ShowTakenCharacters finds an existing hint by this name and casts it to the hint class, so no
// other label directly under a field may use it.
const QString kHintName = QStringLiteral("lblTakenCharacters");

// The rule shown under the field, like a tool tip; not Qt's own, which the release of
// the refused key would take away at once.
class TakenCharactersHint final : public QLabel {
  public:
    explicit TakenCharactersHint(QWidget& field)
        : QLabel(&field, Qt::ToolTip | Qt::FramelessWindowHint), field_(field) {
        setObjectName(kHintName);
        // If the hint took the activation, the field would lose the focus and eventFilter would
        // hide the hint at once.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setPalette(QToolTip::palette());
        setFont(QToolTip::font());
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setMargin(3);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
        field.installEventFilter(this);
    }

    void ShowRule() {
        // Read at each showing, so a rule changed by SetTakenCharacters appears the next time.
        setText(field_.toolTip());
        adjustSize();
        QPoint at = field_.mapToGlobal(QPoint(0, field_.height()));
        // Kept on the screen: a field at its bottom shows the rule above itself.
        if (const QScreen* screen = field_.screen()) {
            const QRect room = screen->availableGeometry();
            // With the room ending at 1079, a field 24 high at 1050 and a hint 20 high, the hint
            // would reach from 1074 to 1094, so it moves up to 1030.
            if (at.y() + height() > room.bottom())
                at.setY(field_.mapToGlobal(QPoint(0, 0)).y() - height());
            // std::clamp needs a lower bound no greater than the upper one. The inner max keeps
            // that true for a hint wider than the screen, which then starts at the left edge.
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        }
        move(at);
        show();
        // Starting a running timer restarts it, so each refused key gives the rule its full time
        // again.
        timer_.start(kRuleShownMs);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The field's events are only observed: the base class returns false and the field still
        // gets them.
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) hide();
        return QLabel::eventFilter(watched, event);
    }

  private:
    QWidget& field_;
    QTimer timer_;
};

class TypedCharacterFilter final : public QObject {
  public:
    TypedCharacterFilter(QLineEdit& field, std::function<bool(QChar)> takes)
        : QObject(&field), takes_(std::move(takes)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Control characters are editing keys (Backspace, copy, select all), not text.
        if (text.isEmpty() || (key->modifiers() & Qt::ControlModifier) != 0) return false;
        // A key may bring several characters, and one refused character drops the whole key press.
        // Unprintable ones such as Backspace are not judged.
        const bool refused = std::any_of(text.begin(), text.end(),
                                         [this](QChar c) { return c.isPrint() && !takes_(c); });
        if (refused) ShowTakenCharacters(*static_cast<QWidget*>(watched));
        return refused;
    }

  private:
    std::function<bool(QChar)> takes_;
};

}  // namespace

QString NameCharacters() {
    return QStringLiteral("Names take only the letters A-Z, the digits 0-9, spaces and \"-\".");
}

QString DeviceNameCharacters() {
    return QStringLiteral("The device name takes only the letters A-Z, the digits 0-9 and \"-\".");
}

QString DialCharacters() {
    return QStringLiteral("Numbers take only the digits 0-9, \"#\", \"*\" and \",\".");
}

QString CodePageCharacters() {
    return QStringLiteral(
        "The unit takes only Western European letters, digits and signs (Windows-1252).");
}

void SetTakenCharacters(QWidget& field, const QString& rule) {
    field.setToolTip(rule);
}

void ShowTakenCharacters(QWidget& field) {
    // Only the hint carries its name among the field's children.
    auto* hint = static_cast<TakenCharactersHint*>(
        field.findChild<QLabel*>(kHintName, Qt::FindDirectChildrenOnly));
    if (hint == nullptr) hint = new TakenCharactersHint(field);
    hint->ShowRule();
}

void TakeTypedCharacters(QLineEdit& field, std::function<bool(QChar)> takes, const QString& rule) {
    SetTakenCharacters(field, rule);
    // The field owns the filter. A second call adds another filter beside the first, and a
    // character then has to pass both.
    field.installEventFilter(new TypedCharacterFilter(field, std::move(takes)));
}

bool IsCodePageCharacter(QChar c) {
    const char16_t unit = c.unicode();
    // One UTF-16 unit is judged by itself, so a character made of two units is judged as two
    // halves.
    return platform::holdsCp1252(std::u16string_view(&unit, 1));
}

bool IsCodePageText(const QString& text) {
    return !text.contains(QChar(u'\0')) && platform::holdsCp1252(text.toStdU16String());
}

}  // namespace shell

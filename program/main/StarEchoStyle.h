#pragma once

#include <QProxyStyle>

namespace shell {

// The application's style with "*" as the character a password edit shows for each
// character typed.
class StarEchoStyle final : public QProxyStyle {
  public:
    explicit StarEchoStyle(QObject* parent) { setParent(parent); }

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace shell

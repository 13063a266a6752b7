#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "program/shell/IMovie.h"

namespace shell::test {

// A movie that keeps every command written to InCmd and the last value of every
// other variable.
class RecordingMovie final : public IMovie {
  public:
    void SetVariable(const QString& name, const QString& value) override {
        if (name == QLatin1String("InCmd"))
            commands << value;
        else
            variables[name] = value;
    }
    QString GetVariable(const QString& name) const override { return variables.value(name); }
    void GotoLabel(const QString& label) override { labels << label; }
    void Play() override {}
    void SetCommandHandler(CommandHandler) override {}
    QWidget* Widget() override { return nullptr; }

    QStringList commands;
    QStringList labels;
    QMap<QString, QString> variables;
};

}  // namespace shell::test

#pragma once

// Helpers the widget tests of the program share, header-only so that each test binary
// brings its own Qt and GoogleTest and the support library links neither.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

#include "program/testing/ScriptedLink.h"

namespace testing_support {

// Runs `act` on the modal dialog of type `Dialog` once it is up, from the event loop.
template <class Dialog>
void WhenShown(const std::function<void(Dialog&)>& act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog up";
            return;
        }
        act(*dialog);
    });
}

// The texts of every label on `widget`, in the order Qt keeps its children.
inline QStringList LabelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// Runs the event loop until `done` holds; false once `limit` passed without it.
inline bool RunEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets the events already raised arrive: the link (if any) settles, then the event
// loop runs for a while so that what they set off happens too.
inline void RunPendingEvents(const std::shared_ptr<ScriptedLink>& link,
                             std::chrono::milliseconds span = std::chrono::milliseconds(100)) {
    if (link != nullptr) {
        EXPECT_TRUE(link->Settle());
    }
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Types `text` into `widget` key by key, as a keyboard layout gives its characters
// (QTest's key clicks carry Latin-1 only).
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// The rule a field shows when it refuses a typed key, shown as the key is refused; empty
// while none shows.
inline QString TakenCharactersShown(const QWidget& field) {
    const auto* hint =
        field.findChild<QLabel*>(QStringLiteral("lblTakenCharacters"), Qt::FindDirectChildrenOnly);
    return hint != nullptr && hint->isVisible() ? hint->text() : QString();
}

}  // namespace testing_support

#pragma once

// A page's control table checked row by row: each control found by its id, with its
// place and, for labels, its text, colour and font; for buttons and check boxes their
// caption.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QRect>
#include <QString>
#include <QWidget>
#include <initializer_list>

#include "updater/controls/AStaticColor.h"

namespace pages_testing {

struct LabelRow {
    int id;
    const char* text;
    QColor colour;
    int taller;  // pixels over the dialog font
    bool bold;
    QRect geometry;
};

struct ControlRow {
    int id;
    const char* text;  // a button's caption; null for a control without one
    QRect geometry;
};

inline QWidget* Control(const QWidget* page, int id) {
    return page->findChild<QWidget*>(QString::number(id));
}

inline void ExpectLabels(const QWidget* page, std::initializer_list<LabelRow> rows) {
    const int base = QFontInfo(QFont()).pixelSize();
    for (const LabelRow& row : rows) {
        SCOPED_TRACE(row.id);
        const auto* label = qobject_cast<updater::controls::AStaticColor*>(Control(page, row.id));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(label->TextColor(), row.colour);
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), base + row.taller);
        EXPECT_EQ(label->font().bold(), row.bold);
        EXPECT_EQ(label->geometry(), row.geometry);
    }
}

inline void ExpectControls(const QWidget* page, std::initializer_list<ControlRow> rows) {
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.id);
        const QWidget* control = Control(page, row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), row.geometry);
        if (row.text != nullptr) {
            const auto* button = qobject_cast<const QAbstractButton*>(control);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromUtf8(row.text));
        }
    }
}

}  // namespace pages_testing

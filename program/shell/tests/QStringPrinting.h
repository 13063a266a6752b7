#pragma once

#include <QString>

#include <ostream>

// Texts in test messages as text. One definition for every test helper header, so
// that test files sharing a translation unit (unity builds) see it once.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

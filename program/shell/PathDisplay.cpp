/*
 * Prepares paths and messages for display by inserting direction marks or cutting long quoted
 * runs. Both functions build a new string, and neither result can serve as a file name again.
 */
#include "program/shell/PathDisplay.h"

namespace shell {
namespace {

constexpr char16_t kLeftToRightIsolate = u'\u2066';
constexpr char16_t kPopIsolate = u'\u2069';
constexpr char16_t kLeftToRightMark = u'\u200E';

bool HoldsRightToLeft(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Characters beyond 16 bits are stored as two halves, and the direction belongs to the
        // joined code, so a pair is combined before the lookup.
        const char32_t code = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                  ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                  : text.at(i).unicode();
        switch (QChar::direction(code)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirRLI:
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

QString DisplayPath(const QString& path) {
    if (!HoldsRightToLeft(path)) return path;
    QString shown;
    shown.reserve(path.size() * 2 + 2);
    // The isolate keeps the path's order apart from the text around it; it must be closed by the
    // pop at the end.
    shown += QChar(kLeftToRightIsolate);
    for (const QChar c : path) {
        // A separator between two right-to-left names would join them into one run,
        // read from the right; marks on both sides keep it between them, in path order.
        if (c == u'/') {
            shown += QChar(kLeftToRightMark);
            shown += c;
            shown += QChar(kLeftToRightMark);
        } else {
            shown += c;
        }
    }
    shown += QChar(kPopIsolate);
    return shown;
}

QString ElideLongPaths(const QString& text) {
    // What each end of a cut run keeps, in characters, never half of one.
    constexpr qsizetype kEnd = 100;
    // A run of 240 characters stays whole; one of 300 becomes its first 100, an ellipsis and its
    // last 100. The limit lies well above both ends together, so they never overlap.
    constexpr qsizetype kLongest = 2 * kEnd + 40;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'"', from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'"', open + 1);
        // A quote without a partner ends the search, and the rest of the text is appended
        // unchanged.
        if (close < 0) break;
        result += text.mid(from, open + 1 - from);
        const QString run = text.mid(open + 1, close - open - 1);
        if (run.size() <= kLongest) {
            result += run;
        } else {
            qsizetype head = kEnd;
            // A cut inside a surrogate pair moves outward from the kept part, so the head or the
            // tail loses one unit instead of holding half a character.
            if (run.at(head - 1).isHighSurrogate()) --head;
            qsizetype tail = run.size() - kEnd;
            if (run.at(tail).isLowSurrogate()) ++tail;
            result += run.left(head) + QChar(0x2026) + run.mid(tail);
        }
        result += u'"';
        from = close + 1;
    }
    return result + text.mid(from);
}

}  // namespace shell

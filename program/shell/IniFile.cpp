/*
 * Reads and changes single values of a settings file while leaving its other lines in place.
 * Nothing is cached: each call loads and parses the whole file, so changes made by others are
 * seen. A write checks the names, reads the present text, builds the new text in memory and then
 * replaces the file as a whole. Reading and writing share the same parser and name comparison, so
 * both find the same line.
 */
#include "program/shell/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <optional>

namespace shell {
namespace {

// At most one of section and key is set; a blank line, a comment or any other text has neither.
struct Line {
    QByteArray raw;  // the line's bytes as they stand, written back untouched
    QString text;
    std::optional<QString> section;  // a section header's name
    std::optional<QString> key;      // a key line's name
    QString value;                   // a key line's value, trimmed
};

Line parseLine(const QByteArray& raw) {
    Line line{raw, QString::fromUtf8(raw), std::nullopt, std::nullopt, QString()};
    const QString trimmed = line.text.trimmed();
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        // "[Main]" has its bracket at 5, so 4 characters from 1 give "Main". Text after the
        // bracket is ignored, and an unclosed header runs to the end of the line.
        line.section = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
        return line;
    }
    if (trimmed.startsWith(u';')) return line;
    const qsizetype equals = trimmed.indexOf(u'=');
    // No "=" at all, or no name before it.
    if (equals <= 0) return line;
    // The first "=" divides: "a = b=c" gives key "a" and value "b=c".
    line.key = trimmed.left(equals).trimmed();
    line.value = trimmed.mid(equals + 1).trimmed();
    return line;
}

// Split as bytes: a line in another encoding than UTF-8 (a file brought from an
// older installation) is matched as well as it decodes, but never rewritten.
QList<Line> parse(QByteArray text) {
    // With the byte order mark in front, a header on the first line would not start with "[". It
    // is not put back on writing.
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    QList<QByteArray> raw = text.split('\n');
    // A final line break ends the last line rather than starting an empty one.
    if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
    QList<Line> lines;
    for (QByteArray& one : raw) {
        // withValue() joins with "\n" alone, so a file with "\r\n" endings gets plain ones when it
        // is next rewritten.
        if (one.endsWith('\r')) one.chop(1);
        lines.append(parseLine(one));
    }
    return lines;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The index of the section's header, -1 when it has none.
qsizetype findSection(const QList<Line>& lines, const QString& section) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first of several sections with the same name is used.
        if (lines[i].section && sameName(*lines[i].section, section)) return i;
    }
    return -1;
}

QString unquoted(const QString& value) {
    // Two characters at least, so a lone quote is not taken for both ends of a pair.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::lookup(const QByteArray& text, const QString& section, const QString& key,
                        const QString& defaultValue) {
    const QList<Line> lines = parse(text);
    const QString wantedKey = key.trimmed();
    qsizetype at = findSection(lines, section.trimmed());
    if (at < 0) return defaultValue;
    // Ends at the next header, so a key in a later section of the same name is not found.
    for (++at; at < lines.size() && !lines[at].section; ++at) {
        if (lines[at].key && sameName(*lines[at].key, wantedKey)) return unquoted(lines[at].value);
    }
    return defaultValue;
}

// Returns an empty text when all three can be written. It refuses names the parser would read back
// differently: the key "a=b" would return as key "a".
QString IniFile::checkNames(const QString& section, const QString& key, const QString& value) {
    auto breaks = [](const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); };
    if (breaks(section) || breaks(key) || breaks(value)) {
        return QStringLiteral("a settings value cannot hold a line break");
    }
    if (section.trimmed().isEmpty() || section.contains(u']')) {
        return QStringLiteral("the section name \"%1\" cannot be written").arg(section);
    }
    const QString name = key.trimmed();
    if (name.isEmpty() || name.contains(u'=') || name.startsWith(u'[') || name.startsWith(u';')) {
        return QStringLiteral("the key name \"%1\" cannot be written").arg(key);
    }
    return QString();
}

// The value is written as given, without quotes. Since reading trims, " x " comes back as "x"; a
// caller that needs the spaces must quote the value itself.
QByteArray IniFile::withValue(const QByteArray& text, const QString& section, const QString& key,
                              const QString& value) {
    QList<Line> lines = parse(text);
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    QList<QByteArray> out;
    // Until something is inserted, an index into `lines` is also valid for `out`.
    for (const Line& line : lines) out.append(line.raw);

    const qsizetype header = findSection(lines, sectionName);
    if (header < 0) {
        // Sets the new section apart with one blank line, unless the text is empty or already ends
        // with one.
        if (!out.isEmpty() && !out.last().trimmed().isEmpty()) out.append(QByteArray());
        out.append((u'[' + sectionName + u']').toUtf8());
        out.append((keyName + u'=' + value).toUtf8());
    } else {
        qsizetype lastContent = header;
        bool replaced = false;
        for (qsizetype at = header + 1; at < lines.size() && !lines[at].section; ++at) {
            if (lines[at].key && sameName(*lines[at].key, keyName)) {
                // Keeps the file's spelling of the key but not the spaces around "=": "Top = 5"
                // becomes "Top=7". Only the first match changes, which is the one lookup() reads.
                out[at] = (*lines[at].key + u'=' + value).toUtf8();
                replaced = true;
                break;
            }
            if (!lines[at].text.trimmed().isEmpty()) lastContent = at;
        }
        // A new key follows the section's last line that is not blank. With "[A]", "x=1", "" and
        // "[B]" it goes in at 2, and the blank line stays before "[B]".
        if (!replaced) out.insert(lastContent + 1, (keyName + u'=' + value).toUtf8());
    }
    return out.join('\n') + '\n';
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return defaultValue;
    return lookup(file.readAll(), section, key, defaultValue);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // Also clears the error of an earlier call when the names pass.
    error_ = checkNames(section, key, value);
    if (!error_.isEmpty()) return false;

    QByteArray text;
    QFile current(path_);
    if (current.exists()) {
        // Treating an unreadable file as empty would replace all its settings with this one value.
        if (!current.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("cannot read %1: %2").arg(path_, current.errorString());
            return false;
        }
        text = current.readAll();
        current.close();
    }
    const QByteArray changed = withValue(text, section, key, value);
    // Text that would not change is not written again.
    if (changed == text && current.exists()) return true;

    // QSaveFile does not create folders; if this fails, opening the file below reports it.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Writes to a temporary file that takes the real name only in commit(), so a failure before
    // that leaves the old settings whole.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(changed) != changed.size() ||
        !file.commit()) {
        error_ = QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
        return false;
    }
    return true;
}

}  // namespace shell

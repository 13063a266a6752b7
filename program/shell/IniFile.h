#pragma once

#include <QByteArray>
#include <QString>

namespace shell {

// One settings file in the profile form the program's settings always had:
//
//   [Section]
//   Key=Value
//
// Sections and keys compare without regard to case; spaces around names and values
// do not count; a value is plain text to the end of its line, with no escaping, and
// one pair of matching quotes around it is dropped when read. Lines that are not
// sections or keys (comments starting with ";", blank lines) are kept as they are.
// The first of two equal sections or keys is the one that counts. Files are UTF-8;
// a line in another encoding is kept byte for byte when the file is rewritten.
// Written lines end with "\n", read ones may also end with "\r\n".
//
// Every call reads the file anew; a write replaces it whole (temporary file and
// rename), creating the file and its folder when needed.
class IniFile {
  public:
    explicit IniFile(QString path);

    const QString& path() const { return path_; }

    // `defaultValue` when the file, the section or the key is missing.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // False when the names or the value cannot be written (a line break, a section
    // name with "]", an empty key or one with "=" or a leading "[" or ";") or the
    // file cannot be written; errorText() then says why and the file is unchanged.
    bool writeString(const QString& section, const QString& key, const QString& value);
    const QString& errorText() const { return error_; }

    // The same on a file's text, for callers that hold it.
    static QString lookup(const QByteArray& text, const QString& section, const QString& key,
                          const QString& defaultValue);
    // The text with the value set: an existing key keeps its line and name, a new key
    // follows the last key of its section, a new section goes to the end after a
    // blank line. Names and value must have passed checkNames.
    static QByteArray withValue(const QByteArray& text, const QString& section, const QString& key,
                                const QString& value);
    // Empty when the names and value can be written, else why not.
    static QString checkNames(const QString& section, const QString& key, const QString& value);

  private:
    QString path_;
    QString error_;
};

}  // namespace shell

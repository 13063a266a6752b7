#pragma once

#include <QString>
#include <array>

namespace shell {

// The version texts of any file of the suite, from the version record the build
// embeds into every program and library. The record holds the four version numbers,
// which give FileVersion and ProductVersion; the other texts have no place in it and
// stay empty. A file without a record (or one that cannot be read) gives
// "<info not available>" in every field, the four version parts included.
class TCEVersionInfo {
  public:
    static constexpr char kNotAvailable[] = "<info not available>";

    // Reads the running program.
    TCEVersionInfo();

    void GetInfo(const QString& fileName);

    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString Internalname;
    QString LegalCopyright;
    QString LegalTradeMarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString MajorVersion;
    QString MinorVersion;
    QString Release;
    QString Build;
};

// The four parts of a version text: split at "." when it holds one, else at ",";
// each of the first three parts is the text before the next separator (empty when
// none is left) and the last part is the rest, so "2.5" gives 2, "", "", 5. A text
// without either separator, or an empty one, gives "<info not available>" four times.
std::array<QString, 4> SplitFileVersion(const QString& version);

}  // namespace shell

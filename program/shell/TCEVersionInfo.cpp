/*
 * Reads a file's four version numbers and spreads them over the text fields. GetInfo joins the
 * numbers with dots into FileVersion and passes that text through SplitFileVersion to get the four
 * parts, so the whole and its parts agree. The constructor does the same for the running program.
 */
#include "program/shell/TCEVersionInfo.h"

#include <QFile>
#include <array>

#include "platform/version/FileVersion.h"

namespace shell {

std::array<QString, 4> SplitFileVersion(const QString& version) {
    const QString notAvailable = QString::fromLatin1(TCEVersionInfo::kNotAvailable);
    QChar separator;
    if (version.contains(u'.')) {
        separator = u'.';
    } else if (version.contains(u',')) {
        separator = u',';
    } else {
        return {notAvailable, notAvailable, notAvailable, notAvailable};
    }
    std::array<QString, 4> parts;
    QString rest = version;
    // "1.2.3" gives 1 and 2, leaves the third part empty and puts 3 last; "1.2.3.4.5" gives 1, 2,
    // 3 and "4.5".
    for (std::size_t i = 0; i < 3; ++i) {
        const qsizetype at = rest.indexOf(separator);
        if (at < 0) continue;  // the part stays empty and the rest waits for the last one
        parts[i] = rest.left(at);
        rest = rest.mid(at + 1);
    }
    parts[3] = rest;
    return parts;
}

TCEVersionInfo::TCEVersionInfo() {
    // Linux links this path to the running executable, whatever the working directory or the name
    // it was started by.
    GetInfo(QStringLiteral("/proc/self/exe"));
}

void TCEVersionInfo::GetInfo(const QString& fileName) {
    std::array<std::uint16_t, 4> numbers{};
    const bool found = platform::readFileVersion(QFile::encodeName(fileName).toStdString(),
                                                 numbers) == platform::FileVersionResult::Found;
    const QString notAvailable = QString::fromLatin1(kNotAvailable);
    // One text serves all eight fields that the record has no place for: empty with a record, the
    // notice without.
    const QString none = found ? QString() : notAvailable;
    CompanyName = FileDescription = Internalname = LegalCopyright = LegalTradeMarks =
        OriginalFilename = ProductName = Comments = none;
    if (!found) {
        FileVersion = ProductVersion = notAvailable;
        MajorVersion = MinorVersion = Release = Build = notAvailable;
        return;
    }
    FileVersion = QStringLiteral("%1.%2.%3.%4")
                      .arg(numbers[0])
                      .arg(numbers[1])
                      .arg(numbers[2])
                      .arg(numbers[3]);
    ProductVersion = FileVersion;
    const std::array<QString, 4> parts = SplitFileVersion(FileVersion);
    MajorVersion = parts[0];
    MinorVersion = parts[1];
    Release = parts[2];
    Build = parts[3];
}

}  // namespace shell

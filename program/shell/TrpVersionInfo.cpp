#include "program/shell/TrpVersionInfo.h"

#include <QFile>
#include <array>

#include "platform/version/FileVersion.h"

namespace shell {

TrpVersionInfo::TrpVersionInfo() : TrpVersionInfo(QStringLiteral("/proc/self/exe")) {}

TrpVersionInfo::TrpVersionInfo(const QString& fileName) {
    std::array<std::uint16_t, 4> numbers{};
    if (platform::readFileVersion(QFile::encodeName(fileName).toStdString(), numbers) !=
        platform::FileVersionResult::Found) {
        return;
    }
    const QString version = QStringLiteral("%1.%2.%3.%4")
                                .arg(numbers[0])
                                .arg(numbers[1])
                                .arg(numbers[2])
                                .arg(numbers[3]);
    // The indexes must match the accessors: 2 is FileVersion, 8 is ProductVersion. The other texts
    // stay empty.
    texts_[2] = version;
    texts_[8] = version;
}

}  // namespace shell

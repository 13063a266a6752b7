/*
 * Asks the kernel for memory and version facts and formats them as display text.
 */
#include "program/shell/SystemFacts.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace shell {

std::uint64_t TotalPhysicalMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes; widening before multiplying keeps the product in 64
    // bits.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

QString WindowsVersionText() {
    struct utsname names {};
    if (uname(&names) != 0) return QString();
    return QStringLiteral("%1 %2 (Build %3: %4)")
        .arg(QString::fromLocal8Bit(names.sysname), QString::fromLocal8Bit(names.release),
             QString::fromLocal8Bit(names.version), QString::fromLocal8Bit(names.machine));
}

QString MemoryMegabytesText(std::uint64_t bytes) {
    QString digits = QString::number(bytes / 1048576u);
    // Working from the right keeps the remaining positions valid: "1234567" becomes "1234,567" at
    // 4, then "1,234,567" at 1.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
    return digits;
}

}  // namespace shell

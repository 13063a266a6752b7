#pragma once

#include <QString>
#include <cstdint>

// Facts about the computer that the about window shows.
namespace shell {

// Bytes of physical memory (sysinfo); 0 when the system does not say.
std::uint64_t TotalPhysicalMemory();

// The line about the operating system in the about window; on this platform the
// kernel's name, release and build from uname, as "Linux 6.1.0-13-amd64 (Build #1
// SMP ...: x86_64)".
QString WindowsVersionText();

// Whole mebibytes with thousands separators and no decimals: 536870912 gives "512".
QString MemoryMegabytesText(std::uint64_t bytes);

}  // namespace shell

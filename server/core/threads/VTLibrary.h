#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Library-wide values of the thread, queue and transport library. Any thread reads
// and writes them; they are informative only and nothing decides anything on them.

// The code of the library's last failure (VTErrors.h). Nothing clears it by itself.
std::uint16_t vtLastError();
void vtSetLastError(std::uint16_t code);

// Live object counts: threads (CVTThread) and transports (CVTComm).
std::size_t vtLiveThreads();
std::size_t vtLiveTransports();
void vtThreadCreated();
void vtThreadDestroyed();
void vtTransportCreated();
void vtTransportDestroyed();

// Diagnostics of the library (a body that does not stop in time, for example). They
// go to stderr until the server's log installs its own sink; nullptr restores stderr.
using VTLogSink = void (*)(std::string_view text);
void vtSetLogSink(VTLogSink sink);
void vtLog(std::string_view text);

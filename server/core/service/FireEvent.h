#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

class CInvokeThreadColl;

// The server's event pool as every object reaches it. The server process installs
// its pool at start-up and removes it at shutdown; returns the previous one.
std::shared_ptr<CInvokeThreadColl> installEventPool(std::shared_ptr<CInvokeThreadColl> pool);

// Hands one event call for `sink` to the pool and returns at once: 0 when handed
// over (or, all workers busy, delivered on this thread); 1, with nothing called,
// when there is no pool (before start-up and after shutdown). `eventName` names the
// event for diagnostics.
int FireEvent(platform::com::IDispatch* sink, platform::com::DispId dispId,
              std::span<const platform::com::Variant> params, std::string_view eventName);

/*
 * Helpers shared by the service objects: a refusal becomes COM error information, an argument
 * becomes bounded 8-bit text, and a cached object gets a further reference only while it is alive.
 * The 8-bit ReportError decodes its text and goes on to the UTF-16 one, which looks up the ProgID
 * by class id.
 */
#include "server/services/ServiceObjectSupport.h"

#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Module.h"
#include "platform/text/Cp1252.h"
#include "server/core/text/TextConvert.h"

namespace service_objects {

platform::com::HRESULT ReportError(const std::string& text, unsigned code,
                                   const platform::com::Guid& iid,
                                   const platform::com::Guid& clsid) {
    return ReportError(platform::decodeCp1252(text), code, iid, clsid);
}

platform::com::HRESULT ReportError(const platform::UString& text, unsigned code,
                                   const platform::com::Guid& iid,
                                   const platform::com::Guid& clsid) {
    const platform::com::CoClassInfo* coclass = TANDUServeLib::findCoClass(clsid);
    std::string progId = coclass != nullptr ? std::string(coclass->progId) : std::string();
    // For an unknown class the ProgID stays empty instead of becoming a lone ".1".
    if (!progId.empty()) progId += ".1";
    return platform::com::reportError(text, static_cast<std::uint16_t>(code), iid,
                                      platform::decodeCp1252(progId));
}

std::string ToServerText(platform::UStringView text, std::size_t chars) {
    // The extra zero ends the string even when all `chars` places are filled.
    std::vector<char> buffer(chars + 1, '\0');
    if (!comTextToChars(text.substr(0, chars), buffer.data(), chars)) return {};
    return std::string(buffer.data());
}

bool TryAddRefCached(std::atomic<std::uint32_t>& count, std::uint32_t destroyedCount) {
    std::uint32_t current = count.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, so both bounds are tested again before the next try.
    while (current > 0 && current < destroyedCount) {
        if (count.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) {
            // The cache's own reference does not hold the module; every other one does.
            if (current + 1 == 2) platform::com::Module::instance().lock();
            return true;
        }
    }
    return false;
}

}  // namespace service_objects

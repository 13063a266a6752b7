/*
 * Walks an interface description and its chain of bases up to the null base, to look up one member
 * or count them all.
 */
#include "platform/com/TypeInfo.h"

namespace platform::com {

// The interface's own members are searched before its bases, so a redeclared id and kind hides the
// base's entry; null when no level has it.
const MemberInfo* findMember(const InterfaceInfo& iface, DispId dispId, MemberKind kind) {
    for (const InterfaceInfo* level = &iface; level; level = level->base) {
        for (const MemberInfo& member : level->members) {
            if (member.dispId == dispId && member.kind == kind) return &member;
        }
    }
    return nullptr;
}

std::size_t countFunctions(const InterfaceInfo& iface) {
    std::size_t count = 0;
    for (const InterfaceInfo* level = &iface; level; level = level->base) {
        count += level->members.size();
    }
    return count;
}

}  // namespace platform::com

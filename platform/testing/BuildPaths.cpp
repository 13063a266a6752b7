#include "platform/testing/BuildPaths.h"

#include <deque>
#include <mutex>
#include <string>

namespace build_paths {
namespace {

// Paths handed out stay where they are: a deque never moves its elements.
const char* Keep(std::string path) {
    static std::mutex mutex;
    static std::deque<std::string> kept;
    const std::lock_guard lock(mutex);
    for (const std::string& each : kept) {
        if (each == path) return each.c_str();
    }
    return kept.emplace_back(std::move(path)).c_str();
}

}  // namespace

const char* Source(const char* relative) {
    return Keep(std::string(kSourceRoot) + "/" + relative);
}

const char* Binary(const char* relative) {
    return Keep(std::string(kBinaryDir) + "/" + relative);
}

}  // namespace build_paths

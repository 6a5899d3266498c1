/*
 * One atomic flag for the whole process, readable without a lock.
 */
#include "data/closing.h"

#include <atomic>

namespace tarnvik {

namespace {
std::atomic<bool> g_closing{false};
}

void beginClosing() {
    g_closing = true;
}

void endClosing() {
    g_closing = false;
}

bool closing() {
    return g_closing;
}

} // namespace tarnvik

/*
 * Pumping goes to the hook while one is set; an empty hook restores the desktop's.
 */
#include "platform/MessagePump.h"

#include "platform/Desktop.h"

namespace {
std::function<void()> GHook;
}

void SetMessagePumpHook(std::function<void()> hook) { GHook = std::move(hook); }

void ProcessMessages() {
    if (GHook) {
        GHook();
        return;
    }
    Desktop().DispatchPendingMessages();
}

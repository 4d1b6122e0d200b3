/*
 * Gives each pump request to the installed hook if there is one, else to the current desktop's
 * queue.
 */
#include "platform/desktop/MessagePump.h"

#include "platform/desktop/Desktop.h"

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

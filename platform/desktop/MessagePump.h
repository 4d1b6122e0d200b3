// The message pump: dispatches the desktop's pending messages; a
// quit message is posted again and ends the pumping. Tests can put a handler
// in its place to count the pump points.
#pragma once

#include <functional>

void ProcessMessages();
void SetMessagePumpHook(std::function<void()> hook);

// The explode decoder's one test hook: the allocation of its code tables.
#pragma once

#include <cstddef>
#include <functional>

// Called before each code table is allocated, with its size in bytes; a
// false answer makes that allocation fail as an exhausted heap would. Empty
// (the default): every allocation goes to the heap.
void SetExplodeAllocHook(std::function<bool(size_t)> Hook);

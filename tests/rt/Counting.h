#pragma once

// What the calling thread does while `counting` is on: RealTimeTest.cpp
// replaces the C and C++ allocation functions and pthread_mutex_lock to count
// allocations and the distinct mutexes locked.
#include <atomic>
#include <pthread.h>

namespace rtcount
{
extern thread_local bool counting;
extern std::atomic<long> allocations;
// The distinct mutexes locked while counting (re-entrant locking of the same
// mutex, as the synthesiser does per MIDI event, counts once).
constexpr int maxMutexes = 16;
extern pthread_mutex_t* lockedMutexes[maxMutexes];
extern int numLockedMutexes;
} // namespace rtcount

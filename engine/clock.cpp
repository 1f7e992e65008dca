#include "engine/clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

double TimerSecondsFrom(TimerState& timer, const ClockFunctions& clock) {
    if (timer.source == ClockSource::Undecided) {
        std::int64_t frequency = 0;
        if (clock.queryFrequency(&frequency) && frequency > 0) {
            timer.counterPeriod = 1.0 / static_cast<double>(frequency);
            timer.source = ClockSource::PerformanceCounter;
        } else {
            timer.source = ClockSource::TickCount;
        }
    }
    if (timer.source == ClockSource::PerformanceCounter)
        return static_cast<double>(clock.queryCounter()) * timer.counterPeriod;
    return static_cast<double>(clock.tickCount()) * 0.001;
}

double TimerSeconds() {
    static TimerState processTimer;
    return TimerSecondsFrom(processTimer, PlatformClock());
}

#ifdef _WIN32

namespace {
bool QueryFrequency(std::int64_t* frequency) {
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value)) return false;
    *frequency = value.QuadPart;
    return true;
}
std::int64_t QueryCounter() {
    LARGE_INTEGER value;
    value.QuadPart = 0;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}
std::uint32_t TickCount() { return GetTickCount(); }
}  // namespace

#else

namespace {
std::int64_t Nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
bool QueryFrequency(std::int64_t* frequency) {
    *frequency = 1000000000;
    return true;
}
std::int64_t QueryCounter() { return Nanoseconds(CLOCK_MONOTONIC); }
// The time since the system started, suspended time included, as Windows'
// tick count counts sleep and hibernation.
#ifdef CLOCK_BOOTTIME
constexpr clockid_t BootClock = CLOCK_BOOTTIME;
#else
constexpr clockid_t BootClock = CLOCK_MONOTONIC;
#endif
std::uint32_t TickCount() { return static_cast<std::uint32_t>(Nanoseconds(BootClock) / 1000000); }
}  // namespace

#endif

const ClockFunctions& PlatformClock() {
    static const ClockFunctions platform{QueryFrequency, QueryCounter, TickCount};
    return platform;
}

std::uint32_t CurrentTickCount() { return PlatformClock().tickCount(); }

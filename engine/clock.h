// The clocks: the tick count that seeds each generation, and a monotonic
// clock in seconds for the seed at start.
#pragma once

#include <cstdint>

// Seconds of a monotonic clock: the performance counter where it exists,
// otherwise the tick count. Only ever used as a seed that no password sees.
double TimerSeconds();

// The same, with the clock and the decided source passed in, so that the
// decide-once behaviour can be exercised with a fake clock.
enum class ClockSource { Undecided, TickCount, PerformanceCounter };

struct ClockFunctions {
    bool (*queryFrequency)(std::int64_t* frequency);  // false when there is no counter
    std::int64_t (*queryCounter)();
    std::uint32_t (*tickCount)();  // milliseconds, wrapping at 2^32
};

struct TimerState {
    ClockSource source = ClockSource::Undecided;
    double counterPeriod = 0.0;  // seconds per counter step, set once
};

double TimerSecondsFrom(TimerState& timer, const ClockFunctions& clock);

// The platform's clock: GetTickCount and the performance counter on Windows;
// elsewhere CLOCK_MONOTONIC for the counter (in nanoseconds) and, for the
// ticks (in milliseconds), CLOCK_BOOTTIME, which like the Windows tick count
// goes on while the system sleeps.
const ClockFunctions& PlatformClock();

// Milliseconds since an arbitrary start, modulo 2^32: the tick count that
// seeds each generation.
std::uint32_t CurrentTickCount();

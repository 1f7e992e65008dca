#include <gtest/gtest.h>

#include <ctime>

#include "engine/qelvo_engine.h"

namespace {

// A fake clock whose answers and call counts the tests control.
struct FakeClock {
    static bool frequencyAvailable;
    static std::int64_t frequency;
    static std::int64_t counter;
    static std::uint32_t ticks;
    static int frequencyQueries;
    static int counterReads;
    static int tickReads;

    static bool QueryFrequency(std::int64_t* value) {
        ++frequencyQueries;
        if (!frequencyAvailable) return false;
        *value = frequency;
        return true;
    }
    static std::int64_t QueryCounter() {
        ++counterReads;
        return counter;
    }
    static std::uint32_t TickCount() {
        ++tickReads;
        return ticks;
    }
};
bool FakeClock::frequencyAvailable;
std::int64_t FakeClock::frequency;
std::int64_t FakeClock::counter;
std::uint32_t FakeClock::ticks;
int FakeClock::frequencyQueries;
int FakeClock::counterReads;
int FakeClock::tickReads;

class TimerSecondsTest : public testing::Test {
protected:
    void SetUp() override {
        FakeClock::frequencyAvailable = true;
        FakeClock::frequency = 10000000;
        FakeClock::counter = 0;
        FakeClock::ticks = 0;
        FakeClock::frequencyQueries = FakeClock::counterReads = FakeClock::tickReads = 0;
    }
    const ClockFunctions clock{FakeClock::QueryFrequency, FakeClock::QueryCounter, FakeClock::TickCount};
    TimerState timer;
};

TEST_F(TimerSecondsTest, CounterSourceAsksTheFrequencyOnce) {
    FakeClock::counter = 25000000;
    EXPECT_DOUBLE_EQ(TimerSecondsFrom(timer, clock), 2.5);
    EXPECT_EQ(timer.source, ClockSource::PerformanceCounter);

    FakeClock::frequency = 1;  // a later change is never seen
    FakeClock::counter = 120000000;
    EXPECT_DOUBLE_EQ(TimerSecondsFrom(timer, clock), 12.0);
    EXPECT_EQ(FakeClock::frequencyQueries, 1);
    EXPECT_EQ(FakeClock::counterReads, 2);
    EXPECT_EQ(FakeClock::tickReads, 0);
}

TEST_F(TimerSecondsTest, FailedFrequencyQuerySwitchesToTicksForGood) {
    FakeClock::frequencyAvailable = false;
    FakeClock::ticks = 4294967295u;  // read as unsigned milliseconds
    EXPECT_DOUBLE_EQ(TimerSecondsFrom(timer, clock), 4294967.295);
    EXPECT_EQ(timer.source, ClockSource::TickCount);

    FakeClock::frequencyAvailable = true;  // would succeed now: never asked again
    FakeClock::ticks = 1500;
    EXPECT_DOUBLE_EQ(TimerSecondsFrom(timer, clock), 1.5);
    EXPECT_EQ(FakeClock::frequencyQueries, 1);
    EXPECT_EQ(FakeClock::counterReads, 0);
    EXPECT_EQ(FakeClock::tickReads, 2);
}

TEST_F(TimerSecondsTest, ZeroFrequencyCountsAsNoCounter) {
    FakeClock::frequency = 0;
    FakeClock::ticks = 2000;
    EXPECT_DOUBLE_EQ(TimerSecondsFrom(timer, clock), 2.0);
    EXPECT_EQ(timer.source, ClockSource::TickCount);
}

TEST(PlatformClock, RunsForwardAndSeedsTheGenerator) {
    const double first = TimerSeconds();
    const double second = TimerSeconds();
    EXPECT_GE(second, first);
    FastRandom random;
    Seed(random, first);  // whole seconds become the state
    EXPECT_EQ(random.state, static_cast<std::uint32_t>(static_cast<std::int64_t>(first)));
}

#ifdef __linux__
// The tick count counts the time since the system started, suspended time
// included, as Windows' does: CLOCK_BOOTTIME, not CLOCK_MONOTONIC, which
// stops while the system sleeps.
TEST(PlatformClock, TickCountIsTheBootClockInMilliseconds) {
    auto bootMilliseconds = [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    };
    const std::uint32_t before = bootMilliseconds();
    const std::uint32_t tick = CurrentTickCount();
    const std::uint32_t after = bootMilliseconds();
    EXPECT_LE(static_cast<std::uint32_t>(tick - before), static_cast<std::uint32_t>(after - before));
}
#endif

}  // namespace

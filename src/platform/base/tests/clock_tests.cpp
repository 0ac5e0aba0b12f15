/*
 * Checks the tick arithmetic, the tick timers, the flag and block helpers and the clock they run
 * on. The timer test puts a VirtualClock in place through ScopedClock, so its expiry checks depend
 * on exact Advance steps and not on real waiting. Alarm listeners record when they are run, which
 * shows where the virtual clock stopped along the way.
 */
#include "platform/base/clock.h"
#include "platform/base/fxgeneral.h"

#include <gtest/gtest.h>

TEST(Ticks, ConversionsFollowTheCommPackage)
{
    struct Case {
        int32_t seconds, ticks, backToSeconds;
    };
    // s * 1675 div 92 and (t + 9) * 92 div 1675
    for (Case c : {Case{0, 0, 0}, Case{1, 18, 1}, Case{2, 36, 2}, Case{10, 182, 10}, Case{60, 1092, 60},
                   Case{3600, 65543, 3600}}) {
        EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds;
        EXPECT_EQ(TicksToSeconds(c.ticks), c.backToSeconds) << c.ticks;
    }
    EXPECT_EQ(TicksToMs(1), 55);
    EXPECT_EQ(TicksToMs(182), 9996);
    // 1092 * 92000 / 1675 is about 59978.5, and the 837 added before the division just carries it
    // to 59979.
    EXPECT_EQ(TicksToMs(1092), 59979);
}

TEST(Ticks, TickTimerRunsOnTheCurrentClock)
{
    VirtualClock clock;
    ScopedClock use(clock);
    TickTimer t;
    StartTickTimer(t, 18); // 989 ms
    EXPECT_FALSE(TickTimerExpired(t));
    EXPECT_EQ(TickTimeRemaining(t), 18);
    clock.Advance(988);
    EXPECT_FALSE(TickTimerExpired(t));
    // 988 * 1675 / 92000 truncates to 17, so one of the 18 ticks is still left a millisecond
    // before expiry.
    EXPECT_EQ(TickTimeRemaining(t), 1);
    clock.Advance(1);
    EXPECT_TRUE(TickTimerExpired(t));
    EXPECT_EQ(TickTimeRemaining(t), 0);

    StartTickTimer(t, 0);
    EXPECT_TRUE(TickTimerExpired(t));

    const int64_t before = clock.NowMs();
    WaitTicks(36, false);
    EXPECT_EQ(clock.NowMs() - before, TicksToMs(36));
}

TEST(Ticks, FlagsAndBlocks)
{
    EXPECT_TRUE(TestFlagBits(0x000A, 0x0002));
    EXPECT_FALSE(TestFlagBits(0x000A, 0x0005));
    void* p = nullptr;
    ASSERT_TRUE(AllocBlock(p, 64));
    EXPECT_EQ(static_cast<unsigned char*>(p)[63], 0);
    FreeBlock(p);
    EXPECT_EQ(p, nullptr);
    FreeBlock(p); // freeing null is harmless
}

namespace {
struct Alarm : IVirtualTimeListener {
    std::vector<int64_t> at; // pending times, earliest first
    std::vector<int64_t> rang;
    int64_t NextDueMs() override { return at.empty() ? -1 : at.front(); }
    void RunDue(int64_t now) override
    {
        while (!at.empty() && at.front() <= now) {
            // Stores the clock's time and not the due time, so a jump straight from 0 to 25 would
            // record 25 where the test expects 10.
            rang.push_back(now);
            at.erase(at.begin());
        }
    }
};
} // namespace

TEST(VirtualClock, StopsAtEveryDueTimeOnTheWay)
{
    VirtualClock clock(0);
    Alarm a, b;
    a.at = {10, 30};
    b.at = {20};
    clock.AddListener(&a);
    clock.AddListener(&b);
    clock.Advance(25);
    EXPECT_EQ(clock.NowMs(), 25);
    EXPECT_EQ(a.rang, (std::vector<int64_t>{10}));
    EXPECT_EQ(b.rang, (std::vector<int64_t>{20}));
    EXPECT_TRUE(clock.AdvanceToNextDue(100));
    EXPECT_EQ(clock.NowMs(), 30);
    EXPECT_FALSE(clock.AdvanceToNextDue(100)); // nothing left: time stays
    EXPECT_EQ(clock.NowMs(), 30);
    // The alarms were declared after the clock and are destroyed before it, so they are taken off
    // while their addresses are still valid.
    clock.RemoveListener(&a);
    clock.RemoveListener(&b);
}

TEST(VirtualClock, RealClockIsTheDefault)
{
    IClock& real = CurrentClock();
    {
        VirtualClock v;
        ScopedClock use(v);
        EXPECT_EQ(&CurrentClock(), &v);
    }
    EXPECT_EQ(&CurrentClock(), &real);
    const int64_t t0 = real.NowMs();
    EXPECT_GE(real.NowMs(), t0);
}

/*
 * Tests the growing thread pool, the services bundle built around it, and the saturating deadline
 * helper. Pool tests spawn tasks that coordinate through a shared mutex and condition variable,
 * then use wait_idle and worker_count to check how many workers exist. The shrink test polls with
 * eventually, because idle workers end on their own timer rather than at a call. Services tests
 * build the default bundle for a windowless app and check that ending it waits for tasks and that
 * a missing backend is refused.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/deadline.hpp"
#include "bridge/executor.hpp"
#include "bridge/services.hpp"
#include "support/fake_services.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// Tasks that block until all of them run at once: more of them than the machine has cores.
TEST(GrowingThreadPool, BlockingTasksBeyondTheCoreCountAllRunAtOnce) {
    // At least two cores are assumed, then the count is doubled and three added, so it always
    // exceeds the core count: for example, 8 cores give 19 tasks.
    const int count = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 2 + 3;
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    std::atomic<int> met{0};
    {
        GrowingThreadPool pool;
        for (int i = 0; i < count; ++i) {
            pool.spawn([&] {
                std::unique_lock lock(mutex);
                ++inside;
                cv.notify_all();
                // Each task holds until all count tasks are inside at once, so it only succeeds if
                // the pool runs every one at the same time; a pool capped at the core count would
                // leave tasks waiting until the 10s limit and met would fall short.
                if (cv.wait_for(lock, 10s, [&] { return inside == count; })) ++met;
            });
        }
        pool.wait_idle();
        // No worker can serve two of these tasks, so the pool must have grown to at least count
        // workers.
        EXPECT_GE(pool.worker_count(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(met.load(), count);
}

TEST(GrowingThreadPool, ReusesIdleWorkersAndSurvivesThrowingTasks) {
    GrowingThreadPool pool;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        pool.spawn([&] {
            ++done;
            // The exception leaves the task; the pool must keep working for later spawns.
            throw std::runtime_error("escaped");
        });
        // Waiting after each spawn runs the tasks one at a time, so an idle worker can be reused
        // instead of a new one started, which is why at most two workers are expected.
        pool.wait_idle();
    }
    EXPECT_EQ(done.load(), 20);
    EXPECT_LE(pool.worker_count(), 2u);
}

// Waits for a condition with a generous limit, never for a fixed time.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is checked before the clock, so a condition that is already true returns
        // at once.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(GrowingThreadPool, IdleWorkersAboveTheFloorEndAndTheCountFallsBack) {
    // Workers idle longer than 20ms end, but the pool keeps two.
    GrowingThreadPool pool(PoolSettings{.idle_floor = 2, .idle_limit = 20ms});
    const int burst = 24;
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    bool go = false;
    for (int i = 0; i < burst; ++i) {
        pool.spawn([&] {
            std::unique_lock lock(mutex);
            ++inside;
            cv.notify_all();
            // Each task blocks until go is set, so all burst tasks must occupy workers at the same
            // time before any worker can go idle.
            cv.wait(lock, [&] { return go; });
        });
    }
    {
        std::unique_lock lock(mutex);
        // go is set only once every task is inside, which proves the pool really held burst
        // workers at once.
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return inside == burst; }));
        go = true;
    }
    cv.notify_all();
    pool.wait_idle();
    // After the idle limit passes, the extra workers end and the count falls back to the floor of
    // two.
    EXPECT_TRUE(eventually([&] { return pool.worker_count() == 2; })) << pool.worker_count();

    // What is left still runs every new task, and the floor is never crossed.
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) pool.spawn([&] { ++done; });
    pool.wait_idle();
    EXPECT_EQ(done.load(), 5);
    EXPECT_TRUE(eventually([&] { return pool.worker_count() == 2; })) << pool.worker_count();
}

TEST(Services, EndingWaitsForRunningTasks) {
    test::WindowlessApp app;
    std::atomic<bool> finished{false};
    {
        auto services = make_default_services(app);
        // The task is still sleeping when the block ends; destroying services at the closing brace
        // must wait for it, or finished would still be false.
        services->executor->spawn([&] {
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
    }
    EXPECT_TRUE(finished.load());
}

TEST(Services, ABundleWithAMissingBackendIsRefusedWhenBuilt) {
    test::WindowlessApp app;
    const auto full = make_default_services(app);
    Services::Parts parts{.executor = full->executor, .runner = full->runner, .env = full->env, .clock = full->clock,
                          .http = full->http, .registry = full->registry, .browser = full->browser,
                          .protection = nullptr, .files = full->files};
    try {
        Services missing(app, parts);
        FAIL() << "built without data protection";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The services bundle needs a data protection");
    }
    parts.protection = full->protection;
    // With protection put back, the same parts build without throwing.
    EXPECT_NO_THROW(Services(app, parts));
}

TEST(Deadline, SaturatesInsteadOfWrapping) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    EXPECT_EQ(deadline_after(now, 120000), now + 120000ms);
    EXPECT_EQ(deadline_after(now, 0), now);
    // A delay too large for the clock saturates to the maximum time point instead of wrapping to
    // an earlier time.
    EXPECT_EQ(deadline_after(now, std::numeric_limits<std::uint64_t>::max()), Clock::time_point::max());
    EXPECT_EQ(deadline_after(now, std::uint64_t{1} << 63), Clock::time_point::max());
    EXPECT_EQ(deadline_after(now, 9223372036854775ull), Clock::time_point::max());
    // A smaller but still large delay must land after now rather than wrap back before it.
    EXPECT_GT(deadline_after(now, 9223372036854ull), now);
}

}  // namespace
}  // namespace velto

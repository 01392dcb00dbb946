/*
 * Exercises the single-instance guard inside one process. A first acquire_instance_guard call
 * takes the key. A second call with the same key hands its Handover to the first holder's callback
 * and gets no guard. A released guard lets the key be taken again. Keys carry the process id, so
 * separate test processes never share one.
 */
#include "platform/single_instance.hpp"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

std::string unique_key(const char* name) {
    return std::string("test-") + name + "-" + std::to_string(getpid());
}

// Iterates the default main context (where the guard listens) until `done` or the time is up.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // The iteration does not block, and the 2 ms sleep keeps the wait from spinning a core.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SingleInstanceGuard, ASecondStartHandsOverItsFolderAndArgumentsOnTheMainLoop) {
    std::string key = unique_key("handover");
    std::optional<Handover> received;
    std::thread::id callback_thread;
    GuardResult first = acquire_instance_guard(key, {"/first", {}}, [&](Handover h) {
        received = std::move(h);
        callback_thread = std::this_thread::get_id();
    });
    ASSERT_TRUE(first.guard);

    // The second start waits for the holder to read its hand-over, and the holder is served
    // through the main context this thread pumps, so the second start runs on another thread.
    auto second = std::async(std::launch::async, [&] {
        return acquire_instance_guard(key, {"/work dir", {"--flag", "two words", "ünï"}}, [](Handover) {});
    });
    ASSERT_TRUE(pump_until([&] { return received.has_value(); }));
    // The second start returns only after the running instance has read the hand-over.
    ASSERT_TRUE(pump_until([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(second.get().guard);
    EXPECT_EQ(received->working_dir, "/work dir");
    EXPECT_EQ(received->args, (std::vector<std::string>{"--flag", "two words", "ünï"}));
    // The callback ran on the test thread, which is the one iterating the default main context.
    EXPECT_EQ(callback_thread, std::this_thread::get_id());
}

TEST(SingleInstanceGuard, AReleasedGuardLetsTheNextStartRun) {
    std::string key = unique_key("release");
    GuardResult first = acquire_instance_guard(key, {}, [](Handover) {});
    ASSERT_TRUE(first.guard);
    first.guard->release();
    first.guard->release();  // twice is harmless
    GuardResult next = acquire_instance_guard(key, {}, [](Handover) {});
    EXPECT_TRUE(next.guard);
    // Other keys are independent.
    EXPECT_TRUE(acquire_instance_guard(unique_key("other"), {}, [](Handover) {}).guard);
}

}  // namespace
}  // namespace velto::platform

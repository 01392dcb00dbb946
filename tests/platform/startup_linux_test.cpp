/*
 * Tests two start-up helpers on Linux. application_cache_dir chooses a cache folder from an
 * injected environment lookup. run_on_thread_with_stack runs a body on a new thread with a
 * requested stack size, waits for it, and reports failure through an error text.
 */
#include "platform/startup.hpp"

#include <pthread.h>

#include <map>

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

// The map is captured by value, so the lookup outlives the argument; a name absent from the map
// reads as unset, not as empty.
EnvLookup fake_env(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(ApplicationCacheDir, UsesTheXdgCacheFolderElseTheOneBelowHome) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* cache;
    };
    // With neither variable set the HOME part falls back to ".", giving "./.cache/app.id"; every
    // other case appends the id to the chosen cache folder.
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.cache/app.id"},
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c"}}, "/c/app.id"},
        // Empty or relative values are not valid XDG folders and fall back to HOME.
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", ""}}, "/home/u/.cache/app.id"},
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "rel"}}, "/home/u/.cache/app.id"},
        {{}, "./.cache/app.id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(application_cache_dir(fake_env(c.env), "app.id"), c.cache);
    }
}

TEST(RunOnThreadWithStack, RunsTheBodyOnAThreadWithTheAskedStackAndWaits) {
    std::size_t stack = 0;
    bool other_thread = false;
    pthread_t caller = pthread_self();
    std::string error;
    ASSERT_TRUE(run_on_thread_with_stack(8 * 1024 * 1024, "build-config", [&] {
        pthread_attr_t attr;
        // pthread_getattr_np reports the stack the running thread really got, which may be rounded
        // up from the request, hence the at-least check below.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(caller, pthread_self());
    }, error)) << error;
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(RunOnThreadWithStack, ReportsAThreadThatCannotStart) {
    std::string error;
    bool ran = false;
    // A stack below the system's minimum is refused by pthread_attr_setstacksize.
    EXPECT_FALSE(run_on_thread_with_stack(1, "tiny", [&] { ran = true; }, error));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velto::platform

/*
 * Linux versions of start-up helpers: running a body on a named thread with a chosen stack size
 * and waiting for it to finish, finding the XDG cache folder through an environment lookup, and
 * reading the arguments, the working folder and the user id.
 */
#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include "platform/startup.hpp"

namespace velto::platform {
namespace {

struct ThreadTask {
    const std::function<void()>* body;
};

void* thread_entry(void* raw) {
    auto* task = static_cast<ThreadTask*>(raw);
    (*task->body)();
    return nullptr;
}

// An unset variable and one set to empty text both give nullopt.
std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
    std::optional<std::string> value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below HOME.
std::filesystem::path xdg_base(const EnvLookup& env, const char* variable, const char* below_home) {
    if (std::optional<std::string> value = non_empty(env, variable); value && std::filesystem::path(*value).is_absolute())
        return *value;
    std::optional<std::string> home = non_empty(env, "HOME");
    // Without HOME the fallback is relative to the working folder, so with XDG_CACHE_HOME and HOME
    // both unset the base is ./.cache.
    return std::filesystem::path(home ? *home : ".") / below_home;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body,
                              std::string& error) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
        error = std::strerror(rc);
        return false;
    }
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    // The task and the body it points to live in this stack frame; the join below keeps them alive
    // for the whole of the thread's run.
    ThreadTask task{&body};
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, &task);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        error = std::strerror(rc);
        return false;
    }
    pthread_setname_np(thread, name.substr(0, 15).c_str());  // the kernel keeps 15 characters
    pthread_join(thread, nullptr);
    return true;
}

std::filesystem::path application_cache_dir(const EnvLookup& env, std::string_view identifier) {
    return xdg_base(env, "XDG_CACHE_HOME", ".cache") / std::string(identifier);
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string current_working_dir() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // A working folder that cannot be read gives empty text rather than an error.
    return ec ? std::string() : cwd.string();
}

std::string user_key() { return std::to_string(static_cast<unsigned long>(getuid())); }

}  // namespace velto::platform

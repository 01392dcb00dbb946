#pragma once
// The two facts of the running system that helpers read: environment variables and the wall clock.
// Injected so that tests can fix them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velto::platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value when it is defined (an empty value counts as defined).
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

// The process environment and the system clock.
std::unique_ptr<Environment> make_system_environment();
std::unique_ptr<Clock> make_system_clock();

}  // namespace velto::platform

#pragma once
// An environment of exactly the given variables, for code that reads HOME, PATH, APPDATA and the like,
// and a clock that shows the time the test sets.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/environment.hpp"

namespace velto::test {

class FixedEnvironment : public platform::Environment {
public:
    FixedEnvironment() = default;
    explicit FixedEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}

    std::optional<std::string> get(const std::string& name) const override {
        const auto it = values_.find(name);
        return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
    void unset(const std::string& name) { values_.erase(name); }

private:
    std::map<std::string, std::string> values_;
};

// A clock that stands at `at` until the test moves it.
class FixedClock : public platform::Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point time) : at(time) {}
    explicit FixedClock(long long unix_seconds) : at(std::chrono::seconds(unix_seconds)) {}

    std::chrono::system_clock::time_point now() const override { return at; }
    // Whole seconds since the Unix epoch.
    long long seconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    }

    std::chrono::system_clock::time_point at;
};

}  // namespace velto::test

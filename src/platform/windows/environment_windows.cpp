#include <chrono>

#include "platform/environment.hpp"
#include "platform/windows/system_values.hpp"

namespace velto::platform {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        return windows::environment_variable(name);
    }
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::unique_ptr<Environment> make_system_environment() { return std::make_unique<ProcessEnvironment>(); }
std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace velto::platform


/*
 * Supplies the Windows Environment, whose get hands each name unchanged to
 * windows::environment_variable and returns its answer as is.
 */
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

}  // namespace

// Each call returns a new instance owned by the caller; the class holds no state.
std::unique_ptr<Environment> make_system_environment() { return std::make_unique<ProcessEnvironment>(); }

}  // namespace velto::platform

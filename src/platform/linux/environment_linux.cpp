/*
 * Exposes the process environment: make_system_environment returns an Environment whose get reads
 * one variable through getenv and gives an empty optional when it is unset.
 */
#include <cstdlib>

#include "platform/environment.hpp"

namespace velto::platform {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }
};

}  // namespace

std::unique_ptr<Environment> make_system_environment() { return std::make_unique<ProcessEnvironment>(); }

}  // namespace velto::platform

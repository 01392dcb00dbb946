#pragma once
// An environment of exactly the given variables, for code that reads HOME, PATH, APPDATA and the like.
#include <map>
#include <optional>
#include <string>

#include "platform/environment.hpp"

namespace velto::testing {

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

}  // namespace velto::testing

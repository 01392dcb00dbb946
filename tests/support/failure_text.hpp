#pragma once
// The text of the velto::Error that an action throws, for tests that compare failures as the user
// reads them.
#include <functional>
#include <string>

#include "base/error.hpp"

namespace velto::test {

// The thrown velto::Error's what(), or "(no failure)" when the action returns normally.
inline std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no failure)";
}

}  // namespace velto::test

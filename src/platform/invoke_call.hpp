#pragma once
// One page call as the window shell hands it to the core, and the answer channel that goes with it.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace velto {

// Answers one page call exactly once. May be used from any thread; the shell's implementation
// marshals the answer to the main loop.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string compact_json) = 0;  // the call's promise resolves with this value
    virtual void reject(std::string text) = 0;           // the promise rejects with this plain text
};

struct InvokeCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();  // the arguments object as the page sent it
    bool raw_bytes = false;  // the call carried a bytes payload instead of a JSON object
    std::shared_ptr<Responder> responder;
};

}  // namespace velto

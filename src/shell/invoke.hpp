#pragma once
// The contract between the window shell's invoke bridge and the command handler.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace velto {

struct Services;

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

// Returns true when `call.name` is one of the 25 commands; the call is then answered (now, or later by
// its task). Returns false otherwise and leaves the answer to the shell ("Command {name} not found").
bool invoke_handler(InvokeCall call, Services& services);

}  // namespace velto

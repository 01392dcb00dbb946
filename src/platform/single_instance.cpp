/*
 * Encodes and decodes the hand-over that a later start sends to the running instance: one JSON
 * object holding the working folder as "cwd" and the arguments as the "args" array of texts.
 */
#include "platform/single_instance.hpp"

#include <nlohmann/json.hpp>

namespace velto::platform {

std::string handover_message(const Handover& handover) {
    // An indent of -1 gives compact output on a single line, and the false flag leaves non-ASCII
    // text unescaped.
    return nlohmann::json{{"cwd", handover.working_dir}, {"args", handover.args}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Handover> parse_handover_message(std::string_view message) {
    // With exceptions off, malformed JSON gives a discarded value, which the object check below
    // turns into nothing.
    const nlohmann::json value = nlohmann::json::parse(message, nullptr, false);
    if (!value.is_object() || !value.contains("cwd") || !value["cwd"].is_string() || !value.contains("args") ||
        !value["args"].is_array())
        return std::nullopt;
    Handover handover{value["cwd"].get<std::string>(), {}};
    for (const auto& arg : value["args"]) {
        // A single argument that is not a text rejects the whole message; it is not skipped.
        if (!arg.is_string()) return std::nullopt;
        handover.args.push_back(arg.get<std::string>());
    }
    return handover;
}

}  // namespace velto::platform

#pragma once
// The 25 commands the page may call: each name with its mode and one runner that decodes the
// arguments, runs the body and encodes its answer. A body is a plain function
//     Result body(DecodedArgs args, Services& services);   // or void for a null answer
// that throws velto::Error on failure. Adding one: define its body in its subsystem (or its adapter
// in the shell's adapter file for that subsystem), declare it in that subsystem's command header, and
// change its line from `not_built<decoder>` (which decodes the arguments, then answers "{command} is
// not built yet") to `command<decoder, body>`.
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "bridge/command_args.hpp"
#include "bridge/result_writer.hpp"
#include "bridge/services.hpp"
#include "platform/invoke_call.hpp"

namespace velto {

enum class CommandMode { Synchronous, Asynchronous };

using CommandRunner = std::string (*)(const ArgumentReader& args, Services& services);

struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    bool takes_arguments;
    CommandRunner run;  // the compact JSON answer, or throws the failure text
};

template <auto Decode, auto Body>
std::string command(const ArgumentReader& args, Services& services) {
    auto decoded = Decode(args);
    if constexpr (std::is_void_v<decltype(Body(std::move(decoded), services))>) {
        Body(std::move(decoded), services);
        return "null";
    } else {
        return to_compact_json(Body(std::move(decoded), services));
    }
}

template <auto Decode>
std::string not_built(const ArgumentReader& args, Services&) {
    (void)Decode(args);
    throw Error(std::string(args.command()) + " is not built yet");
}

std::span<const CommandEntry> command_table();

// The entry whose name equals `name` exactly (length and every byte), or nullptr.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);
inline const CommandEntry* find_command(std::string_view name) { return find_command(command_table(), name); }

// invoke_handler over any table (tests bring their own bodies).
bool invoke_from_table(InvokeCall call, Services& services, std::span<const CommandEntry> table);

}  // namespace velto

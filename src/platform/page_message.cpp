// Reading the page's call message. The message is first walked without building anything, so that a
// message nested beyond any record's needs is refused before a recursive copy or walk could exhaust
// the stack, and so that a failure inside one argument can be named by that argument's key.
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/page_rules.hpp"

namespace velto::platform {
namespace {

// Follows the message's shape: its depth, the command name once read, and the key of the top-level
// argument being read when the reader failed.
class MessageWalk final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool too_deep = false;
    bool failed = false;
    bool lone_surrogate = false;
    std::optional<std::string> cmd;
    std::optional<std::string> failing_arg;  // the args member whose value failed to read
    bool failed_in_cmd = false;

    bool null() override { return value_read(); }
    bool boolean(bool) override { return value_read(); }
    bool number_integer(number_integer_t) override { return value_read(); }
    bool number_unsigned(number_unsigned_t) override { return value_read(); }
    bool number_float(number_float_t, const string_t&) override { return value_read(); }
    bool string(string_t& value) override {
        if (depth_ == 1 && key_ == "cmd") cmd = value;
        return value_read();
    }
    bool binary(binary_t&) override { return value_read(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            key_ = name;
            in_args_ = name == "args";
        }
        if (depth_ == 2 && in_args_ && args_is_object_) arg_key_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        failed = true;
        lone_surrogate = std::string(error.what()).find("surrogate") != std::string::npos;
        if (depth_ == 1 && key_ == "cmd") failed_in_cmd = true;
        if (depth_ >= 2 && in_args_ && arg_key_) failing_arg = arg_key_;
        return false;
    }

private:
    bool open() {
        if (depth_ == 1 && in_args_) args_is_object_ = true;
        if (++depth_ > kMaxMessageDepth) {
            too_deep = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool value_read() { return true; }

    int depth_ = 0;
    std::string key_;
    bool in_args_ = false;
    bool args_is_object_ = false;
    std::optional<std::string> arg_key_;
};

[[noreturn]] void refuse_unreadable(const MessageWalk& walk) {
    if (walk.lone_surrogate && walk.cmd && walk.failing_arg) {
        throw Error("invalid args `" + *walk.failing_arg + "` for command `" + *walk.cmd +
                    "`: invalid value: a string with a lone surrogate, expected valid Unicode text");
    }
    if (walk.lone_surrogate && walk.failed_in_cmd) throw Error("Invalid call: `cmd` is not valid Unicode text");
    if (walk.lone_surrogate) throw Error("Invalid call: the message holds a string that is not valid Unicode text");
    throw Error("Invalid call: the message is not an object");
}

}  // namespace

PageMessage parse_page_message(std::string_view json_text) {
    MessageWalk walk;
    nlohmann::json::sax_parse(json_text, &walk);
    if (walk.too_deep) {
        throw Error("Invalid call: the message is nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
    }
    if (walk.failed) refuse_unreadable(walk);

    nlohmann::json value = nlohmann::json::parse(json_text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) throw Error("Invalid call: the message is not an object");
    auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) throw Error("Invalid call: `cmd` must be a text");
    PageMessage message{cmd->get<std::string>(), nlohmann::json::object()};
    auto args = value.find("args");
    auto bytes = value.find("bytes");
    if ((args == value.end() || args->is_null()) && bytes != value.end() && *bytes == true) {
        message.raw_bytes = true;
        return message;
    }
    if (args != value.end() && !args->is_null()) {
        if (!args->is_object()) throw Error("Invalid call: `args` must be an object");
        message.args = std::move(*args);
    }
    return message;
}

}  // namespace velto::platform

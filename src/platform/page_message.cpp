// Reading the page's call message. The message is first walked without building anything, so that a
// message nested beyond any record's needs is refused before a recursive copy or walk could exhaust
// the stack, and so that a failure inside one argument can be named by that argument's key.
#include <cctype>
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

bool is_hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return false;
    for (std::size_t i = at; i < at + 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

unsigned hex4(std::string_view text, std::size_t at) { return std::stoul(std::string(text.substr(at, 4)), nullptr, 16); }

// The message with every escaped lone surrogate replaced by U+FFFD (pairs are kept).
std::string without_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] != 'u' || !is_hex4(text, i + 2)) {
            out.append(text.substr(i, 2));
            ++i;
            continue;
        }
        const unsigned unit = hex4(text, i + 2);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        const bool paired = high && i + 12 <= text.size() && text.substr(i + 6, 2) == "\\u" && is_hex4(text, i + 8) &&
                            hex4(text, i + 8) >= 0xDC00 && hex4(text, i + 8) <= 0xDFFF;
        if (paired) {
            out.append(text.substr(i, 12));
            i += 11;
        } else if (high || low) {
            out += "\\ufffd";
            i += 5;
        } else {
            out.append(text.substr(i, 6));
            i += 5;
        }
    }
    return out;
}

// The command's name when the message failed in an argument before its "cmd" was read: the page's
// bridge does not fix the order of the message's members.
std::optional<std::string> command_name_past_surrogates(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(without_lone_surrogates(text), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) return std::nullopt;
    return cmd->get<std::string>();
}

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
    if (walk.failed) {
        if (walk.lone_surrogate && walk.failing_arg && !walk.cmd) walk.cmd = command_name_past_surrogates(json_text);
        refuse_unreadable(walk);
    }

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

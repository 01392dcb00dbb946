#pragma once
// Every failure in the core travels as one text formed where it happened; a command body throws
// `Error` and the invoke bridge rejects the page's call with that text word for word.
#include <exception>
#include <stdexcept>
#include <string>

namespace velto {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text), text_(text) {}
    // The whole text. what() is a C string and stops at the first NUL, which a text quoting outside
    // input may hold.
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The text a failure is answered with: an Error's whole text, else what().
inline std::string failure_text(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->text();
    return failure.what();
}

}  // namespace velto

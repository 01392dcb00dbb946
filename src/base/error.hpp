#pragma once
// Every failure in the core travels as one text formed where it happened; a command body throws
// `Error` and the invoke bridge rejects the page's call with what() word for word.
#include <stdexcept>
#include <string>

namespace velto {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace velto

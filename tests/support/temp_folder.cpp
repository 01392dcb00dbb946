/*
 * Creates a uniquely named folder under a parent and deletes it, with its contents, on
 * destruction; the default constructor passes the system temporary folder.
 */
#include "support/temp_folder.hpp"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/utf8_path.hpp"

namespace velto::test {

TempFolder::TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}

// A random name made by create_directory, which fails on an existing folder: two tests never share one.
TempFolder::TempFolder(const std::filesystem::path& parent) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    // Subtracting 2 drops the terminating null, so pick covers indexes 0 to 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "velto-test-";
        for (int i = 0; i < 10; ++i) name += kLetters[pick(random)];
        const std::filesystem::path candidate = parent / path_from_utf8(name);
        std::error_code ec;
        // create_directory returns false without an error when the name exists, so the loop tries
        // another; any real error ends the attempts at once.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        if (ec) throw std::runtime_error("cannot make a folder in " + path_to_utf8(parent) + ": " + ec.message());
    }
    throw std::runtime_error("no free folder name in " + path_to_utf8(parent));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velto::test

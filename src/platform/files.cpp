#include "platform/files.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <system_error>

#include "base/error.hpp"
#include "base/utf8.hpp"

namespace velto {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

[[noreturn]] void fail_read(const fs::path& path, const std::string& error) {
    throw Error("Could not read " + path.string() + ": " + error);
}

[[noreturn]] void fail_write(const fs::path& path, const std::string& error) {
    throw Error("Could not write " + path.string() + ": " + error);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file a write lands in: the end of a chain of symbolic links (a dangling one included), so that
// the rename replaces the target and leaves the link in place.
fs::path write_target(const fs::path& path) {
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) fail_write(path, ec.message());
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    fail_write(path, errno_text(ELOOP));
}

// Truncates the file and writes the bytes into it: the same file stays, with its links and mode.
void write_in_place(const fs::path& path, const fs::path& target, bool existed, std::string_view bytes,
                    bool secret) {
    errno = 0;
    File file(std::fopen(target.c_str(), "wb"));
    if (!file) fail_write(path, errno_text(errno));
    std::error_code ec;
    if (!existed && secret) fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) fail_write(path, ec.message());
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        fail_write(path, errno_text(errno));
    }
    if (std::fflush(file.get()) != 0) fail_write(path, errno_text(errno));
    if (std::fclose(file.release()) != 0) fail_write(path, errno_text(errno));
}

void write_replacing(const fs::path& path, std::string_view bytes, bool secret) {
    std::error_code ec;
    if (path.has_parent_path()) {
        const fs::path folder = path.parent_path();
        fs::create_directories(folder, ec);
        if (ec) throw Error("Could not create " + folder.string() + ": " + ec.message());
    }
    const fs::path target = write_target(path);
    const fs::file_status existing = fs::status(target, ec);
    if (fs::is_directory(existing)) fail_write(path, errno_text(EISDIR));
    // A rename would part a hard-linked file from its other names, which would keep the old text.
    if (fs::exists(existing) && fs::hard_link_count(target, ec) > 1 && !ec) {
        write_in_place(path, target, true, bytes, secret);
        return;
    }

    std::random_device random;
    fs::path temporary;
    File file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = target;
        temporary.replace_filename("." + target.filename().string() + ".tmp-" + std::to_string(random()));
        errno = 0;
        file.reset(std::fopen(temporary.c_str(), "wbx"));  // exclusive: never reuse a stranger's file
        if (!file && errno != EEXIST) {
            // A folder that takes no new file (read-only, while the file itself is writable): the
            // file is written where it stands.
            write_in_place(path, target, fs::exists(existing), bytes, secret);
            return;
        }
    }
    if (!file) fail_write(path, errno_text(EEXIST));

    const auto discard = [&](const std::string& error) {
        file.reset();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        fail_write(path, error);
    };
    // Set before any byte lands, so a secret is never readable by others even for a moment.
    ec.clear();
    if (fs::exists(existing)) fs::permissions(temporary, existing.permissions(), ec);
    else if (secret) fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) discard(ec.message());
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        discard(errno_text(errno));
    }
    if (std::fflush(file.get()) != 0) discard(errno_text(errno));
    if (std::fclose(file.release()) != 0) discard(errno_text(errno));
    fs::rename(temporary, target, ec);
    if (ec) discard(ec.message());
}

void write_pretty(std::string& out, const nlohmann::json& value, int depth) {
    using Type = nlohmann::json::value_t;
    const auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    switch (value.type()) {
        case Type::object:
        case Type::array: {
            const bool object = value.is_object();
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? "{\n" : "[\n";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ",\n";
                first = false;
                indent(depth + 1);
                if (object) {
                    out += nlohmann::json(it.key()).dump();
                    out += ": ";
                }
                write_pretty(out, *it, depth + 1);
            }
            out += '\n';
            indent(depth);
            out += object ? '}' : ']';
            return;
        }
        case Type::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                out += "null";
                return;
            }
            char digits[32];
            const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
            std::string text(digits, static_cast<std::size_t>(end - digits));
            const auto e = text.find('e');
            if (e == std::string::npos) {
                // Keep it a float when read back: 1.0 stays "1.0", not the integer 1.
                if (text.find('.') == std::string::npos) text += ".0";
            } else {
                // The exponent without "+" and leading zeros: "1e16", "1.5e-7".
                std::size_t digit = e + 1;
                if (text[digit] == '+') text.erase(digit, 1);
                else if (text[digit] == '-') ++digit;
                while (digit + 1 < text.size() && text[digit] == '0') text.erase(digit, 1);
            }
            out += text;
            return;
        }
        case Type::binary:
            throw Error("Could not serialize JSON config: binary values have no JSON text");
        default:
            // Strings (escapes: \b \f \n \r \t, other controls as \u00xx in lower case, the rest raw),
            // integers, booleans and null as the library writes them.
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
            return;
    }
}

}  // namespace

std::optional<std::string> read_optional_file(const fs::path& path) {
    auto text = read_optional_file_bytes(path);
    if (text && !is_valid_utf8(*text)) fail_read(path, "stream did not contain valid UTF-8");
    return text;
}

std::optional<std::string> read_optional_file_bytes(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) fail_read(path, ec.message());
    if (fs::is_directory(status)) fail_read(path, errno_text(EISDIR));
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (errno == ENOENT) return std::nullopt;  // removed since the look
        fail_read(path, errno_text(errno));
    }
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get())) fail_read(path, errno_text(errno));
    return text;
}

void write_file_creating_dirs(const fs::path& path, std::string_view bytes) { write_replacing(path, bytes, false); }

void write_secret_file_creating_dirs(const fs::path& path, std::string_view bytes) {
    write_replacing(path, bytes, true);
}

std::string pretty_json_text(const nlohmann::json& value) {
    std::string out;
    try {
        write_pretty(out, value, 0);
    } catch (const nlohmann::json::exception& e) {
        throw Error(std::string("Could not serialize JSON config: ") + e.what());
    }
    out += '\n';
    return out;
}

void write_json_pretty(const fs::path& path, const nlohmann::json& value) {
    write_file_creating_dirs(path, pretty_json_text(value));
}

void remove_file_if_present(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return;
    // A folder is not a file: std::filesystem::remove would delete an empty one.
    if (fs::is_directory(status)) throw Error("Could not remove " + path.string() + ": " + errno_text(EISDIR));
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw Error("Could not remove " + path.string() + ": " + ec.message());
    }
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

fs::path home_dir(const platform::Environment& environment) {
    if (auto home = environment.get("HOME")) return fs::path(*home);
    if (auto profile = environment.get("USERPROFILE")) return fs::path(*profile);
    return fs::path(".");
}

std::string unix_seconds_string(const platform::Clock& clock) {
    const auto since = clock.now().time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) return "0";
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace velto

#include "platform/files.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// The old bytes of a file overwritten in place are kept to put back after a failed write; a file
// larger than this is overwritten without that way back.
constexpr std::uint64_t kMaxKeptBytes = 256u << 20;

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

// Puts `bytes` in place of the file's whole content and waits until they are on the disk.
void overwrite(platform::WritableFile& file, std::string_view bytes, std::error_code& ec) {
    file.write_at(0, bytes, ec);
    if (!ec) file.truncate(bytes.size(), ec);
    if (!ec) file.sync(ec);
}

// Overwrites the existing file where it stands: the same file stays, with its links and mode. Room
// for the new bytes is set aside first and the old length is cut only once they are all written, so
// a full disk or a failed write leaves the old text (put back when it was partly overwritten).
void write_in_place(const fs::path& path, const fs::path& target, std::string_view bytes,
                    std::optional<fs::perms> mode, const platform::FileOps& ops) {
    std::optional<std::string> old;
    try {
        old = read_optional_file_bytes(target, kMaxKeptBytes, ops);
    } catch (const Error&) {
        // A file we may write but not read: no way back, but also nothing a reader could lose to us.
    }
    std::error_code ec;
    const std::unique_ptr<platform::WritableFile> file = ops.open_in_place(target, ec);
    if (ec) fail_write(path, ec.message());
    // Before a byte of a secret lands in the file.
    if (mode) file->set_mode(*mode, ec);
    if (ec) fail_write(path, ec.message());
    file->reserve(bytes.size(), ec);
    if (ec) fail_write(path, ec.message());
    overwrite(*file, bytes, ec);
    if (!ec) return;
    if (old) {
        // The old bytes fit where they stood before.
        std::error_code ignored;
        overwrite(*file, *old, ignored);
    }
    fail_write(path, ec.message());
}

// The owner's own rights (at least reading and writing), nobody else's.
fs::perms owner_only(fs::perms mode) {
    return (mode & fs::perms::owner_all) | fs::perms::owner_read | fs::perms::owner_write;
}

// Whether the folder refuses new entries while its files may still be written.
bool folder_is_closed(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

void write_replacing(const fs::path& path, std::string_view bytes, bool secret, const platform::FileOps& ops) {
    std::error_code ec;
    if (path.has_parent_path()) {
        const fs::path folder = path.parent_path();
        fs::create_directories(folder, ec);
        if (ec) throw Error("Could not create " + folder.string() + ": " + ec.message());
    }
    const fs::path target = write_target(path);
    const fs::file_status existing = fs::status(target, ec);
    if (fs::is_directory(existing)) fail_write(path, errno_text(EISDIR));
    const bool exists = fs::exists(existing);
    // A secret leaves the file to its owner alone, whatever others were allowed before.
    const std::optional<fs::perms> secret_mode =
        secret ? std::optional(owner_only(exists ? existing.permissions() : fs::perms::none)) : std::nullopt;
    // A rename would part a hard-linked file from its other names, which would keep the old text.
    if (exists && platform::hard_link_count(target, ec) > 1 && !ec) {
        write_in_place(path, target, bytes, secret_mode, ops);
        return;
    }

    std::optional<fs::perms> mode = secret_mode;
    if (exists && !secret) mode = existing.permissions();
    ec.clear();
    platform::TemporaryFile temporary = ops.create_temporary(target, mode, ec);
    if (ec) {
        // Only a folder that takes no new file gets the file written where it stands; any other
        // reason (a full disk among them) leaves the file alone.
        if (exists && folder_is_closed(ec)) {
            write_in_place(path, target, bytes, secret_mode, ops);
            return;
        }
        fail_write(path, ec.message());
    }

    temporary.file->write_at(0, bytes, ec);
    // On the disk before the rename: after a power cut the file is the old text or the new, never empty.
    if (!ec) temporary.file->sync(ec);
    temporary.file.reset();
    if (!ec) ops.rename(temporary.path, target, ec);
    if (ec) {
        std::error_code ignored;
        ops.remove(temporary.path, ignored);
        fail_write(path, ec.message());
    }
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

std::optional<std::string> read_optional_file(const fs::path& path, std::uint64_t max_bytes,
                                              const platform::FileOps& ops) {
    auto text = read_optional_file_bytes(path, max_bytes, ops);
    if (text && !is_valid_utf8(*text)) fail_read(path, "stream did not contain valid UTF-8");
    return text;
}

std::optional<std::string> read_optional_file_bytes(const fs::path& path, std::uint64_t max_bytes,
                                                    const platform::FileOps& ops) {
    using Outcome = platform::RegularFileRead::Outcome;
    platform::RegularFileRead read = ops.read_regular(path, max_bytes);
    switch (read.outcome) {
        case Outcome::read: return std::move(read.bytes);
        case Outcome::missing: return std::nullopt;
        case Outcome::not_regular: fail_read(path, "not a regular file");
        case Outcome::too_large: fail_read(path, "larger than " + std::to_string(max_bytes) + " bytes");
        case Outcome::failed: break;
    }
    fail_read(path, read.error.message());
}

void write_file_creating_dirs(const fs::path& path, std::string_view bytes, const platform::FileOps& ops) {
    write_replacing(path, bytes, false, ops);
}

void write_secret_file_creating_dirs(const fs::path& path, std::string_view bytes, const platform::FileOps& ops) {
    write_replacing(path, bytes, true, ops);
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

void write_json_pretty(const fs::path& path, const nlohmann::json& value, const platform::FileOps& ops) {
    write_file_creating_dirs(path, pretty_json_text(value), ops);
}

void remove_file_if_present(const fs::path& path, const platform::FileOps& ops) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return;
    // A folder is not a file: std::filesystem::remove would delete an empty one.
    if (fs::is_directory(status)) throw Error("Could not remove " + path.string() + ": " + errno_text(EISDIR));
    ops.remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw Error("Could not remove " + path.string() + ": " + ec.message());
    }
}

std::string path_text(const fs::path& path) { return utf8_lossy(path_to_utf8(path)); }

fs::path home_dir(const platform::Environment& environment) {
    if (auto home = environment.get("HOME")) return path_from_utf8(*home);
    if (auto profile = environment.get("USERPROFILE")) return path_from_utf8(*profile);
    return fs::path(".");
}

std::string unix_seconds_string(const platform::Clock& clock) {
    const auto since = clock.now().time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) return "0";
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace velto

/*
 * Drives the minisign command-line tool: the constructor makes a passwordless key pair in the
 * object's temporary folder, and sign writes each signature to a new numbered file there and
 * returns its text. Every call goes through run_minisign, which throws on any failure.
 */
#include "support/minisign_keys.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/file_io.hpp"

namespace velto::test {
namespace {

// Runs the tool with its output thrown away; the arguments are passed as they are, without a shell.
void run_minisign(std::vector<std::string> args) {
    // args[1] is then the caller's first option, "-G" or "-S", which names the failing step in the
    // error.
    args.insert(args.begin(), "minisign");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams point at /dev/null, so the tool can neither prompt nor print.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Failing to spawn or wait, death by signal and a non-zero exit all throw.
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("minisign " + args[1] + " failed");
}

}  // namespace

bool MinisignKeys::tool_available() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

MinisignKeys::MinisignKeys() {
    run_minisign({"-G", "-W", "-p", (folder_ / "key.pub").string(), "-s", (folder_ / "key.sec").string()});
}

std::string MinisignKeys::public_key_file() const { return read_file(folder_ / "key.pub"); }

// Encodes the whole public-key file, comment line included, not just the key.
std::string MinisignKeys::public_key_base64() const {
    std::string text = public_key_file();
    // The encoded length counts a terminating NUL, trimmed below.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string MinisignKeys::sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy) const {
    // Shared by every instance and thread, so signature file names never repeat within the
    // process.
    static std::atomic<int> counter{0};
    std::filesystem::path signature = folder_ / ("signature-" + std::to_string(counter++) + ".minisig");
    std::vector<std::string> args = {"-S", "-s", (folder_ / "key.sec").string(), "-m", file.string(),
                                     "-x", signature.string(), "-t", trusted_comment};
    // Placed after "-S" so the first option still names the step.
    if (legacy) args.insert(args.begin() + 1, "-l");
    run_minisign(args);
    return read_file(signature);
}

}  // namespace velto::test

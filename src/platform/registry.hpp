#pragma once
// Reading values of the Windows registry: the environment-conflict scan lists the persistent user and
// machine variables. Only reading, and only what the scan needs: open a key, enumerate its values.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace velto::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The registry's value type numbers.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// One value as stored: the name in UTF-16 code units (not checked: it may hold a lone surrogate), the
// type number and the raw data bytes (strings are UTF-16LE, normally with their terminating NUL).
struct RegistryValue {
    std::u16string name;
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;
};

struct RegistryKeyName {
    RegistryRoot root;
    std::string subkey;
};

using RegistryKeyValues = std::optional<std::vector<RegistryValue>>;

class Registry {
public:
    virtual ~Registry() = default;
    // The values of `subkey` under `root`, in the registry's enumeration order; none when the key
    // cannot be opened for reading. A value that cannot be read is left out and the rest follow.
    virtual RegistryKeyValues values(RegistryRoot root, const std::string& subkey) const = 0;
    // The values of several keys, one answer per name in order. A backend that has to read a whole
    // store for each key reads it once here.
    virtual std::vector<RegistryKeyValues> values_of(const std::vector<RegistryKeyName>& keys) const {
        std::vector<RegistryKeyValues> answers;
        for (const RegistryKeyName& key : keys) answers.push_back(values(key.root, key.subkey));
        return answers;
    }
};

// The registry of this platform. On Windows the real one (64-bit view, KEY_READ). Elsewhere there is
// none: the keys come from a file in regedit's export format named by VELTO_REGISTRY_FILE, read at
// every call; without that variable, or when the file does not exist, no key can be opened. A file
// that cannot be read (a pipe, a device, one too large) fails with "Could not read {path}: {error}".
std::unique_ptr<Registry> make_system_registry(std::shared_ptr<const Environment> environment);

inline constexpr const char* kRegistryFileVariable = "VELTO_REGISTRY_FILE";

}  // namespace velto::platform

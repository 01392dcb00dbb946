#pragma once
// The compact writer of every answer record: members in declaration order, absent optional members
// left out, no blanks anywhere, floats in our own format (non-finite ones as null). Each record's
// member list lives in one write_json overload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records.hpp"

namespace velto {

// Values.
void write_json(std::string& out, bool value);
void write_json(std::string& out, std::string_view value);
inline void write_json(std::string& out, const std::string& value) { write_json(out, std::string_view(value)); }
void write_json(std::string& out, std::uint64_t value);
void write_json(std::string& out, std::int64_t value);
inline void write_json(std::string& out, std::uint16_t value) { write_json(out, std::uint64_t{value}); }
void write_json(std::string& out, double value);  // null when not finite
void write_json(std::string& out, const std::vector<std::string>& list);

// Records.
void write_json(std::string& out, const InstallResult& r);
void write_json(std::string& out, const AgentDetection& r);
void write_json(std::string& out, const CodexNativeDetection& r);
void write_json(std::string& out, const WslDetection& r);
void write_json(std::string& out, const CodexDetection& r);
void write_json(std::string& out, const EnvConflict& r);
void write_json(std::string& out, const std::vector<EnvConflict>& list);
void write_json(std::string& out, const InstallConfigResult& r);
void write_json(std::string& out, const RestoreResult& r);
void write_json(std::string& out, const LocalizeResult& r);
void write_json(std::string& out, const VerificationCodeResult& r);
void write_json(std::string& out, const UserProfile& r);
void write_json(std::string& out, const WalletBalance& r);
void write_json(std::string& out, const ProviderDiscount& r);
void write_json(std::string& out, const ModelDiscounts& r);
void write_json(std::string& out, const SmokeResult& r);
void write_json(std::string& out, const LoginResult& r);
void write_json(std::string& out, std::nullptr_t);
template <class T>
void write_json(std::string& out, const std::optional<T>& value) {
    if (value) write_json(out, *value);
    else write_json(out, nullptr);
}

template <class T>
std::string to_compact_json(const T& value) {
    std::string out;
    write_json(out, value);
    return out;
}

// One object being written: "{", members separated by ",", "}".
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    ~ObjectWriter() { out_.push_back('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    template <class T>
    ObjectWriter& member(std::string_view key, const T& value) {
        write_key(key);
        write_json(out_, value);
        return *this;
    }
    // Left out entirely when absent.
    template <class T>
    ObjectWriter& optional(std::string_view key, const std::optional<T>& value) {
        if (value) member(key, *value);
        return *this;
    }

private:
    void write_key(std::string_view key);
    std::string& out_;
    bool first_ = true;
};

}  // namespace velto

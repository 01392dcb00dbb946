// The real registry: a key opened for reading in the 64-bit view and its values enumerated by index
// with their raw data, so expandable strings stay unexpanded.
#include <vector>

#include "platform/registry.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

class OpenKey {
public:
    OpenKey(HKEY root, const std::wstring& subkey) {
        if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

enum class Read { Value, Skip, End };

// The value at `index`, growing the buffers while another program makes it larger meanwhile.
Read read_value(HKEY key, DWORD index, std::wstring& name, std::vector<BYTE>& data, RegistryValue& out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
        if (status == ERROR_NO_MORE_ITEMS) return Read::End;
        if (status == ERROR_MORE_DATA) {
            // The name's size is not reported back: grow both.
            name.resize(name.size() * 2);
            data.resize(std::max<std::size_t>(data.size() * 2, data_size));
            continue;
        }
        if (status != ERROR_SUCCESS) return Read::Skip;
        out.name.assign(name.begin(), name.begin() + name_size);
        out.type = type;
        out.data.assign(data.begin(), data.begin() + data_size);
        return Read::Value;
    }
    return Read::Skip;
}

class WindowsRegistry final : public Registry {
public:
    RegistryKeyValues values(RegistryRoot root, const std::string& subkey) const override {
        const OpenKey key(root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                          windows::to_wide(subkey));
        if (!key.get()) return std::nullopt;
        DWORD longest_name = 0, longest_data = 0;
        RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest_name,
                         &longest_data, nullptr, nullptr);
        std::wstring name(std::max<DWORD>(longest_name + 1, 256), L'\0');
        std::vector<BYTE> data(std::max<DWORD>(longest_data, 1024));
        std::vector<RegistryValue> values;
        // A value that cannot be read is passed over; the enumeration ends only when the registry
        // says there are no more.
        for (DWORD index = 0;; ++index) {
            RegistryValue value;
            const Read read = read_value(key.get(), index, name, data, value);
            if (read == Read::End) break;
            if (read == Read::Value) values.push_back(std::move(value));
            if (index == 1u << 20) break;  // a registry that never ends: stop somewhere
        }
        return values;
    }
};

}  // namespace

std::unique_ptr<Registry> make_system_registry(std::shared_ptr<const Environment>) {
    return std::make_unique<WindowsRegistry>();
}

}  // namespace velto::platform

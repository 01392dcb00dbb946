#pragma once
// Registry export files (.reg) for tests of code that reads the registry through its file backend.
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::test {

// UTF-8 text to UTF-16 code units.
std::u16string utf16(std::string_view utf8);

// Writes the text as regedit does: UTF-16LE after a byte-order mark, line breaks as "\r\n". The units
// are written as given, so a test can place a lone surrogate.
void write_reg_utf16(const std::filesystem::path& path, const std::u16string& text);
// The same text as UTF-8 without a mark.
void write_reg_utf8(const std::filesystem::path& path, std::string_view text);

// A REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ payload as regedit's hex list ("25,00,55,00,...,00,00").
std::string hex_utf16(std::u16string_view text);

}  // namespace velto::test

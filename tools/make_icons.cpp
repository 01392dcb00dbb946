// Build step: writes the bundle icons named by the application configuration (icons/32x32.png,
// icons/128x128.png, icons/128x128@2x.png, icons/icon.icns, icons/icon.ico) from the same drawing as
// the compiled-in window icon.
//
//   velto_make_icons <output folder>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/icon.hpp"

namespace fs = std::filesystem;

namespace {

// Writes v most significant byte first, the order used by PNG lengths, IHDR sizes and icns
// headers: 0x0000012C becomes 00 00 01 2C.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
// Writes least significant byte first, the order the .ico header and directory fields use.
void put32le(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}
void put16le(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

// Appends one PNG chunk: the 4-byte data length, then the type and data, then a CRC over type and
// data only, not the length. An empty chunk such as IEND takes 12 bytes.
void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Builds a square RGBA PNG of size by size pixels. icon_rgba must return at least size*size*4
// bytes, since each row copies size*4 bytes from it.
std::string png(std::size_t size) {
    const std::vector<std::uint8_t> rgba = velto::config::icon_rgba(size);
    std::string raw;
    // Every scanline starts with its filter byte, so raw holds size*(size*4+1) bytes: 32*129 =
    // 4128 for the 32-pixel icon.
    for (std::size_t y = 0; y < size; ++y) {
        raw += '\0';  // filter type: none
        raw.append(reinterpret_cast<const char*>(rgba.data() + y * size * 4), size * 4);
    }
    // compressBound gives the worst-case output size, so the buffer is large enough. compress2
    // then sets packed_size to the real length, and level 9 asks for the smallest output.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib could not compress the icon");
    packed.resize(packed_size);

    std::string ihdr;
    // IHDR holds the width, then the height, four bytes each, then five single-byte fields.
    // Compression and filter method 0 are the only ones PNG defines.
    put32(ihdr, static_cast<std::uint32_t>(size));
    put32(ihdr, static_cast<std::uint32_t>(size));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

// An .ico whose images are PNG streams (32, 128 and 256 pixels; a size byte of 0 means 256).
std::string ico() {
    const std::size_t sizes[] = {32, 128, 256};
    std::vector<std::string> images;
    for (std::size_t s : sizes) images.push_back(png(s));
    std::string out;
    put16le(out, 0);
    put16le(out, 1);
    put16le(out, static_cast<std::uint16_t>(images.size()));
    // The first image starts after the 6-byte header and one 16-byte directory entry per image:
    // with three images, at 54.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out += '\0';  // no palette
        out += '\0';
        put16le(out, 1);   // colour planes
        put16le(out, 32);  // bits per pixel
        put32le(out, static_cast<std::uint32_t>(images[i].size()));
        put32le(out, offset);
        // Images are appended in directory order, so each offset is the previous offset plus the
        // previous image's length.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) out += image;
    return out;
}

// An .icns with PNG entries: ic07 (128), ic08 (256) and ic09 (512).
std::string icns() {
    const std::pair<const char*, std::size_t> entries[] = {{"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    std::string body;
    for (const auto& [type, size] : entries) {
        const std::string image = png(size);
        body += type;
        // Each entry length counts its own 8-byte type-and-length header plus the PNG.
        put32(body, static_cast<std::uint32_t>(8 + image.size()));
        body += image;
    }
    std::string out = "icns";
    // The file length likewise counts the 8-byte magic and length at its start.
    put32(out, static_cast<std::uint32_t>(8 + body.size()));
    return out + body;
}

// Writes to path.tmp and renames only after a successful flush. A failed write throws and leaves
// any existing file at path unchanged.
void write(const fs::path& path, const std::string& bytes) {
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, path);
}

}  // namespace

// Exits with 2 for bad usage, 1 when any step throws, and 0 once all five files are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velto_make_icons <output folder>\n";
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        // Creates the folder and any missing parents. An existing folder is not an error.
        fs::create_directories(dir);
        write(dir / "32x32.png", png(32));
        write(dir / "128x128.png", png(128));
        write(dir / "128x128@2x.png", png(256));
        write(dir / "icon.icns", icns());
        write(dir / "icon.ico", ico());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "velto_make_icons: " << e.what() << "\n";
        return 1;
    }
}

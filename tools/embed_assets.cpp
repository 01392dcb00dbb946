// Build step: compresses every file of the page build (dist-renderer) with brotli and writes the C++
// source of the asset table, sorted by path for binary search, with the policy hash of the page's one
// script.
//
//   velto_embed_assets <dist-renderer folder> <output .cpp>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;    // "/assets/index-....js"
    std::string bytes;  // the original file
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_text(const std::string& key) {
    for (const char* ext : {".html", ".js", ".css", ".svg", ".json"})
        if (key.ends_with(ext)) return true;
    return false;
}

std::string compress(const File& file) {
    // Text shrinks a lot at the top quality; the pictures are compressed already and only pass
    // through, so a quick level keeps the build short.
    const int quality = is_text(file.key) ? BROTLI_MAX_QUALITY : 5;
    std::size_t size = BrotliEncoderMaxCompressedSize(file.bytes.size());
    if (size == 0) size = file.bytes.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli could not compress " + file.key);
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& script) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// A C++ string literal for arbitrary bytes: printable ASCII as is, the rest as three-digit octal escapes
// (which never swallow a following digit), in lines of moderate length.
void write_literal(std::ostream& out, const std::string& bytes) {
    std::string line;
    out << "    \"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            line += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            line += esc;
        }
        if (line.size() >= 120) {
            out << line << "\"\n    \"";
            line.clear();
        }
    }
    out << line << "\"";
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

int run(const fs::path& dist, const fs::path& output) {
    if (!fs::is_regular_file(dist / "index.html"))
        throw std::runtime_error(dist.string() + " has no index.html: build the page first (bash scripts/build.sh)");
    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
        files.push_back({key, read_file(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

    std::vector<const File*> scripts;
    for (const File& f : files)
        if (f.key.starts_with("/assets/") && f.key.ends_with(".js")) scripts.push_back(&f);
    if (scripts.size() != 1)
        throw std::runtime_error("the page build must have exactly one script in assets/, found " +
                                 std::to_string(scripts.size()));

    std::ostringstream src;
    src << "// Generated from dist-renderer by velto_embed_assets at build time; do not edit.\n"
           "#include \"config/assets.hpp\"\n\nnamespace velto::config {\nnamespace {\n\n";
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string packed = compress(files[i]);
        sizes.push_back(packed.size());
        src << "// " << files[i].key << ": " << files[i].bytes.size() << " bytes, " << packed.size()
            << " compressed\nconst unsigned char kAsset" << i << "[] =\n";
        write_literal(src, packed);
        src << ";\n\n";
    }
    src << "// Sorted by path: looked up by binary search.\nconstexpr EmbeddedAsset kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        src << "    {" << quote(files[i].key) << ", kAsset" << i << ", " << sizes[i] << "},\n";
    src << "};\n\n}  // namespace\n\nEmbeddedAssets embedded_assets() {\n"
           "    return EmbeddedAssets(kEntries, std::size(kEntries), "
        << quote(script_hash(scripts.front()->bytes)) << ");\n}\n\n}  // namespace velto::config\n";

    // An unchanged table is left alone, so a page rebuilt with the same content does not recompile it.
    if (fs::is_regular_file(output) && read_file(output) == src.str()) return 0;
    fs::create_directories(output.parent_path());
    fs::path temp = output;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << src.str();
        if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velto_embed_assets <dist-renderer folder> <output .cpp>\n";
        return 2;
    }
    if (sodium_init() < 0) {
        std::cerr << "velto_embed_assets: libsodium could not start\n";
        return 1;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "velto_embed_assets: " << e.what() << "\n";
        return 1;
    }
}

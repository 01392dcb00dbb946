// The streamed-reply reader of the smoke test: the body arrives in chunks of any size; the first byte
// of the input picks the chunk size. No input crashes it or makes it slower than linear.
#include <algorithm>

#include "account/sse_reader.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view body = velto::fuzz::text_of(data + 1, size - 1);
    velto::account::StreamTextReader reader;
    while (!body.empty()) {
        const std::size_t take = std::min(chunk, body.size());
        if (reader.feed(body.substr(0, take))) return 0;  // the reader stops at the first text
        body.remove_prefix(take);
    }
    (void)reader.finish();
    // A single line on its own as well.
    (void)velto::account::sse_line_text(velto::fuzz::text_of(data, size));
    return 0;
}

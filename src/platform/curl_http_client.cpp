#include "platform/curl_http_client.hpp"

#include <curl/curl.h>

#include <exception>
#include <utility>

#include "base/ascii_text.hpp"

namespace velto::platform {
namespace {

// curl_global_init is not thread-safe by itself; a function-local static runs it exactly once, and
// the first command that builds a client pays for it.
CURLcode global_init_result() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

// The address as error texts may show it: without user name and password.
std::string displayable_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t authority_start = scheme_end + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < authority_start) return std::string(url);
    std::string shown(url.substr(0, authority_start));
    shown.append(url.substr(at + 1));
    return shown;
}

// Removes every occurrence of `secret` from `text`; curl's own texts should not hold one, but an
// error text must never carry a header value or a user's password, whatever the library does.
void scrub(std::string& text, std::string_view secret) {
    if (secret.size() < 3) return;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "***");
        at += 3;
    }
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() {
        if (handle != nullptr) curl_easy_cleanup(handle);
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool append(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

struct Transfer {
    CURL* handle;
    HttpReplyReader* reader;
    bool status_reported = false;
    bool stopped_by_reader = false;
    std::exception_ptr failure;

    void report_status() {
        if (status_reported) return;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        status_reported = true;
        reader->on_status(static_cast<int>(status));
    }
};

// The reply's head ends with an empty line; interim 1xx heads are passed over.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line != "\r\n" && line != "\n") return bytes;
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return bytes;
    try {
        transfer->report_status();
        curl_off_t declared = -1;
        curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (!transfer->reader->wants_body(static_cast<int>(status)) ||
            (declared >= 0 && !transfer->reader->accepts_declared_length(static_cast<std::uint64_t>(declared)))) {
            transfer->stopped_by_reader = true;
            return 0;  // ends the transfer with CURLE_WRITE_ERROR, which we count as success
        }
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        transfer->report_status();
        if (!transfer->reader->on_body(std::string_view(data, bytes))) {
            transfer->stopped_by_reader = true;
            return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR, which we count as success
        }
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
    return bytes;
}

std::string send_failure_kind(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return "request timed out";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "host could not be resolved";
        case CURLE_COULDNT_CONNECT: return "connection failed";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR: return "secure connection refused";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return "invalid request address";
        default: return "error sending request";
    }
}

// Names a failure of one request with the address as it may be shown.
struct SendFailure {
    std::string shown_url;
    HttpError operator()(const std::string& kind, std::vector<std::string> causes) const {
        return HttpError(kind + " for url (" + shown_url + ")", std::move(causes));
    }
};

// The request's headers as curl takes them, refusing a value that would add headers of its own.
void fill_headers(HeaderList& headers, const HttpRequest& request, const SendFailure& fail) {
    for (const HttpHeader& header : request.headers) {
        // A line break in a value would let a caller's text add headers of its own.
        if (header.name.find_first_of(":\r\n") != std::string::npos ||
            header.value.find_first_of("\r\n") != std::string::npos ||
            header.name.find('\0') != std::string::npos || header.value.find('\0') != std::string::npos) {
            throw fail("invalid header value", {"header " + header.name.substr(0, header.name.find_first_of("\r\n")) +
                                                    " holds a line break"});
        }
        // "name;" is curl's way of sending a header with an empty value.
        if (!headers.append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
            throw fail("error sending request", {"out of memory"});
        }
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    if (!headers.append("Expect:")) throw fail("error sending request", {"out of memory"});
}

void set_method_and_body(CURL* h, const HttpRequest& request) {
    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (request.body || request.method == "POST") {
        // A POST without a body still says "Content-Length: 0".
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body ? request.body->size() : 0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    }
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

// curl's own texts for a failed transfer, with every header value and the address's user
// information taken out.
std::vector<std::string> scrubbed_causes(CURLcode code, const char* error_buffer, const HttpRequest& request,
                                         const std::string& shown_url) {
    std::vector<std::string> causes;
    if (code == CURLE_OK) return causes;
    std::string detail = error_buffer;
    std::string library = curl_easy_strerror(code);
    for (std::string* text : {&detail, &library}) {
        for (const HttpHeader& header : request.headers) scrub(*text, header.value);
        if (shown_url != request.url) {
            // The user information of the address, as given.
            const std::size_t start = request.url.find("://") + 3;
            scrub(*text, std::string_view(request.url).substr(start, request.url.find('@', start) - start));
        }
    }
    if (!detail.empty()) causes.push_back(detail);
    causes.push_back(library);
    return causes;
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient(HttpClientSettings settings, std::shared_ptr<const std::string> roots)
        : settings_(std::move(settings)), roots_(std::move(roots)) {}

    HttpExchange send(const HttpRequest& request, HttpReplyReader& reader) override {
        const SendFailure fail{displayable_url(request.url)};
        // curl would guess "http://" for an address without a scheme: only an explicit http or
        // https address is sent.
        if (!starts_with_ignoring_ascii_case(request.url, "http://") &&
            !starts_with_ignoring_ascii_case(request.url, "https://")) {
            throw fail("invalid request address", {"only absolute http and https addresses can be requested"});
        }
        HeaderList headers;
        fill_headers(headers, request, fail);

        CurlHandle curl;
        if (curl.handle == nullptr) throw fail("error sending request", {"could not create a transfer"});
        CURL* h = curl.handle;
        char error_buffer[CURL_ERROR_SIZE] = {};
        Transfer transfer{h, &reader, false, false, nullptr};
        curl_blob roots{const_cast<char*>(roots_->data()), roots_->size(), CURL_BLOB_NOCOPY};
        set_transfer_options(h, request, headers, roots, transfer, error_buffer);
        set_method_and_body(h, request);

        const CURLcode code = curl_easy_perform(h);
        if (transfer.failure) std::rethrow_exception(transfer.failure);
        return exchange_of(code, transfer, scrubbed_causes(code, error_buffer, request, fail.shown_url), fail);
    }

private:
    void set_transfer_options(CURL* h, const HttpRequest& request, const HeaderList& headers, curl_blob& roots,
                              Transfer& transfer, char* error_buffer) const {
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.limits.connect.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.limits.total.count()));
        // Trust only the given roots: no bundle file, no certificate folder of the system.
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    }

    // The exchange as the reader saw it: a status with or without a body failure, or a send failure.
    static HttpExchange exchange_of(CURLcode code, Transfer& transfer, std::vector<std::string> causes,
                                    const SendFailure& fail) {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped_by_reader)) {
            transfer.report_status();
            return HttpExchange{static_cast<int>(status), std::nullopt};
        }
        if (status == 0) throw fail(send_failure_kind(code), std::move(causes));
        // The status line arrived: what failed is the reading of the body.
        transfer.report_status();
        const std::string kind =
            code == CURLE_OPERATION_TIMEDOUT ? "response body timed out" : "error reading response body";
        return HttpExchange{static_cast<int>(status), fail(kind, std::move(causes))};
    }

    HttpClientSettings settings_;
    std::shared_ptr<const std::string> roots_;
};

class CurlHttpClientFactory final : public HttpClientFactory {
public:
    explicit CurlHttpClientFactory(std::string roots)
        : roots_(std::make_shared<const std::string>(std::move(roots))) {}

    std::unique_ptr<HttpClient> create(const HttpClientSettings& settings) override {
        const CURLcode init = global_init_result();
        if (init != CURLE_OK) throw Error(std::string("libcurl could not be initialised: ") + curl_easy_strerror(init));
        if (roots_->empty()) throw Error("no root certificates to check servers against");
        return std::make_unique<CurlHttpClient>(settings, roots_);
    }

private:
    std::shared_ptr<const std::string> roots_;
};

}  // namespace

std::unique_ptr<HttpClientFactory> make_curl_http_client_factory(std::string root_certificates_pem) {
    return std::make_unique<CurlHttpClientFactory>(std::move(root_certificates_pem));
}

std::unique_ptr<HttpClientFactory> make_http_client_factory() {
    return make_curl_http_client_factory(std::string(compiled_in_root_certificates()));
}

}  // namespace velto::platform

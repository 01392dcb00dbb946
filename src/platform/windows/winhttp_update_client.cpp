// The self-update facility's HTTP client on Windows: WinHTTP, which checks server certificates against
// the Windows trust store (the store an administrator manages, with its revocation and policy rules),
// where the routing service's client trusts only the compiled-in roots. It follows no redirect and
// speaks only http and https, like the other client.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii_text.hpp"
#include "platform/updater.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using windows::system_error_text;
using windows::to_utf8;
using windows::to_wide;

// The address as error texts may show it: without user name and password.
std::string displayable_url(const std::string& url) {
    const std::size_t authority_start = url.find("://");
    if (authority_start == std::string::npos) return url;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_start + 3), url.size());
    const std::size_t at = url.rfind('@', authority_end);
    if (at == std::string::npos || at < authority_start) return url;
    return url.substr(0, authority_start + 3) + url.substr(at + 1);
}

// Owns one WinHTTP handle and closes it once; copying is deleted so no second owner can close it
// again. In send the session, connection and request are declared in that order, so they close in
// reverse: request first, session last.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

// Several WinHTTP codes share one phrase, and every certificate or channel failure reads the same.
// Any code not listed falls to the generic phrase, and the detailed text goes into the causes.
std::string send_failure_kind(DWORD error) {
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT: return "request timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "host could not be resolved";
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR: return "connection failed";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "secure connection refused";
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "invalid request address";
        default: return "error sending request";
    }
}

// WinHTTP's own text for an error code; the system's message table has none for most of them.
std::string winhttp_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // When winhttp.dll has no text either, the system table is asked, and that in turn falls back
    // to "error N", so the result is never empty.
    return text.empty() ? system_error_text(error) : to_utf8(text);
}

struct SendFailure {
    std::string shown_url;
    HttpError operator()(const std::string& kind, std::vector<std::string> causes) const {
        return HttpError(kind + " for url (" + shown_url + ")", std::move(causes));
    }
    HttpError operator()(DWORD error) const { return (*this)(send_failure_kind(error), {winhttp_error_text(error)}); }
};

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query
};

Target parse_target(const std::string& url, const SendFailure& fail) {
    // The scheme is checked here, ignoring case, so any other scheme is refused before
    // WinHttpCrackUrl sees it.
    if (!starts_with_ignoring_ascii_case(url, "http://") && !starts_with_ignoring_ascii_case(url, "https://"))
        throw fail("invalid request address", {"only absolute http and https addresses can be requested"});
    std::wstring wide = to_wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 make WinHttpCrackUrl return pointers into wide instead of copies, so wide must
    // outlive the assignments below.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) throw fail(GetLastError());
    Target target;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty()) target.path = L"/";
    // A fragment is the reader's business, never sent.
    if (std::size_t hash = target.path.find(L'#'); hash != std::wstring::npos) target.path.resize(hash);
    if (target.host.empty()) throw fail("invalid request address", {"the address names no host"});
    return target;
}

std::wstring header_block(const HttpRequest& request, const SendFailure& fail) {
    std::wstring block;
    for (const HttpHeader& header : request.headers) {
        // A colon in a name or a line break anywhere would let one header start another line, so
        // the whole request is refused. The cause shows the name only up to its first line break.
        if (header.name.find_first_of("\r\n:") != std::string::npos ||
            header.value.find_first_of("\r\n") != std::string::npos)
            throw fail("invalid header value",
                       {"header " + header.name.substr(0, header.name.find_first_of("\r\n")) +
                        " holds a line break"});
        // Each header ends with CRLF; with no headers the block stays empty, and send then passes
        // WINHTTP_NO_ADDITIONAL_HEADERS.
        block += to_wide(header.name) + L": " + to_wide(header.value) + L"\r\n";
    }
    return block;
}

// The reply's Content-Length, when it declares one that reads as a number.
std::optional<std::uint64_t> declared_length(HINTERNET request) {
    wchar_t text[32];
    // The size is in bytes, not characters; a value too long for 32 characters makes the query
    // fail and counts as no declared length.
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t* c = text; *c; ++c) {
        // Any non-digit, including a space or sign, makes the length unreadable. The bound stops
        // before value * 10 + 9 could wrap past UINT64_MAX. An empty value reads as 0.
        if (*c < L'0' || *c > L'9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - L'0');
    }
    return value;
}

int clamp_ms(std::chrono::milliseconds limit) {
    // WinHTTP takes its time-outs as int milliseconds: zero or negative limits become 1 ms, and
    // anything above INT_MAX, such as 3000000000, becomes 2147483647.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, 0x7fffffff));
}

class WinHttpUpdateClient final : public HttpClient {
public:
    explicit WinHttpUpdateClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

    // The address and headers are checked before any handle is opened, so those failures cost no
    // network work. Later failures up to the status line are thrown; failures while reading the
    // body are stored in the exchange, so the caller still has the status.
    HttpExchange send(const HttpRequest& request, HttpReplyReader& reader) override {
        const SendFailure fail{displayable_url(request.url)};
        const Target target = parse_target(request.url, fail);
        const std::wstring headers = header_block(request, fail);
        const auto deadline = std::chrono::steady_clock::now() + settings_.limits.total;

        InternetHandle session(WinHttpOpen(to_wide(settings_.user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) throw fail(GetLastError());
        // The four time-outs are resolve, connect, send and receive: the connect limit covers name
        // resolution and connecting, and the total limit covers each send and receive.
        const int connect = clamp_ms(settings_.limits.connect), total = clamp_ms(settings_.limits.total);
        // A stalled reply is cut off by the receive time-out; the total limit is checked between reads.
        WinHttpSetTimeouts(session.get(), connect, connect, total, total);
        InternetHandle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
        if (!connection) throw fail(GetLastError());
        const std::wstring method = to_wide(request.method);
        InternetHandle handle(WinHttpOpenRequest(connection.get(), method.c_str(), target.path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 target.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!handle) throw fail(GetLastError());
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        // With redirects off, a 3xx reply comes back as an ordinary status for the reader to
        // judge.
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
        // The certificate checks stay WinHTTP's own: no SECURITY_FLAG_IGNORE_* is ever set.

        const std::string body = request.body.value_or(std::string());
        // The whole body goes out with the request, so its total length equals its size; the API
        // takes a non-const pointer, hence the cast.
        if (!WinHttpSendRequest(handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                static_cast<DWORD>(headers.size()),
                                body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                                static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
            !WinHttpReceiveResponse(handle.get(), nullptr))
            throw fail(GetLastError());

        DWORD status = 0, size = sizeof status;
        if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            throw fail(GetLastError());
        HttpExchange exchange{static_cast<int>(status), std::nullopt};
        reader.on_status(exchange.status);
        // A HEAD reply has no body to read, whatever the reader wants.
        if (!reader.wants_body(exchange.status) || request.method == "HEAD") return exchange;
        // Only a declared, readable length can be refused; without one the body is read and the
        // reader judges it chunk by chunk.
        if (std::optional<std::uint64_t> length = declared_length(handle.get());
            length && !reader.accepts_declared_length(*length))
            return exchange;
        read_body(handle.get(), reader, deadline, fail, exchange);
        return exchange;
    }

private:
    static void read_body(HINTERNET handle, HttpReplyReader& reader, std::chrono::steady_clock::time_point deadline,
                          const SendFailure& fail, HttpExchange& exchange) {
        // Reads happen in 64 KiB chunks. The deadline is checked before each read, so one blocked
        // read can run past it by up to the receive time-out.
        std::vector<char> buffer(1 << 16);
        for (;;) {
            if (std::chrono::steady_clock::now() > deadline) {
                exchange.body_error = fail("response body timed out", {"the total time limit passed"});
                return;
            }
            DWORD read = 0;
            if (!WinHttpReadData(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
                const DWORD error = GetLastError();
                exchange.body_error = fail(error == ERROR_WINHTTP_TIMEOUT ? "response body timed out"
                                                                          : "error reading response body",
                                           {winhttp_error_text(error)});
                return;
            }
            // A zero-byte read means the body has ended; the reader returning false stops early
            // and leaves body_error empty.
            if (read == 0 || !reader.on_body(std::string_view(buffer.data(), read))) return;
        }
    }

    HttpClientSettings settings_;
};

// Each create builds a fresh client with its own copy of the settings; a client opens new WinHTTP
// handles on every send.
class WinHttpUpdateClientFactory final : public HttpClientFactory {
public:
    std::unique_ptr<HttpClient> create(const HttpClientSettings& settings) override {
        return std::make_unique<WinHttpUpdateClient>(settings);
    }
};

}  // namespace

std::unique_ptr<HttpClientFactory> make_update_http_client_factory() {
    return std::make_unique<WinHttpUpdateClientFactory>();
}

}  // namespace velto::platform

#pragma once
// The smoke test: one small streamed model request that proves a route through the service, in
// the Messages style for Claude models and the Responses style for every other one. Problems of the
// route are answered as a result, never thrown; only a client that cannot be built throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"

namespace velto::account {

struct SmokeInput {
    std::string apiBaseUrl;
    std::string apiKey;
    std::string model;
};

struct SmokeOutcome {
    bool ok = false;
    std::optional<std::uint16_t> status;
    std::optional<std::uint16_t> errorCode;
    std::optional<std::string> errorType;
    std::string message;
};

enum class SmokeStyle { Responses, Messages };

// Messages when the model, leading white space ignored, begins with "claude-".
SmokeStyle smoke_style(std::string_view model);

nlohmann::json responses_smoke_body(const std::string& model);
nlohmann::json messages_smoke_body(const std::string& model);

// The numeric code and the type of an error reply ("error.code" / "error.type" when "error" is an
// object holding the member, else the root member).
std::optional<std::uint16_t> error_code_from_body(std::string_view body);
std::optional<std::string> error_type_from_body(std::string_view body);

// Throws "Could not build auth HTTP client: {}" only.
SmokeOutcome smoke_test(const SmokeInput& input, platform::HttpClientFactory& factory,
                        const platform::HttpLimits& limits = {});

}  // namespace velto::account

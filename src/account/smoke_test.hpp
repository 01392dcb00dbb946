#pragma once
// The smoke test: one small streamed model request that proves a route through the service, in
// the Messages style for Claude models and the Responses style for every other one. Problems of the
// route are answered as a result, never thrown; only a client that cannot be built throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/records.hpp"
#include "platform/http_client.hpp"

namespace velto {
struct Services;
}

namespace velto::account {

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
SmokeResult smoke_test(const SmokeOptions& options, platform::HttpClientFactory& factory,
                       const platform::HttpLimits& limits = {});

}  // namespace velto::account

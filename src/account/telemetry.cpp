// track_telemetry_event: forwards one event the page built, as it stands, without credentials.
#include "account/command_bodies.hpp"
#include "account/reply_readers.hpp"
#include "account/service_commands.hpp"
#include "account/site_address.hpp"
#include "base/error.hpp"

namespace velto::account {

void track_telemetry_event_body(TelemetryArgs args, Services& services) {
    const std::string site = normalize_site_url(args.siteUrl);
    const std::string origin = site_to_api_origin(site);
    const auto client = command_http_client(services);
    platform::HttpRequest request = json_request("POST", origin + "/api/v1/telemetry/events", args.payload);
    add_site_headers(request, site);
    // A success is known from the status alone; its body, whatever it is, is never waited for.
    const ReadReply reply = send_or_fail(*client, request, "Telemetry request failed: ", BodyWanted::on_failure);
    if (reply.success()) return;
    throw Error("Telemetry failed with HTTP " + std::to_string(reply.status) + ": " +
                utf8_prefix(reply.body, 300));
}

}  // namespace velto::account

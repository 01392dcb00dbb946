// smoke_test: the route check that the page runs after connecting an agent and in its diagnosis.
#include "account/smoke_test.hpp"
#include "shell/error.hpp"
#include "shell/services.hpp"

namespace velto::account {

SmokeResult smoke_test_body(OptionsArgs<SmokeOptions> args, Services& services) {
    if (!services.http) throw Error("Could not build auth HTTP client: no HTTP client backend");
    return smoke_test(args.options, *services.http);
}

}  // namespace velto::account

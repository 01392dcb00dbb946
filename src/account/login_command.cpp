// login_with_velto_router: the browser login with the program's own opener, HTTP client and clock.
#include "account/browser_login.hpp"
#include "shell/error.hpp"
#include "shell/records.hpp"
#include "shell/services.hpp"

namespace velto {

LoginResult login_with_velto_router_body(LoginWithRouterArgs args, Services& services) {
    if (!services.browser || !services.http || !services.clock)
        throw Error("Browser login is not available in this build.");
    return account::login_with_velto_router(args, {*services.browser, *services.http, *services.clock});
}

}  // namespace velto

// The account commands' adapters: each hands a body the backends it needs from the services bundle.
#include "account/browser_login.hpp"
#include "account/site_pages.hpp"
#include "account/smoke_test.hpp"
#include "bridge/records.hpp"
#include "bridge/services.hpp"
#include "shell/command_adapters.hpp"

namespace velto {

// login_with_velto_router: the browser login with the program's own opener, HTTP client and clock.
LoginResult login_with_velto_router_body(LoginWithRouterArgs args, Services& services) {
    return account::login_with_velto_router(args, {*services.browser, *services.http, *services.clock});
}

// open_site_page and open_external_url: both answer null once the browser has been started.
void open_site_page_body(OptionsArgs<OpenSitePageOptions> args, Services& services) {
    OpenSitePageOptions& options = args.options;
    account::open_site_page({std::move(options.siteUrl), std::move(options.path), std::move(options.authToken),
                             std::move(options.userId), std::move(options.username)},
                            *services.browser);
}

void open_external_url_body(UrlArgs args, Services& services) {
    account::open_external_url(args.url, *services.browser);
}

}  // namespace velto

namespace velto::account {

// smoke_test: the route check that the page runs after connecting an agent and in its diagnosis.
SmokeResult smoke_test_body(OptionsArgs<SmokeOptions> args, Services& services) {
    return smoke_test(args.options, *services.http);
}

}  // namespace velto::account

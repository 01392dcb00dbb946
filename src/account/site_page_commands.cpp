// open_site_page and open_external_url: both answer null once the browser has been started.
#include "account/site_pages.hpp"
#include "shell/error.hpp"
#include "shell/records.hpp"
#include "shell/services.hpp"

namespace velto {
namespace {

// Both commands need the opener. Without one this throws before any address is read, so nothing is
// validated or opened.
platform::BrowserOpener& browser_of(Services& services) {
    if (!services.browser) throw Error("Could not open external URL: no browser opener");
    return *services.browser;
}

}  // namespace

void open_site_page_body(OptionsArgs<OpenSitePageOptions> args, Services& services) {
    OpenSitePageOptions& options = args.options;
    // args is taken by value, so its option strings can be moved into the request.
    account::open_site_page({std::move(options.siteUrl), std::move(options.path), std::move(options.authToken),
                             std::move(options.userId), std::move(options.username)},
                            browser_of(services));
}

void open_external_url_body(UrlArgs args, Services& services) {
    account::open_external_url(args.url, browser_of(services));
}

}  // namespace velto

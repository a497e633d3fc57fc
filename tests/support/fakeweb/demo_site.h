// The account site as the run command's demo serves it: a page for every
// page setting of the program's configuration, each saying what it stands
// for, and the settings that point a staged program at them, so that no
// page the program opens is missing or leaves the machine.
#pragma once

#include "fakeweb/account_pages.h"

#include <string>
#include <vector>

namespace fakeweb {

// One page setting of the program's configuration.
struct DemoPage {
    std::string key;   // the configuration key
    std::string path;  // path of the page on the demo host, with its query if any
    // The setting holds host + path (no scheme) rather than the path alone.
    bool withHost = false;
    std::string what;  // the page's text
};

// Every page setting the program reads, with the demo's page for it.
const std::vector<DemoPage>& DemoPages();

// Serves the pages of DemoPages() and the store's pages (under
// "/onlinestore/", the return page among them). The registration page
// offers a link back to the login panel.
void ServeDemoPages(AccountPages& pages);

// Serves path as a page that, once loaded, sends the view on to url (an http
// address without query) after delayMs, by a form (GET): a site handing its
// visitor to another site, for runs that play that other site.
void ServeLeadingPage(AccountPages& pages, const std::string& path, const std::string& url, int delayMs);

// Serves path as a page that, once loaded, moves the view by script to
// address (absolute, or relative to the page; a query allowed) after
// delayMs: a site's own page handing the program a command or a login.
// once: only on the page's first showing in a view.
void ServeMovingPage(AccountPages& pages, const std::string& path, const std::string& address, int delayMs,
                     bool once = false);

// Serves path as a page that holds a frame of url (an http address without
// quotes, angle brackets or blanks): a site's page showing another site's
// page inside it, as a store shows a payment frame.
void ServeFramingPage(AccountPages& pages, const std::string& path, const std::string& url);

// KEY=VALUE settings that point a program at the demo on host: the account,
// interface, update and store hosts, the account request page and every
// page of DemoPages().
std::vector<std::string> DemoSettings(const std::string& host, const std::string& accountPage);

}  // namespace fakeweb

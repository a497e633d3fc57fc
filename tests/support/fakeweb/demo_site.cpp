/*
 * Fills an AccountPages with simple pages and produces the settings that lead a program to them.
 * One table, DemoPages(), feeds both ServeDemoPages and DemoSettings, so a page added there is
 * served and configured together. The other Serve functions each put one special page at a path of
 * the caller's choice: one that submits a form, one that navigates, one that holds a frame. Pages
 * are registered by path without the query.
 */
#include "fakeweb/demo_site.h"

namespace fakeweb {

namespace {

constexpr char kStand[] = "Stand-in account service (fakeweb): ";
constexpr char kStyle[] = "<style>body{font-family:sans-serif;font-size:16px;margin:2em;color:#222}</style>";

// Without a "?" find gives npos and the whole path is kept.
// "/Authentication/ISVlogin.jsp?isvAccount=demo" becomes "/Authentication/ISVlogin.jsp".
std::string PathOnly(const std::string& path) { return path.substr(0, path.find('?')); }

}  // namespace

// Built on the first call and kept for the whole run, so the reference stays valid. A path may
// carry a query: DemoSettings writes it out in full, ServeDemoPages cuts it off.
const std::vector<DemoPage>& DemoPages() {
    static const std::vector<DemoPage> pages = {
        {"Setting_REGISTER", "/member/Register.aspx", false,
         "registration page. It registers nobody: log in with the demo account that the run command "
         "printed."},
        {"Setting_FORGOTPWD", "/member/ForgotPassword.aspx", false,
         "forgotten-password page. It sends no mail: the run command printed the demo account's name and "
         "password."},
        {"Setting_HOME", "/member/Home.aspx", false, "the account's home page."},
        {"UDIDLIST", "/member/iphoneUdid.aspx", false, "the account's phone list."},
        {"Setting_ADS", "/ads/Ads.aspx", false, "advertisement."},
        {"Setting_Purchase_URL", "/onlinestore/TAVIPurchase.aspx", false, "web store."},
        {"Setting_CONNECTION_WIZARD", "/help/ConnectionWizard.aspx", false, "connection wizard help."},
        {"Setting_TOLM", "/TAVI_Tolm/TAVITolm.aspx", false, "Tolm partner page."},
        {"Oem_URL_TolmSend", "/TAVI_Tolm/TolmAuthSend.aspx", false, "Tolm partner login."},
        {"Oem_URL_TolmRecive", "/TAVI_Tolm/TolmAuthReceive.aspx", false, "Tolm partner login result."},
        {"Setting_VELK", "/Authentication/ISVlogin.jsp?isvAccount=demo", true, "Lumo partner login."},
        {"ReturnLumoUserrHost", "/tavi_velk/tavivelkreturn.aspx", true, "Lumo partner login result."},
        {"CheckLumoUserHost", "/TAVI_VELK/TAVIVELK.aspx", true, "Lumo partner check."},
    };
    return pages;
}

void ServeDemoPages(AccountPages& pages) {
    for (const DemoPage& p : DemoPages()) {
        PageScenario sc;
        sc.report = false;
        sc.text = kStand + p.what;
        sc.html = kStyle;
        if (p.key == "Setting_REGISTER")
            sc.html += "<p><a href=\"" + p.path +
                       "?returnlogin=true\">Back to the login</a> (the window's close button ends the "
                       "program)</p>";
        // The store's pages come from the prefix below.
        if (p.path.rfind("/onlinestore/", 0) != 0) pages.SetPage(PathOnly(p.path), sc);
    }
    PageScenario store;
    store.report = false;
    store.text = std::string(kStand) + "web store page.";
    store.html = kStyle;
    pages.SetPagesUnder("/onlinestore/", store);
}

// url stands unescaped in the form's action, so it must hold no double quote. It must have no
// query either: a GET form replaces the query with its own fields, here "from=fakeweb".
void ServeLeadingPage(AccountPages& pages, const std::string& path, const std::string& url, int delayMs) {
    PageScenario sc;
    sc.report = false;
    sc.text = std::string(kStand) + "a page that leads on to another site.";
    sc.html = std::string(kStyle) + "<form id=\"lead\" method=\"get\" action=\"" + url +
              "\"><input type=\"hidden\" name=\"from\" value=\"fakeweb\"></form><script>"
              "window.addEventListener('load', function () { setTimeout(function () { "
              "document.getElementById('lead').submit(); }, " +
              std::to_string(delayMs) + "); });</script>";
    pages.SetPage(PathOnly(path), sc);
}

// Writes no script of its own; the target, the delay and the once rule go into the scenario, and
// AccountPages has to act on them.
void ServeMovingPage(AccountPages& pages, const std::string& path, const std::string& address, int delayMs,
                     bool once) {
    PageScenario sc;
    sc.report = false;
    sc.text = std::string(kStand) + "a page that moves on by itself.";
    sc.html = kStyle;
    sc.navigate = address;
    sc.navigateDelay = std::chrono::milliseconds(delayMs);
    sc.navigateOnce = once;
    pages.SetPage(PathOnly(path), sc);
}

void ServeFramingPage(AccountPages& pages, const std::string& path, const std::string& url) {
    PageScenario sc;
    sc.report = false;
    sc.text = std::string(kStand) + "a page that shows another site's page in a frame.";
    sc.html = std::string(kStyle) + "<p><iframe src=\"" + url +
              "\" style=\"width:90%;height:240px;border:1px solid #888\"></iframe></p>";
    pages.SetPage(PathOnly(path), sc);
}

// Each entry is one KEY=VALUE string. accountPage is written as given, without host in front.
std::vector<std::string> DemoSettings(const std::string& host, const std::string& accountPage) {
    std::vector<std::string> out = {
        "Setting_ServerHost=" + host,  "Setting_VERIFY_SN=" + accountPage, "UpdateServer=" + host,
        "Lang_INTERFACE_HOST=" + host, "StoreReturnHost=" + host,
    };
    // With withHost the value is host plus path, otherwise the path alone, as in
    // "UDIDLIST=/member/iphoneUdid.aspx".
    for (const DemoPage& p : DemoPages()) out.push_back(p.key + "=" + (p.withHost ? host : "") + p.path);
    return out;
}

}  // namespace fakeweb

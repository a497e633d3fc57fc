// Lists of hosts that pages check addresses against (the service's own
// hosts): each entry is "name" (any port) or "name:port", compared without
// regard to case; only http and https addresses belong to a host.
#pragma once

#include <QStringList>
#include <QUrl>

// hosts trimmed and in lower case, without blank entries and repeats.
QStringList CleanHostList(const QStringList& hosts);

// Whether url is an http or https address of one of hosts (a list as
// CleanHostList gives it).
bool IsAddressOfHosts(const QUrl& url, const QStringList& hosts);

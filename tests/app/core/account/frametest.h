// Shared by the account protocol tests: text conversions for messages and
// reply bodies as the loopback account service (tavi_fakeweb) sends them.
#pragma once

#include "fakeweb/account_service.h"

#include <QString>

#include <string>

namespace frametest {

inline std::string S(const QString& s) { return s.toStdString(); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// A reply body as the service sends it, wrapped for "mgb".
inline QString Body(const std::string& text, fakeweb::Wrap wrap = fakeweb::Wrap::None) {
    return Q(fakeweb::EncodeReply(text, wrap));
}

}  // namespace frametest

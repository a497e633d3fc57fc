// Diagnostic output of the discovery library (switch name "scoutnet").
#pragma once

#include <platform/log.h>

namespace scoutnet {

const platform::log::Channel& Log();

// The protocol's failure texts, written as they stand at the error level.
#define SCOUT_ERROR(...) ::scoutnet::Log().Write(::platform::log::Level::Error, __VA_ARGS__)
// Lines that could come per datagram: debug only.
#define SCOUT_DEBUG(...) ::scoutnet::Log().Write(::platform::log::Level::Debug, __VA_ARGS__)
#define SCOUT_INFO(...) ::scoutnet::Log().Write(::platform::log::Level::Info, __VA_ARGS__)

}  // namespace scoutnet

#pragma once

// Forwarding for the stream reader's files, which still ask for the switch under this name; it
// goes once they call diag::on themselves.

#include "platform/diag.hpp"

namespace quennet::platform {

inline bool debug_enabled() { return diag::on(diag::Switch::Debug); }

}  // namespace quennet::platform

#include "tws/messages.hpp"

#include "tws/protocol.hpp"

namespace quennet::tws {

bool Notice::is_warning() const { return protocol::is_warning_code(code); }

}  // namespace quennet::tws

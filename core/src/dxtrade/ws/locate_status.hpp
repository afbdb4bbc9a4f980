#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/broker_event.hpp"

namespace quennet::dxtrade {

// A short-locate status text of SHORT_LOCATE_ORDER records ("state") and of update bodies.
[[nodiscard]] ShortLocateStatus status_from_order_state(std::string_view state);
[[nodiscard]] ShortLocateStatus status_from_update(const std::optional<std::string>& status);

}  // namespace quennet::dxtrade

#pragma once

#include <memory>

#include "command.hpp"
#include "trade.hpp"

namespace quennet::cli {

// buy, sell, cancel and close: the order's arguments, --submit and --live, and what each adds.
[[nodiscard]] std::unique_ptr<Command> make_trade_command(TradeAction action);

// The exit statuses of the order commands, shown in their help.
inline constexpr const char* kTradeStatuses =
    "Exit status:\n"
    "  0  preview shown, or the order was accepted, is working, filled or cancelled\n"
    "  1  refused or rejected: nothing was placed\n"
    "  2  usage error\n"
    "  3  state unknown: the order may have been placed; check quennet-cli orders before sending it again";

}  // namespace quennet::cli

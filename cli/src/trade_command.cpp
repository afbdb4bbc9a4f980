#include "trade_command.hpp"

#include <CLI/CLI.hpp>
#include "journal/journal_file.hpp"

namespace quennet::cli {
namespace {

class TradeCommand : public Command {
public:
    explicit TradeCommand(TradeAction action) { request_.action = action; }

    void add_options(CLI::App& sub) override {
        TradeRequest& r = request_;
        switch (r.action) {
            case TradeAction::Buy:
            case TradeAction::Sell:
                sub.add_option("symbol", r.symbol, "Symbol to trade")->required();
                sub.add_option("quantity", r.quantity, "Quantity, greater than zero")->required();
                sub.add_option("--limit", r.limit, "Limit price (a market order without it)")->option_text("PRICE");
                sub.add_option("--tif", r.time_in_force, "Time in force: DAY (default), GTC or IOC")
                    ->option_text("DAY|GTC|IOC");
                sub.add_flag("--large", r.large,
                             "Allow an order over 50,000 in value or 10,000 in quantity, or a market order without a quote");
                break;
            case TradeAction::Cancel:
                sub.add_option("order_id", r.order_id, "Id of an open order of the account")
                    ->required()
                    ->option_text("ORDER_ID");
                break;
            case TradeAction::Close:
                sub.add_option("symbol", r.symbol, "Symbol of the position")->required();
                sub.add_flag("--half", r.half, "Close half the position (rounded down to a whole unit)");
                sub.add_option("--position", r.position, "Position code, when the symbol has several positions")
                    ->option_text("CODE");
                break;
        }
        sub.add_flag("--submit", r.submit, "Send it (without this, only show what would be sent)");
        sub.add_flag("--live", r.live, "Allow sending to a live account (allow_live must be set too)");
    }

    std::optional<std::string> check(bool) override {
        auto checked = check_trade_request(request_);
        if (!checked) return checked.error();
        trade_ = std::move(*checked);
        return std::nullopt;
    }

    int run(CommandContext& context) override {
        JournalPath journal;
        if (auto path = journal::journal_path(context.config_path)) {
            journal = std::move(*path);
        } else {
            journal = std::unexpected(path.error().display());
        }
        return run_trade(context.connection, context.config, *trade_, context.output, journal);
    }

private:
    TradeRequest request_;
    std::optional<CheckedTrade> trade_;
};

}  // namespace

std::unique_ptr<Command> make_trade_command(TradeAction action) { return std::make_unique<TradeCommand>(action); }

}  // namespace quennet::cli

// The terminal's keys as a user meets them: scripts of timed keys and quotes on a paper or live
// account with the built-in hotkeys, each step with the line shown and the command the loop gets.

#include "model/interaction.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "keys/chord.hpp"

namespace quennet::tui {
namespace {
namespace interaction_cases {

using std::chrono::milliseconds;
using trading::OrderAction;

const TimePoint kStart{std::chrono::hours(3)};
TimePoint at(int ms) { return kStart + milliseconds(ms); }

const ArmingAccount kPaper{.id = "D1234567", .live = false};

// The terminal on AAPL (selected; a position of 10), MSFT (short 5) and IBM (two open orders), with the built-in hotkeys:
// Shift+! buys 1, Shift+@ buys 2, Alt+1 sells 1 at the bid - 0.05, Shift+C closes half,
// Shift+X closes the position.
class Terminal {
public:
    explicit Terminal(ArmingAccount account = kPaper, bool repeat_reported = false)
        : model_({.account = std::move(account), .repeat_reported = repeat_reported}, check_hotkeys(default_hotkeys())) {
        model_.rows(Pane::Watchlist, {{"MSFT", "MSFT"}, {"AAPL", "AAPL"}, {"IBM", "IBM"}});
        model_.rows(Pane::Positions, {{"P-AAPL", "AAPL"}, {"P-MSFT", "MSFT"}});
        model_.rows(Pane::Orders, {{"700007", "IBM"}, {"700008", "MSFT"}});
        model_.select("AAPL");
        model_.positions({{"AAPL", 10}, {"MSFT", -5}});
        model_.open_orders(2);
    }

    void quote(int ms, std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
               const char* symbol = "AAPL") {
        model_.quote(Quote{.bid = bid, .ask = ask, .last = last, .time = std::nullopt, .symbol = symbol}, at(ms));
    }

    Reaction press(int ms, const char* chord, bool repeat = false) {
        const auto key = parse_chord(chord);
        EXPECT_TRUE(key.has_value()) << chord;
        return model_.key(KeyPress{key.value_or(Key{}), repeat}, at(ms));
    }

    // Presses each chord at `ms` (one character of a text each).
    void type(int ms, std::string_view text) {
        for (char c : text) {
            const Reaction got = model_.key(KeyPress{character_key(static_cast<unsigned char>(c))}, at(ms));
            EXPECT_FALSE(got.command.has_value()) << c;
        }
    }

    void arm(int ms) {
        (void)press(ms, "F2");
        EXPECT_EQ(press(ms, "y").message, "ARMED: a hotkey sends at once to D1234567");
    }

    Interaction& model() { return model_; }

private:
    Interaction model_;
};

const SendOrder& sent(const Reaction& outcome) {
    static const SendOrder none{};
    if (!outcome.command || !std::holds_alternative<SendOrder>(*outcome.command)) {
        ADD_FAILURE() << "no order sent: " << outcome.message;
        return none;
    }
    return std::get<SendOrder>(*outcome.command);
}

void expect_limit(const SendOrder& order, OrderAction side, double quantity, double price, const char* source) {
    EXPECT_EQ(order.request.action, side);
    EXPECT_EQ(order.side, side);
    EXPECT_EQ(order.request.symbol, "AAPL");
    EXPECT_EQ(order.request.quantity, quantity);
    EXPECT_EQ(order.request.limit_price, price);
    EXPECT_EQ(order.request.source, source);
}

TEST(Interaction, SafeAHotkeyFillsATicketThatEnterSendsAndEscDrops) {
    Terminal t;
    t.quote(0, 150.00, 150.02, 150.01);
    Reaction got = t.press(100, "Shift+!");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(got.message, "BUY 1 AAPL LIMIT 150.02 (ask 150.02 + 0). Enter sends it, Esc drops it.");
    got = t.press(2000, "Enter");
    EXPECT_EQ(got.message, "Sending BUY 1 AAPL LIMIT 150.02 (Shift+!)");
    expect_limit(sent(got), OrderAction::Buy, 1, 150.02, "tui Shift+!");
    EXPECT_FALSE(t.model().ticket().has_value());
    t.model().order_settled("AAPL", OrderAction::Buy);

    // The price a ticket shows is the one it sends, though the quote moves.
    EXPECT_EQ(t.press(3000, "Alt+1").message, "SELL 1 AAPL LIMIT 149.95 (bid 150 - 0.05). Enter sends it, Esc drops it.");
    t.quote(3500, 151.00, 151.02, 151.01);
    expect_limit(sent(t.press(4000, "Enter")), OrderAction::Sell, 1, 149.95, "tui Alt+1");

    EXPECT_EQ(t.press(5000, "Shift+@").message, "BUY 2 AAPL LIMIT 151.02 (ask 151.02 + 0). Enter sends it, Esc drops it.");
    EXPECT_EQ(t.press(5100, "Esc").message, "Ticket dropped: nothing was sent");
    got = t.press(5200, "Enter");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_FALSE(t.model().armed());
}

TEST(Interaction, EnterOnATicketWhoseQuoteTurnedStaleRepricesItInsteadOfSending) {
    Terminal t;
    t.quote(0, 150.00, 150.02, 150.01);
    (void)t.press(0, "Shift+!");
    // 10 s is not yet stale.
    expect_limit(sent(t.press(10000, "Enter")), OrderAction::Buy, 1, 150.02, "tui Shift+!");
    t.model().order_settled("AAPL", OrderAction::Buy);

    (void)t.press(11000, "Shift+!");  // on the quote of 0 ms: its Enter re-prices
    t.quote(15000, 150.10, 150.12, 150.11);
    Reaction got = t.press(21000, "Enter");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(got.message,
              "Not sent: the ticket's quote was over 10 s old; re-priced on the latest: BUY 1 AAPL LIMIT 150.12 (ask "
              "150.12 + 0). Enter sends it, Esc drops it.");
    expect_limit(sent(t.press(21500, "Enter")), OrderAction::Buy, 1, 150.12, "tui Shift+!");
    t.model().order_settled("AAPL", OrderAction::Buy);

    // With no fresher quote, Enter keeps re-pricing and never sends.
    (void)t.press(22000, "Shift+!");
    for (int ms : {26000, 27000}) {
        got = t.press(ms, "Enter");
        EXPECT_FALSE(got.command.has_value());
        EXPECT_EQ(got.message, fmt::format("Not sent: the quote for AAPL is {}.0 s old (stale after 10 s); re-priced "
                                           "on it: BUY 1 AAPL LIMIT 150.12 (ask 150.12 + 0). Enter sends it, Esc "
                                           "drops it.",
                                           (ms - 15000) / 1000));
    }
    // A quote that lost its ask since: the last is used.
    t.quote(27500, 150.20, std::nullopt, 150.25);
    got = t.press(28000, "Enter");
    EXPECT_EQ(got.message, "Not sent: the ticket's quote was over 10 s old; re-priced on the latest: BUY 1 AAPL LIMIT "
                           "150.25 (last 150.25 + 0). Enter sends it, Esc drops it.");
}

TEST(Interaction, ArmedAHotkeySendsAtOnceOnceAndInFlightUntilItEnds) {
    Terminal t;
    t.quote(0, 10.25, 10.30, std::nullopt);
    t.arm(0);
    Reaction got = t.press(1000, "Alt+1");
    EXPECT_EQ(got.message, "Sending SELL 1 AAPL LIMIT 10.2 (Alt+1)");
    expect_limit(sent(got), OrderAction::Sell, 1, 10.20, "tui Alt+1");
    // Auto-repeat of the same key: ignored, logged.
    got = t.press(1030, "Alt+1");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_TRUE(got.logged);
    EXPECT_EQ(got.message, "Ignored Alt+1 on AAPL: the same key again within 250 ms");
    got = t.press(1400, "Alt+1");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(got.message, "Refused: an order for AAPL SELL is still in flight. Nothing was sent.");
    // The buy side is free.
    expect_limit(sent(t.press(1500, "Shift+!")), OrderAction::Buy, 1, 10.30, "tui Shift+!");
    t.model().order_settled("AAPL", OrderAction::Sell);
    expect_limit(sent(t.press(2000, "Alt+1")), OrderAction::Sell, 1, 10.20, "tui Alt+1");

    // Unknown: blocked until the stream shows it.
    t.model().order_unknown("AAPL", OrderAction::Sell, {"700001"});
    EXPECT_EQ(t.press(3000, "Alt+1").message,
              "Refused: an order for AAPL SELL is of unknown state: check it, then clear its row. Nothing was sent.");
    t.model().order_seen("700001");
    EXPECT_TRUE(t.press(4000, "Alt+1").command.has_value());

    // A stale quote refuses, and the price is not even asked.
    t.model().order_settled("AAPL", OrderAction::Sell);
    got = t.press(12000, "Alt+1");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(got.message, "Refused: the quote for AAPL is 12.0 s old (stale after 10 s). Nothing was sent.");
}

TEST(Interaction, ArmedAHotkeyWithNoPriceIsRefusedAndLeavesNothingInFlight) {
    Terminal t;
    t.quote(0, std::nullopt, std::nullopt, std::nullopt);
    t.arm(0);
    EXPECT_EQ(t.press(1000, "Shift+!").message, "No quote for AAPL: the hotkey needs a bid, an ask or a last price");
    EXPECT_FALSE(t.model().gate().in_flight("AAPL", OrderAction::Buy));
    t.quote(1100, std::nullopt, 20.0, std::nullopt);
    EXPECT_TRUE(t.press(1500, "Shift+!").command.has_value());
    // A symbol never quoted gets the same text, not the stale rule's.
    t.model().select("MSFT");
    EXPECT_EQ(t.press(2000, "Shift+!").message, "No quote for MSFT: the hotkey needs a bid, an ask or a last price");
}

TEST(Interaction, CloseHotkeysActOnTheSelectedSymbolsPosition) {
    Terminal t;
    Reaction got = t.press(0, "Shift+C");
    EXPECT_EQ(got.message, "CLOSE half of AAPL (position 10). Enter sends it, Esc drops it.");
    got = t.press(500, "Enter");
    const SendOrder& close = sent(got);
    EXPECT_EQ(close.request.action, OrderAction::Close);
    EXPECT_TRUE(close.request.half);
    EXPECT_EQ(close.request.symbol, "AAPL");
    EXPECT_EQ(close.side, OrderAction::Sell);
    t.model().select("MSFT");
    (void)t.press(1000, "Shift+X");
    const Reaction covered = t.press(1500, "Enter");
    const SendOrder& cover = sent(covered);
    EXPECT_FALSE(cover.request.half);
    EXPECT_EQ(cover.side, OrderAction::Buy);  // a short closes by buying
    t.model().select("IBM");
    EXPECT_EQ(t.press(2000, "Shift+X").message, "No position in IBM to close");
}

TEST(Interaction, WhileATextFieldHasTheFocusNoHotkeyActs) {
    Terminal t;
    t.quote(0, 150.00, 150.02, 150.01);
    (void)t.press(0, "/");
    // "C" and "X" are the close hotkeys, "!" a buy: here they are the search's text.
    t.type(100, "XC!");
    EXPECT_FALSE(t.model().ticket().has_value());
    EXPECT_EQ(t.model().search(), "XC!");
    (void)t.press(200, "Backspace");
    Reaction got = t.press(300, "Enter");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_EQ(std::get<Search>(*got.command).query, "XC");
    EXPECT_FALSE(t.model().text_focus());

    // The arming confirmation of a live account takes every key too.
    Terminal live(ArmingAccount{.id = "U7654321", .live = true, .live_switch = true, .allow_live = true});
    live.quote(0, 150.00, 150.02, 150.01);
    (void)live.press(0, "F2");
    EXPECT_TRUE(live.model().text_focus());
    EXPECT_FALSE(live.press(100, "Shift+!").command.has_value());
    EXPECT_FALSE(live.model().ticket().has_value());
    EXPECT_EQ(live.model().arming().typed(), "!");
    // Esc closes it, unarmed; the next hotkey makes a ticket, not an order.
    EXPECT_EQ(live.press(200, "Esc").message, "Not armed");
    EXPECT_FALSE(live.press(300, "Shift+!").command.has_value());
    EXPECT_TRUE(live.model().ticket().has_value());
}

TEST(Interaction, ArmingALiveAccountWithoutLiveIsRefusedAndHotkeysStayTickets) {
    Terminal t(ArmingAccount{.id = "U7654321", .live = true, .live_switch = false, .allow_live = true});
    t.quote(0, 150.00, 150.02, 150.01);
    EXPECT_EQ(t.press(0, "F2").message,
              "Not armed: U7654321 is a live account: arming it needs --live as well as allow_live, and --live is not "
              "set");
    t.type(100, "4321");
    EXPECT_FALSE(t.model().armed());
    EXPECT_FALSE(t.press(200, "Shift+!").command.has_value());
    EXPECT_TRUE(t.model().ticket().has_value());
}

TEST(Interaction, F8AndF9ActOnTheSecondPressAtLeast400MsLaterInATerminal) {
    Terminal t;
    EXPECT_EQ(t.press(0, "F8").message, "F8 again within 2 s cancels every open order (2)");
    Reaction got = t.press(399, "F8");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(t.press(1000, "F8").message, "F8 again within 2 s cancels every open order (2)");
    got = t.press(1401, "F8");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<CancelAll>(*got.command));
    EXPECT_EQ(got.message, "Cancelling every open order (2)");

    // Another key between the two presses cancels the first.
    (void)t.press(5000, "F8");
    (void)t.press(5200, "Down");
    EXPECT_FALSE(t.press(5600, "F8").command.has_value());

    // SAFE, F9's second press shows a ticket of every position; Enter closes them.
    EXPECT_EQ(t.press(10000, "F9").message, "F9 again within 2 s shows a ticket closing every position (2)");
    got = t.press(10500, "F9");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(got.message, "CLOSE every position: AAPL, MSFT. Enter sends it, Esc drops it.");
    got = t.press(11000, "Enter");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<CloseAll>(*got.command));

    // ARMED, it closes at once.
    t.arm(12000);
    EXPECT_EQ(t.press(13000, "F9").message, "F9 again within 2 s closes every position (2)");
    got = t.press(13500, "F9");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<CloseAll>(*got.command));

    t.model().open_orders(0);
    EXPECT_EQ(t.press(20000, "F8").message, "No open order to cancel");
}

TEST(Interaction, OnTheWindowsConsoleASecondPressCountsAsSoonAsTheKeyWasReleased) {
    Terminal t(kPaper, true);
    (void)t.press(0, "F8");
    EXPECT_FALSE(t.press(40, "F8", true).command.has_value());  // held
    EXPECT_TRUE(t.press(150, "F8").command.has_value());
}

TEST(Interaction, DisconnectedEveryActionThatSendsIsRefused) {
    Terminal t;
    t.quote(0, 150.00, 150.02, 150.01);
    (void)t.press(0, "Shift+!");
    t.model().connected(false);
    const std::string refused = "Refused: the connection is lost. Nothing was sent.";
    for (const char* chord : {"Enter", "Shift+@", "F8", "F9"}) {
        SCOPED_TRACE(chord);
        const Reaction got = t.press(1000, chord);
        EXPECT_FALSE(got.command.has_value());
        EXPECT_EQ(got.message, refused);
    }
    t.model().connected(true);
    t.quote(1500, 150.00, 150.02, 150.01);
    EXPECT_TRUE(t.press(2000, "Enter").command.has_value());
}

TEST(Interaction, HotkeysActOnTheFocusedPanesRowAndDelCancelsTheSelectedOrder) {
    Terminal t;
    t.quote(0, 50.0, 50.5, 50.2, "MSFT");
    t.quote(0, 120.0, 120.5, 120.2, "IBM");
    // The watchlist's selection moves by its rows.
    (void)t.press(0, "Up");
    EXPECT_EQ(t.model().selected(), "MSFT");
    EXPECT_EQ(t.press(10, "Shift+!").message, "BUY 1 MSFT LIMIT 50.5 (ask 50.5 + 0). Enter sends it, Esc drops it.");
    (void)t.press(20, "Esc");
    // Del on the watchlist cancels nothing.
    EXPECT_EQ(t.press(30, "Del").message, "");
    // Tab: the positions pane, its first row.
    (void)t.press(40, "Tab");
    EXPECT_EQ(t.model().focus(), Pane::Positions);
    EXPECT_EQ(t.model().selected(), "AAPL");
    (void)t.press(50, "End");
    EXPECT_EQ(t.press(60, "Shift+X").message, "CLOSE all of MSFT (position -5). Enter sends it, Esc drops it.");
    (void)t.press(70, "Esc");
    // The orders pane: Del makes a ticket SAFE, and cancels at once ARMED.
    (void)t.press(80, "Tab");
    EXPECT_EQ(t.model().focus(), Pane::Orders);
    EXPECT_EQ(t.press(90, "Del").message, "CANCEL order 700007 (IBM). Enter sends it, Esc drops it.");
    Reaction got = t.press(100, "Enter");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_EQ(std::get<CancelOrder>(*got.command).request.action, OrderAction::Cancel);
    EXPECT_EQ(std::get<CancelOrder>(*got.command).request.order_id, "700007");
    t.arm(200);
    // The order row went; the selection stays on its place, now the next order.
    t.model().rows(Pane::Orders, {{"700008", "MSFT"}});
    got = t.press(300, "Del");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_EQ(std::get<CancelOrder>(*got.command).request.order_id, "700008");
    // Shift+Tab goes back; the watchlist kept its selection.
    (void)t.press(400, "Shift+Tab");
    (void)t.press(400, "Shift+Tab");
    EXPECT_EQ(t.model().focus(), Pane::Watchlist);
    EXPECT_EQ(t.model().selected(), "MSFT");
}

TEST(Interaction, QuittingAsksOnceWhileAnOrderSentFromTheScreenIsUnconfirmed) {
    Terminal t;
    Reaction got = t.press(0, "q");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<Quit>(*got.command));

    t.quote(0, 150.00, 150.02, 150.01);
    t.arm(0);
    (void)sent(t.press(100, "Shift+!"));
    got = t.press(200, "q");
    EXPECT_FALSE(got.command.has_value());
    EXPECT_EQ(got.message, "An order sent from this screen is still unconfirmed: Q again quits");
    (void)t.press(300, "Down");  // another key: asked again
    EXPECT_FALSE(t.press(400, "q").command.has_value());
    got = t.press(500, "q");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<Quit>(*got.command));

    // In the search field q is a letter; Ctrl+C quits from anywhere.
    t.model().order_settled("AAPL", OrderAction::Buy);
    (void)t.press(600, "/");
    EXPECT_FALSE(t.press(700, "q").command.has_value());
    EXPECT_EQ(t.model().search(), "q");
    got = t.press(800, "Ctrl+C");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<Quit>(*got.command));
}

TEST(Interaction, RReconnectsOnlyWhileDisconnected) {
    Terminal t;
    EXPECT_FALSE(t.press(0, "r").command.has_value());
    t.model().connected(false);
    const Reaction got = t.press(100, "r");
    ASSERT_TRUE(got.command.has_value());
    EXPECT_TRUE(std::holds_alternative<Reconnect>(*got.command));
}

TEST(Interaction, HelpShowsWhatEachHotkeyWouldDoNowAndTheLastKeyRead) {
    std::vector<HotkeyBinding> configured = default_hotkeys();
    configured.push_back({"q", "close_half", std::nullopt, std::nullopt});
    Interaction model({.account = kPaper}, check_hotkeys(configured));
    model.rows(Pane::Watchlist, {{"AAPL", "AAPL"}});
    model.select("AAPL");
    model.positions({{"AAPL", 10}});
    model.quote(Quote{.bid = 10.25, .ask = 10.30, .symbol = "AAPL"}, at(0));
    (void)model.key(KeyPress{Key{.character = U'1', .alt = true}}, at(0));
    const std::vector<std::string> expected = {
        "Shift+!  limit_buy 1: BUY 1 AAPL LIMIT 10.3 (ask 10.3 + 0)",
        "Shift+@  limit_buy 2: BUY 2 AAPL LIMIT 10.3 (ask 10.3 + 0)",
        "Alt+1    limit_sell 1 (offset 0.05): SELL 1 AAPL LIMIT 10.2 (bid 10.25 - 0.05)",
        "Alt+2    limit_sell 2 (offset 0.05): SELL 2 AAPL LIMIT 10.2 (bid 10.25 - 0.05)",
        "Shift+C  close_half: CLOSE half of AAPL (position 10)",
        "Shift+X  close_position: CLOSE all of AAPL (position 10)",
        "Hotkey \"q\" (close_half) ignored: Q is a key of the terminal",
        "Last key: Alt+1",
    };
    EXPECT_EQ(model.hotkey_help(), expected);
    model.quote(Quote{.symbol = "AAPL"}, at(100));
    EXPECT_EQ(model.hotkey_help()[0], "Shift+!  limit_buy 1: No quote for AAPL: the hotkey needs a bid, an ask or a last price");
}

}  // namespace interaction_cases
}  // namespace
}  // namespace quennet::tui

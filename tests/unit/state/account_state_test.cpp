#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


#include <gtest/gtest.h>

#include "state/account_state.hpp"
#include "support/child_test.hpp"

namespace quennet {
namespace {

Account account(std::string id, std::optional<bool> paper = true) {
    Account a;
    a.id = std::move(id);
    a.paper_money = paper;
    return a;
}

Order order(std::string id) {
    Order o;
    o.order_id = std::move(id);
    return o;
}

Position position(std::string uid, std::optional<std::string> instrument_id = std::nullopt,
                  std::optional<std::string> symbol = std::nullopt) {
    Position p;
    p.uid = std::move(uid);
    if (instrument_id) p.position_key = PositionKey{instrument_id, std::nullopt};
    p.symbol = std::move(symbol);
    return p;
}

Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol,
                      std::optional<std::string> description = std::nullopt) {
    Instrument i;
    i.id = std::move(id);
    i.symbol = std::move(symbol);
    i.description = std::move(description);
    return i;
}

AccountMetrics metrics(double equity) {
    AccountMetrics m;
    m.equity = equity;
    return m;
}

event::Accounts accounts_event(std::optional<std::string> current, std::vector<std::string> available = {"A", "B"}) {
    event::Accounts e;
    for (auto& id : available) e.available.push_back(account(id));
    if (current) e.current = account(*current);
    return e;
}

std::vector<std::string> order_ids(const std::vector<Order>& orders) {
    std::vector<std::string> ids;
    for (const auto& o : orders) ids.push_back(o.order_id.value_or("?"));
    return ids;
}

std::vector<std::string> position_uids(const std::vector<Position>& positions) {
    std::vector<std::string> ids;
    for (const auto& p : positions) ids.push_back(p.uid.value_or("?"));
    return ids;
}

TEST(AccountState, StartsEmpty) {
    const AccountState s = AccountState::create();
    EXPECT_EQ(s.connection_status, "Disconnected");
    EXPECT_FALSE(s.current_account);
    EXPECT_FALSE(s.metrics);
    EXPECT_TRUE(s.matches_current(""));
    EXPECT_TRUE(s.matches_current("anything"));
}

TEST(AccountState, MatchesCurrent) {
    AccountState s;
    s.apply(accounts_event("A"));
    EXPECT_TRUE(s.matches_current(""));
    EXPECT_TRUE(s.matches_current("A"));
    EXPECT_FALSE(s.matches_current("a"));
    EXPECT_FALSE(s.matches_current("A "));
}

TEST(AccountState, ListsAreBufferedUntilTheCurrentAccountIsKnown) {
    AccountState s;
    s.apply(event::Orders{"A", {order("1")}});
    s.apply(event::Orders{"A", {order("2"), order("3")}});  // replaces the first list
    s.apply(event::Orders{"B", {order("9")}});
    s.apply(event::Positions{"A", {position("p1", "100")}});
    s.instruments.push_back(instrument("100", "AAPL"));  // known when the buffer is applied
    EXPECT_TRUE(s.orders.empty());
    EXPECT_TRUE(s.positions.empty());
    EXPECT_EQ(s.buffered_orders.size(), 2u);

    s.apply(accounts_event("A"));
    EXPECT_EQ(order_ids(s.orders), (std::vector<std::string>{"2", "3"}));
    ASSERT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(s.positions[0].symbol, "AAPL");
    EXPECT_TRUE(s.buffered_orders.empty());  // B's list is gone
    EXPECT_TRUE(s.buffered_positions.empty());

    // Without a current account the buffers are still emptied.
    AccountState t;
    t.apply(event::Orders{"A", {order("1")}});
    t.apply(accounts_event(std::nullopt));
    EXPECT_TRUE(t.buffered_orders.empty());
    EXPECT_TRUE(t.orders.empty());
}

TEST(AccountState, ListRoutingByAccountId) {
    struct Case {
        std::optional<std::string> current;
        std::string list_account;
        bool applied;
        bool buffered;
    };
    const Case cases[] = {
        {std::nullopt, "", true, false},  // empty id: applied at once
        {std::nullopt, "A", false, true},
        {"A", "", true, false},
        {"A", "A", true, false},
        {"A", "B", false, false},  // another account: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list_account + " current=" + c.current.value_or("-"));
        AccountState s;
        if (c.current) s.apply(accounts_event(c.current));
        s.orders = {order("old")};
        s.positions = {position("old")};
        s.apply(event::Orders{c.list_account, {order("new")}});
        s.apply(event::Positions{c.list_account, {position("new")}});
        const std::vector<std::string> expected = {c.applied ? "new" : "old"};
        EXPECT_EQ(order_ids(s.orders), expected);
        EXPECT_EQ(position_uids(s.positions), expected);
        EXPECT_EQ(s.buffered_orders.size(), c.buffered ? 1u : 0u);
        EXPECT_EQ(s.buffered_positions.size(), c.buffered ? 1u : 0u);
    }
}

TEST(AccountState, AccountsEventKeepsOrClearsByCurrentAccount) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> after;
        bool cleared;
        std::optional<double> equity;  // metrics afterwards
    };
    const Case cases[] = {
        {"A", "A", false, 1.0},         // same account: everything kept
        {"A", "B", true, 2.0},          // different: lists emptied, metrics from the cache
        {"A", "C", true, std::nullopt}, // different and never cached
        {"A", std::nullopt, true, std::nullopt},
        {std::nullopt, std::nullopt, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("-") + " -> " + c.after.value_or("-"));
        AccountState s;
        s.apply(accounts_event(c.before, {"A", "B", "C"}));
        s.metrics_cache["B"] = metrics(2.0);
        s.metrics = metrics(1.0);
        s.orders = {order("1")};
        s.positions = {position("p")};
        s.instruments = {instrument("1", "X")};
        s.short_locate_requests = {ShortLocateRequest{.id = "r"}};
        s.quotes["X"] = Quote{.last = 1.0, .symbol = "X"};
        s.apply(accounts_event(c.after, {"B", "C"}));
        EXPECT_EQ(s.orders.empty(), c.cleared);
        EXPECT_EQ(s.positions.empty(), c.cleared);
        EXPECT_EQ(s.metrics ? s.metrics->equity : std::nullopt, c.equity);
        EXPECT_EQ(s.current_account ? std::optional(s.current_account->id) : std::nullopt, c.after);
        EXPECT_EQ(s.accounts.size(), 2u);
        EXPECT_EQ(s.instruments.size(), 1u);
        EXPECT_EQ(s.short_locate_requests.size(), 1u);
        EXPECT_EQ(s.quotes.size(), 1u);
    }
}

TEST(AccountState, AccountSwitched) {
    auto prepared = [] {
        AccountState s;
        s.apply(accounts_event("A", {"A", "B"}));
        s.metrics = metrics(1.0);
        s.metrics_cache["B"] = metrics(2.0);
        s.orders = {order("1")};
        s.positions = {position("p")};
        s.short_locate_requests = {ShortLocateRequest{.id = "r"}};
        s.buffered_orders["Z"] = {order("z")};
        return s;
    };
    {  // to another known account
        AccountState s = prepared();
        s.apply(event::AccountSwitched{"B"});
        EXPECT_EQ(s.current_account->id, "B");
        EXPECT_EQ(s.metrics->equity, 2.0);
        EXPECT_TRUE(s.orders.empty());
        EXPECT_TRUE(s.positions.empty());
        EXPECT_TRUE(s.short_locate_requests.empty());
        EXPECT_EQ(s.buffered_orders.size(), 1u);
    }
    {  // to the current account: lists kept, metrics reloaded from the (empty) cache
        AccountState s = prepared();
        s.apply(event::AccountSwitched{"A"});
        EXPECT_EQ(s.current_account->id, "A");
        EXPECT_FALSE(s.metrics);
        EXPECT_EQ(s.orders.size(), 1u);
        EXPECT_EQ(s.positions.size(), 1u);
        EXPECT_EQ(s.short_locate_requests.size(), 1u);
    }
    {  // to an unknown account: nothing at all changes
        AccountState s = prepared();
        const AccountState before = prepared();
        s.apply(event::AccountSwitched{"Q"});
        EXPECT_EQ(s.current_account, before.current_account);
        EXPECT_EQ(s.metrics, before.metrics);
        EXPECT_EQ(s.orders, before.orders);
        EXPECT_EQ(s.short_locate_requests, before.short_locate_requests);
    }
    {  // with no current account the switch is never "the same"
        AccountState s;
        s.apply(accounts_event(std::nullopt, {"A"}));
        s.orders = {order("1")};
        s.apply(event::AccountSwitched{"A"});
        EXPECT_EQ(s.current_account->id, "A");
        EXPECT_TRUE(s.orders.empty());
    }
}

TEST(AccountState, MetricsAreCachedPerAccount) {
    AccountState s;
    s.apply(accounts_event("A", {"A", "B"}));
    s.apply(event::AccountMetrics{metrics(5.0), "B"});  // another account: cache only
    EXPECT_FALSE(s.metrics);
    EXPECT_EQ(s.metrics_cache.at("B").equity, 5.0);
    s.apply(event::AccountMetrics{metrics(7.0), "A"});
    EXPECT_EQ(s.metrics->equity, 7.0);
    s.apply(event::AccountMetrics{metrics(8.0), ""});  // empty id: shown, not cached
    EXPECT_EQ(s.metrics->equity, 8.0);
    EXPECT_EQ(s.metrics_cache.size(), 2u);
    EXPECT_EQ(s.metrics_cache.at("A").equity, 7.0);
    s.apply(event::AccountSwitched{"B"});
    EXPECT_EQ(s.metrics->equity, 5.0);
}

TEST(AccountState, QuotesMergeFieldByField) {
    AccountState s;
    s.apply(event::PriceUpdate{Quote{.bid = 10.0, .time = 1, .symbol = "X"}});
    s.apply(event::PriceUpdate{Quote{.last = 10.5, .symbol = "X"}});
    s.apply(event::PriceUpdate{Quote{.ask = 11.0, .time = 2, .symbol = "X"}});
    s.apply(event::PriceUpdate{Quote{.symbol = "Y"}});
    EXPECT_EQ(s.quotes.at("X"), (Quote{.bid = 10.0, .ask = 11.0, .last = 10.5, .time = 2, .symbol = "X"}));
    EXPECT_EQ(s.quotes.at("Y"), Quote{.symbol = "Y"});
}

TEST(AccountState, InstrumentsReplaceBySymbol) {
    AccountState s;
    s.apply(event::Instruments{{instrument("1", "AAPL", "first"), instrument("2", std::nullopt, "nameless 1"),
                                instrument("3", "MSFT"), instrument("1", "AAPL", "second")}});
    s.apply(event::Instruments{{instrument("4", std::nullopt, "nameless 2")}});
    ASSERT_EQ(s.instruments.size(), 3u);
    EXPECT_EQ(s.instruments[0].description, "second");
    EXPECT_EQ(s.instruments[1].description, "nameless 2");
    EXPECT_EQ(s.instruments[1].id, "4");
    EXPECT_EQ(s.instruments[2].symbol, "MSFT");
}

TEST(AccountState, ShortLocateUpdatesReplaceInPlace) {
    AccountState s;
    s.apply(event::ShortLocateUpdate{ShortLocateRequest{.id = "1", .symbol = "A"}});
    s.apply(event::ShortLocateUpdate{ShortLocateRequest{.id = "2", .symbol = "B"}});
    s.apply(event::ShortLocateUpdate{
        ShortLocateRequest{.id = "1", .symbol = "A", .status = ShortLocateStatus::Quoted}});
    ASSERT_EQ(s.short_locate_requests.size(), 2u);
    EXPECT_EQ(s.short_locate_requests[0].id, "1");
    EXPECT_EQ(s.short_locate_requests[0].status, ShortLocateStatus::Quoted);
    EXPECT_EQ(s.short_locate_requests[1].id, "2");
}

TEST(AccountState, SymbolFillInUsesInstrumentsKnownWhenApplied) {
    AccountState s;
    s.apply(event::Instruments{{instrument(std::nullopt, "NOID"), instrument("100", "AAPL"),
                                instrument("100", "AAPL2"), instrument("300", std::nullopt)}});
    s.apply(event::Positions{"", {position("a", "100"), position("b", "200"), position("c", "100", "KEEP"),
                                  position("d"), position("e", "300")}});
    s.apply(event::Instruments{{instrument("200", "LATE")}});
    ASSERT_EQ(s.positions.size(), 5u);
    EXPECT_EQ(s.positions[0].symbol, "AAPL");
    EXPECT_EQ(s.positions[1].symbol, std::nullopt);  // its instrument came later
    EXPECT_EQ(s.positions[2].symbol, "KEEP");
    EXPECT_EQ(s.positions[3].symbol, std::nullopt);
    EXPECT_EQ(s.positions[4].symbol, std::nullopt);  // the instrument has no symbol
}

// Long lists take an indexed path; the outcome must be the same first-match / replace-in-place.
TEST(AccountState, LongListsKeepFirstMatchAndPositions) {
    std::vector<Instrument> batch;
    for (int i = 0; i < 40; ++i) batch.push_back(instrument(std::to_string(1000 + i), "S" + std::to_string(i % 20)));
    batch.push_back(instrument("nameless-1", std::nullopt));
    batch.push_back(instrument("nameless-2", std::nullopt));
    AccountState s;
    s.apply(event::Instruments{{instrument("0", "S5", "stored first"), instrument("x", std::nullopt)}});
    s.apply(event::Instruments{batch});
    ASSERT_EQ(s.instruments.size(), 21u);
    EXPECT_EQ(s.instruments[0].symbol, "S5");
    EXPECT_EQ(s.instruments[0].id, "1025");  // last of S5 in the batch, at the first S5's place
    EXPECT_EQ(s.instruments[1].id, "nameless-2");
    EXPECT_EQ(s.instruments[2].symbol, "S0");
    EXPECT_EQ(s.instruments[2].id, "1020");

    // Several instruments share an id: the first one in the list gives the symbol.
    s.instruments.push_back(instrument("1020", "LATER-DUPLICATE"));
    std::vector<Position> list;
    for (int i = 0; i < 300; ++i) list.push_back(position("p" + std::to_string(i), std::to_string(1000 + i % 50)));
    s.apply(event::Positions{"", list});
    ASSERT_EQ(s.positions.size(), 300u);
    EXPECT_EQ(s.positions[20].symbol, "S0");                // id 1020, first entry wins
    EXPECT_EQ(s.positions[5].symbol, std::nullopt);         // id 1005 was replaced by 1025
    EXPECT_EQ(s.positions[25].symbol, "S5");                // id 1025
    EXPECT_EQ(s.positions[45].symbol, std::nullopt);        // no instrument 1045
}

TEST(AccountState, SimpleReplacementsAndIdle) {
    AccountState s;
    s.apply(event::ShortLocateDestinations{{"LOC1", "LOC2"}});
    s.apply(event::DefaultRoutes{{{"A", {{"STOCK", "SMART"}}}}});
    s.apply(event::UserSettings{{{"k", "v"}}});
    s.apply(event::UserSettings{{{"k2", "v2"}}});
    const AccountState before = s;
    s.apply(event::Idle{});
    EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"LOC1", "LOC2"}));
    EXPECT_EQ(s.default_routes.at("A").at("STOCK"), "SMART");
    EXPECT_EQ(s.user_settings, (SettingsMap{{"k2", "v2"}}));
    EXPECT_EQ(s.connection_status, before.connection_status);
    EXPECT_EQ(s.user_settings, before.user_settings);
}

// Debug lines: the switch is read once per process, so a child process runs the events below
// with QUENNET_DEBUG set, and this test compares what it wrote to standard error.
TEST(AccountStateDebug, ChildAppliesEvents) {
    if (!std::getenv("QUENNET_STATE_DEBUG_CHILD")) GTEST_SKIP() << "runs only as the child of DebugLines";
    AccountState s;
    s.apply(event::Orders{"A", {order("1"), order("2")}});
    s.apply(accounts_event("A", {"A"}));
    AccountMetrics m;
    m.equity = 1234.5;
    m.open_pl = 1.0;
    s.apply(event::AccountMetrics{m, "A"});
    s.apply(event::AccountSwitched{"Q"});
    s.apply(event::PriceUpdate{Quote{.bid = 1e16, .last = 0.00001, .symbol = "X"}});
    Instrument inst = instrument("1", "X");
    inst.additional_fields = std::map<std::string, nlohmann::json>{{"a", "b\"c"}, {"n", 1.5}};
    s.apply(event::Instruments{{inst}});
    s.apply(event::ShortLocateDestinations{{"L1", "L\"2"}});
    s.apply(event::ShortLocateUpdate{ShortLocateRequest{.id = "9", .symbol = "X", .status = ShortLocateStatus::Expired}});
    s.apply(event::DefaultRoutes{{{"A", {{"STOCK", "R"}}}}});
    s.apply(event::UserSettings{{{"k", "v"}, {"k2", "v"}}});
    s.apply(event::Idle{});
}

TEST(AccountStateDebug, DebugLines) {
    if (std::getenv("QUENNET_STATE_DEBUG_CHILD")) GTEST_SKIP();
    const auto child = testing::run_child_case("AccountStateDebug.ChildAppliesEvents", {{"QUENNET_DEBUG", ""}, {"QUENNET_STATE_DEBUG_CHILD", "1"}});
    ASSERT_EQ(child.status, 0) << child.err;
    const std::string& err = child.err;
    EXPECT_EQ(err,
              "[state] ACCOUNTS: old_current= new_current=A available=1\n"
              "[state] Account changed \u2014 metrics_cached=false\n"
              "[state] Applying 2 buffered orders for account A\n"
              "[state] ACCOUNT_METRICS accountId=A current=A matches=true\n"
              "[state] Metrics values: equity=Some(1234.5) bp=None openPl=Some(1.0) dayRpl=None\n"
              "[state] ACCOUNT_SWITCHED: old=A new=Q\n"
              "[state] ACCOUNT_SWITCHED: account Q not found in accounts list\n"
              "[state] PRICE_UPDATE symbol=X bid=Some(1e16) ask=None last=Some(1e-5)\n"
              "[state] INSTRUMENT sym=X additionalFields=Some({\"a\": String(\"b\\\"c\"), \"n\": Number(1.5)})\n"
              "[state] SHORT_LOCATE_DESTINATIONS: [\"L1\", \"L\\\"2\"]\n"
              "[state] SHORT_LOCATE_UPDATE: id=9 symbol=X status=Expired\n"
              "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"R\"}}\n"
              "[state] USER_SETTINGS: 2 keys\n");
}

}  // namespace
}  // namespace quennet

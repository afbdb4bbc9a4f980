// The client against the simulated gateway over loopback: handshake, one-shot reads,
// subscriptions, routing by request id / order id / kind, and cancels on drop.

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace quennet::tws {
namespace {

using namespace testing;

template <class T, class V>
const T* as(const V& v) {
    return std::get_if<T>(&v);
}

TEST(TwsClient, ConnectsAndReadsTheConnectBurst) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect(7);
    ASSERT_TRUE(client.has_value()) << client.error().message();
    EXPECT_EQ(client->server_version(), 178);
    EXPECT_EQ(client->connection_time(), "20250102 09:30:00 EST");
    EXPECT_EQ(client->client_id(), 7);
    EXPECT_TRUE(client->is_connected());
    EXPECT_EQ(gw.gateway.handshakes(), std::vector<std::string>{"v100..178"});
    auto start = gw.requests_with_id(71);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].fields, (std::vector<std::string>{"71", "2", "7", ""}));

    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts.has_value()) << accounts.error().message();
    EXPECT_EQ(*accounts, (std::vector<std::string>{"DU111111", "DU222222"}));
    EXPECT_EQ(client->next_order_id(), 1000);
    EXPECT_EQ(client->next_order_id(), 1001);
    auto asked = client->next_valid_id();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, 1000);
    EXPECT_EQ(client->next_order_id(), 1002);  // the local counter never goes back
    for (const auto& r : gw.gateway.requests()) EXPECT_EQ(r.problem, "") << r.fields[0];
}

TEST(TwsClient, PositionsUntilEndThenCancelOnDrop) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    std::vector<Position> got;
    {
        auto sub = client->positions();
        ASSERT_TRUE(sub.has_value());
        for (;;) {
            auto item = sub->next();
            ASSERT_TRUE(item.has_value()) << item.error().message();
            if (as<PositionEnd>(*item)) break;
            got.push_back(std::get<Position>(*item));
        }
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].account, "DU111111");
    EXPECT_EQ(got[0].contract.con_id, 265598);
    EXPECT_EQ(got[0].contract.symbol, "AAPL");
    EXPECT_EQ(got[0].position.value(), 100.0);
    EXPECT_EQ(got[0].avg_cost, 150.25);
    EXPECT_EQ(got[1].position.text, "-0.5");
    EXPECT_EQ(got[1].avg_cost, 12345678.0);  // sent as 1.2345678E7
    EXPECT_EQ(got[3].account, "DU222222");
    ASSERT_TRUE(gw.gateway.wait_for_requests(64, 1, 2s)) << "dropping the subscription sends cancelPositions";
    EXPECT_EQ(gw.requests_with_id(64)[0].fields, (std::vector<std::string>{"64", "1"}));
}

TEST(TwsClient, AllOpenOrdersWithStatuses) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto sub = client->all_open_orders();
    ASSERT_TRUE(sub.has_value());
    std::vector<OpenOrder> orders;
    std::vector<OrderStatus> statuses;
    for (;;) {
        auto item = sub->next();
        ASSERT_TRUE(item.has_value()) << item.error().message();
        if (as<OpenOrderEnd>(*item)) break;
        if (auto* o = as<OpenOrder>(*item)) orders.push_back(*o);
        if (auto* s = as<OrderStatus>(*item)) statuses.push_back(*s);
    }
    ASSERT_EQ(orders.size(), 3u);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(orders[0].order_id, 11);
    EXPECT_EQ(orders[0].contract.symbol, "AAPL");
    EXPECT_EQ(orders[0].order.action, "BUY");
    EXPECT_EQ(orders[0].order.order_type, "LMT");
    EXPECT_EQ(orders[0].order.lmt_price, 140.5);
    EXPECT_EQ(orders[0].order.tif, "DAY");
    EXPECT_EQ(orders[0].order.account, "DU111111");
    EXPECT_EQ(orders[0].order.perm_id, 2126726143);
    EXPECT_EQ(orders[0].state.status, "Submitted");
    EXPECT_EQ(orders[1].order.total_quantity.text, "0.5");
    EXPECT_EQ(orders[1].order.aux_price, 180.0);
    EXPECT_EQ(orders[1].order.lmt_price, std::nullopt);
    EXPECT_EQ(orders[2].order.account, "DU222222");
    EXPECT_EQ(statuses[2].order_id, 13);
    EXPECT_EQ(statuses[2].filled.value(), 2.0);
    EXPECT_EQ(statuses[2].remaining.value(), 3.0);
    EXPECT_EQ(statuses[2].avg_fill_price, 411.75);
}

TEST(TwsClient, AccountSummaryEndsOnceAndIsCancelledOnDrop) {
    auto scenario = demo_scenario();
    scenario.faults.account_summary_end_twice = true;
    RunningGateway gw(std::move(scenario));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    int request_id = 0;
    std::vector<AccountSummaryRow> rows;
    {
        auto sub = client->account_summary("All", {"NetLiquidation", "AccountType", "$LEDGER:ALL"});
        ASSERT_TRUE(sub.has_value());
        request_id = sub->request_id();
        for (;;) {
            auto item = sub->next();
            ASSERT_TRUE(item.has_value()) << item.error().message();
            if (as<AccountSummaryEnd>(*item)) break;
            rows.push_back(std::get<AccountSummaryRow>(*item));
        }
        // The repeated end marker is swallowed: nothing else is queued.
        auto more = sub->next_for(200ms);
        ASSERT_FALSE(more.has_value());
        EXPECT_EQ(more.error().kind(), ErrorKind::Timeout);
    }
    ASSERT_EQ(rows.size(), 5u);  // AccountType, 3 x NetLiquidation, UnrealizedPnL (a ledger tag)
    EXPECT_EQ(rows[0].tag, "AccountType");
    EXPECT_EQ(rows[0].value, "INDIVIDUAL");
    EXPECT_EQ(rows[0].currency, "");
    EXPECT_EQ(rows[0].request_id, request_id);
    auto req = gw.requests_with_id(62);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].fields[3], "All");
    EXPECT_EQ(req[0].fields[4], "NetLiquidation,AccountType,$LEDGER:ALL");
    ASSERT_TRUE(gw.gateway.wait_for_requests(63, 1, 2s));
    EXPECT_EQ(gw.requests_with_id(63)[0].fields[2], std::to_string(request_id));
}

TEST(TwsClient, PnlUpdatesUntilDroppedThenCancelled) {
    auto scenario = demo_scenario();
    scenario.pnl_interval_ms = 50;
    RunningGateway gw(std::move(scenario));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    int id = 0;
    {
        auto sub = client->pnl("DU111111", "");
        ASSERT_TRUE(sub.has_value());
        id = sub->request_id();
        auto first = sub->next();
        ASSERT_TRUE(first.has_value()) << first.error().message();
        EXPECT_EQ(first->daily_pnl, 12.5);
        EXPECT_EQ(first->unrealized_pnl, 100.25);
        EXPECT_EQ(first->realized_pnl, std::nullopt);  // sent as unset
        auto second = sub->next();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->realized_pnl, 2.0);
    }
    ASSERT_TRUE(gw.gateway.wait_for_requests(93, 1, 2s));
    EXPECT_EQ(gw.requests_with_id(93)[0].fields, (std::vector<std::string>{"93", std::to_string(id)}));
    EXPECT_EQ(gw.requests_with_id(92)[0].fields, (std::vector<std::string>{"92", std::to_string(id), "DU111111", ""}));
}

TEST(TwsClient, ErrorForARequestEndsOnlyThatRequest) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto good = client->pnl("DU111111", "");
    auto bad = client->pnl("U999", "");
    ASSERT_TRUE(good.has_value());
    ASSERT_TRUE(bad.has_value());
    auto failed = bad->next();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Gateway);
    EXPECT_EQ(failed.error().code(), 321);
    EXPECT_TRUE(good->next().has_value());
    bad->cancel();
    EXPECT_FALSE(gw.gateway.wait_for_requests(93, 1, 300ms)) << "a request the gateway refused is not cancelled";
}

TEST(TwsClient, ConcurrentRequestsEachGetTheirOwnAnswer) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    constexpr int kRounds = 5;
    std::atomic<int> failures{0};
    auto check = [&](bool ok) {
        if (!ok) ++failures;
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto m = client->matching_symbols("AAP");
            check(m && m->size() == 2 && (*m)[0].contract.description == "APPLE INC");
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto d = client->contract_details(Contract::stock("SHOP"));
            check(d && d->size() == 2 && (*d)[1].contract.primary_exchange == "TSE");
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto s = client->account_summary("All", {"NetLiquidation"});
            int rows = 0;
            while (s) {
                auto item = s->next();
                if (!item || as<AccountSummaryEnd>(*item)) break;
                check(std::get<AccountSummaryRow>(*item).request_id == s->request_id());
                ++rows;
            }
            check(rows == 3);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto a = client->managed_accounts();
            check(a && a->size() == 2);
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
}

TEST(TwsClient, SymbolSearchAndContractDetails) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto found = client->matching_symbols("es");
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].contract.sec_type, "FUT");
    EXPECT_EQ((*found)[0].contract.description, "E-mini S&P 500");
    EXPECT_EQ((*found)[0].derivative_sec_types, std::vector<std::string>{"FOP"});
    auto none = client->matching_symbols("ZZZZ");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    auto details = client->contract_details(Contract::stock("AAPL"));
    ASSERT_TRUE(details.has_value()) << details.error().message();
    ASSERT_EQ(details->size(), 1u);
    const auto& d = (*details)[0];
    EXPECT_EQ(d.contract.con_id, 265598);
    EXPECT_EQ(d.long_name, "APPLE INC");
    EXPECT_EQ(d.min_tick, 0.01);
    EXPECT_EQ(d.contract.multiplier, "");
    EXPECT_EQ(d.trading_hours, (std::vector<std::string>{"20250102:0400-20250102:2000", "20250103:0400-20250103:2000"}));
    EXPECT_EQ(d.sec_id_list, (std::vector<TagValue>{{"ISIN", "US0378331005"}}));
    auto req = gw.requests_with_id(9);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].fields[4], "AAPL");
    EXPECT_EQ(req[0].fields[10], "SMART");
    EXPECT_EQ(req[0].fields[12], "USD");

    auto unknown = client->contract_details(Contract::stock("NOPE"));
    ASSERT_TRUE(unknown.has_value()) << "error 200 means no such contract: an empty list";
    EXPECT_TRUE(unknown->empty());
}

TEST(TwsClient, PlaceOrderShowsUpOnTheOrderStream) {
    auto scenario = demo_scenario();
    scenario.fill_orders = true;
    RunningGateway gw(std::move(scenario));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto stream = client->order_update_stream();
    ASSERT_TRUE(stream.has_value());
    auto empty = stream->try_next();
    while (empty.has_value()) empty = stream->try_next();  // the connect burst's farm notices
    EXPECT_EQ(empty.error().kind(), ErrorKind::NotReady);

    int id = client->next_order_id();
    Order order = Order::limit("BUY", 10, 123.45);
    order.account = "DU111111";
    ASSERT_TRUE(client->place_order(id, Contract::stock("AAPL"), order).has_value());
    std::vector<std::string> seen;
    int skipped = 0;
    while (seen.size() < 6 || skipped < 2) {
        auto item = next_order_item(*stream);
        ASSERT_TRUE(item.has_value()) << item.error().message();
        if (auto* o = as<OpenOrder>(*item)) {
            EXPECT_EQ(o->order_id, id);
            EXPECT_EQ(o->order.lmt_price, 123.45);
            seen.push_back("open " + o->state.status);
        } else if (auto* s = as<OrderStatus>(*item)) {
            seen.push_back("status " + s->status);
        } else if (as<Skipped>(*item)) {
            ++skipped;
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"open PreSubmitted", "status PreSubmitted", "open Submitted",
                                              "status Submitted", "open Filled", "status Filled"}));
    auto placed = gw.requests_with_id(3);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].problem, "");
    EXPECT_EQ(placed[0].fields.size(), 114u);
    EXPECT_EQ(placed[0].fields[23], "DU111111");
}

TEST(TwsClient, CancelOrderYieldsResponsesUntilCancelled) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto responses = client->cancel_order(11);
    ASSERT_TRUE(responses.has_value());
    std::vector<std::string> seen;
    for (;;) {
        auto item = responses->next();
        if (!item) {
            EXPECT_EQ(item.error().kind(), ErrorKind::Ended) << item.error().message();
            break;
        }
        if (auto* s = as<OrderStatus>(*item)) seen.push_back(s->status);
        if (auto* n = as<Notice>(*item)) seen.push_back(std::to_string(n->code));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"PendingCancel", "202", "Cancelled"}));
    EXPECT_EQ(gw.requests_with_id(4)[0].fields, (std::vector<std::string>{"4", "1", "11", ""}));

    // Cancelling again, and cancelling an unknown order: the gateway's error ends the responses.
    for (auto [order_id, code] : {std::pair{11, 10148}, std::pair{4242, 10147}}) {
        auto again = client->cancel_order(order_id);
        ASSERT_TRUE(again.has_value());
        Result<OrderUpdate> item = again->next();
        while (item && as<Notice>(*item)) item = again->next();
        ASSERT_FALSE(item.has_value());
        EXPECT_EQ(item.error().kind(), ErrorKind::Gateway);
        EXPECT_EQ(item.error().code(), code);
    }
}

TEST(TwsClient, RejectedOrderReportsOnTheStream) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto stream = client->order_update_stream();
    ASSERT_TRUE(stream.has_value());
    int id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, Contract::stock("BADSYM"), Order::market("SELL", 1)).has_value());
    auto notice = next_order_item(*stream);
    ASSERT_TRUE(notice.has_value());
    ASSERT_TRUE(as<Notice>(*notice));
    EXPECT_EQ(std::get<Notice>(*notice).id, id);
    EXPECT_EQ(std::get<Notice>(*notice).code, 201);
    auto status = next_order_item(*stream);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(std::get<OrderStatus>(*status).status, "Inactive");
}

TEST(TwsClient, DroppingTheLastHandleEndsBlockedSubscriptions) {
    auto scenario = demo_scenario();
    scenario.pnl_interval_ms = 60'000;
    scenario.pnl.clear();  // no P&L updates ever: the reader stays blocked
    RunningGateway gw(std::move(scenario));
    std::optional<Subscription<PnL>> pnl;
    std::optional<Subscription<OrderUpdate>> stream;
    {
        auto client = gw.connect();
        ASSERT_TRUE(client.has_value());
        Client copy = *client;  // copies share the connection
        auto p = copy.pnl("DU111111", "");
        ASSERT_TRUE(p.has_value());
        pnl.emplace(std::move(*p));
        auto s = client->order_update_stream();
        ASSERT_TRUE(s.has_value());
        stream.emplace(std::move(*s));
        auto blocked = std::async(std::launch::async, [&] { return pnl->next(); });
        EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
        client = std::unexpected(Error(ErrorKind::Ended, "dropped"));  // one handle gone, one left
        EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
        EXPECT_EQ(gw.gateway.live_connections(), 1);
        std::thread([last = std::move(copy)] {}).join();  // the last handle is dropped, on another thread
        ASSERT_EQ(blocked.wait_for(3s), std::future_status::ready) << "the blocked reader woke up";
        auto ended = blocked.get();
        ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(ended.error().kind(), ErrorKind::Ended);
    }
    auto take = stream->try_next();
    while (take.has_value()) take = stream->try_next();  // notices queued before the end
    EXPECT_EQ(take.error().kind(), ErrorKind::Ended);
    EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2s)) << "the socket was closed";
}

TEST(TwsClient, OutgoingMessagesArePacedToFiftyPerSecond) {
    RunningGateway gw(demo_scenario());
    auto started = std::chrono::steady_clock::now();
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    constexpr int kMessages = 110;
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_TRUE(client->place_order(client->next_order_id(), Contract::stock("AAPL"), Order::market("BUY", 1)));
    }
    // startApi and 110 orders: at most 50 in any second, so the last one leaves two seconds
    // after startApi at the earliest.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1990ms);
    ASSERT_TRUE(gw.gateway.wait_for_requests(3, kMessages, 10s));
    std::vector<std::chrono::steady_clock::time_point> at;
    for (const auto& r : gw.gateway.requests()) at.push_back(r.received_at);
    // Seen from the gateway (its own scheduling adds jitter): 51 messages never within 0.9 s.
    for (std::size_t i = 50; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 50], 900ms) << "message " << i;
    }
}

}  // namespace
}  // namespace quennet::tws

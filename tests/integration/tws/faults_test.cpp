// The client against a misbehaving gateway: resets, rejections, silence, wrong versions,
// malformed and truncated messages.

#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "tws/frame_reader.hpp"

namespace quennet::tws {
namespace {

using namespace testing;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The error of a call that should fail; a stand-in that matches no expectation when it answered.
template <class T>
Error failure(const Result<T>& r) {
    return r ? Error(ErrorKind::Ended, "answered") : r.error();
}

TEST(TwsFaults, ResetOnManagedAccountsThenRetrySucceeds) {
    auto scenario = demo_scenario();
    scenario.faults.reset_managed_accounts = 2;
    RunningGateway gw(std::move(scenario));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    // As the connector does: retry at once while the failure is a reset.
    int resets = 0;
    Result<std::vector<std::string>> accounts = client->managed_accounts();
    while (!accounts && accounts.error().kind() == ErrorKind::ConnectionReset && resets < 3) {
        EXPECT_TRUE(contains(accounts.error().message(), "connection reset")) << accounts.error().message();
        ++resets;
        accounts = client->managed_accounts();
    }
    ASSERT_TRUE(accounts.has_value()) << accounts.error().message();
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(accounts->size(), 2u);
    EXPECT_EQ(gw.gateway.connections_accepted(), 3);
    EXPECT_EQ(gw.requests_with_id(17).size(), 3u);
    // Every connection sent startApi with the same client id.
    for (const auto& r : gw.requests_with_id(71)) EXPECT_EQ(r.fields[2], "7");
    EXPECT_TRUE(client->is_connected());
    // Order ids stay usable after the reconnect.
    EXPECT_GE(client->next_order_id(), 1000);
}

TEST(TwsFaults, GivesUpAfterTheAllowedReconnects) {
    RunningGateway gw(demo_scenario());
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value());
    auto stream = client->order_update_stream();
    ASSERT_TRUE(stream.has_value());
    gw.gateway.set_faults([](sim::TwsFaults& f) { f.silent_after_accept = true; });
    gw.gateway.drop_connections(true);
    auto ended = next_order_item(*stream, 10s);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind(), ErrorKind::NotConnected) << ended.error().message();
    EXPECT_TRUE(contains(ended.error().message(), "reconnecting failed")) << ended.error().message();
    EXPECT_FALSE(client->is_connected());
    auto later = client->managed_accounts();
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().kind(), ErrorKind::NotConnected);
    EXPECT_TRUE(contains(later.error().message(), "No connection"));
}

TEST(TwsFaults, DuplicateClientIdIsRejectedWith326) {
    auto scenario = demo_scenario();
    scenario.faults.reject_client_ids = {5};
    RunningGateway gw(std::move(scenario));
    auto rejected = gw.connect(5);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().kind(), ErrorKind::Handshake);
    EXPECT_EQ(rejected.error().code(), 326);
    EXPECT_TRUE(contains(rejected.error().message(), "client id is already in use")) << rejected.error().message();
    EXPECT_TRUE(contains(rejected.error().message(), "fill whole buffer")) << rejected.error().message();

    // An id held by a live connection is refused too, and free again once that client is gone.
    {
        auto first = gw.connect(8);
        ASSERT_TRUE(first.has_value());
        auto second = gw.connect(8);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().code(), 326);
    }
    ASSERT_TRUE(gw.gateway.wait_for_live_connections(0, 2s));
    EXPECT_TRUE(gw.connect(8).has_value());
}

TEST(TwsFaults, TimeoutsInsteadOfHanging) {
    struct Case {
        const char* name;
        void (*fault)(sim::TwsFaults&);
        std::string_view expected;
    };
    const Case cases[] = {
        {"no handshake answer", [](sim::TwsFaults& f) { f.silent_after_accept = true; }, "sent no server version"},
        {"no connect burst", [](sim::TwsFaults& f) { f.silent_after_handshake = true; },
         "no managed accounts and next valid id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = demo_scenario();
        c.fault(scenario.faults);
        RunningGateway gw(std::move(scenario));
        ClientOptions o = quick_options();
        o.handshake_timeout = 300ms;
        auto started = std::chrono::steady_clock::now();
        auto client = gw.connect(7, o);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(client.has_value());
        EXPECT_EQ(client.error().kind(), ErrorKind::Timeout);
        EXPECT_TRUE(contains(client.error().message(), c.expected)) << client.error().message();
        EXPECT_LT(took, 2s);
    }

    // Connected, then the gateway answers nothing: every one-shot read times out.
    auto scenario = demo_scenario();
    scenario.faults.silent_requests = true;
    RunningGateway gw(std::move(scenario));
    ClientOptions o = quick_options();
    o.request_timeout = 250ms;
    auto client = gw.connect(7, o);
    ASSERT_TRUE(client.has_value());
    // Each one-shot request names itself in its time-out.
    const std::pair<std::function<Error()>, std::string_view> one_shots[] = {
        {[&] { return failure(client->managed_accounts()); },
         "no answer to reqManagedAccts from the gateway within 250 ms"},
        {[&] { return failure(client->next_valid_id()); }, "no answer to reqIds from the gateway within 250 ms"},
        {[&] { return failure(client->matching_symbols("AAP")); },
         "no answer to reqMatchingSymbols from the gateway within 250 ms"},
        {[&] { return failure(client->contract_details(Contract::stock("AAPL"))); },
         "no answer to reqContractData from the gateway within 250 ms"},
    };
    for (const auto& [call, expected] : one_shots) {
        SCOPED_TRACE(expected);
        Error e = call();
        EXPECT_EQ(e.kind(), ErrorKind::Timeout);
        EXPECT_EQ(e.message(), expected);
    }
    auto positions = client->positions();
    ASSERT_TRUE(positions.has_value());
    auto item = positions->next();
    ASSERT_FALSE(item.has_value());
    EXPECT_EQ(item.error().kind(), ErrorKind::Timeout);
}

TEST(TwsFaults, ConnectionRefusedAndBadAddresses) {
    int port = 0;
    {
        RunningGateway gw(demo_scenario());
        port = gw.gateway.port();
    }  // stopped: nothing listens there now
    auto refused = Client::connect("127.0.0.1:" + std::to_string(port), 7, quick_options());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::ConnectFailed);
    EXPECT_TRUE(contains(refused.error().message(), "Connection refused")) << refused.error().message();

    for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":4002", "host:99999", "host:12ab"}) {
        auto r = Client::connect(bad, 7, quick_options());
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidArgument) << bad;
    }
}

TEST(TwsFaults, ServerVersionsOutsideWhatWeDecodeAreRefused) {
    struct Case {
        int version;
        bool accepted;
        std::string_view text;
    };
    const Case cases[] = {
        {99, false, "unsupported server version 99"}, {300, false, "unsupported server version 300"},
        {187, false, "unsupported server version 187"}, {175, false, "gateway too old"},
        {176, true, ""}, {177, true, ""}, {178, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto scenario = demo_scenario();
        scenario.force_version = c.version;
        RunningGateway gw(std::move(scenario));
        auto client = gw.connect();
        if (!c.accepted) {
            ASSERT_FALSE(client.has_value());
            EXPECT_EQ(client.error().kind(), ErrorKind::UnsupportedVersion);
            EXPECT_TRUE(contains(client.error().message(), c.text)) << client.error().message();
            EXPECT_TRUE(gw.gateway.requests().empty()) << "nothing is sent after a refused version";
            continue;
        }
        ASSERT_TRUE(client.has_value()) << client.error().message();
        EXPECT_EQ(client->server_version(), c.version);
        // The order and open-order layouts follow the version (faProfile below 177).
        auto sub = client->all_open_orders();
        ASSERT_TRUE(sub.has_value());
        auto first = sub->next();
        ASSERT_TRUE(first.has_value()) << first.error().message();
        EXPECT_EQ(std::get<OpenOrder>(*first).state.status, "Submitted");
        EXPECT_EQ(std::get<OpenOrder>(*first).order.account, "DU111111");
        ASSERT_TRUE(client->place_order(client->next_order_id(), Contract::stock("AAPL"), Order::market("BUY", 1)));
        ASSERT_TRUE(gw.gateway.wait_for_requests(3, 1, 2s));
        EXPECT_EQ(gw.requests_with_id(3)[0].problem, "");
    }
}

TEST(TwsFaults, MalformedMessagesEndTheConnectionCleanly) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    auto raw = [](std::string_view text) {
        std::string payload(text);
        for (char& c : payload) {
            if (c == '|') c = '\0';
        }
        return frame(payload);
    };
    const Case cases[] = {
        {"zero length", std::string("\0\0\0\0", 4)},
        {"length above 16 MiB", std::string("\x01\x00\x00\x00", 4) + "xxxx"},
        {"id not a number", raw("x9|1|5|")},
        {"short position", raw("61|3|DU111111|265598|")},
        {"text in a number field", raw("9|1|next|")},
        {"no trailing NUL", frame("62\0" "1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningGateway gw(demo_scenario());
        auto client = gw.connect();
        ASSERT_TRUE(client.has_value());
        auto stream = client->order_update_stream();
        ASSERT_TRUE(stream.has_value());
        gw.gateway.inject_raw(c.bytes);
        auto item = next_order_item(*stream);
        ASSERT_FALSE(item.has_value());
        EXPECT_EQ(item.error().kind(), ErrorKind::Protocol) << item.error().message();
        EXPECT_FALSE(client->is_connected());
        auto after = client->managed_accounts();
        ASSERT_FALSE(after.has_value());
        EXPECT_EQ(after.error().kind(), ErrorKind::Protocol);
        EXPECT_TRUE(gw.gateway.wait_for_live_connections(0, 2s)) << "the client closed the socket";
    }
}

TEST(TwsFaults, CloseInTheMiddleOfAMessageDeliversOnlyWholeOnes) {
    auto scenario = demo_scenario();
    scenario.faults.close_after_messages = 1 + 5 + 2;  // version reply, connect burst, two positions, half a third
    RunningGateway gw(std::move(scenario));
    ClientOptions o = quick_options();
    o.reconnect_attempts = 0;
    auto client = gw.connect(7, o);
    ASSERT_TRUE(client.has_value());
    auto sub = client->positions();
    ASSERT_TRUE(sub.has_value());
    int positions = 0;
    Result<PositionUpdate> item = sub->next();
    for (; item; item = sub->next()) {
        ASSERT_TRUE(std::holds_alternative<Position>(*item));
        ++positions;
    }
    EXPECT_EQ(positions, 2);
    EXPECT_EQ(item.error().kind(), ErrorKind::ConnectionReset) << item.error().message();
    EXPECT_TRUE(contains(item.error().message(), "connection reset"));
}

TEST(TwsFaults, OneByteWritesAndBurstsAreReassembled) {
    auto scenario = demo_scenario();
    scenario.faults.split_writes = true;
    scenario.faults.notices_after_connect = {{-1, 1100, "Connectivity between IB and TWS has been lost."},
                                             {-1, 1102, "Connectivity between IB and TWS has been restored - data maintained."}};
    RunningGateway gw(std::move(scenario));
    auto client = gw.connect();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    auto orders = client->all_open_orders();
    ASSERT_TRUE(orders.has_value());
    int n = 0;
    for (auto item = orders->next(); item && !std::holds_alternative<OpenOrderEnd>(*item); item = orders->next()) ++n;
    EXPECT_EQ(n, 6);
    EXPECT_TRUE(client->is_connected()) << "1100/1102 notices keep the connection";
}

TEST(TwsFaults, WritingToAClosedConnectionNeitherRaisesSigpipeNorHangs) {
    ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);  // a stray SIGPIPE would kill this test
    RunningGateway gw(demo_scenario());
    ClientOptions o = quick_options();
    o.reconnect_attempts = 0;
    auto client = gw.connect(7, o);
    ASSERT_TRUE(client.has_value());
    gw.gateway.drop_connections(true);
    Status last;
    for (int i = 0; i < 50 && last.has_value(); ++i) {
        last = client->place_order(client->next_order_id(), Contract::stock("AAPL"), Order::market("BUY", 1));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(last.has_value());
    EXPECT_TRUE(last.error().kind() == ErrorKind::NotConnected || last.error().kind() == ErrorKind::ConnectionReset)
        << last.error().message();
}

}  // namespace
}  // namespace quennet::tws

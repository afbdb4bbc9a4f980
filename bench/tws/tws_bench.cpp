// Benchmarks of the TWS client library.
//
// Decode: openOrder and position messages as the gateway writes them, decoded in a loop.
// Snapshot: connect + positions + all open orders + account summary against the simulated
// gateway holding 2,000 positions and 2,000 open orders, by this library and by @stoqey/ib
// (node, same gateway, same requests). The times are from just before connect to the end of
// the account summary; node's start-up is excluded from its figure and reported separately.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tws/client.hpp"
#include "tws/decoder.hpp"
#include "tws_gateway.hpp"
#include "tws_server_messages.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace w = quennet::sim::tws_wire;
namespace tws = quennet::tws;

constexpr int kPositions = 2000;
constexpr int kOrders = 2000;

std::vector<double> g_ours_ms;
std::vector<double> g_peer_ms;
std::vector<double> g_peer_process_ms;

quennet::sim::TwsScenario snapshot_scenario() {
    nlohmann::json doc = {
        {"accounts", {"DU111111"}},
        {"generate", {{"positions", kPositions}, {"orders", kOrders}, {"account", "DU111111"}}},
        {"account_summary",
         {{{"account", "DU111111"}, {"tag", "NetLiquidation"}, {"value", "100000.00"}, {"currency", "USD"}},
          {{"account", "DU111111"}, {"tag", "TotalCashValue"}, {"value", "25000.00"}, {"currency", "USD"}},
          {{"account", "DU111111"}, {"tag", "BuyingPower"}, {"value", "400000.00"}, {"currency", "USD"}},
          {{"account", "DU111111"}, {"tag", "AvailableFunds"}, {"value", "99000.00"}, {"currency", "USD"}}}},
    };
    return *quennet::sim::TwsScenario::from_json(doc);
}

quennet::sim::TwsGateway& shared_gateway() {
    static quennet::sim::TwsGateway gateway(snapshot_scenario());
    return gateway;
}

int gateway_port() {
    static int port = [] {
        auto p = shared_gateway().start(0);
        if (!p) {
            fmt::print(stderr, "cannot start the gateway: {}\n", p.error());
            std::exit(1);
        }
        return *p;
    }();
    return port;
}

void BM_DecodeOpenOrder(benchmark::State& state) {
    quennet::sim::TwsOrder o;
    o.order_id = 42;
    o.account = "DU111111";
    o.con_id = 265598;
    o.symbol = "AAPL";
    o.local_symbol = "AAPL";
    o.trading_class = "NMS";
    o.quantity = "100";
    o.lmt_price = 150.25;
    o.perm_id = 2126726143;
    const std::string payload = w::open_order(178, o);
    for (auto _ : state) {
        auto msg = tws::decode(payload, 178);
        benchmark::DoNotOptimize(msg);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_DecodeOpenOrder);

void BM_DecodePosition(benchmark::State& state) {
    quennet::sim::TwsPosition p;
    p.account = "DU111111";
    p.con_id = 76792991;
    p.symbol = "TSLA";
    p.exchange = "NASDAQ";
    p.local_symbol = "TSLA";
    p.trading_class = "NMS";
    p.position = "500";
    p.avg_cost = 196.77;
    const std::string payload = w::position(p);
    for (auto _ : state) {
        auto msg = tws::decode(payload, 178);
        benchmark::DoNotOptimize(msg);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_DecodePosition);

// One snapshot with this library; returns counts read.
struct Counts {
    int positions = 0;
    int orders = 0;
    int summary_rows = 0;
};

Counts snapshot_ours(int client_id) {
    Counts c;
    auto client = tws::Client::connect(fmt::format("127.0.0.1:{}", gateway_port()), client_id);
    if (!client) {
        fmt::print(stderr, "connect failed: {}\n", client.error().message());
        std::exit(1);
    }
    {
        auto sub = client->positions();
        for (auto item = sub->next(); item && !std::holds_alternative<tws::PositionEnd>(*item); item = sub->next()) {
            ++c.positions;
        }
    }
    {
        auto sub = client->all_open_orders();
        for (auto item = sub->next(); item && !std::holds_alternative<tws::OpenOrderEnd>(*item); item = sub->next()) {
            if (std::holds_alternative<tws::OpenOrder>(*item)) ++c.orders;
        }
    }
    {
        auto sub = client->account_summary("All", {"NetLiquidation", "TotalCashValue", "BuyingPower", "AvailableFunds"});
        for (auto item = sub->next(); item && !std::holds_alternative<tws::AccountSummaryEnd>(*item); item = sub->next()) {
            ++c.summary_rows;
        }
    }
    return c;
}

void BM_SnapshotOurs(benchmark::State& state) {
    int client_id = 100;
    gateway_port();
    for (auto _ : state) {
        auto started = Clock::now();
        Counts c = snapshot_ours(client_id++);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (c.positions != kPositions || c.orders != kOrders || c.summary_rows != 4) {
            state.SkipWithError("incomplete snapshot");
            return;
        }
        g_ours_ms.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        shared_gateway().wait_for_live_connections(0, std::chrono::seconds(2));
    }
}
BENCHMARK(BM_SnapshotOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

std::string node_binary() {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        std::string p = std::string(dir) + "/node";
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// Runs the node script; returns its output.
std::string run_node(const std::string& node, int client_id, double& process_ms) {
    std::string script = QUENNET_SOURCE_DIR "/bench/tws/stoqey_snapshot.js";
    std::string command = fmt::format("NODE_PATH='{}/node_modules' '{}' '{}' {} {}", QUENNET_PEERS_DIR, node, script,
                                      gateway_port(), client_id);
    auto started = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (pipe != nullptr) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        ::pclose(pipe);
    }
    process_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return out;
}

void BM_SnapshotStoqey(benchmark::State& state) {
    std::string node = node_binary();
    if (node.empty() || !std::filesystem::exists(QUENNET_PEERS_DIR "/node_modules/@stoqey/ib/package.json")) {
        state.SkipWithError("node or @stoqey/ib missing (scripts/install-peers.sh)");
        return;
    }
    int client_id = 500;
    for (auto _ : state) {
        double process_ms = 0;
        std::string out = run_node(node, client_id++, process_ms);
        auto doc = nlohmann::json::parse(out, nullptr, false);
        if (doc.is_discarded() || !doc.contains("ms") || doc["positions"] != kPositions || doc["orders"] != kOrders) {
            state.SkipWithError(("peer run failed: " + out).c_str());
            return;
        }
        double ms = doc["ms"].get<double>();
        g_peer_ms.push_back(ms);
        g_peer_process_ms.push_back(process_ms);
        state.SetIterationTime(ms / 1000.0);
        shared_gateway().wait_for_live_connections(0, std::chrono::seconds(2));
    }
}
BENCHMARK(BM_SnapshotStoqey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_ours_ms.empty() && !g_peer_ms.empty()) {
        double ours = median(g_ours_ms);
        double peer = median(g_peer_ms);
        fmt::print("\nsnapshot (connect + {} positions + {} open orders + account summary), median wall time:\n",
                   kPositions, kOrders);
        fmt::print("  quennet::tws  {:8.1f} ms\n", ours);
        fmt::print("  @stoqey/ib    {:8.1f} ms   (whole node process incl. start-up: {:.1f} ms)\n", peer,
                   median(g_peer_process_ms));
        fmt::print("  ratio         {:8.2f}   (target <= 0.50)\n", ours / peer);
    }
    return 0;
}

// Benchmarks of the DXtrade stream pipeline over a realistic first burst.
//
// Pipeline: the burst's WebSocket frames, exactly as the simulator frames them and with the room
// after them the WebSocket client leaves, through frame splitting -> envelope -> dispatch -> events -> AccountState::apply, with a fresh splitter and
// store per pass. Beside it: simdjson's bare DOM parse of the same message texts, and the stages
// on their own (splitting; envelope + dispatch + events; apply; envelope + dispatch + events per
// message type). Throughput is counted in bytes
// and messages of the burst's message texts for every case, so the figures compare directly with
// bench/dxtrade/json_parse.js (Node's JSON.parse over the same texts).
//
//   bench_dxtrade --emit DIR   writes DIR/scenario.json (the burst as a simulator scenario) and
//                              DIR/messages.txt (the message texts, one per line), then exits
//   bench_dxtrade [Google Benchmark flags]   runs the benchmarks

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <simdjson.h>

#include "burst.hpp"
#include "dxtrade/ws/dispatch.hpp"
#include "dxtrade/ws/frames.hpp"
#include "dxtrade/ws/stream.hpp"
#include "state/account_state.hpp"

namespace {

namespace dx = quennet::dxtrade;
using quennet::AccountState;
using quennet::BrokerEvent;
using quennet::bench::BurstSpec;
using quennet::bench::FramedBurst;

// Framing variants: 0 = the simulator's default (one "len|message" per frame); 1 = ten messages
// per frame cut into frames of at most 16,384 UTF-16 units (messages held across frames).
quennet::sim::StreamFraming framing_of(int variant) {
    quennet::sim::StreamFraming f;
    if (variant == 1) {
        f.messages_per_frame = 10;
        f.split_units = 16384;
    }
    return f;
}

const nlohmann::json& scenario() {
    static const nlohmann::json doc = quennet::bench::make_scenario(BurstSpec{});
    return doc;
}

const FramedBurst& burst(int variant) {
    static std::map<int, FramedBurst> cache;
    auto it = cache.find(variant);
    if (it == cache.end()) {
        FramedBurst made = quennet::bench::framed_burst(scenario(), framing_of(variant));
        // The WebSocket client hands over each frame with room after it (kWsReadSlack), which
        // parse_frame passes on with the messages; the frames and texts here get the same.
        for (std::string& frame : made.frames) frame.reserve(frame.size() + quennet::net::kWsReadSlack);
        for (std::string& text : made.texts) text.reserve(text.size() + quennet::net::kWsReadSlack);
        it = cache.emplace(variant, std::move(made)).first;
    }
    return it->second;
}

// The events of a text of the burst, read where it lies as the stream reader reads it.
std::size_t event_count(const std::string& text, std::vector<BrokerEvent>& events) {
    events.clear();
    if (auto message = dx::read_stream_message(simdjson::padded_string_view(text))) {
        dx::to_events(std::move(*message), events);
    }
    return events.size();
}

[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "bench_dxtrade: {}\n", what);
    std::exit(1);
}

void run_pipeline(const FramedBurst& b, AccountState& state) {
    dx::FrameSplitter splitter;
    dx::ParsedFrame parsed;  // as the stream reader does: one for every frame
    for (const std::string& frame : b.frames) {
        dx::parse_frame_into(splitter, simdjson::padded_string_view(frame), parsed);
        dx::apply_events(state, std::move(parsed.events));
    }
}

// The splitter must give back exactly the texts the simulator framed, and the store must hold
// the whole burst: the benchmark then measures the real path, not a short cut.
void check_burst(int variant) {
    const FramedBurst& b = burst(variant);
    const BurstSpec spec;

    dx::FrameSplitter splitter;
    std::vector<std::string> texts;
    std::string tracking_id;
    for (const std::string& frame : b.frames) {
        dx::FrameParts parts = splitter.split(frame);
        if (parts.tracking_id) tracking_id = *parts.tracking_id;
        for (std::string_view t : parts.messages) texts.emplace_back(t);  // views die with the next split
    }
    if (tracking_id != b.tracking_id) fail("the splitter missed the tracking id");
    // The handshake's padding part comes first, as a non-JSON text.
    if (texts.empty() || texts.front() != "X") fail("the handshake's padding part is missing");
    texts.erase(texts.begin());
    if (texts != b.texts) fail(fmt::format("framing variant {}: split texts differ from the simulator's", variant));

    AccountState state;
    run_pipeline(b, state);
    const bool ok = state.current_account && state.current_account->id == std::to_string(quennet::bench::kCurrentAccount) &&
                    state.metrics && state.accounts.size() == 3 &&
                    state.orders.size() == static_cast<std::size_t>(spec.orders) &&
                    state.positions.size() == static_cast<std::size_t>(spec.positions) &&
                    state.instruments.size() == static_cast<std::size_t>(spec.instruments) && !state.quotes.empty() &&
                    state.short_locate_requests.size() == static_cast<std::size_t>(spec.short_locates) &&
                    state.user_settings.size() == static_cast<std::size_t>(spec.user_settings) &&
                    state.default_routes.size() == 2 && state.short_locate_destinations.size() == 2;
    if (!ok) {
        fail(fmt::format("framing variant {}: the store does not hold the burst (orders {}, positions {}, "
                         "instruments {}, quotes {}, short locates {})",
                         variant, state.orders.size(), state.positions.size(), state.instruments.size(),
                         state.quotes.size(), state.short_locate_requests.size()));
    }
    std::size_t unnormalised = 0;
    for (const auto& o : state.orders) unnormalised += !o.side || !o.instrument || !o.account || !o.issue_time;
    if (unnormalised != 0) fail("orders were not normalised");
    // Positions on a listed instrument all have a symbol (given, or filled in from the list).
    std::set<std::string> listed;
    for (const auto& i : state.instruments) listed.insert(i.id.value_or(""));
    for (const auto& p : state.positions) {
        if (!p.symbol && p.position_key && listed.contains(p.position_key->instrument_id.value_or("")))
            fail("a position on a listed instrument has no symbol");
    }
}

void set_counters(benchmark::State& state, const FramedBurst& b) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.text_bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * b.texts.size()));
    state.counters["messages"] = static_cast<double>(b.texts.size());
    state.counters["text_MB"] = static_cast<double>(b.text_bytes) / 1e6;
    state.counters["frames"] = static_cast<double>(b.frames.size());
}

// Splitting -> envelope -> dispatch -> events -> apply, all frames of the burst into a new store.
void BM_Pipeline(benchmark::State& state) {
    const FramedBurst& b = burst(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        AccountState store;
        run_pipeline(b, store);
        benchmark::DoNotOptimize(store.orders.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, b);
}
BENCHMARK(BM_Pipeline)->ArgName("framing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// simdjson's DOM parse of every message text, nothing else (one parser, reused).
void BM_SimdjsonParse(benchmark::State& state) {
    const FramedBurst& b = burst(0);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const std::string& text : b.texts) {
            auto doc = parser.parse(text.data(), text.size(), true);
            if (doc.error() != simdjson::SUCCESS) fail("simdjson refused a message text");
            benchmark::DoNotOptimize(doc.value_unsafe());
        }
    }
    set_counters(state, b);
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stage: frame splitting alone.
void BM_StageSplit(benchmark::State& state) {
    const FramedBurst& b = burst(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        dx::FrameSplitter splitter;
        std::size_t n = 0;
        for (const std::string& frame : b.frames) n += splitter.split(frame).messages.size();
        benchmark::DoNotOptimize(n);
    }
    set_counters(state, b);
}
BENCHMARK(BM_StageSplit)->ArgName("framing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stage: envelope + dispatch + events for every message text (no store).
void BM_StageMessageEvents(benchmark::State& state) {
    const FramedBurst& b = burst(0);
    std::vector<BrokerEvent> events;
    for (auto _ : state) {
        std::size_t n = 0;
        for (const std::string& text : b.texts) n += event_count(text, events);
        benchmark::DoNotOptimize(n);
    }
    set_counters(state, b);
}
BENCHMARK(BM_StageMessageEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stage: apply alone (the events are made outside the timed part).
void BM_StageApply(benchmark::State& state) {
    const FramedBurst& b = burst(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<BrokerEvent> events;
        for (const std::string& text : b.texts) {
            if (auto message = dx::read_stream_message(simdjson::padded_string_view(text))) {
                dx::to_events(std::move(*message), events);
            }
        }
        state.ResumeTiming();
        AccountState store;
        for (BrokerEvent& e : events) store.apply(std::move(e));
        benchmark::DoNotOptimize(store.orders.data());
        state.PauseTiming();
        events.clear();  // the emptied events are freed outside the timed part
        state.ResumeTiming();
    }
    set_counters(state, b);
}
BENCHMARK(BM_StageApply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The "type" member of a message text.
std::string type_of(const std::string& text) {
    const auto start = text.find("\"type\":\"") + 8;
    return text.substr(start, text.find('"', start) - start);
}

// Stage: envelope + dispatch + events for the messages of one type (registered per type in main).
void stage_by_type(benchmark::State& state, const std::string& type) {
    const FramedBurst& b = burst(0);
    std::vector<const std::string*> texts;
    std::size_t bytes = 0;
    for (const std::string& t : b.texts) {
        if (type_of(t) != type) continue;
        texts.push_back(&t);
        bytes += t.size();
    }
    std::vector<BrokerEvent> events;
    for (auto _ : state) {
        std::size_t n = 0;
        for (const std::string* text : texts) n += event_count(*text, events);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
    state.counters["messages"] = static_cast<double>(texts.size());
    state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}

int emit(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const FramedBurst& b = burst(0);
    {
        std::ofstream out(dir / "scenario.json", std::ios::binary);
        out << scenario().dump(1, ' ', false);
        if (!out) fail(fmt::format("cannot write {}", (dir / "scenario.json").string()));
    }
    {
        // Message texts never hold a raw line break (the JSON writer escapes them).
        std::ofstream out(dir / "messages.txt", std::ios::binary);
        for (const std::string& t : b.texts) {
            if (t.find('\n') != std::string::npos) fail("a message text holds a line break");
            out << t << '\n';
        }
        if (!out) fail(fmt::format("cannot write {}", (dir / "messages.txt").string()));
    }
    std::map<std::string, std::pair<std::size_t, std::size_t>> by_type;  // type -> (messages, bytes)
    for (const std::string& t : b.texts) {
        auto& entry = by_type[type_of(t)];
        ++entry.first;
        entry.second += t.size();
    }
    fmt::print("burst: {} messages, {} bytes of message text ({:.2f} MB), {} frames ({} bytes)\n", b.texts.size(),
               b.text_bytes, static_cast<double>(b.text_bytes) / 1e6, b.frames.size(), b.frame_bytes);
    for (const auto& [type, entry] : by_type)
        fmt::print("  {:<32} {:>6} messages {:>10} bytes\n", type, entry.first, entry.second);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--emit") == 0) return emit(argv[2]);
    check_burst(0);
    check_burst(1);
    std::set<std::string> types;
    for (const std::string& t : burst(0).texts) types.insert(type_of(t));
    for (const std::string& type : types) {
        benchmark::RegisterBenchmark(("BM_StageByType/" + type).c_str(),
                                     [type](benchmark::State& state) { stage_by_type(state, type); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

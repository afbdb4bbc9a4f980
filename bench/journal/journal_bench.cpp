// bench_journal write FILE [COUNT] [--reopen]: times COUNT durable writes of an order's row (the
// work the journal adds before an order leaves) and prints median, p90, p99 and max in
// milliseconds. --reopen opens the file afresh for each write and closes it after, as each order
// command does; the open is not timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "journal/journal.hpp"

namespace {

using quennet::journal::Entry;
using quennet::journal::Journal;
using Clock = std::chrono::steady_clock;

Entry entry(std::int64_t n, std::int64_t decided_us) {
    Entry e;
    e.decided_us = decided_us;
    e.broker = n % 2 == 0 ? "ibkr" : "dxtrade";
    e.account = n % 2 == 0 ? "DU111111" : "4718203";
    e.action = n % 3 == 0 ? "sell" : "buy";
    e.symbol = n % 5 == 0 ? "MSFT" : "AAPL";
    e.side = n % 3 == 0 ? "SELL" : "BUY";
    e.type = "LIMIT";
    e.quantity = static_cast<double>(1 + n % 100);
    e.limit_price = 150.0 + static_cast<double>(n % 97) / 100.0;
    e.time_in_force = "DAY";
    if (n % 2 == 1) e.request_id = fmt::format("gwt-uid-{}-bench", n);  // n: unique per run
    e.order_id = std::to_string(1000 + n);
    e.source = n % 4 == 0 ? "tui Alt+1" : "cli";
    e.process_id = 1;
    return e;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_journal: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: bench_journal write FILE [COUNT]");
    const std::string_view mode = argv[1];
    const long count = argc > 3 ? std::atol(argv[3]) : 500;
    const bool reopen = argc > 4 && std::string_view(argv[4]) == "--reopen";
    auto journal = Journal::open(argv[2]);
    if (!journal) return fail(journal.error());
    const auto now_us = quennet::journal::unix_us(std::chrono::system_clock::now());
    if (mode == "write") {
        std::vector<double> ms;
        ms.reserve(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            if (reopen) {
                journal = Journal::open(argv[2]);
                if (!journal) return fail(journal.error());
            }
            const auto start = Clock::now();
            auto id = journal->write_entry(entry(now_us + i, now_us), [](std::int64_t own) {
                return std::optional<std::string>(fmt::format("quennet-cli:2001:{}:{}", 1000 + own, own));
            });
            const auto end = Clock::now();
            if (!id) return fail(id.error());
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            // The outcome as a command writes it once the broker answers (not timed).
            if (auto done = journal->update(*id, {.outcome = quennet::journal::Outcome::Working}); !done)
                return fail(done.error());
        }
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
        fmt::print("durable row write{}, {} rows: median {:.3f} ms, p90 {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms\n",
                   reopen ? " (file opened afresh each time)" : "", ms.size(), at(0.5), at(0.9), at(0.99), ms.back());
        return 0;
    }
    return fail("unknown mode");
}

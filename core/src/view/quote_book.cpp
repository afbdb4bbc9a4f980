#include "view/quote_book.hpp"

namespace quennet {

const QuoteBook::Entry& QuoteBook::apply(const event::PriceUpdate& update, Clock::time_point now) {
    const Quote& q = update.quote;
    auto it = entries_.find(q.symbol);
    if (it == entries_.end()) it = entries_.emplace(q.symbol, Entry{.quote = Quote{.symbol = q.symbol}}).first;
    Entry& entry = it->second;
    if (q.bid) entry.quote.bid = q.bid;
    if (q.ask) entry.quote.ask = q.ask;
    if (q.last) entry.quote.last = q.last;
    if (q.time) entry.quote.time = q.time;
    entry.delayed = update.delayed;
    entry.updated = now;
    entry.stale = false;
    return entry;
}

std::vector<const QuoteBook::Entry*> QuoteBook::take_stale(Clock::time_point now) {
    std::vector<const Entry*> out;
    for (auto& [symbol, entry] : entries_) {
        if (entry.stale || now - entry.updated < stale_after_) continue;
        entry.stale = true;
        out.push_back(&entry);
    }
    return out;
}

std::optional<QuoteBook::Clock::time_point> QuoteBook::next_stale_at() const {
    std::optional<Clock::time_point> next;
    for (const auto& [symbol, entry] : entries_) {
        if (entry.stale) continue;
        const auto at = entry.updated + stale_after_;
        if (!next || at < *next) next = at;
    }
    return next;
}

const QuoteBook::Entry* QuoteBook::find(std::string_view symbol) const {
    auto it = entries_.find(symbol);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace quennet

#include "dxtrade/ws/price_text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "dxtrade/ws/price_schemas.hpp"
#include "model/text_scan.hpp"
#include "platform/debug.hpp"

namespace quennet::dxtrade {
namespace {

using quennet::detail::Scalar;
using quennet::detail::scan_flat_record;
using quennet::detail::TextScan;

// About the text size of one price record in a list, and the most events reserved ahead (a
// longer list grows as usual).
constexpr std::size_t kQuoteTextSize = 80;
constexpr std::size_t kMostEventsReserved = 1024;

enum class PriceType { Quote, Trade, Summary };

std::optional<PriceType> price_type(std::string_view name) {
    if (name == "QUOTE") return PriceType::Quote;
    if (name == "TRADE") return PriceType::Trade;
    if (name == "SUMMARY") return PriceType::Summary;
    return std::nullopt;
}

// The type a text names when its last member is the type, as the platform writes its messages
// (members in name order): the body can then be read before the type member is reached.
std::optional<PriceType> type_at_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    constexpr std::string_view kEnds[] = {R"("type":"QUOTE"})", R"("type":"TRADE"})", R"("type":"SUMMARY"})"};
    constexpr PriceType kTypes[] = {PriceType::Quote, PriceType::Trade, PriceType::Summary};
    for (std::size_t i = 0; i < 3; ++i) {
        if (text.ends_with(kEnds[i])) return kTypes[i];
    }
    return std::nullopt;
}

template <class Wire>
void add_event(Wire& w, std::vector<BrokerEvent>& out) {
    if (!w.symbol) return;
    if constexpr (std::is_same_v<Wire, QuoteWire>) {
        out.emplace_back(event::PriceUpdate{Quote{w.bid, w.ask, w.mark_price, w.date, std::move(*w.symbol)}});
    } else if constexpr (std::is_same_v<Wire, TradeWire>) {
        out.emplace_back(event::PriceUpdate{Quote{std::nullopt, std::nullopt, w.last, w.time, std::move(*w.symbol)}});
    }
    // SUMMARY records are read (and so checked) but make no events.
}

// The body's list of records, with the events they make.
template <class Wire>
bool scan_body(TextScan& scan, std::vector<BrokerEvent>& out) {
    if (!scan.take('[')) return false;
    if constexpr (!std::is_same_v<Wire, SummaryWire>) {
        // Room for about as many events as the rest of the text can hold records (events are
        // large: growing the list one doubling at a time moves them again and again).
        const std::size_t guess = std::min(scan.left() / kQuoteTextSize + 1, kMostEventsReserved);
        if (out.capacity() - out.size() < guess) out.reserve(std::max(out.size() + guess, 2 * out.capacity()));
    }
    if (scan.take(']')) return true;
    do {
        Wire w;
        if (!scan_flat_record(scan, w)) return false;
        add_event(w, out);
    } while (scan.take(','));
    return scan.take(']');
}

bool scan_body(PriceType type, TextScan& scan, std::vector<BrokerEvent>& out) {
    switch (type) {
        case PriceType::Quote: return scan_body<QuoteWire>(scan, out);
        case PriceType::Trade: return scan_body<TradeWire>(scan, out);
        case PriceType::Summary: return scan_body<SummaryWire>(scan, out);
    }
    return false;
}

bool scan_message(std::string_view text, std::vector<BrokerEvent>& out) {
    TextScan scan(text);
    if (!scan.take('{') || scan.take('}')) return false;
    std::optional<PriceType> type;       // from the type member, once read
    std::optional<PriceType> body_type;  // the type the body was read as
    bool account = false;
    do {
        std::string_view key;
        if (!scan.string(key) || !scan.take(':')) return false;
        if (key == "type") {
            std::string_view name;
            if (type || !scan.string(name)) return false;
            type = price_type(name);
            if (!type || (body_type && *body_type != *type)) return false;
        } else if (key == "body") {
            if (body_type) return false;
            body_type = type ? type : type_at_end(text);
            if (!body_type || !scan_body(*body_type, scan, out)) return false;
        } else if (key == "accountId") {
            // Not used by price messages; what the tree reader takes as it is.
            Scalar ignored;
            if (account || (!scan.null() && !scan.scalar(ignored))) return false;
            account = true;
        } else {
            return false;
        }
    } while (scan.take(','));
    return scan.take('}') && scan.at_end() && type && body_type;
}

}  // namespace

bool append_price_text_events(std::string_view text, std::vector<BrokerEvent>& out) {
    return !platform::debug_enabled() && detail::append_price_text_events_always(text, out);
}

namespace detail {

bool append_price_text_events_always(std::string_view text, std::vector<BrokerEvent>& out) {
    const std::size_t start = out.size();
    if (scan_message(text, out)) return true;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    return false;
}

}  // namespace detail
}  // namespace quennet::dxtrade

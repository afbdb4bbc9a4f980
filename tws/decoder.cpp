#include "tws/decoder.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "tws/decode_parts.hpp"
#include "tws/field_reader.hpp"
#include "tws/protocol.hpp"
#include "tws/wire_format.hpp"

namespace quennet::tws {
namespace {

using detail::FieldReader;
using detail::MalformedMessage;
using protocol::In;

int read_count(FieldReader& r) {
    int n = r.next_int();
    if (n < 0) throw MalformedMessage{fmt::format("field {} holds a negative count {}", r.index() - 1, n)};
    return n;
}

ManagedAccounts decode_managed_accounts(FieldReader& r) {
    r.skip();  // version
    std::string_view list = r.next_view();
    ManagedAccounts out;
    while (!list.empty()) {
        auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!item.empty()) out.accounts.emplace_back(item);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

Notice decode_error(FieldReader& r, int version) {
    r.skip();  // version
    Notice n;
    n.id = r.next_int();
    n.code = r.next_int();
    n.message = wire::decode_unicode_escapes(r.next_view());
    if (version >= 166) n.advanced_order_reject_json = wire::decode_unicode_escapes(r.next_view());
    return n;
}

Position decode_position(FieldReader& r) {
    int version = r.next_int();
    Position p;
    p.account = r.next_string();
    detail::read_contract_fields(r, p.contract, {.trading_class = version >= 2});
    p.position = r.next_decimal();
    if (version >= 3) p.avg_cost = r.next_double();
    return p;
}

OrderStatus decode_order_status(FieldReader& r) {
    OrderStatus s;
    s.order_id = r.next_int();
    s.status = r.next_string();
    s.filled = r.next_decimal();
    s.remaining = r.next_decimal();
    s.avg_fill_price = r.next_double();
    s.perm_id = r.next_int64();
    s.parent_id = r.next_int();
    s.last_fill_price = r.next_double();
    s.client_id = r.next_int();
    s.why_held = r.next_string();
    s.mkt_cap_price = r.next_double();
    return s;
}

AccountSummaryRow decode_account_summary(FieldReader& r) {
    r.skip();  // version
    AccountSummaryRow row;
    row.request_id = r.next_int();
    row.account = r.next_string();
    row.tag = r.next_string();
    row.value = r.next_string();
    row.currency = r.next_string();
    return row;
}

PnL decode_pnl(FieldReader& r, int version) {
    PnL p;
    p.request_id = r.next_int();
    p.daily_pnl = r.next_double_opt();
    if (version >= protocol::kVersionUnrealizedPnl) p.unrealized_pnl = r.next_double_opt();
    if (version >= protocol::kVersionRealizedPnl) p.realized_pnl = r.next_double_opt();
    return p;
}

SymbolSamples decode_symbol_samples(FieldReader& r, int version) {
    SymbolSamples s;
    s.request_id = r.next_int();
    int count = read_count(r);
    for (int i = 0; i < count; ++i) {
        ContractDescription d;
        d.contract.con_id = r.next_int();
        d.contract.symbol = r.next_string();
        d.contract.sec_type = r.next_string();
        d.contract.primary_exchange = r.next_string();
        d.contract.currency = r.next_string();
        int derivatives = read_count(r);
        for (int k = 0; k < derivatives; ++k) d.derivative_sec_types.push_back(r.next_string());
        if (version >= protocol::kVersionSymbolDescription) {
            d.contract.description = wire::decode_unicode_escapes(r.next_view());
            d.contract.issuer_id = r.next_string();
        }
        s.descriptions.push_back(std::move(d));
    }
    return s;
}

TickPrice decode_tick_price(FieldReader& r) {
    int version = r.next_int();
    TickPrice t;
    t.request_id = r.next_int();
    t.tick_type = r.next_int();
    t.price = r.next_double();
    if (version >= 2) t.size = r.next_decimal();
    if (version >= 3) t.attributes = r.next_int();
    return t;
}

TickSize decode_tick_size(FieldReader& r) {
    r.skip();  // version
    TickSize t;
    t.request_id = r.next_int();
    t.tick_type = r.next_int();
    t.size = r.next_decimal();
    return t;
}

TickString decode_tick_string(FieldReader& r) {
    r.skip();  // version
    TickString t;
    t.request_id = r.next_int();
    t.tick_type = r.next_int();
    t.value = r.next_string();
    return t;
}

TickGeneric decode_tick_generic(FieldReader& r) {
    r.skip();  // version
    TickGeneric t;
    t.request_id = r.next_int();
    t.tick_type = r.next_int();
    t.value = r.next_double();
    return t;
}

TickReqParams decode_tick_req_params(FieldReader& r) {
    TickReqParams p;
    p.request_id = r.next_int();
    p.min_tick = r.next_double();
    p.bbo_exchange = r.next_string();
    p.snapshot_permissions = r.next_int();
    return p;
}

// Builds the message that `make()` returns in the form Out keeps it: Incoming, or the queue form.
template <class Out, class Make>
Out emit(Make&& make) {
    if constexpr (std::is_same_v<Out, Incoming>) {
        using T = std::invoke_result_t<Make>;
        return Incoming(std::in_place_type<T>, std::forward<Make>(make)());
    } else {
        return detail::queued_from(std::forward<Make>(make));
    }
}

template <class Out>
Out decode_fields(FieldReader& r, int version) {
    std::string_view id_field = r.next_view();
    auto id = wire::parse_int(id_field);
    if (!id) throw MalformedMessage{"the message id is not a number"};
    switch (static_cast<In>(*id)) {
        case In::ManagedAccounts: return emit<Out>([&] { return decode_managed_accounts(r); });
        case In::NextValidId: r.skip(); return emit<Out>([&] { return NextValidId{r.next_int()}; });
        case In::ErrorMessage: return emit<Out>([&] { return decode_error(r, version); });
        case In::Position: return emit<Out>([&] { return decode_position(r); });
        case In::PositionEnd: r.skip(); return emit<Out>([] { return PositionEnd{}; });
        case In::OrderStatus: return emit<Out>([&] { return decode_order_status(r); });
        case In::OpenOrder: return emit<Out>([&] { return detail::decode_open_order(r, version); });
        case In::OpenOrderEnd: r.skip(); return emit<Out>([] { return OpenOrderEnd{}; });
        case In::AccountSummary: return emit<Out>([&] { return decode_account_summary(r); });
        case In::AccountSummaryEnd: r.skip(); return emit<Out>([&] { return AccountSummaryEnd{r.next_int()}; });
        case In::Pnl: return emit<Out>([&] { return decode_pnl(r, version); });
        case In::SymbolSamples: return emit<Out>([&] { return decode_symbol_samples(r, version); });
        case In::ContractData: return emit<Out>([&] { return detail::decode_contract_data(r, version); });
        case In::ContractDataEnd: r.skip(); return emit<Out>([&] { return ContractDataEnd{r.next_int()}; });
        case In::CurrentTime: r.skip(); return emit<Out>([&] { return CurrentTime{r.next_int64()}; });
        case In::TickPrice: return emit<Out>([&] { return decode_tick_price(r); });
        case In::TickSize: return emit<Out>([&] { return decode_tick_size(r); });
        case In::TickString: return emit<Out>([&] { return decode_tick_string(r); });
        case In::TickGeneric: return emit<Out>([&] { return decode_tick_generic(r); });
        case In::TickReqParams: return emit<Out>([&] { return decode_tick_req_params(r); });
        case In::MarketDataType:
            r.skip();
            return emit<Out>([&] {
                MarketDataTypeUpdate m;
                m.request_id = r.next_int();
                m.type = r.next_int();
                return m;
            });
        case In::TickSnapshotEnd: r.skip(); return emit<Out>([&] { return TickSnapshotEnd{r.next_int()}; });
        case In::CompletedOrder: return emit<Out>([&] { return detail::decode_completed_order(r, version); });
        case In::CompletedOrdersEnd: return emit<Out>([] { return CompletedOrdersEnd{}; });
        default: return emit<Out>([&] { return Skipped{static_cast<int>(*id)}; });
    }
}

template <class Out>
Result<Out> decode_as(std::string_view payload, int server_version) {
    if (payload.empty() || payload.back() != '\0') {
        return make_error(ErrorKind::Protocol, "malformed message: it does not end with a NUL byte");
    }
    FieldReader reader(payload);
    try {
        return decode_fields<Out>(reader, server_version);
    } catch (const MalformedMessage& e) {
        std::string id(payload.substr(0, std::min<std::size_t>(payload.find('\0'), 8)));
        for (char& c : id) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        }
        return make_error(ErrorKind::Protocol, fmt::format("malformed message (id {}): {}", id, e.reason));
    }
}

}  // namespace

Result<Incoming> decode(std::string_view payload, int server_version) {
    return decode_as<Incoming>(payload, server_version);
}

namespace detail {
Result<Queued> decode_queued(std::string_view payload, int server_version) {
    return decode_as<Queued>(payload, server_version);
}
}  // namespace detail

}  // namespace quennet::tws

#include "dxtrade/ws/on_demand.hpp"

#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "platform/debug.hpp"

namespace quennet::dxtrade {
namespace {

namespace od = simdjson::ondemand;
using od::value;

// Room the per-thread parsers keep; they are cut back to this after a bigger text, so a large
// list's index does not stay for the rest of the run.
constexpr std::size_t kParserCapacity = 64 * 1024;

// The records of a list are parsed one at a time into a small tree, with the nesting the whole
// text's tree would leave them (each lies two levels down: envelope, then list).
constexpr std::size_t kRecordDepth = kMaxJsonDepth - 2;

od::parser& text_parser() {
    thread_local od::parser p = [] {
        od::parser made;
        if (made.allocate(kParserCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
            // Out of memory: iterate reports it and the tree reader takes over.
        }
        return made;
    }();
    return p;
}

simdjson::dom::parser& record_parser() {
    thread_local simdjson::dom::parser p = [] {
        simdjson::dom::parser made;
        if (made.allocate(kParserCapacity, kRecordDepth) != simdjson::SUCCESS) {
            // Out of memory: the parse reports it and the tree reader takes over.
        }
        return made;
    }();
    return p;
}

void trim_parsers() {
    if (text_parser().capacity() > kParserCapacity &&
        text_parser().allocate(kParserCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
        // Out of memory: the next iterate reports it.
    }
    if (record_parser().capacity() > kParserCapacity &&
        record_parser().allocate(kParserCapacity, kRecordDepth) != simdjson::SUCCESS) {
        // Out of memory: the next parse reports it.
    }
}

// A list of records: the forward pass walks the list and finds each record's text, which is
// parsed into a small tree and read by the record reader. Each record lies inside the message
// text, so the rest of it (and the room after it) follows in memory. The texts are found first,
// so the list is sized once and the forward pass walks the records only once.
template <class T>
bool read_records(value& v, std::vector<T>& out) {
    od::array list;
    if (v.get_array().get(list) != simdjson::SUCCESS) return false;
    std::vector<std::string_view> texts;
    for (auto item : list) {
        od::object record;
        std::string_view text;
        if (item.get_object().get(record) != simdjson::SUCCESS || record.raw_json().get(text) != simdjson::SUCCESS) {
            return false;
        }
        texts.push_back(text);
    }
    out.reserve(texts.size());
    simdjson::dom::parser& records = record_parser();
    for (std::string_view text : texts) {
        simdjson::dom::element element;
        if (records.parse(text.data(), text.size(), false).get(element) != simdjson::SUCCESS ||
            !read_record_into<T>(element, out.emplace_back())) {
            return false;
        }
    }
    return true;
}

enum class Kind { Orders, Positions, Instruments };

struct Body {
    std::vector<Order> orders;
    std::vector<Position> positions;
    std::vector<Instrument> instruments;
};

bool read_body(Kind kind, value& v, Body& body) {
    switch (kind) {
        case Kind::Orders: return read_records(v, body.orders);
        case Kind::Positions: return read_records(v, body.positions);
        case Kind::Instruments: return read_records(v, body.instruments);
    }
    return false;
}

// The envelope's first "type", when it names a list; the document is then rewound. Without one
// it is not: an error on the way may have ended the document's iterator for good.
std::optional<Kind> find_kind(od::document& doc) {
    od::object root;
    if (doc.get_object().get(root) != simdjson::SUCCESS) return std::nullopt;
    std::optional<Kind> kind;
    for (auto item : root) {
        od::field field;
        std::string_view key;
        if (std::move(item).get(field) != simdjson::SUCCESS || !on_demand::key(field, key)) break;
        if (key != "type") continue;
        std::string_view type;
        if (on_demand::text(field.value(), type)) {
            if (type == "ORDERS") kind = Kind::Orders;
            if (type == "POSITIONS") kind = Kind::Positions;
            if (type == "INSTRUMENTS") kind = Kind::Instruments;
        }
        break;
    }
    if (kind) doc.rewind();
    return kind;
}

// The envelope read as the tree reader reads it (type required, accountId and body once each,
// other members skipped), then the events dispatch would make of it.
std::optional<MessageEvents> read_message(od::document& doc) {
    const std::optional<Kind> kind = find_kind(doc);
    if (!kind) return std::nullopt;

    od::object root;
    if (doc.get_object().get(root) != simdjson::SUCCESS) return std::nullopt;
    bool seen_type = false, seen_account = false, seen_body = false;
    std::string account;  // text_form of accountId: "" when missing or null
    Body body;
    for (auto item : root) {
        od::field field;
        std::string_view key;
        if (std::move(item).get(field) != simdjson::SUCCESS || !on_demand::key(field, key)) return std::nullopt;
        value& member = field.value();
        bool ok = false;
        if (key == "type") {
            std::string_view type;
            ok = !seen_type && on_demand::text(member, type);
            seen_type = true;
        } else if (key == "accountId") {
            ok = !seen_account && on_demand::value_text(member, account, 1);
            seen_account = true;
        } else if (key == "body") {
            ok = !seen_body && read_body(*kind, member, body);
            seen_body = true;
        } else {
            ok = on_demand::skip(member, 1);
        }
        if (!ok) return std::nullopt;
    }
    // Nothing may follow the envelope, and a list message without a list is left to the tree
    // reader.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS || !seen_body) return std::nullopt;

    MessageEvents out;
    switch (*kind) {
        case Kind::Orders:
            for (Order& o : body.orders) normalize_order(o, account);
            out.events.emplace_back(event::Orders{std::move(account), std::move(body.orders)});
            break;
        case Kind::Positions:
            out.events.emplace_back(event::Positions{std::move(account), std::move(body.positions)});
            break;
        case Kind::Instruments: out.events.emplace_back(event::Instruments{std::move(body.instruments)}); break;
    }
    return out;
}

}  // namespace

std::optional<MessageEvents> on_demand_events(std::string_view text, std::size_t room_after) {
    if (text.size() < kOnDemandMinSize || platform::debug_enabled()) return std::nullopt;
    return detail::on_demand_events_any_size(text, room_after);
}

std::optional<MessageEvents> detail::on_demand_events_any_size(std::string_view text, std::size_t room_after) {
    if (room_after < simdjson::SIMDJSON_PADDING) return std::nullopt;
    std::optional<MessageEvents> out;
    od::document doc;
    if (text_parser().iterate(text.data(), text.size(), text.size() + room_after).get(doc) == simdjson::SUCCESS) {
        out = read_message(doc);
    }
    trim_parsers();
    return out;
}

}  // namespace quennet::dxtrade

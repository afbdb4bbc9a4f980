#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz_entries.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/json_read.hpp"
#include "model/order.hpp"
#include "model/order_json.hpp"
#include "model/position.hpp"

namespace quennet::fuzz {
namespace {

// The list reader and the record reader agree on every element of an array.
template <class T>
std::string check_reader(std::string_view text, std::string_view name) {
    [[maybe_unused]] auto one = read_record_json<T>(text);
    auto list = read_list_json<T>(text);
    if (!list) return {};
    auto root = parse_json(text);  // the readers above used the same per-thread parser
    if (!root) return fmt::format("{}: a list was read from text that does not parse", name);
    simdjson::dom::array items;
    if (root->get(items) != simdjson::SUCCESS) return fmt::format("{}: a list was read from a non-array", name);
    std::size_t index = 0;
    for (simdjson::dom::element item : items) {
        if (index >= list->size()) return fmt::format("{}: the list is shorter than the array", name);
        auto element = read_record<T>(item);
        if (!element) return fmt::format("{}: element {} read in the list but not alone", name, index);
        if (!(*element == (*list)[index])) return fmt::format("{}: element {} differs in the list", name, index);
        ++index;
    }
    if (index != list->size()) return fmt::format("{}: the list is longer than the array", name);
    return {};
}

// An order read, written and read again is the same order less the members never written.
std::string check_order_round_trip(std::string_view text) {
    auto order = read_record_json<Order>(text);
    if (!order) return {};
    std::optional<std::string> written = write_order_json(*order);
    if (!written) return "an order read from JSON could not be written";
    auto again = read_record_json<Order>(*written);
    if (!again) return fmt::format("written order does not read back: {} in {}", again.error().text(), *written);
    Order expected = *order;
    expected.instruments.reset();
    expected.created_time.reset();
    expected.modified_time.reset();
    expected.last_fill_time.reset();
    if (!(*again == expected)) return fmt::format("written order reads back different: {}", *written);
    return {};
}

// The compact text of any parsed value parses to the same value.
std::string check_compact_text(std::string_view text) {
    auto root = parse_json(text);
    if (!root) return {};
    const nlohmann::json value = to_json_value(*root);
    const std::string compact = compact_json_text(*root);
    (void)value_text(*root);
    auto again = parse_json(compact);
    if (!again) return fmt::format("compact text does not parse: {}", compact);
    if (to_json_value(*again) != value) return fmt::format("compact text reads back different: {}", compact);
    return {};
}

}  // namespace

std::string records_input(std::string_view data) {
    std::string wrong;
    if (wrong.empty()) wrong = check_reader<Order>(data, "Order");
    if (wrong.empty()) wrong = check_reader<OrderLeg>(data, "OrderLeg");
    if (wrong.empty()) wrong = check_reader<Position>(data, "Position");
    if (wrong.empty()) wrong = check_reader<PositionKey>(data, "PositionKey");
    if (wrong.empty()) wrong = check_reader<Instrument>(data, "Instrument");
    if (wrong.empty()) wrong = check_reader<AccountMetrics>(data, "AccountMetrics");
    if (wrong.empty()) wrong = check_order_round_trip(data);
    if (wrong.empty()) wrong = check_compact_text(data);
    return wrong;
}

}  // namespace quennet::fuzz

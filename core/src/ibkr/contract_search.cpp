// Symbol search and instrument details of the broker handle.
#include <fmt/format.h>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr/records.hpp"

namespace quennet::ibkr {

Result<std::vector<SymbolMatch>> IbkrBroker::search_symbols(std::string_view query) {
    auto client = shared_->client();
    if (!client) return fail(client.error());
    auto found = client->matching_symbols(query);
    if (!found) return fail(CoreError::config(fmt::format("Symbol search failed: {}", found.error().message())));
    std::vector<SymbolMatch> out;
    out.reserve(found->size());
    for (const auto& description : *found) out.push_back(symbol_match(description));
    return out;
}

Result<Instrument> IbkrBroker::get_instrument(std::string_view symbol) {
    auto client = shared_->client();
    if (!client) return fail(client.error());
    auto details = client->contract_details(tws::Contract::stock(std::string(symbol)));
    if (!details) return fail(CoreError::config(fmt::format("Contract details failed: {}", details.error().message())));
    if (details->empty()) return fail(CoreError::config(fmt::format("No contract found for {}", symbol)));
    return instrument_record(details->front());
}

}  // namespace quennet::ibkr

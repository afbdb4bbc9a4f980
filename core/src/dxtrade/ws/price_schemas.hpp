#pragma once

// The record tables of the price messages (QUOTE, TRADE, SUMMARY), shared by the tree reader and
// the reader that takes price texts straight from the text.

#include "dxtrade/ws/wire.hpp"
#include "model/json_reader.hpp"

namespace quennet::detail {

using dxtrade::QuoteWire;
using dxtrade::SummaryWire;
using dxtrade::TradeWire;

template <>
struct RecordSchema<QuoteWire> {
    static constexpr std::string_view name = "QuoteWire";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&QuoteWire::symbol, Text>("symbol"),
        member<&QuoteWire::bid, Float>("bid"),
        member<&QuoteWire::ask, Float>("ask"),
        member<&QuoteWire::mark_price, Float>("markPrice"),
        member<&QuoteWire::date, Integer>("date"),
    };
};

template <>
struct RecordSchema<TradeWire> {
    static constexpr std::string_view name = "TradeWire";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&TradeWire::symbol, Text>("symbol"),
        member<&TradeWire::last, Float>("last"),
        member<&TradeWire::volume, Integer>("volume"),
        member<&TradeWire::quantity, Integer>("quantity"),
        member<&TradeWire::time, Integer>("time"),
        member<&TradeWire::last_direction, Integer>("lastDirection"),
    };
};

template <>
struct RecordSchema<SummaryWire> {
    static constexpr std::string_view name = "SummaryWire";
    static constexpr bool positional = true;
    static constexpr std::array members{
        member<&SummaryWire::symbol, Text>("symbol"),
        member<&SummaryWire::day_high, Float>("dayHigh"),
        member<&SummaryWire::day_low, Float>("dayLow"),
        member<&SummaryWire::day_open, Float>("dayOpen"),
        member<&SummaryWire::day_close_price, Float>("dayClosePrice"),
        member<&SummaryWire::prev_day_close, Float>("prevDayClose"),
        member<&SummaryWire::open_interest, Integer>("openInterest"),
        member<&SummaryWire::quantity, Integer>("quantity"),
    };
};

}  // namespace quennet::detail

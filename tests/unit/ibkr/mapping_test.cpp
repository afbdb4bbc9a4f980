// The vocabulary tables and small text readers of the Interactive Brokers connector.

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ibkr/mapping.hpp"

namespace quennet::ibkr {
namespace {

struct TextCase {
    std::string in;
    std::string out;
};

TEST(IbkrMapping, OrderTypes) {
    const TextCase cases[] = {
        {"MKT", "MARKET"}, {"LMT", "LIMIT"}, {"STP", "STOP"}, {"STP LMT", "STOP_LIMIT"},
        {"TRAIL", "TRAIL"}, {"mkt", "mkt"},  {"STPLMT", "STPLMT"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(map_order_type(c.in), c.out) << c.in;
}

TEST(IbkrMapping, TimeInForce) {
    const TextCase cases[] = {
        {"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"}, {"DAY", "DAY"}, {"OPG", "DAY"},
        {"FOK", "DAY"}, {"DTC", "DAY"}, {"AUC", "DAY"}, {"gtc", "DAY"}, {"", "DAY"},
    };
    for (const auto& c : cases) EXPECT_EQ(map_time_in_force(c.in), c.out) << c.in;
}

TEST(IbkrMapping, OrderStatusesAndUnicodeUpperCasing) {
    const TextCase cases[] = {
        {"ApiPending", "PENDING"},
        {"PendingSubmit", "PENDING"},
        {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},
        {"Filled", "FILLED"},
        {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"},
        {"Inactive", "REJECTED"},
        // Not in the table: upper-cased, also when only the case differs.
        {"PendingCancel", "PENDINGCANCEL"},
        {"submitted", "SUBMITTED"},
        {"", ""},
        // Full Unicode mapping, including mappings to several characters.
        {"straße", "STRASSE"},
        {"\xEF\xAC\x81lled", "FILLED"},          // U+FB01 LATIN SMALL LIGATURE FI
        {"éçñ", "ÉÇÑ"},
        {"привет", "ПРИВЕТ"},
        {"ǆ", "Ǆ"},                               // U+01C6 -> U+01C4
        {"ŉ", "\xCA\xBCN"},                        // U+0149 -> U+02BC U+004E
        {"ΐ", "\xCE\x99\xCC\x88\xCC\x81"},         // U+0390 -> three code points
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // U+10428 DESERET SMALL LONG I -> U+10400
        {"ⓐ", "Ⓐ"},
        {"日本", "日本"},
        {"\xC4\xB1", "I"},                          // U+0131 (two bytes) -> one byte
        {"\xC9\x90", "\xE2\xB1\xAF"},               // U+0250 (two bytes) -> U+2C6F (three)
        // Bytes that are not UTF-8 are kept as they are.
        {"ab\xFF" "c", "AB\xFF" "C"},
        {"\xC3", "\xC3"},
        {"\xED\xA0\x80x", "\xED\xA0\x80X"},         // a surrogate's three-byte form is not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(map_order_status(c.in), c.out) << c.in;
}

TEST(IbkrMapping, SecurityTypeNames) {
    const TextCase cases[] = {
        {"STK", "Stock"},       {"OPT", "Option"},   {"FUT", "Future"},          {"IND", "Index"},
        {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"},       {"WAR", "Warrant"},
        {"BOND", "Bond"},       {"CMDTY", "Commodity"}, {"NEWS", "News"},         {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"},   {"CFD", "CFD"},      {"XYZ", "Other(\"XYZ\")"},  {"stk", "Other(\"stk\")"},
        {"", "Other(\"\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(security_type_name(c.in), c.out) << c.in;
}

TEST(IbkrMapping, ConnectFailureHints) {
    const std::string rejected =
        " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
        "Check that TWS is running and API connections are enabled.";
    const std::string not_running = " \u2014 is TWS/Gateway running and accepting API connections?";
    const TextCase cases[] = {
        {"handshake failed: failed to fill whole buffer (read failed: x)", rejected},
        {"read failed: connection reset by peer (os error 104)", rejected},
        {"connect to 127.0.0.1:4002 failed: Connection refused (os error 111)", not_running},
        {"No connection to the gateway: the client was closed", not_running},
        // First row wins when several match.
        {"Connection refused after connection reset", rejected},
        {"No connection: failed to fill whole buffer", rejected},
        // Case matters.
        {"connection refused", ""},
        {"Connection Reset", ""},
        {"handshake timed out after 10000 ms", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(connect_failure_hint(c.in), c.out) << c.in;
    EXPECT_TRUE(rejected.starts_with(" \xE2\x80\x94 "));  // a space, an em dash (U+2014), a space
}

TEST(IbkrMapping, OrderEntryVocabulary) {
    EXPECT_EQ(order_action("BUY"), "BUY");
    EXPECT_EQ(order_action("SELL"), "SELL");
    for (const char* side : {"buy", "sell", "Buy", "SSHORT", "", " BUY", "BUY "}) {
        EXPECT_EQ(order_action(side), std::nullopt) << side;
    }
    const TextCase tifs[] = {
        {"GTC", "GTC"}, {"IOC", "IOC"}, {"DAY", "DAY"}, {"GTD", "DAY"}, {"FOK", "DAY"}, {"gtc", "DAY"}, {"", "DAY"},
    };
    for (const auto& c : tifs) EXPECT_EQ(placement_time_in_force(c.in), c.out) << c.in;
}

TEST(IbkrMapping, OrderIds) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> id;
    };
    const Case cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"00042", 42},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"42 ", std::nullopt},
        {" 42", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"4x2", std::nullopt},
        {"4.0", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_order_id(c.text), c.id) << "'" << c.text << "'";
}

TEST(IbkrMapping, SummaryValues) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"100000.00", 100000.0},
        {"1.5e3", 1500.0},
        {"1.5E3", 1500.0},
        {"-3.25", -3.25},
        {"+2", 2.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"0", 0.0},
        {"1e-400", 0.0},
        {"", std::nullopt},
        {"USD", std::nullopt},
        {"INDIVIDUAL", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,000.00", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_summary_value(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(parse_summary_value("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_summary_value("-1e400"), -std::numeric_limits<double>::infinity());
    auto nan = parse_summary_value("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace quennet::ibkr

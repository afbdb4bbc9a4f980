#pragma once

// Message ids and versions of the TWS socket protocol as this library speaks it.
namespace quennet::tws::protocol {

// The version range announced in the handshake ("v100..178") and the lowest version whose
// message layouts this library decodes.
inline constexpr int kClientMinVersion = 100;
inline constexpr int kClientMaxVersion = 178;
inline constexpr int kMinSupportedServerVersion = 176;

// Version gates that matter at 176..178.
inline constexpr int kVersionNoFaProfile = 177;      // faProfile left placeOrder and openOrder
inline constexpr int kVersionPnl = 127;              // reqPnL
inline constexpr int kVersionUnrealizedPnl = 129;    // pnl carries unrealizedPnL
inline constexpr int kVersionRealizedPnl = 135;      // pnl carries realizedPnL
inline constexpr int kVersionMatchingSymbols = 108;  // reqMatchingSymbols
inline constexpr int kVersionSymbolDescription = 176;  // symbolSamples description + issuerId

// Client -> gateway.
enum class Out : int {
    ReqMktData = 1,
    CancelMktData = 2,
    PlaceOrder = 3,
    CancelOrder = 4,
    ReqIds = 8,
    ReqContractData = 9,
    ReqAllOpenOrders = 16,
    ReqManagedAccts = 17,
    ReqCurrentTime = 49,
    ReqMarketDataType = 59,
    ReqPositions = 61,
    ReqAccountSummary = 62,
    CancelAccountSummary = 63,
    CancelPositions = 64,
    StartApi = 71,
    ReqMatchingSymbols = 81,
    ReqPnl = 92,
    CancelPnl = 93,
    ReqCompletedOrders = 99,
};

// Gateway -> client. The numbers clash with Out on purpose of the protocol; keep them apart.
enum class In : int {
    TickPrice = 1,
    TickSize = 2,
    OrderStatus = 3,
    ErrorMessage = 4,
    OpenOrder = 5,
    NextValidId = 9,
    ContractData = 10,
    ExecutionData = 11,
    ManagedAccounts = 15,
    BondContractData = 18,
    TickGeneric = 45,
    TickString = 46,
    CurrentTime = 49,
    ContractDataEnd = 52,
    OpenOrderEnd = 53,
    ExecutionDataEnd = 55,
    TickSnapshotEnd = 57,
    MarketDataType = 58,
    CommissionReport = 59,
    Position = 61,
    PositionEnd = 62,
    AccountSummary = 63,
    AccountSummaryEnd = 64,
    SymbolSamples = 79,
    TickReqParams = 81,
    Pnl = 94,
    OrderBound = 100,
    CompletedOrder = 101,
    CompletedOrdersEnd = 102,
};

// Tick types of the market-data messages this library's users read. The delayed kinds come
// instead of the live ones when the market data type is Delayed and the account has no live
// permission for the contract.
namespace tick {
inline constexpr int kBidSize = 0;
inline constexpr int kBid = 1;
inline constexpr int kAsk = 2;
inline constexpr int kAskSize = 3;
inline constexpr int kLast = 4;
inline constexpr int kLastSize = 5;
inline constexpr int kLastTimestamp = 45;  // tickString: seconds since 1970
inline constexpr int kDelayedBid = 66;
inline constexpr int kDelayedAsk = 67;
inline constexpr int kDelayedLast = 68;
inline constexpr int kDelayedBidSize = 69;
inline constexpr int kDelayedAskSize = 70;
inline constexpr int kDelayedLastSize = 71;
inline constexpr int kDelayedLastTimestamp = 88;
}  // namespace tick

// Error codes the library itself treats specially.
inline constexpr int kCodeDuplicateOrderId = 103;
inline constexpr int kCodeNoSecurityDefinition = 200;
inline constexpr int kCodeOrderCancelled = 202;
inline constexpr int kCodeClientIdInUse = 326;
// Market data the account may not see: not subscribed (354), needs an API subscription
// (10089), live not subscribed and delayed not enabled (10168), delayed not available (10186).
// 10167 (not subscribed, delayed data shown instead) and 10090 / 10091 (part of the data not
// subscribed, the rest still streams) are warnings.
inline constexpr int kCodeMarketDataNotSubscribed = 354;
inline constexpr int kCodeDelayedMarketDataShown = 10167;
bool is_market_data_permission_code(int code);

// True for codes that are warnings or notices: they never end the request they name. 321
// ("error validating request") is not one of them: it ends the request it names. Neither are
// the market-data permission errors (354, 10089, 10168, 10186): they end the request.
bool is_warning_code(int code);

}  // namespace quennet::tws::protocol

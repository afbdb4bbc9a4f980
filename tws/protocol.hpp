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
    PlaceOrder = 3,
    CancelOrder = 4,
    ReqIds = 8,
    ReqContractData = 9,
    ReqAllOpenOrders = 16,
    ReqManagedAccts = 17,
    ReqCurrentTime = 49,
    ReqPositions = 61,
    ReqAccountSummary = 62,
    CancelAccountSummary = 63,
    CancelPositions = 64,
    StartApi = 71,
    ReqMatchingSymbols = 81,
    ReqPnl = 92,
    CancelPnl = 93,
};

// Gateway -> client. The numbers clash with Out on purpose of the protocol; keep them apart.
enum class In : int {
    OrderStatus = 3,
    ErrorMessage = 4,
    OpenOrder = 5,
    NextValidId = 9,
    ContractData = 10,
    ExecutionData = 11,
    ManagedAccounts = 15,
    BondContractData = 18,
    CurrentTime = 49,
    ContractDataEnd = 52,
    OpenOrderEnd = 53,
    ExecutionDataEnd = 55,
    CommissionReport = 59,
    Position = 61,
    PositionEnd = 62,
    AccountSummary = 63,
    AccountSummaryEnd = 64,
    SymbolSamples = 79,
    Pnl = 94,
    OrderBound = 100,
    CompletedOrder = 101,
    CompletedOrdersEnd = 102,
};

// Error codes the library itself treats specially.
inline constexpr int kCodeNoSecurityDefinition = 200;
inline constexpr int kCodeOrderCancelled = 202;
inline constexpr int kCodeClientIdInUse = 326;

// True for codes that are warnings or notices: they never end the request they name. 321
// ("error validating request") is not one of them: it ends the request it names.
bool is_warning_code(int code);

}  // namespace quennet::tws::protocol

// Connects the @stoqey/ib client to a gateway on 127.0.0.1 and prints, as one JSON line on
// standard output, what it decoded: managed accounts, positions, open orders with statuses,
// an account summary, one P&L update, a symbol search, contract details, and market data (a live
// symbol's ticks, a delayed symbol's after the data type switch, and a refused symbol's error).
//
//   node stoqey_client.js <port> <client id> <pnl account>
"use strict";

const { IBApi, EventName } = require("@stoqey/ib");

const port = Number(process.argv[2]);
const clientId = Number(process.argv[3] || 9);
const pnlAccount = process.argv[4] || "DU111111";
const out = { serverVersion: null, errors: [], infos: [] };
const ib = new IBApi({ host: "127.0.0.1", port });

const limit = setTimeout(() => {
  out.timedOut = true;
  finish(3);
}, 20000);

function finish(code) {
  clearTimeout(limit);
  try { ib.disconnect(); } catch (e) { /* already gone */ }
  process.stdout.write(JSON.stringify(out) + "\n");
  process.exit(code);
}

// Resolves with the value the first time `event` fires with a matching first argument.
function once(event, test, collect) {
  return new Promise((resolve) => {
    const handler = (...args) => {
      if (collect) collect(...args);
      if (test(...args)) {
        ib.off(event, handler);
        resolve(args);
      }
    };
    ib.on(event, handler);
  });
}

// The market-data requests' errors (the delayed-data notice, a refusal) are expected ones.
const marketDataIds = new Set([7005, 7006, 7007]);
out.marketDataErrors = [];
ib.on(EventName.error, (err, code, reqId) => {
  const entry = { code, reqId, message: err && err.message ? err.message : String(err) };
  (marketDataIds.has(reqId) ? out.marketDataErrors : out.errors).push(entry);
});
ib.on(EventName.info, (message, code) => out.infos.push({ code, message }));
// A gateway that drops the connection before the answers are complete ends the run.
ib.on(EventName.disconnected, () => {
  out.disconnected = true;
  if (!out.details) finish(5);
});

async function run() {
  const ready = Promise.all([
    once(EventName.nextValidId, () => true),
    once(EventName.managedAccounts, () => true),
  ]);
  ib.connect(clientId);
  await ready;
  out.serverVersion = ib.serverVersion;

  const accounts = once(EventName.managedAccounts, () => true);
  ib.reqManagedAccts();
  out.accounts = (await accounts)[0];

  out.positions = [];
  const positionsEnd = once(EventName.positionEnd, () => true);
  const onPosition = (account, contract, pos, avgCost) =>
    out.positions.push({ account, conId: contract.conId, symbol: contract.symbol, pos, avgCost });
  ib.on(EventName.position, onPosition);
  ib.reqPositions();
  await positionsEnd;
  ib.off(EventName.position, onPosition);
  ib.cancelPositions();

  out.openOrders = [];
  out.orderStatuses = [];
  const ordersEnd = once(EventName.openOrderEnd, () => true);
  const onOpen = (orderId, contract, order, state) =>
    out.openOrders.push({
      orderId, symbol: contract.symbol, conId: contract.conId, action: order.action,
      totalQuantity: order.totalQuantity, orderType: order.orderType, lmtPrice: order.lmtPrice,
      auxPrice: order.auxPrice, tif: order.tif, account: order.account, permId: order.permId,
      status: state.status,
    });
  const onStatus = (orderId, status, filled, remaining, avgFillPrice) =>
    out.orderStatuses.push({ orderId, status, filled, remaining, avgFillPrice });
  ib.on(EventName.openOrder, onOpen);
  ib.on(EventName.orderStatus, onStatus);
  ib.reqAllOpenOrders();
  await ordersEnd;
  ib.off(EventName.openOrder, onOpen);
  ib.off(EventName.orderStatus, onStatus);

  out.summary = [];
  const summaryEnd = once(EventName.accountSummaryEnd, (reqId) => reqId === 7001);
  const onRow = (reqId, account, tag, value, currency) => {
    if (reqId === 7001) out.summary.push({ account, tag, value, currency });
  };
  ib.on(EventName.accountSummary, onRow);
  ib.reqAccountSummary(7001, "All", "AccountType,NetLiquidation,TotalCashValue,BuyingPower,$LEDGER:ALL");
  await summaryEnd;
  ib.off(EventName.accountSummary, onRow);
  ib.cancelAccountSummary(7001);

  const pnl = once(EventName.pnl, (reqId) => reqId === 7002);
  ib.reqPnL(7002, pnlAccount, "");
  const [, daily, unrealized, realized] = await pnl;
  out.pnl = { daily, unrealized, realized: realized === undefined ? "unset" : realized };
  ib.cancelPnL(7002);

  const samples = once(EventName.symbolSamples, (reqId) => reqId === 7003);
  ib.reqMatchingSymbols(7003, "AAP");
  out.symbols = (await samples)[1].map((d) => ({
    conId: d.contract.conId, symbol: d.contract.symbol, secType: d.contract.secType,
    primaryExchange: d.contract.primaryExch, currency: d.contract.currency,
    derivativeSecTypes: d.derivativeSecTypes, description: d.contract.description,
  }));

  out.details = [];
  const detailsEnd = once(EventName.contractDetailsEnd, (reqId) => reqId === 7004);
  const onDetails = (reqId, d) => {
    if (reqId !== 7004) return;
    out.details.push({
      conId: d.contract.conId, symbol: d.contract.symbol, exchange: d.contract.exchange,
      primaryExchange: d.contract.primaryExch, currency: d.contract.currency, longName: d.longName,
      minTick: d.minTick, tradingHours: d.tradingHours, stockType: d.stockType,
      secIdList: d.secIdList,
    });
  };
  ib.on(EventName.contractDetails, onDetails);
  ib.reqContractDetails(7004, { symbol: "AAPL", secType: "STK", exchange: "SMART", currency: "USD" });
  await detailsEnd;

  // Market data. Prices and sizes per request, in arrival order.
  const stock = (symbol) => ({ symbol, secType: "STK", exchange: "SMART", currency: "USD" });
  out.ticks = { prices: { 7005: [], 7006: [] }, sizes: { 7005: [], 7006: [] }, types: {} };
  ib.on(EventName.tickPrice, (reqId, field, value) => {
    if (out.ticks.prices[reqId]) out.ticks.prices[reqId].push({ field, value });
  });
  ib.on(EventName.tickSize, (reqId, field, size) => {
    if (out.ticks.sizes[reqId]) out.ticks.sizes[reqId].push({ field, size: Number(size) });
  });
  ib.on(EventName.marketDataType, (reqId, type) => { out.ticks.types[reqId] = type; });
  const until = (test) => new Promise((resolve) => {
    const timer = setInterval(() => {
      if (test()) {
        clearInterval(timer);
        resolve();
      }
    }, 5);
  });
  ib.reqMktData(7005, stock("AAPL"), "", false, false);
  await until(() => out.ticks.prices[7005].length >= 6);
  ib.cancelMktData(7005);
  ib.reqMarketDataType(3);
  ib.reqMktData(7006, stock("MSFT"), "", false, false);
  await until(() => out.ticks.prices[7006].length >= 3);
  ib.cancelMktData(7006);
  ib.reqMktData(7007, stock("TSLA"), "", false, false);
  await until(() => out.marketDataErrors.some((e) => e.reqId === 7007));

  finish(0);
}

run().catch((e) => {
  out.exception = String(e && e.stack ? e.stack : e);
  finish(4);
});

// The reads of the Interactive Brokers connector's connect, done with @stoqey/ib: connect (until
// the managed accounts and the next valid id have arrived), reqManagedAccts until its answer,
// positions until their end, all open orders until their end, the 30-tag account summary until
// its end, then the P&L subscription is sent. Prints {"ms": <elapsed>, ...} where the time runs
// from just before connect to the P&L request (node start-up excluded).
//
//   node stoqey_connect.js <port> <client id>
"use strict";

const { startSession } = require("../stoqey_session.js");

const SUMMARY_TAGS = [
  "AccountType", "NetLiquidation", "TotalCashValue", "SettledCash", "AccruedCash", "BuyingPower",
  "EquityWithLoanValue", "PreviousEquityWithLoanValue", "GrossPositionValue", "RegTEquity", "RegTMargin", "SMA",
  "InitMarginReq", "MaintMarginReq", "AvailableFunds", "ExcessLiquidity", "Cushion", "FullInitMarginReq",
  "FullMaintMarginReq", "FullAvailableFunds", "FullExcessLiquidity", "LookAheadNextChange",
  "LookAheadInitMarginReq", "LookAheadMaintMarginReq", "LookAheadAvailableFunds", "LookAheadExcessLiquidity",
  "HighestSeverity", "DayTradesRemaining", "Leverage", "$LEDGER:ALL",
].join(",");

const out = { accounts: 0, positions: 0, orders: 0, statuses: 0, summaryRows: 0 };
const { ib, EventName, once, connect, readPositionsAndOrders, run } = startSession(out);

run(async () => {
  const started = process.hrtime.bigint();
  await connect();

  const accounts = once(EventName.managedAccounts, () => true);
  ib.reqManagedAccts();
  const [list] = await accounts;
  const selected = String(list).split(",")[0].trim();
  out.accounts = String(list).split(",").filter((a) => a.trim() !== "").length;

  await readPositionsAndOrders();

  ib.on(EventName.accountSummary, () => out.summaryRows++);
  const summaryEnd = once(EventName.accountSummaryEnd, (reqId) => reqId === 1);
  ib.reqAccountSummary(1, "All", SUMMARY_TAGS);
  await summaryEnd;
  ib.cancelAccountSummary(1);

  ib.reqPnL(2, selected, "");
  out.ms = Number(process.hrtime.bigint() - started) / 1e6;
  ib.disconnect();
});

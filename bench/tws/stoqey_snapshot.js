// The account snapshot with @stoqey/ib: connect, positions until their end, all open orders
// until their end, an account summary until its end. Prints {"ms": <elapsed>, ...} where the
// time runs from just before connect to the summary's end (node start-up excluded).
//
//   node stoqey_snapshot.js <port> <client id>
"use strict";

const { startSession } = require("../stoqey_session.js");

const out = { positions: 0, orders: 0, statuses: 0, summaryRows: 0 };
const { ib, EventName, once, connect, readPositionsAndOrders, run } = startSession(out);

run(async () => {
  const started = process.hrtime.bigint();
  await connect();

  await readPositionsAndOrders();

  ib.on(EventName.accountSummary, () => out.summaryRows++);
  const summaryEnd = once(EventName.accountSummaryEnd, (reqId) => reqId === 1);
  ib.reqAccountSummary(1, "All", "NetLiquidation,TotalCashValue,BuyingPower,AvailableFunds");
  await summaryEnd;
  out.ms = Number(process.hrtime.bigint() - started) / 1e6;
  ib.cancelAccountSummary(1);
  ib.disconnect();
});

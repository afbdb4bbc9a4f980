// What both @stoqey/ib benchmark scripts share: the client on the given port, a 60 s guard that
// reports a time-out, a promise for the first event that passes a test, the position and
// open-order reads, and the final report
// ({"ms": ..., counters} on one line; exit status 0, 3 on time-out, 4 on an exception).
"use strict";

const { IBApi, EventName } = require("@stoqey/ib");

function startSession(out) {
  const port = Number(process.argv[2]);
  const clientId = Number(process.argv[3] || 50);
  const ib = new IBApi({ host: "127.0.0.1", port });

  const report = (status) => {
    process.stdout.write(JSON.stringify(out) + "\n");
    process.exit(status);
  };
  setTimeout(() => {
    out.timedOut = true;
    report(3);
  }, 60000);

  const once = (event, test) =>
    new Promise((resolve) => {
      const handler = (...args) => {
        if (test(...args)) {
          ib.off(event, handler);
          resolve(args);
        }
      };
      ib.on(event, handler);
    });

  // Connects and waits for the next valid id and the managed accounts, as a client must.
  const connect = async () => {
    const ready = Promise.all([once(EventName.nextValidId, () => true), once(EventName.managedAccounts, () => true)]);
    ib.connect(clientId);
    await ready;
  };

  // Every position until their end, then all open orders until their end, counted into `out`.
  const readPositionsAndOrders = async () => {
    ib.on(EventName.position, () => out.positions++);
    const positionsEnd = once(EventName.positionEnd, () => true);
    ib.reqPositions();
    await positionsEnd;
    ib.cancelPositions();

    ib.on(EventName.openOrder, () => out.orders++);
    ib.on(EventName.orderStatus, () => out.statuses++);
    const ordersEnd = once(EventName.openOrderEnd, () => true);
    ib.reqAllOpenOrders();
    await ordersEnd;
  };

  const run = (body) =>
    body().then(
      () => report(0),
      (e) => {
        out.exception = String(e);
        report(4);
      });

  return { ib, EventName, once, connect, readPositionsAndOrders, run };
}

module.exports = { startSession };

// Runs the real atmosphere.js 2.3.2 client, with ws as its WebSocket, against the DXtrade simulator.
// Usage: node atmosphere_client.js <peers dir> <base url> <username> <password>
// Logs in over HTTP like the browser does (login page for the session cookie, JSON login), then
// subscribes to /client/connector with the session cookies and collects every message that
// atmosphere.js delivers until a message of type PEER_DONE arrives. Prints one line
// "RESULT <json>" with the tracking id atmosphere.js learned and the messages in order.
'use strict';

const path = require('path');
const [peers, base, username, password] = process.argv.slice(2);
const modules = path.join(peers, 'node_modules');

const result = { uuid: null, opened: false, messages: [], errors: [], closed: false };
function finish(code) {
    process.stdout.write('RESULT ' + JSON.stringify(result) + '\n');
    process.exit(code);
}
setTimeout(() => { result.errors.push('timed out'); finish(3); }, 20000);

function cookiesOf(res, jar) {
    for (const c of res.headers.getSetCookie()) {
        const pair = c.split(';')[0];
        const eq = pair.indexOf('=');
        if (eq > 0) jar[pair.slice(0, eq).trim()] = pair.slice(eq + 1).trim();
    }
}

async function login() {
    const jar = {};
    const cookieHeader = () => Object.entries(jar).map(([k, v]) => k + '=' + v).join('; ');
    const page = await fetch(base + '/');
    cookiesOf(page, jar);
    await page.text();
    const res = await fetch(base + '/api/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json; charset=UTF-8', Cookie: cookieHeader() },
        body: JSON.stringify({ password, username }),
    });
    cookiesOf(res, jar);
    const answer = await res.json();
    if (!answer.loginInfoTO || answer.loginInfoTO.successful !== true)
        throw new Error('login failed: ' + JSON.stringify(answer));
    return cookieHeader();
}

async function main() {
    const cookie = await login();
    // atmosphere.js's Node entry point builds a stand-in window and sets the global WebSocket to
    // its own ws. A browser would add the session cookies to the upgrade request by itself; here
    // the WebSocket constructor atmosphere.js calls is ws with those cookies added.
    const atmosphere = require(path.join(modules, 'atmosphere.js'));
    const Ws = require(path.join(modules, 'ws'));
    class CookieWebSocket extends Ws {
        constructor(url, protocols) {
            super(url, protocols, { headers: { Cookie: cookie } });
        }
    }
    global.WebSocket = CookieWebSocket;
    global.window.WebSocket = CookieWebSocket;

    let socket = null;
    const request = {
        url: base + '/client/connector',
        transport: 'websocket',
        fallbackTransport: 'websocket',
        trackMessageLength: true,
        reconnect: false,
        closeAsync: true,
        contentType: 'application/json',
        onOpen: () => {
            result.opened = true;
            result.uuid = socket.getUUID();
        },
        onMessage: (response) => {
            const body = response.responseBody;
            let type = null;
            try { type = JSON.parse(body).type; } catch (e) { /* kept as is */ }
            if (type === 'PEER_DONE') {
                atmosphere.unsubscribe();
                // The close notice is an HTTP request of its own; give it time to leave.
                setTimeout(() => finish(0), 300);
                return;
            }
            result.messages.push(body);
        },
        onError: (response) => result.errors.push('error: ' + (response.reasonPhrase || response.status)),
        onClose: () => { result.closed = true; },
    };
    socket = atmosphere.subscribe(request);
}

main().catch((e) => {
    result.errors.push(String(e && e.stack || e));
    finish(2);
});

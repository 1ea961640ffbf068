// SPDX-License-Identifier: MIT
// The page in a real browser: a static server on localhost, Debian's chromium driven headless
// through the DevTools protocol on a pipe, or its firefox-esr through WebDriver BiDi, each tab
// with the same few verbs, and the pictures they take decoded. Used by scripts/web.sh, the
// browser tests and the bench; no browser is downloaded.
//   node scripts/browser.mjs serve DIR [PORT] [lan] serve DIR on 127.0.0.1, printing the address;
//                                                 with "lan" on every address of the machine,
//                                                 printing those another device opens
//   node scripts/browser.mjs shot DIR PNG SECONDS open the page headless for SECONDS, save a
//                                                 screenshot of it, print its lines
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { networkInterfaces, tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { deflateSync, inflateSync } from 'node:zlib';

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.txt': 'text/plain; charset=utf-8', '.png': 'image/png' };

// Serves the page's files of a folder (a build folder holds much else) on 127.0.0.1, or on
// every address of the machine where `host` is 0.0.0.0.
const pageFiles = /^\/(drallen\.(html|js|wasm)|[A-Z-]*LICENSE\.txt)$/;
export async function serve(folder, port = 0, host = '127.0.0.1') {
    const requests = []; // {path, status} of each, for the tests
    const server = createServer((request, response) => {
        let path = '';
        try { path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)); } catch { }
        if (path === '/')
            path = '/drallen.html';
        const file = join(folder, path);
        let size = -1;
        try { size = statSync(file).isFile() ? statSync(file).size : -1; } catch { }
        const found = pageFiles.test(path) && size >= 0;
        requests.push({ path, status: found ? 200 : 404 });
        if (!found) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
                                  'Content-Length': size, 'Cache-Control': 'no-store' });
        createReadStream(file).pipe(response);
    });
    server.listen(port, host);
    await new Promise((resolve, reject) => {
        server.once('listening', resolve);
        server.once('error', reject);
    });
    return { url: `http://127.0.0.1:${server.address().port}/drallen.html`, requests, close: () => server.close() };
}

// The browsers by name, each started with WebGL or without.
export const browsers = { chromium: ({ noWebGL = false } = {}) => chromium(noWebGL ? ['--disable-webgl'] : []),
                          firefox: (options) => firefox(options) };

// Debian's chromium, headless, driven through the DevTools protocol on a pipe: each message is
// JSON ended by a NUL byte, commands on its descriptor 3, answers and events on its 4.
export async function chromium(extraFlags = []) {
    const profile = mkdtempSync(join(tmpdir(), 'drallen-chromium-'));
    const flags = ['--headless=new', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
                   '--no-first-run', '--no-default-browser-check', '--enable-unsafe-swiftshader',
                   '--window-size=800,1000', '--hide-scrollbars', ...extraFlags];
    if (process.getuid && process.getuid() === 0)
        flags.push('--no-sandbox'); // chromium's sandbox refuses root
    const child = spawn(process.env.DRALLEN_CHROMIUM || 'chromium', flags,
                        { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
    const commands = child.stdio[3], answers = child.stdio[4];
    let next = 1, pending = new Map(), listeners = [], buffered = '';
    answers.on('data', (chunk) => {
        buffered += chunk;
        let end;
        while ((end = buffered.indexOf('\0')) >= 0) {
            const message = JSON.parse(buffered.slice(0, end));
            buffered = buffered.slice(end + 1);
            if (message.id && pending.has(message.id)) {
                const { resolve, reject, method } = pending.get(message.id);
                pending.delete(message.id);
                if (message.error)
                    reject(new Error(`${method}: ${message.error.message}`));
                else
                    resolve(message.result);
            } else {
                for (const listener of listeners)
                    listener(message);
            }
        }
    });
    const exited = once(child, 'exit');
    exited.then(() => {
        for (const { reject } of pending.values())
            reject(new Error(`chromium ended: ${stderr}`));
    });
    const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject, method });
        commands.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    });
    const version = await send('Browser.getVersion');
    const owner = {
        name: version.product,
        // A new tab, its session and the events of that session.
        async tab() {
            const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
            const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
            const events = [];
            listeners.push((message) => {
                if (message.sessionId === sessionId)
                    events.push(message);
            });
            const tab = {
                send: (method, params) => send(method, params, sessionId),
                addScript: (source) => tab.send('Page.addScriptToEvaluateOnNewDocument', { source }),
                navigate: (url) => tab.send('Page.navigate', { url }),
                async evaluate(expression) {
                    const { result, exceptionDetails } = await tab.send('Runtime.evaluate',
                        { expression, awaitPromise: true, returnByValue: true });
                    if (exceptionDetails)
                        throw new Error(`${expression}: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
                    return result.value;
                },
                // A key as the browser gives it to the page: its place (code), what the layout
                // makes of it (key, its text) and the legacy key code.
                async key({ cdp: { code, key, keyCode, shift = false } }) {
                    const common = { code, key, windowsVirtualKeyCode: keyCode, modifiers: shift ? 8 : 0 };
                    const text = key.length === 1 ? key : undefined;
                    await tab.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', text, ...common });
                    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
                },
                async click(x, y) {
                    for (const type of ['mousePressed', 'mouseReleased'])
                        await tab.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
                },
                // A phone's screen, in CSS pixels, and its touch screen; before the page is opened.
                async phone({ width, height, scale }) {
                    await tab.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile: true });
                    await tab.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
                },
                async tap(x, y) {
                    await tab.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
                    await tab.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
                },
                // Another tab over this one, as a person opens one: this page is hidden until shown.
                async hide() {
                    tab.over = await owner.tab();
                    return tab.over;
                },
                async show() {
                    await tab.send('Page.bringToFront');
                    await tab.over?.close();
                    tab.over = undefined;
                },
                async screenshot(box) {
                    const { data } = await tab.send('Page.captureScreenshot',
                        { format: 'png', clip: { ...box, scale: 1 }, captureBeyondViewport: true });
                    return Buffer.from(data, 'base64');
                },
                consoleLines: () => events.filter((e) => e.method === 'Runtime.consoleAPICalled')
                    .map((e) => ({ kind: e.params.type, text: e.params.args.map((a) => a.value ?? a.description).join(' ') })),
                // Uncaught exceptions and rejections, as the console shows them.
                errors: () => events.filter((e) => e.method === 'Runtime.exceptionThrown')
                    .map((e) => `${e.params.exceptionDetails.text} ${e.params.exceptionDetails.exception?.description ?? ''}`),
                close: () => send('Target.closeTarget', { targetId }),
            };
            await tab.send('Page.enable');
            await tab.send('Runtime.enable');
            return tab;
        },
        async close() {
            process.kill(-child.pid, 'SIGTERM'); // its helper processes too
            await exited;
            rmSync(profile, { recursive: true, force: true, maxRetries: 20 }); // its helpers may still be writing
        },
    };
    return owner;
}

// Debian's firefox-esr in a window on the X display named by DISPLAY, driven through WebDriver
// BiDi on a WebSocket (Debian's node-ws); its keys come through that X server, as a person's
// do, by XTest (xdotool), in the X layout each key names.
export async function firefox({ noWebGL = false } = {}) {
    const require = createRequire(import.meta.url);
    const WebSocket = require(['/usr/share/nodejs/ws', '/usr/lib/nodejs/ws'].find(existsSync) || 'ws');
    const profile = mkdtempSync(join(tmpdir(), 'drallen-firefox-'));
    const prefs = { 'browser.shell.checkDefaultBrowser': false, 'browser.aboutwelcome.enabled': false,
                    'datareporting.policy.dataSubmissionEnabled': false, 'app.update.disabledForTesting': true,
                    'toolkit.telemetry.reportingpolicy.firstRun': false, 'browser.tabs.warnOnClose': false,
                    'network.captive-portal-service.enabled': false, 'webgl.disabled': noWebGL,
                    'browser.startup.homepage_override.mstone': 'ignore', 'widget.gtk.overlay-scrollbars.enabled': true };
    writeFileSync(join(profile, 'user.js'), Object.entries(prefs)
        .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(''));
    const environment = { ...process.env };
    delete environment.MOZ_HEADLESS;
    const child = spawn(process.env.DRALLEN_FIREFOX || 'firefox-esr',
                        ['--no-remote', '--profile', profile, '--remote-debugging-port', '0', 'about:blank'],
                        { stdio: ['ignore', 'ignore', 'pipe'], detached: true, env: environment });
    const exited = once(child, 'exit');
    const address = await new Promise((resolve, reject) => {
        let text = '';
        child.stderr.on('data', (d) => {
            text = (text + d).slice(-4000);
            const listening = text.match(/WebDriver BiDi listening on (ws:\/\/\S+)/);
            if (listening)
                resolve(listening[1]);
        });
        exited.then(() => reject(new Error(`firefox ended: ${text}`)));
    });
    const socket = new WebSocket(`${address}/session`);
    await once(socket, 'open');
    let next = 1;
    const pending = new Map(), listeners = [];
    socket.on('message', (data) => {
        const message = JSON.parse(data);
        if (message.id && pending.has(message.id)) {
            const { resolve, reject, method } = pending.get(message.id);
            pending.delete(message.id);
            if (message.type === 'error')
                reject(new Error(`${method}: ${message.error}: ${message.message}`));
            else
                resolve(message.result);
        } else {
            for (const listener of listeners)
                listener(message);
        }
    });
    const send = (method, params = {}) => new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject, method });
        socket.send(JSON.stringify({ id, method, params }));
    });
    const { capabilities } = await send('session.new', { capabilities: {} });
    await send('session.subscribe', { events: ['log.entryAdded'] });
    const x = (command, ...words) => {
        const done = spawnSync(command, words, { encoding: 'utf8' });
        if (done.status !== 0)
            throw new Error(`${command} ${words.join(' ')}: ${done.stderr}`);
        return done.stdout;
    };
    const owner = {
        name: `Firefox/${capabilities.browserVersion}`,
        async tab() {
            const { context } = await send('browsingContext.create', { type: 'tab' });
            await send('browsingContext.activate', { context });
            await send('browsingContext.setViewport', { context, viewport: { width: 800, height: 1000 } });
            for (const window of x('xdotool', 'search', '--onlyvisible', '--pid', String(child.pid)).split('\n').filter((w) => w))
                x('xdotool', 'windowfocus', '--sync', window);
            const logs = [];
            listeners.push((message) => {
                if (message.method === 'log.entryAdded' && message.params.source?.context === context)
                    logs.push(message.params);
            });
            const tab = {
                addScript: (source) => send('script.addPreloadScript',
                    { functionDeclaration: `() => { ${source} }`, contexts: [context] }),
                navigate: (url) => send('browsingContext.navigate', { context, url, wait: 'interactive' }),
                async evaluate(expression) {
                    const answer = await send('script.evaluate',
                        { expression, target: { context }, awaitPromise: true });
                    if (answer.type === 'exception')
                        throw new Error(`${expression}: ${answer.exceptionDetails.text}`);
                    return fromRemote(answer.result);
                },
                // The key where the layout has this keysym, pressed as a person does.
                key({ x: { layout = 'us', variant = '', keysym } }) {
                    x('setxkbmap', ...(variant ? ['-variant', variant] : []), layout);
                    x('xdotool', 'key', '--clearmodifiers', keysym);
                },
                async click(left, top) {
                    await send('input.performActions', { context, actions: [{ type: 'pointer', id: 'mouse', actions: [
                        { type: 'pointerMove', x: Math.round(left), y: Math.round(top) },
                        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
                },
                async screenshot(box) {
                    const { data } = await send('browsingContext.captureScreenshot',
                        { context, clip: { type: 'box', ...box } });
                    return Buffer.from(data, 'base64');
                },
                consoleLines: () => logs.filter((l) => l.type === 'console')
                    .map((l) => ({ kind: l.method, text: l.args.map(fromRemote).join(' ') })),
                errors: () => logs.filter((l) => l.type === 'javascript').map((l) => l.text),
                async hide() {
                    tab.over = await owner.tab();
                    return tab.over;
                },
                async show() {
                    await send('browsingContext.activate', { context });
                    await tab.over?.close();
                    tab.over = undefined;
                },
                close: () => send('browsingContext.close', { context }),
            };
            return tab;
        },
        async close() {
            socket.close();
            process.kill(-child.pid, 'SIGTERM');
            await exited;
            rmSync(profile, { recursive: true, force: true, maxRetries: 20 });
        },
    };
    return owner;
}

// A value as WebDriver BiDi serialises it, as JavaScript has it.
function fromRemote(value) {
    switch (value.type) {
    case 'undefined': return undefined;
    case 'null': return null;
    case 'string': case 'number': case 'boolean': return value.value;
    case 'array': return value.value.map(fromRemote);
    case 'object': return Object.fromEntries(value.value.map(([k, v]) => [typeof k === 'string' ? k : fromRemote(k), fromRemote(v)]));
    default: return value;
    }
}

// The value of an expression in the page, awaited where it is a promise.
export const evaluate = (tab, expression) => tab.evaluate(expression);

// The console's lines, in order, each with its kind (log, error, warning).
export const consoleLines = (tab) => tab.consoleLines();

// What the screen shows of an element, as {width, height, rgb} (three bytes a pixel, top row
// first), from a PNG screenshot of the page.
export async function picture(tab, selector = '#canvas') {
    const box = await evaluate(tab, `(() => { const r = document.querySelector('${selector}')
        .getBoundingClientRect(); return { x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height }; })()`);
    if (!Object.values(box).every(Number.isInteger))
        throw new Error(`${selector} is not on whole pixels: ${JSON.stringify(box)}`);
    return decodePng(await tab.screenshot(box));
}

// PNG as the browsers write it: 8 bits a channel, RGB or RGBA, not interlaced.
export function decodePng(png) {
    let width = 0, height = 0, channels = 0;
    const compressed = [];
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0)
                throw new Error('PNG of a kind not decoded here');
            channels = body[9] === 6 ? 4 : 3;
        } else if (type === 'IDAT') {
            compressed.push(body);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(compressed)), stride = width * channels;
    const rows = Buffer.alloc(stride * height), rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; x++) {
            const a = x >= channels ? rows[y * stride + x - channels] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
            const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
            rows[y * stride + x] = (line[x] + predictor) & 255;
        }
    }
    for (let i = 0; i < width * height; i++)
        rows.copy(rgb, i * 3, i * channels, i * channels + 3);
    return { width, height, rgb };
}

// The PNG of a picture (RGB), for a person to look at.
export function encodePng({ width, height, rgb }) {
    const crcTable = Array.from({ length: 256 }, (_, n) => {
        for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
        return n >>> 0;
    });
    const crc = (bytes) => { let c = 0xffffffff; for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
    const chunk = (type, body) => {
        const out = Buffer.alloc(12 + body.length);
        out.writeUInt32BE(body.length, 0);
        out.write(type, 4, 'latin1');
        body.copy(out, 8);
        out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
        return out;
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8;
    header[9] = 2;
    const raw = Buffer.alloc((width * 3 + 1) * height);
    for (let y = 0; y < height; y++)
        rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                          chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// The addresses another device on the same network opens (a phone on the same Wi-Fi), each on
// a line of its own, and the first as a QR code to point a phone's camera at, where qrencode is.
function showNetworkAddresses(port) {
    const addresses = Object.values(networkInterfaces()).flat()
        .filter((a) => a.family === 'IPv4' && !a.internal).map((a) => `http://${a.address}:${port}/drallen.html`);
    if (addresses.length === 0) {
        console.log('This machine has no network address: only this machine can open the page.');
        return;
    }
    for (const address of addresses)
        console.log(`On a phone or another device on this network: ${address}`);
    const qr = spawnSync('qrencode', ['-t', 'ANSIUTF8', '-m', '2', addresses[0]], { encoding: 'utf8' });
    if (qr.status === 0)
        process.stdout.write(qr.stdout);
}

async function main([mode, folder, ...rest]) {
    if (mode === 'serve') {
        const port = Number(rest[0] || 0), lan = rest[1] === 'lan';
        const host = lan ? '0.0.0.0' : '127.0.0.1';
        const server = await serve(folder, port, host).catch((error) => {
            console.error(error.code === 'EADDRINUSE' ? `Port ${port} is in use on ${host}: name a free one`
                : `Cannot serve on ${host}:${port}: ${error.message}`);
            process.exit(1);
        });
        console.log(`Drallen's page: ${server.url}  (Ctrl-C ends the server)`);
        if (lan)
            showNetworkAddresses(new URL(server.url).port);
        return;
    }
    if (mode === 'shot') {
        const [file, seconds] = rest;
        const server = await serve(folder);
        const browser = await chromium();
        try {
            const tab = await browser.tab();
            await tab.navigate(server.url);
            await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
            writeFileSync(file, encodePng(await picture(tab)));
            console.log(`--- what the page showed under its canvas (${browser.name}) ---`);
            console.log(await evaluate(tab, "document.getElementById('terminal').textContent"));
            console.log(await evaluate(tab, "document.getElementById('state').textContent"));
        } finally {
            await browser.close();
            server.close();
        }
        return;
    }
    console.error('usage: node scripts/browser.mjs serve DIR [PORT] [lan] | shot DIR PNG SECONDS');
    process.exit(2);
}

if (import.meta.url === `file://${process.argv[1]}`)
    await main(process.argv.slice(2));

// SPDX-License-Identifier: MIT
// The page in a real browser, as a person uses it: its canvas, title and lines, the pictures it
// shows and each key's effect, layouts, the page without WebGL, and a pinned field drawn as the
// native program draws it on llvmpipe.
// Usage: node page_test.mjs chromium|firefox PAGE_FOLDER NATIVE_PROGRAM PINNED_TIME_LIBRARY
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { browsers, consoleLines, decodePng, evaluate, picture, serve } from '../../scripts/browser.mjs';
import * as judge from './pictures.mjs';

const [browserName, folder, nativeProgram, pinnedTimeLibrary] = process.argv.slice(2);
const launch = browsers[browserName];
const seed = 1234567; // s since 1970, as time() tells the program at start
const waitLimit = 60000; // ms; only a broken page takes this long
let server, browser, display;
const others = []; // browsers started for one test, ended with the rest even where it failed

before(async () => {
    server = await serve(folder);
    if (browserName === 'firefox') { // in a window, on an X server of the test's own
        display = await startXvfb('1280x1100');
        process.env.DISPLAY = display.name;
    }
    browser = await launch();
});
after(async () => {
    for (const other of others)
        await other.close().catch(() => {});
    await browser?.close();
    server?.close();
    display?.stop();
});

// Given before the page's own scripts: frames counted at each clear, the page's clock (the
// program's time() and SDL's ticks come from Date.now) pinned where asked, moved on by a number
// of ms at each frame begun, and frames read back where asked (by number, or the next one). Also
// the most draw calls in one frame since the count was last reset, the browser's animation
// frame in which each of the last frames began, and the frame in which each rate line came.
function instrument({ pinned = false, msPerFrame = 0, readFrames = [] } = {}) {
    return `(() => {
        window.drallenFrames = 0;
        window.drallenClock = ${seed * 1000};
        window.drallenMsPerFrame = ${msPerFrame};
        window.drallenPictures = {};
        window.drallenReadNext = false;
        window.drallenMostDraws = 0;
        window.drallenAnimationFrames = 0;
        window.drallenBegunIn = [];
        window.drallenReportedAt = [];
        const wanted = ${JSON.stringify(readFrames)};
        if (${pinned})
            Date.now = () => window.drallenClock;
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (kind, attributes) {
            return getContext.call(this, kind, { ...attributes, preserveDrawingBuffer: true });
        };
        // Animation frames held back while asked, so that the program can be caught waiting
        // for one; the frames begun while the page is hidden.
        window.drallenHoldFrames = false;
        window.drallenHeld = new Map();
        window.drallenFramesHidden = 0;
        const animationFrame = window.requestAnimationFrame.bind(window);
        const cancelFrame = window.cancelAnimationFrame.bind(window);
        let heldId = 0;
        window.requestAnimationFrame = (callback) => {
            if (!window.drallenHoldFrames)
                return animationFrame(callback);
            window.drallenHeld.set(--heldId, callback);
            return heldId;
        };
        window.cancelAnimationFrame = (id) => id < 0 ? window.drallenHeld.delete(id) : cancelFrame(id);
        const counted = () => animationFrame(() => { window.drallenAnimationFrames++; counted(); });
        counted();
        const log = console.log;
        console.log = function (text, ...rest) {
            if (/^Frames al secondo/.test(text))
                window.drallenReportedAt.push(window.drallenFrames);
            return log.call(this, text, ...rest);
        };
        let draws = 0;
        for (const name of ['drawArrays', 'drawElements']) {
            const draw = WebGLRenderingContext.prototype[name];
            WebGLRenderingContext.prototype[name] = function (...words) {
                draws++;
                return draw.apply(this, words);
            };
        }
        const clear = WebGLRenderingContext.prototype.clear;
        WebGLRenderingContext.prototype.clear = function (mask) {
            // The frame just drawn is still in the buffer as the next one begins.
            if (wanted.includes(window.drallenFrames) || window.drallenReadNext) {
                const pixels = new Uint8Array(640 * 480 * 4);
                this.readPixels(0, 0, 640, 480, this.RGBA, this.UNSIGNED_BYTE, pixels);
                let text = '';
                for (let i = 0; i < pixels.length; i += 4)
                    text += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
                window.drallenPictures[window.drallenReadNext ? 'next' : window.drallenFrames] = btoa(text);
                window.drallenReadNext = false;
            }
            window.drallenMostDraws = Math.max(window.drallenMostDraws, draws);
            draws = 0;
            window.drallenBegunIn = [...window.drallenBegunIn.slice(-199), window.drallenAnimationFrames];
            if (document.hidden)
                window.drallenFramesHidden++;
            window.drallenFrames++;
            window.drallenClock += window.drallenMsPerFrame;
            return clear.call(this, mask);
        };
    })();`;
}

async function openPage(options = {}, { noWebGL = false } = {}) {
    const owner = noWebGL ? await launch({ noWebGL }) : browser;
    if (owner !== browser)
        others.push(owner);
    const tab = await owner.tab();
    await tab.addScript(instrument(options));
    await tab.navigate(server.url);
    tab.owner = owner;
    await until(tab, "document.readyState !== 'loading' && document.getElementById('terminal')", 'the page');
    return tab;
}

// The page on a phone's screen and touch, running.
async function openPhone(metrics) {
    const tab = await browser.tab();
    await tab.phone(metrics);
    await tab.addScript(instrument());
    await tab.navigate(server.url);
    await until(tab, 'window.drallenFrames > 2');
    return tab;
}

async function closePage(tab) {
    await tab.close();
    if (tab.owner !== browser) {
        others.splice(others.indexOf(tab.owner), 1);
        await tab.owner.close();
    }
}

// Waits for an expression in the page to be true, looking every 20 ms. While the page is still
// being loaded it may not be there to ask, or not whole.
async function until(tab, expression, what) {
    const end = Date.now() + waitLimit;
    for (;;) {
        let value, failure;
        try {
            value = await evaluate(tab, expression);
        } catch (error) {
            failure = error;
        }
        if (value)
            return value;
        if (Date.now() > end)
            throw new Error(`gave up waiting for ${what || expression}${failure ? `: ${failure.message}` : ''}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

const frames = (tab) => evaluate(tab, 'window.drallenFrames');
async function framesPass(tab, count) {
    const now = await frames(tab);
    await until(tab, `window.drallenFrames >= ${now + count}`, `${count} frames`);
}
const terminal = (tab) => evaluate(tab, "document.getElementById('terminal').textContent");
const lines = async (tab) => (await terminal(tab)).split('\n').filter((l) => l);

// A key, twice: for chromium as the browser would give it to the page on that layout (its place,
// what the layout makes of it, the legacy key code the browser's SDL takes its symbol from); for
// firefox as a person presses it, by the keysym on the X layout.
const press = (tab, key) => tab.key(key);
const us = (letter) => ({
    cdp: { code: /[0-9]/.test(letter) ? `Digit${letter}` : `Key${letter.toUpperCase()}`, key: letter,
           keyCode: letter.toUpperCase().charCodeAt(0) },
    x: { keysym: letter } });
const escape = { cdp: { code: 'Escape', key: 'Escape', keyCode: 27 }, x: { keysym: 'Escape' } };
const shifted = (letter) => ({ cdp: { ...us(letter).cdp, key: letter.toUpperCase(), shift: true },
                               x: { keysym: `shift+${letter}` } });
const layoutKey = (code, key, keyCode, layout, keysym, variant) =>
    ({ cdp: { code, key, keyCode }, x: { layout, variant, keysym } });

// What the screen shows of the canvas once the frames after a key have been drawn.
async function shownAfter(tab, key) {
    if (key)
        await press(tab, key);
    await framesPass(tab, 3);
    return picture(tab);
}

// The frame the program draws next, read back from GL: where the screen scales the canvas (a
// phone's), its own pixels are what the judges can tell apart.
async function drawnNext(tab) {
    await evaluate(tab, 'delete window.drallenPictures.next; window.drallenReadNext = true');
    await until(tab, 'window.drallenPictures.next', 'the next frame');
    return judge.fromGlRows(Buffer.from(await evaluate(tab, 'window.drallenPictures.next'), 'base64'));
}

// Animation frames of a tab that is shown: the browser is painting, whatever another tab does.
const animationFrames = (tab, count) => evaluate(tab, `new Promise((resolve) => {
    let n = 0;
    const next = () => (++n >= ${count} ? resolve(n) : requestAnimationFrame(next));
    requestAnimationFrame(next);
})`);

// The middle of an element, in the page's CSS pixels.
const middleOf = (tab, selector) => evaluate(tab, `(() => {
    const r = document.querySelector('${selector}').getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2]; })()`);

// What a page that cannot run shows: the canvas (shown at all, or with the focus), the sentence
// in its place and whether it reads as text does (15 px or more, light on dark), and the canvas's
// text alternative.
const failurePage = (tab) => evaluate(tab, `(() => {
    const canvas = document.getElementById('canvas'), failure = document.getElementById('failure');
    const box = failure.getBoundingClientRect(), style = getComputedStyle(failure);
    const light = style.color.match(/[0-9]+/g).slice(0, 3).every((c) => Number(c) > 180);
    return { canvasShown: canvas.getBoundingClientRect().width > 0,
             canvasFocused: document.activeElement === canvas, sentence: failure.textContent,
             readable: box.width > 200 && parseFloat(style.fontSize) >= 15 && light,
             alternative: canvas.getAttribute('aria-label') }; })()`);

// What a float prints as in %g: six significant digits, no trailing zeros.
const printedFloat = (x) => String(Number(Math.fround(x).toPrecision(6)));

describe(`the page in ${browserName}`, () => {
    test('a 640x480 canvas with the focus, titled Drallen, the GL version its first line; ' +
         'Escape ends it with status 0, which the page shows', async () => {
        const tab = await openPage();
        await until(tab, 'window.drallenFrames > 2');
        assert.deepEqual(await evaluate(tab, `(() => { const c = document.getElementById('canvas');
            return [c.width, c.height, c.clientWidth, c.clientHeight, document.activeElement === c]; })()`),
            [640, 480, 640, 480, true]);
        assert.equal(await evaluate(tab, 'document.title'), 'Drallen');
        assert.deepEqual(await evaluate(tab, `(() => { const c = document.getElementById('canvas');
            return [c.getAttribute('role'), /spheres/.test(c.getAttribute('aria-label')),
                    /^data:image[/]svg[+]xml,%3Csvg /.test(document.querySelector('link[rel=icon]').href)]; })()`),
            ['img', true, true], 'a text alternative for the canvas, and the icon in the page');
        const shown = await lines(tab);
        assert.match(shown[0], /^OpenGL ES .*WebGL/);
        assert.equal(consoleLines(tab)[0].text, shown[0], 'the console has the same lines');
        await press(tab, escape);
        await until(tab, 'document.body.dataset.status !== undefined', 'the end');
        assert.equal(await evaluate(tab, 'document.body.dataset.status'), '0');
        assert.equal(await evaluate(tab, "document.getElementById('state').textContent"),
            'Drallen has ended. Reload the page to start it again.');
        const ended = await frames(tab);
        await new Promise((resolve) => setTimeout(resolve, 300)); // frames that should not come
        assert.equal(await frames(tab), ended, 'no frame after the end');
        assert.deepEqual(server.requests.filter((r) => r.status !== 200), [], 'nothing asked for that is not there');
        assert.deepEqual(tab.errors(), [], 'an uncaught error in the console');
        await closePage(tab);
    });

    test('a rate line and the rate in the title after each five seconds of its clock, and not before',
         async () => {
        const tab = await openPage({ pinned: true });
        await until(tab, 'window.drallenFrames > 2');
        const start = seed * 1000; // SDL's start: the clock has not moved yet
        await evaluate(tab, `window.drallenClock = ${start + 4999}`);
        await framesPass(tab, 3);
        assert.equal((await lines(tab)).length, 1, 'no report at 4999 ms');
        assert.equal(await evaluate(tab, 'document.title'), 'Drallen');
        for (const [at, reports] of [[5000, 2], [9999, 2], [10000, 3]]) {
            await evaluate(tab, `window.drallenClock = ${start + at}`);
            await framesPass(tab, 3);
            const shown = await lines(tab);
            assert.equal(shown.length, reports, `lines at ${at} ms`);
            const rate = shown.at(-1).match(/^Frames al secondo = ([0-9.e+]+) FPS$/);
            assert.ok(rate, shown.at(-1));
            assert.equal(await evaluate(tab, 'document.title'), `Drallen - FPS : ${rate[1]}`);
        }
        await closePage(tab);
    });

    test('on the real clock: a rate line within six seconds', async () => {
        const tab = await openPage();
        await until(tab, "document.getElementById('terminal').textContent.includes('Frames al secondo')",
            'the first report');
        assert.match((await lines(tab))[1], /^Frames al secondo = [0-9.e+]+ FPS$/);
        await closePage(tab);
    });

    test('lit coloured spheres, and each key as the README says: s, a, 2, w, p, f; Shift makes ' +
         'no difference; keys reach it again after a click on the canvas', async () => {
        const tab = await openPage();
        await until(tab, 'window.drallenFrames > 2');
        const lit = await shownAfter(tab);
        assert.ok(judge.solid(lit) && judge.coloured(lit), judge.describe(lit));
        const unlit = await shownAfter(tab, us('s'));
        assert.ok(judge.unlit(unlit), `s: ${judge.describe(unlit)}`);
        const relit = await shownAfter(tab, us('a'));
        assert.ok(judge.coloured(relit), `a: ${judge.describe(relit)}`);
        const before2 = judge.meanLitBrightness(await shownAfter(tab));
        const second = judge.meanLitBrightness(await shownAfter(tab, us('2')));
        assert.ok(second > before2 * 1.2, `2: brightness ${before2} to ${second}`);
        const off = judge.meanLitBrightness(await shownAfter(tab, us('2')));
        assert.ok(off < second / 1.2, `2 again: brightness ${second} to ${off}`);
        const wire = await shownAfter(tab, shifted('w'));
        assert.ok(judge.wireframe(wire), `W: ${judge.describe(wire)}`);
        const dots = await shownAfter(tab, us('p'));
        assert.ok(judge.points(dots), `p: ${judge.describe(dots)}`);

        // The focus elsewhere: keys are the page's, not the program's, until the canvas is clicked.
        await evaluate(tab, "document.getElementById('canvas').blur()");
        assert.ok(judge.points(await shownAfter(tab, us('f'))), 'f without the focus');
        const box = await evaluate(tab, `(() => { const r = document.getElementById('canvas')
            .getBoundingClientRect(); return [r.x + 100, r.y + 100]; })()`);
        await tab.click(box[0], box[1]);
        const solidAgain = await shownAfter(tab, us('f'));
        assert.ok(judge.solid(solidAgain), `f after a click: ${judge.describe(solidAgain)}`);
        await closePage(tab);
    });

    // The key's place, what the layout puts there, and the code the browser gives for it.
    const layouts = [
        ['AZERTY: the a key is where US has q', layoutKey('KeyQ', 'a', 65, 'fr', 'a'), 'lit'],
        ['AZERTY: its q, where US has a, is nothing', layoutKey('KeyA', 'q', 81, 'fr', 'q'), 'unlit'],
        ['Dvorak: a where US has a', layoutKey('KeyA', 'a', 65, 'us', 'a', 'dvorak'), 'lit'],
        ['Dvorak: its o, where US has s, is nothing', layoutKey('KeyS', 'o', 79, 'us', 'o', 'dvorak'), 'unlit'],
        ['Russian: ф, where US has a, acts as a', layoutKey('KeyA', 'ф', 65, 'ru', 'Cyrillic_ef'), 'lit'],
        ['Greek: α, where US has a, acts as a', layoutKey('KeyA', 'α', 65, 'gr', 'Greek_alpha'), 'lit'],
        ['Russian, as firefox gives it, with no key code: ф acts as a', layoutKey('KeyA', 'ф', 0, 'ru', 'Cyrillic_ef'), 'lit'],
    ];
    for (const [name, key, expected] of layouts)
        test(`layouts, lighting off first: ${name}`, async () => {
            const tab = await openPage();
            await until(tab, 'window.drallenFrames > 2');
            const off = await shownAfter(tab, us('s'));
            assert.ok(judge.unlit(off), `s first: ${judge.describe(off)}`);
            const shown = await shownAfter(tab, key);
            assert.equal(judge.unlit(shown) ? 'unlit' : judge.coloured(shown) ? 'lit' : '?', expected,
                judge.describe(shown));
            await closePage(tab);
        });

    test('French AZERTY: the 2/é key is 2; Russian: ы, where US has s, is s', async () => {
        const tab = await openPage();
        await until(tab, 'window.drallenFrames > 2');
        const dark = judge.meanLitBrightness(await shownAfter(tab));
        const bright = judge.meanLitBrightness(await shownAfter(tab, layoutKey('Digit2', 'é', 50, 'fr', 'eacute')));
        assert.ok(bright > dark * 1.2, `é: brightness ${dark} to ${bright}`);
        assert.ok(judge.unlit(await shownAfter(tab, layoutKey('KeyS', 'ы', 83, 'ru', 'Cyrillic_yeru'))));
        await closePage(tab);
    });

    // Each command in its US place alone: a key with a character no command has and no key code,
    // as firefox gives a Russian layout's; the page's table of places decides, and the digits'
    // places that the browser's SDL is mended to give.
    test('each command at its US place alone: no key code, a character of no command', async () => {
        const tab = await openPage();
        await until(tab, 'window.drallenFrames > 2');
        const at = (code, key, keysym, layout = 'ru') => layoutKey(code, key, 0, layout, keysym);
        const off = await shownAfter(tab, at('KeyS', 'ы', 'Cyrillic_yeru'));
        assert.ok(judge.unlit(off), `s: ${judge.describe(off)}`);
        const on = await shownAfter(tab, at('KeyA', 'ф', 'Cyrillic_ef'));
        assert.ok(judge.coloured(on), `a: ${judge.describe(on)}`);
        const dark = judge.meanLitBrightness(await shownAfter(tab));
        const bright = judge.meanLitBrightness(await shownAfter(tab, at('Digit2', 'é', 'eacute', 'fr')));
        assert.ok(bright > dark * 1.2, `2: brightness ${dark} to ${bright}`);
        const wire = await shownAfter(tab, at('KeyW', 'ц', 'Cyrillic_tse'));
        assert.ok(judge.wireframe(wire), `w: ${judge.describe(wire)}`);
        const dots = await shownAfter(tab, at('KeyP', 'з', 'Cyrillic_ze'));
        assert.ok(judge.points(dots), `p: ${judge.describe(dots)}`);
        const solid = await shownAfter(tab, at('KeyF', 'а', 'Cyrillic_a'));
        assert.ok(judge.solid(solid), `f: ${judge.describe(solid)}`);
        await closePage(tab);
    });

    test('without WebGL: the failure line, status 1, and the page says what is missing', async () => {
        const tab = await openPage({}, { noWebGL: true });
        await until(tab, 'document.body.dataset.status !== undefined', 'the end');
        assert.equal(await evaluate(tab, 'document.body.dataset.status'), '1');
        const shown = await lines(tab);
        assert.equal(shown.at(-1), 'Impossibile aprire la finestra OpenGL: il browser non dà WebGL');
        const state = await evaluate(tab, "document.getElementById('state').textContent");
        assert.match(state, /^This browser gives no WebGL, .* try another browser[.]$/);
        assert.doesNotMatch(state, /reload/i, 'reloading cannot give it WebGL');
        assert.deepEqual(shown, ['Impossibile aprire la finestra OpenGL: il browser non dà WebGL']);
        assert.ok(!shown.some((l) => /abort|exception|RuntimeError/i.test(l)), shown.join('\n'));
        assert.deepEqual(await failurePage(tab), { canvasShown: false, canvasFocused: false,
            sentence: state, readable: true, alternative: `Drallen cannot run here: ${state}` });
        assert.deepEqual(tab.errors(), [], 'an uncaught error in the console');
        await closePage(tab);
    });

    test('opened as a file: one sentence saying it needs a web server, and how; nothing started',
         async () => {
        const tab = await browser.tab();
        await tab.navigate(`file://${join(folder, 'drallen.html')}`);
        await until(tab, "document.readyState === 'complete'", 'the page');
        await animationFrames(tab, 30); // the page's scripts have had their turn
        assert.equal(await evaluate(tab, "document.getElementById('state').textContent"),
            'This page needs a web server: in its folder run python3 -m http.server 8000, then ' +
            'open http://127.0.0.1:8000/drallen.html.');
        assert.equal(await terminal(tab), '', 'nothing of the program, nor of a failed load');
        const sentence = await evaluate(tab, "document.getElementById('state').textContent");
        assert.deepEqual(await failurePage(tab), { canvasShown: false, canvasFocused: false,
            sentence, readable: true, alternative: `Drallen cannot run here: ${sentence}` });
        assert.deepEqual(tab.errors(), [], 'an uncaught error in the console');
        await tab.close();
    });

    // One draw a sphere, in every style: the GL emulation would make one of each strip GLU gives
    // (650 a solid frame, 1,296 a wireframe one).
    test('at most 50 draw calls a frame in each style, and one frame drawn in each animation ' +
         'frame of the browser: none drawn over unseen', async () => {
        const tab = await openPage();
        await until(tab, 'window.drallenFrames > 2');
        for (const style of ['f', 'w', 'p']) {
            await press(tab, us(style));
            await framesPass(tab, 3);
            await evaluate(tab, 'window.drallenMostDraws = 0');
            await framesPass(tab, 60);
            const most = await evaluate(tab, 'window.drallenMostDraws');
            assert.ok(most > 0 && most <= 50, `${style}: ${most} draw calls in one frame`);
            const begun = await evaluate(tab, 'window.drallenBegunIn.slice(-60)');
            const twice = begun.filter((frame, i) => i > 0 && frame === begun[i - 1]).length;
            assert.equal(twice, 0, `${style}: frames begun in the same animation frame as the one before: ${begun}`);
        }
        await closePage(tab);
    });

    // The page's clock is pinned, so that the minute behind another tab is exactly a minute.
    test('behind another tab it draws nothing, and the rate line after counts only the time ' +
         'it was shown', async () => {
        const tab = await openPage({ pinned: true });
        await until(tab, 'window.drallenFrames > 2');
        const start = seed * 1000;
        await evaluate(tab, `window.drallenClock = ${start + 3000}`);
        await framesPass(tab, 3);
        // Hidden while the program waits for its animation frame: the wait cut short is no turn
        // to draw in.
        await evaluate(tab, 'window.drallenHoldFrames = true');
        await until(tab, 'window.drallenHeld.size > 0', 'the program waiting for a frame');
        const other = await tab.hide();
        assert.equal(await evaluate(tab, 'document.hidden'), true, 'the page is hidden');
        const hiddenAt = await frames(tab);
        await evaluate(tab, `window.drallenClock = ${start + 63000}`); // a minute behind the tab
        await animationFrames(other, 150); // a throttled timer's loop would have drawn here
        assert.equal(await frames(tab), hiddenAt, 'no frame drawn while hidden');
        assert.equal(await evaluate(tab, 'window.drallenFramesHidden'), 0, 'a frame begun hidden');
        await evaluate(tab, 'window.drallenHoldFrames = false');
        await tab.show();
        await framesPass(tab, 3);
        assert.equal((await lines(tab)).length, 1, 'no report after 3 s shown, a minute hidden');
        assert.equal(await evaluate(tab, 'document.title'), 'Drallen');
        await evaluate(tab, `window.drallenClock = ${start + 63000 + 1999}`);
        await framesPass(tab, 3);
        assert.equal((await lines(tab)).length, 1, 'no report at 4999 ms shown');
        await evaluate(tab, `window.drallenClock = ${start + 63000 + 2000}`);
        await until(tab, 'window.drallenReportedAt.length === 1', 'the report at 5000 ms shown');
        const [framesThen] = await evaluate(tab, 'window.drallenReportedAt');
        assert.equal((await lines(tab))[1], `Frames al secondo = ${printedFloat(framesThen / 5)} FPS`,
            `${framesThen} frames over the 5 s shown`);
        await closePage(tab);
    });

    // Phones in portrait and on their side, and a narrow desktop window: the picture 4:3, and
    // it and every button whole on the first screen, nothing scrolled; the keys' buttons only
    // where there is a touch screen, each 44x44 CSS px at least, its label on one line; the
    // header gives way on a phone on its side.
    const layoutOf = (tab) => evaluate(tab, `(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        const shown = [...document.querySelectorAll('#controls button')]
            .filter((b) => b.getBoundingClientRect().width > 0);
        const outside = (box) => box.top < 0 || box.left < 0 || box.bottom > innerHeight + 0.5 ||
            box.right > innerWidth + 0.5;
        return { width: r.width, height: r.height, bottom: r.bottom, viewHeight: innerHeight,
                 canvasOutside: outside(r), scrolled: scrollY,
                 header: document.querySelector('header').getBoundingClientRect().height > 0,
                 buttons: shown.length,
                 outside: shown.filter((b) => outside(b.getBoundingClientRect())).map((b) => b.textContent),
                 small: shown.filter((b) => b.offsetWidth < 44 || b.offsetHeight < 44)
                     .map((b) => b.textContent + ' ' + b.offsetWidth + 'x' + b.offsetHeight),
                 wrapped: shown.filter((b) => b.scrollWidth > b.clientWidth ||
                     [...b.childNodes].some((n) => { const range = document.createRange();
                         range.selectNodeContents(n); return range.getClientRects().length > 1; }))
                     .map((b) => b.textContent) }; })()`);
    const fitsWhole = (layout, metrics, touch) => {
        const { width, height } = layout;
        assert.ok(Math.abs(width / height - 4 / 3) < 0.01, `${width}x${height} is not 4:3`);
        assert.equal(layout.canvasOutside, false, `the canvas past the first screen: ${JSON.stringify(layout)}`);
        assert.equal(layout.scrolled, 0, 'the page scrolled');
        assert.equal(layout.header, metrics.width < metrics.height || !touch || metrics.height > 600,
            'the header shown');
        assert.equal(layout.buttons, touch ? 8 : 1, 'the buttons shown');
        assert.deepEqual(layout.outside, [], 'buttons past the first screen');
        assert.deepEqual(layout.small, [], 'buttons under 44x44');
        assert.deepEqual(layout.wrapped, [], 'labels on more than one line, or past their buttons');
    };
    const screens = [
        ['a phone in portrait', { width: 390, height: 844, scale: 3 }, true],
        ['a small phone in portrait', { width: 320, height: 568, scale: 2 }, true],
        ['a small phone on its side', { width: 568, height: 320, scale: 2 }, true],
        ['a phone on its side, 640x360', { width: 640, height: 360, scale: 3 }, true],
        ['a phone on its side', { width: 844, height: 390, scale: 3 }, true],
        ['a large phone on its side', { width: 915, height: 412, scale: 2.6 }, true],
        ['a desktop window 480 px wide', { width: 480, height: 800, scale: 1 }, false],
    ];
    for (const [name, metrics, touch] of screens)
        test(`on ${name}: the canvas 4:3, it and the buttons whole on the first screen; the key ` +
             `buttons ${touch ? 'shown' : 'hidden'}`, { skip: browserName !== 'chromium' &&
             'phones are emulated in chromium' }, async (t) => {
            const tab = await browser.tab();
            if (touch)
                await tab.phone(metrics);
            else
                await tab.send('Emulation.setDeviceMetricsOverride', { ...metrics, deviceScaleFactor: 1, mobile: false });
            await tab.addScript(instrument());
            await tab.navigate(server.url);
            await until(tab, 'window.drallenFrames > 2');
            const layout = await layoutOf(tab);
            t.diagnostic(`canvas ${layout.width}x${layout.height} CSS px, bottom at ${layout.bottom} of ${layout.viewHeight}`);
            fitsWhole(layout, metrics, touch);
            if (touch) {
                const shot = await tab.screenshot({ x: 0, y: 0, width: metrics.width, height: metrics.height });
                const { width: w, height: h } = decodePng(shot);
                writeFileSync(join(folder, `phone-${metrics.width}x${metrics.height}.png`), shot);
                t.diagnostic(`screenshot ${w}x${h} (phone-${metrics.width}x${metrics.height}.png)`);
            }
            await tab.close();
        });

    // Turned while it runs, from portrait to its side and back: whole on the first screen each
    // time, as when loaded so.
    test('a phone turned while it runs: the canvas and the buttons whole after each turn',
         { skip: browserName !== 'chromium' && 'phones are emulated in chromium' }, async (t) => {
        const upright = { width: 390, height: 844, scale: 3 }, side = { width: 844, height: 390, scale: 3 };
        const tab = await openPhone(upright);
        for (const [metrics, type, angle] of [[side, 'landscapePrimary', 90], [upright, 'portraitPrimary', 0]]) {
            await tab.send('Emulation.setDeviceMetricsOverride', { width: metrics.width, height: metrics.height,
                deviceScaleFactor: metrics.scale, mobile: true, screenOrientation: { type, angle } });
            await framesPass(tab, 3);
            const layout = await layoutOf(tab);
            t.diagnostic(`turned to ${metrics.width}x${metrics.height}: canvas ${layout.width}x${layout.height}`);
            fitsWhole(layout, metrics, true);
            if (angle) {
                writeFileSync(join(folder, 'phone-turned-844x390.png'),
                    await tab.screenshot({ x: 0, y: 0, width: side.width, height: side.height }));
            }
        }
        await tab.close();
    });

    // The full-screen button shows the picture and its buttons on the whole screen, the picture as
    // large as fits; the buttons still act there; leaving, the page is as it was.
    test('full screen on a phone on its side: the canvas 90% of the height or more, the buttons ' +
         'acting; the page as it was after', { skip: browserName !== 'chromium' &&
         'phones are emulated in chromium' }, async (t) => {
        const tab = await openPhone({ width: 844, height: 390, scale: 3 });
        const before = await layoutOf(tab);
        const tapOn = async (selector) => tab.tap(...await middleOf(tab, selector));
        await tapOn('#fullscreen');
        await until(tab, "document.fullscreenElement?.id === 'stage'", 'full screen');
        await framesPass(tab, 3);
        const full = await layoutOf(tab);
        t.diagnostic(`full screen: canvas ${full.width}x${full.height} of ${full.viewHeight}`);
        writeFileSync(join(folder, 'phone-fullscreen-844x390.png'),
            await tab.screenshot({ x: 0, y: 0, width: 844, height: 390 }));
        assert.ok(full.height >= 0.9 * 390, `the canvas ${full.height} px high in full screen`);
        assert.deepEqual(full.outside, [], 'buttons past the screen');
        await tapOn('#controls [data-key="s"]');
        await framesPass(tab, 2);
        const unlit = await drawnNext(tab);
        assert.ok(judge.unlit(unlit), `s in full screen: ${judge.describe(unlit)}`);
        await tapOn('#fullscreen');
        await until(tab, '!document.fullscreenElement', 'full screen left');
        await framesPass(tab, 3);
        const after = await layoutOf(tab);
        assert.deepEqual([after.width, after.height, after.header, after.scrolled],
            [before.width, before.height, before.header, before.scrolled], 'the page as it was');
        await tab.close();
    });

    test('on a phone, a tap on each button has its key\'s effect on the picture; Escape\'s ends ' +
         'the program with status 0', { skip: browserName !== 'chromium' &&
         'touch is emulated in chromium' }, async () => {
        const tab = await openPhone({ width: 390, height: 844, scale: 3 });
        const tapped = async (key) => {
            const [x, y] = await middleOf(tab, `#controls [data-key="${key}"]`);
            await tab.tap(x, y);
            await framesPass(tab, 2);
            return drawnNext(tab);
        };
        const lit = await drawnNext(tab);
        assert.ok(judge.solid(lit) && judge.coloured(lit), judge.describe(lit));
        const unlit = await tapped('s');
        assert.ok(judge.unlit(unlit), `s: ${judge.describe(unlit)}`);
        const relit = await tapped('a');
        assert.ok(judge.coloured(relit), `a: ${judge.describe(relit)}`);
        const before2 = judge.meanLitBrightness(relit);
        const second = judge.meanLitBrightness(await tapped('2'));
        assert.ok(second > before2 * 1.2, `2: brightness ${before2} to ${second}`);
        const off = judge.meanLitBrightness(await tapped('2'));
        assert.ok(off < second / 1.2, `2 again: brightness ${second} to ${off}`);
        const wire = await tapped('w');
        assert.ok(judge.wireframe(wire), `w: ${judge.describe(wire)}`);
        const dots = await tapped('p');
        assert.ok(judge.points(dots), `p: ${judge.describe(dots)}`);
        const solid = await tapped('f');
        assert.ok(judge.solid(solid), `f: ${judge.describe(solid)}`);
        const [x, y] = await middleOf(tab, '#controls [data-key="Escape"]');
        await tab.tap(x, y);
        await until(tab, 'document.body.dataset.status !== undefined', 'the end');
        assert.equal(await evaluate(tab, 'document.body.dataset.status'), '0');
        assert.equal(await evaluate(tab, "[...document.querySelectorAll('#controls [data-key]')].every((b) => b.disabled)"),
            true, 'the buttons off once it has ended');
        assert.deepEqual(tab.errors(), [], 'an uncaught error in the console');
        await tab.close();
    });

    // On a touch laptop or a tablet with a keyboard: a key typed after a button is tapped acts;
    // Tab takes the focus on from the canvas; every button's name begins with its visible words
    // (what voice control says); the output box keeps its last 100 lines.
    test('a typed key after a tapped button acts; Tab leaves the canvas; the buttons\' names; ' +
         'the last 100 lines kept', { skip: browserName !== 'chromium' &&
         'touch is emulated in chromium' }, async () => {
        const tab = await openPhone({ width: 390, height: 844, scale: 3 });
        await tab.tap(...await middleOf(tab, '#controls [data-key="s"]'));
        await framesPass(tab, 2);
        assert.ok(judge.unlit(await drawnNext(tab)), 's tapped');
        await press(tab, us('a'));
        await framesPass(tab, 2);
        const typed = await drawnNext(tab);
        assert.ok(judge.coloured(typed), `a typed after the tap: ${judge.describe(typed)}`);
        assert.equal(await evaluate(tab, "document.activeElement.id"), 'canvas');
        await press(tab, { cdp: { code: 'Tab', key: 'Tab', keyCode: 9 } });
        assert.notEqual(await evaluate(tab, "document.activeElement.id"), 'canvas', 'Tab kept on the canvas');
        assert.deepEqual(await evaluate(tab, `[...document.querySelectorAll('#controls button')]
            .map((b) => [b.innerText.replace(/[^A-Za-z0-9 ]/g, ' ').replace(/ +/g, ' ').trim()
                .toLowerCase(), b.getAttribute('aria-label')])
            .filter(([visible, name]) => !name.toLowerCase().startsWith(visible))`), [],
            'names that do not begin with their visible words');
        const kept = await evaluate(tab, `(() => { for (let i = 0; i < 150; i++) Module.print('line ' + i);
            const t = document.getElementById('terminal'); return [t.childNodes.length, t.lastChild.textContent]; })()`);
        assert.deepEqual(kept, [100, 'line 149\n']);
        await tab.close();
    });

    // The native program on llvmpipe and the page, on the same field and clock: the first frame,
    // and the 61st, by when the view has rolled by 1.77 radians. Off by more than 24 of 255 in
    // some channel: under 0.2% of the pixels (about 100 are, at the spheres' rims); the mean
    // difference under 0.5 of 255 (0.09 measured). Lights taken as directional put 23,699 pixels off.
    test('a pinned field as the native program draws it: lights, shading, the roll', async (t) => {
        const tab = await openPage({ pinned: true, msPerFrame: 50, readFrames: [1, 61] });
        await until(tab, 'window.drallenPictures[61]', 'frame 61');
        const work = mkdtempSync(join(tmpdir(), 'drallen-native-'));
        let firstPage;
        try {
            for (const frame of [1, 61]) {
                const page = judge.fromGlRows(Buffer.from(await evaluate(tab, `window.drallenPictures[${frame}]`), 'base64'));
                const native = await nativePicture(frame, work);
                const { off, mean } = judge.difference(page, native);
                t.diagnostic(`frame ${frame}: ${off} pixels off by more than 24, mean difference ${mean.toFixed(3)}`);
                assert.ok(off < 640 * 480 * 0.002 && mean < 0.5,
                    `frame ${frame}: ${off} pixels off, mean difference ${mean.toFixed(3)}`);
                if (frame === 61)
                    assert.ok(judge.difference(page, firstPage).off > 20000, 'the view rolled');
                firstPage = page;
            }
        } finally {
            rmSync(work, { recursive: true, force: true });
        }
        await closePage(tab);
    });
});

// An Xvfb of the test's own: {name, stop}.
async function startXvfb(size) {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-noreset'],
                       { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    const number = await new Promise((resolve, reject) => {
        let text = '';
        xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
        xvfb.on('exit', () => reject(new Error('Xvfb ended')));
    });
    return { name: `:${number}`, stop: () => xvfb.kill() };
}

// The native program's frame on the same field and clock, on an Xvfb of its own.
async function nativePicture(frame, work) {
    const file = join(work, `native-${frame}.ppm`);
    const xvfb = await startXvfb('640x480');
    try {
        const program = spawn(nativeProgram, [], { stdio: 'ignore', env: {
            ...process.env, DISPLAY: xvfb.name, LD_PRELOAD: pinnedTimeLibrary,
            DRALLEN_PINNED_TIME: String(seed), DRALLEN_RAND: 'musl', DRALLEN_PICTURE: file,
            DRALLEN_PICTURE_FRAME: String(frame), DRALLEN_MS_PER_FRAME: '50' } });
        const [status] = await new Promise((resolve) => program.on('exit', (...end) => resolve(end)));
        assert.equal(status, 0, 'the native program wrote its picture');
    } finally {
        xvfb.stop();
    }
    const ppm = readFileSync(file);
    return { width: 640, height: 480, rgb: ppm.subarray(ppm.length - 640 * 480 * 3) };
}

// SPDX-License-Identifier: MIT
// The page's frame time in headless chromium, in each draw style and lighting, on the field of
// srand(1) with its clock pinned (no roll, no report); then where a lit solid frame's time goes,
// from chromium's sampling profiler: the GL emulation's JavaScript (with SDL's and the runtime's),
// the program's WebAssembly (its own code and GLU), the browser's WebGL calls, its garbage
// collector, and the time the page's thread waits, on the GPU process (where SwiftShader
// rasterises) among others.
// Usage: node bench/web_bench.mjs PAGE_FOLDER [SECONDS_A_MODE]
import { chromium, evaluate, serve } from '../scripts/browser.mjs';

const [folder, seconds = '3'] = process.argv.slice(2);
const modes = [['solid_lit', 'f', 'a'], ['solid_unlit', 'f', 's'], ['wireframe_lit', 'w', 'a'],
               ['wireframe_unlit', 'w', 's'], ['points_lit', 'p', 'a'], ['points_unlit', 'p', 's']];
const server = await serve(folder);
const browser = await chromium();
const tab = await browser.tab();
await tab.send('Page.addScriptToEvaluateOnNewDocument', { source: `
    Date.now = () => 1000;
    window.drallenFrames = 0;
    const clear = WebGLRenderingContext.prototype.clear;
    WebGLRenderingContext.prototype.clear = function (mask) {
        window.drallenFrames++;
        return clear.call(this, mask);
    };` });
await tab.send('Page.navigate', { url: server.url });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
while (!(await evaluate(tab, 'window.drallenFrames > 10')))
    await pause(50);

async function press(letter) {
    const key = { key: letter, code: `Key${letter.toUpperCase()}`, windowsVirtualKeyCode: letter.toUpperCase().charCodeAt(0) };
    await tab.send('Input.dispatchKeyEvent', { type: 'keyDown', text: letter, ...key });
    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
}

console.log(`# ${browser.name}, field srand(1), ${seconds} s a mode`);
console.log('mode             page ms   page FPS');
for (const [name, style, light] of modes) {
    await press(style);
    await press(light);
    await pause(500);
    const [frames0, t0] = await evaluate(tab, '[window.drallenFrames, performance.now()]');
    await pause(Number(seconds) * 1000);
    const [frames1, t1] = await evaluate(tab, '[window.drallenFrames, performance.now()]');
    const ms = (t1 - t0) / (frames1 - frames0);
    console.log(`${name.padEnd(16)} ${ms.toFixed(3).padStart(8)} ${(1000 / ms).toFixed(1).padStart(10)}`);
}

// Where a lit solid frame's time goes on the page's thread.
await press('f');
await press('a');
await pause(500);
await tab.send('Profiler.enable');
await tab.send('Profiler.setSamplingInterval', { interval: 200 });
await tab.send('Profiler.start');
const [frames0] = await evaluate(tab, '[window.drallenFrames]');
await pause(Number(seconds) * 1000);
const [frames1] = await evaluate(tab, '[window.drallenFrames]');
const { profile } = await tab.send('Profiler.stop');
const self = new Map(profile.nodes.map((n) => [n.id, 0]));
for (let i = 0; i < profile.samples.length; i++)
    self.set(profile.samples[i], self.get(profile.samples[i]) + (profile.timeDeltas[i] || 0));
const part = { emulation: 0, wasm: 0, webgl: 0, gc: 0, waiting: 0 };
const wasmFunctions = new Map(); // named where the page was linked with --profiling-funcs
for (const node of profile.nodes) {
    const { functionName: name, url } = node.callFrame;
    const us = self.get(node.id);
    if (name === '(idle)' || name === '(program)')
        part.waiting += us;
    else if (name === '(garbage collector)')
        part.gc += us;
    else if (url.startsWith('wasm://') || url.endsWith('.wasm')) {
        part.wasm += us;
        wasmFunctions.set(name, (wasmFunctions.get(name) || 0) + us);
    }
    else if (url.endsWith('drallen.js'))
        part.emulation += us; // the GL emulation, SDL and the runtime, in JavaScript
    else
        part.webgl += us; // the browser's own functions: WebGL's calls, timers, wasm-to-js
}
const total = Object.values(part).reduce((a, b) => a + b, 0);
const frames = frames1 - frames0;
console.log(`\n# where a solid_lit frame's ${(total / 1000 / frames).toFixed(2)} ms go (${frames} frames sampled)`);
for (const [name, us] of Object.entries(part))
    console.log(`${name.padEnd(10)} ${(us / 1000 / frames).toFixed(3).padStart(8)} ms  ${(100 * us / total).toFixed(1).padStart(5)}%`);
console.log('# the WebAssembly\'s own functions, where named:');
for (const [name, us] of [...wasmFunctions].sort((a, b) => b[1] - a[1]).slice(0, 8))
    console.log(`  ${(us / 1000 / frames).toFixed(3).padStart(8)} ms  ${name}`);
await browser.close();
server.close();

// SPDX-License-Identifier: MIT
// The page's frame time in headless chromium, in each draw style and lighting, on the field of
// srand(1) with its clock pinned (no roll, no report), against a floor: a bare WebGL page of
// the bench's own that draws the same vertices (read from the page's own frame, in eye space)
// with the same lighting, in one upload and one draw a frame, on a canvas of the same size, in
// a loop paced by the animation frame as the page's is. The two take turns in each mode, in one
// browser with its frame-rate limit off, so that neither is held at the display's 60 FPS. Also
// the page's WebGL calls a frame, and where a lit solid frame's time goes, from chromium's
// sampling profiler.
// Usage: node bench/web_bench.mjs PAGE_FOLDER [SECONDS_A_MODE]
import { chromium, evaluate, serve } from '../scripts/browser.mjs';

const [folder, seconds = '3'] = process.argv.slice(2);
const modes = [['solid_lit', 'f', 'a'], ['solid_unlit', 'f', 's'], ['wireframe_lit', 'w', 'a'],
               ['wireframe_unlit', 'w', 's'], ['points_lit', 'p', 'a'], ['points_unlit', 'p', 's']];
const server = await serve(folder);
const browser = await chromium(['--disable-frame-rate-limit', '--disable-gpu-vsync']);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page, its WebGL calls counted, and one frame's draws kept where asked: each draw's
// vertices as uploaded (normal, then place: the program's gathered layout), its modelview
// matrix and its material's diffuse colour.
const page = await browser.tab();
await page.addScript(`
    Date.now = () => 1000;
    window.drallenFrames = 0;
    window.drallenCalls = { draws: 0, uploads: 0, uniforms: 0 };
    window.drallenKeep = false;
    window.drallenKept = [];
    const P = WebGLRenderingContext.prototype;
    let upload = null, modelView = null, diffuse = null;
    const wrap = (name, before) => {
        const original = P[name];
        P[name] = function (...words) {
            const result = original.apply(this, words);
            before.call(this, words, result);
            return result;
        };
    };
    for (const name of Object.getOwnPropertyNames(P)) {
        if (typeof Object.getOwnPropertyDescriptor(P, name).value !== 'function')
            continue;
        if (/^draw(Arrays|Elements)$/.test(name))
            wrap(name, () => window.drallenCalls.draws++);
        else if (/^buffer(Sub)?Data$/.test(name))
            wrap(name, () => window.drallenCalls.uploads++);
        else if (/^uniform/.test(name))
            wrap(name, () => window.drallenCalls.uniforms++);
    }
    wrap('getUniformLocation', (words, location) => { if (location) location.drallenName = words[1]; });
    wrap('bufferSubData', (words) => {
        if (words[0] === P.ARRAY_BUFFER && window.drallenKeep === true)
            upload = new Float32Array(words[2].buffer.slice(words[2].byteOffset, words[2].byteOffset + words[2].byteLength));
    });
    wrap('uniformMatrix4fv', (words) => { if (words[0]?.drallenName === 'u_modelView') modelView = [...words[2]]; });
    wrap('uniform4fv', (words) => { if (words[0]?.drallenName === 'u_materialDiffuse') diffuse = [...words[1]]; });
    wrap('drawArrays', (words) => {
        if (window.drallenKeep === true)
            window.drallenKept.push({ mode: words[0], count: words[2], upload: [...upload.subarray(0, words[2] * 6)], modelView, diffuse });
    });
    const clear = P.clear;
    P.clear = function (mask) {
        window.drallenFrames++;
        if (window.drallenKeep === 'next') window.drallenKeep = true;
        else if (window.drallenKeep === true) window.drallenKeep = 'done';
        return clear.call(this, mask);
    };`);
await page.navigate(server.url);
while (!(await evaluate(page, 'window.drallenFrames > 10')))
    await pause(50);

async function press(letter) {
    const key = { key: letter, code: `Key${letter.toUpperCase()}`, windowsVirtualKeyCode: letter.toUpperCase().charCodeAt(0) };
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', text: letter, ...key });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
}

// One frame of the page, in eye space, as the floor draws it: place, normal, colour a vertex.
async function oneFrame() {
    await evaluate(page, "window.drallenKept = []; window.drallenKeep = 'next'");
    while ((await evaluate(page, 'window.drallenKeep')) !== 'done')
        await pause(20);
    const draws = await evaluate(page, 'window.drallenKept');
    const vertices = [];
    let kind = 0;
    for (const { mode, count, upload, modelView: m, diffuse } of draws) {
        const eye = (i) => {
            const [nx, ny, nz, x, y, z] = upload.slice(i * 6, i * 6 + 6);
            return [m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                    m[2] * x + m[6] * y + m[10] * z + m[14], nx, ny, nz, ...diffuse.slice(0, 3)];
        };
        // Strips, fans and loops (a page that does not gather them) as plain primitives.
        const corners = [];
        for (let i = 0; i < count; i++)
            if (mode === 0 || mode === 1 || mode === 4) corners.push(i);
            else if (mode === 2 || mode === 3) { if (i > 0) corners.push(i - 1, i); }
            else if (mode === 5) { if (i > 1) corners.push(...(i % 2 ? [i - 1, i - 2, i] : [i - 2, i - 1, i])); }
            else if (mode === 6) { if (i > 1) corners.push(0, i - 1, i); }
        if (mode === 2 && count > 2)
            corners.push(count - 1, 0);
        kind = mode === 0 ? 0 : mode <= 3 ? 1 : 4;
        for (const i of corners)
            vertices.push(...eye(i));
    }
    return { mode: kind, vertices };
}

// The floor: the same vertices and light as the page's frame, one upload and one draw a frame.
const floorPage = (frame, lit) => `<!doctype html><body style="margin:0;background:#111">
<canvas id="c" width="640" height="480" style="display:block;width:640px;height:480px;margin:16px"></canvas>
<script>
window.floorFrames = 0;
// The context the page's SDL asks for: no alpha, no antialiasing, a depth buffer.
const gl = document.getElementById('c').getContext('webgl', { alpha: false, antialias: false, depth: true, stencil: false });
const shader = (kind, text) => {
    const s = gl.createShader(kind);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) document.title = 'floor failed: ' + gl.getShaderInfoLog(s);
    return s;
};
const program = gl.createProgram();
gl.attachShader(program, shader(gl.VERTEX_SHADER, \`
    attribute vec3 place; attribute vec3 normal; attribute vec3 colour;
    uniform mat4 projection; uniform bool lit; varying vec4 shade;
    void main() {
        gl_Position = projection * vec4(place, 1.0);
        gl_PointSize = 1.0;
        if (!lit) { shade = vec4(1.0); return; }
        vec3 light = normalize(vec3(10.0, 1.0, -10.0) - place);
        vec3 n = normalize(normal);
        vec3 halfway = normalize(light + vec3(0.0, 0.0, 1.0));
        float d = max(dot(n, light), 0.0);
        float s = d > 0.0 ? pow(max(dot(n, halfway), 0.0), 25.0) : 0.0;
        shade = vec4(vec3(0.2, 0.2, 0.3) * colour + d * colour + s * colour, 1.0);
    }\`));
gl.attachShader(program, shader(gl.FRAGMENT_SHADER, 'precision mediump float; varying vec4 shade; void main() { gl_FragColor = shade; }'));
gl.linkProgram(program);
gl.useProgram(program);
const vertices = new Float32Array(${JSON.stringify(frame.vertices)});
const buffer = gl.createBuffer();
gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
gl.bufferData(gl.ARRAY_BUFFER, vertices.byteLength, gl.DYNAMIC_DRAW);
[['place', 0], ['normal', 12], ['colour', 24]].forEach(([name, offset]) => {
    const at = gl.getAttribLocation(program, name);
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 3, gl.FLOAT, false, 36, offset);
});
const f = 1 / Math.tan(22.5 * Math.PI / 180), near = 0.1, far = 2000;
gl.uniformMatrix4fv(gl.getUniformLocation(program, 'projection'), false,
    [f * 0.75, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far), 0]);
gl.uniform1i(gl.getUniformLocation(program, 'lit'), ${lit ? 1 : 0});
gl.enable(gl.DEPTH_TEST);
gl.clearColor(0, 0, 0, 0);
function frame() {
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, vertices);
    gl.drawArrays(${frame.mode}, 0, ${frame.vertices.length / 9});
    if (window.floorFrames++ === 0) { // what it drew, once: a floor that draws nothing is none
        const pixels = new Uint8Array(640 * 480 * 4);
        gl.readPixels(0, 0, 640, 480, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        window.floorLit = 0;
        for (let i = 0; i < pixels.length; i += 4)
            window.floorLit += pixels[i] || pixels[i + 1] || pixels[i + 2] ? 1 : 0;
    }
    requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script>`;

// Frames a second of a tab brought to the front, the other behind it and so not drawing.
async function rate(tab, counter) {
    await tab.send('Page.bringToFront');
    await pause(500);
    const [frames0, t0] = await evaluate(tab, `[${counter}, performance.now()]`);
    await pause(Number(seconds) * 1000);
    const [frames1, t1] = await evaluate(tab, `[${counter}, performance.now()]`);
    return (t1 - t0) / (frames1 - frames0);
}

const floor = await browser.tab();
console.log(`# ${browser.name}, field srand(1), ${seconds} s a mode each; the floor draws the page's own frame`);
console.log('mode             page ms  floor ms  page/floor  draws  uploads  uniforms  (a frame)');
for (const [name, style, light] of modes) {
    await page.send('Page.bringToFront');
    await press(style);
    await press(light);
    await pause(300);
    const frame = await oneFrame();
    await floor.navigate('about:blank');
    await evaluate(floor, `document.open(); document.write(${JSON.stringify(floorPage(frame, light === 'a'))}); document.close()`);
    const before = await evaluate(page, '[window.drallenFrames, { ...window.drallenCalls }]');
    const pageMs = await rate(page, 'window.drallenFrames');
    const after = await evaluate(page, '[window.drallenFrames, { ...window.drallenCalls }]');
    const floorMs = await rate(floor, 'window.floorFrames');
    const drawn = await evaluate(floor, '[document.title, window.floorLit]');
    if (drawn[0] || !(drawn[1] > 1000)) { // a floor that draws nothing would be a false floor
        console.error(`the floor drew nothing in ${name}: ${drawn[0] || `${drawn[1]} pixels lit`}`);
        process.exit(1);
    }
    const frames = after[0] - before[0];
    const per = (what) => ((after[1][what] - before[1][what]) / frames).toFixed(0);
    console.log(`${name.padEnd(16)} ${pageMs.toFixed(3).padStart(7)} ${floorMs.toFixed(3).padStart(9)} ` +
        `${(floorMs / pageMs).toFixed(3).padStart(11)} ${per('draws').padStart(6)} ${per('uploads').padStart(8)} ` +
        `${per('uniforms').padStart(9)}`);
}
await floor.close();

// Where a lit solid frame's time goes on the page's thread.
await page.send('Page.bringToFront');
await press('f');
await press('a');
await pause(500);
await page.send('Profiler.enable');
await page.send('Profiler.setSamplingInterval', { interval: 200 });
await page.send('Profiler.start');
const [frames0] = await evaluate(page, '[window.drallenFrames]');
await pause(Number(seconds) * 1000);
const [frames1] = await evaluate(page, '[window.drallenFrames]');
const { profile } = await page.send('Profiler.stop');
const self = new Map(profile.nodes.map((n) => [n.id, 0]));
for (let i = 0; i < profile.samples.length; i++)
    self.set(profile.samples[i], self.get(profile.samples[i]) + (profile.timeDeltas[i] || 0));
const part = { emulation: 0, wasm: 0, webgl: 0, gc: 0, browser: 0, idle: 0 };
const wasmFunctions = new Map(); // named where the page was linked with --profiling-funcs
for (const node of profile.nodes) {
    const { functionName: name, url } = node.callFrame;
    const us = self.get(node.id);
    if (name === '(idle)')
        part.idle += us; // waiting, on the GPU process (where SwiftShader rasterises) among others
    else if (name === '(program)')
        part.browser += us; // the browser's own work on the page's thread: style, layout, paint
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

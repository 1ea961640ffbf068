// SPDX-License-Identifier: MIT
// How the browser tests judge a picture ({width, height, rgb}, top row first), as the X tests do:
// the same measures, and the same bounds, measured over 120 fields at 4 moments each.
const at = (p, x, y) => {
    const i = (y * p.width + x) * 3;
    return [p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]];
};
const black = ([r, g, b]) => r === 0 && g === 0 && b === 0;
const white = ([r, g, b]) => r === 255 && g === 255 && b === 255;
const grey = ([r, g, b]) => r === g && g === b;

function count(p, test) {
    let n = 0;
    for (let y = 0; y < p.height; y++)
        for (let x = 0; x < p.width; x++)
            n += test(at(p, x, y)) ? 1 : 0;
    return n;
}

// Share of the lit pixels with exactly this many lit neighbours of eight.
function shareWithLitNeighbours(p, wanted) {
    let lit = 0, matching = 0;
    for (let y = 1; y + 1 < p.height; y++)
        for (let x = 1; x + 1 < p.width; x++) {
            if (black(at(p, x, y)))
                continue;
            lit++;
            let n = 0;
            for (let dy = -1; dy <= 1; dy++)
                for (let dx = -1; dx <= 1; dx++)
                    n += (dx || dy) && !black(at(p, x + dx, y + dy)) ? 1 : 0;
            matching += n === wanted ? 1 : 0;
        }
    return lit ? matching / lit : 0;
}

export const solidity = (p) => shareWithLitNeighbours(p, 8);
export const isolation = (p) => shareWithLitNeighbours(p, 0);
export const lit = (p) => count(p, (c) => !black(c));
export const solid = (p) => solidity(p) > 0.65;
export const wireframe = (p) => solidity(p) < 0.5 && isolation(p) < 0.01;
export const points = (p) => isolation(p) > 0.03;
export const unlit = (p) => lit(p) > 0 && count(p, (c) => !black(c) && !white(c)) === 0;
export const coloured = (p) => count(p, (c) => !grey(c)) > 100;

export function meanLitBrightness(p) {
    let sum = 0, n = 0;
    for (let i = 0; i < p.width * p.height; i++) {
        const c = [p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]];
        if (!black(c)) {
            sum += c[0] + c[1] + c[2];
            n++;
        }
    }
    return n ? sum / (3 * n) : 0;
}

export function describe(p) {
    return `lit ${lit(p)}, solidity ${solidity(p).toFixed(3)}, isolation ${isolation(p).toFixed(4)}, ` +
        `coloured ${count(p, (c) => !grey(c))}, not black or white ${count(p, (c) => !black(c) && !white(c))}`;
}

// A 640x480 frame as GL reads it back, RGB, bottom row first.
export function fromGlRows(bytes) {
    const rgb = Buffer.alloc(640 * 480 * 3);
    for (let y = 0; y < 480; y++)
        bytes.copy(rgb, y * 640 * 3, (479 - y) * 640 * 3, (480 - y) * 640 * 3);
    return { width: 640, height: 480, rgb };
}

// Pixels off by more than 24 of 255 in some channel, and the mean difference of all channels.
export function difference(a, b) {
    let off = 0, sum = 0;
    for (let i = 0; i < a.width * a.height; i++) {
        let most = 0;
        for (let c = 0; c < 3; c++) {
            const d = Math.abs(a.rgb[i * 3 + c] - b.rgb[i * 3 + c]);
            most = Math.max(most, d);
            sum += d;
        }
        off += most > 24 ? 1 : 0;
    }
    return { off, mean: sum / (a.width * a.height * 3) };
}

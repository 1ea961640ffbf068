// SPDX-License-Identifier: MIT
// scripts/web.sh where its port is taken: one line saying so, status 1, and nothing installed or
// built; a port that is not one is refused.
// Usage: node serve_test.mjs WEB_SH
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { test } from 'node:test';

const [webSh] = process.argv.slice(2);

test('a busy port: one line, status 1, before anything is installed or built', async () => {
    const taken = createServer().listen(0, '127.0.0.1');
    await once(taken, 'listening');
    const port = taken.address().port;
    try {
        // Not spawnSync: the server above must go on answering meanwhile.
        const run = spawn('bash', [webSh, String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '', err = '';
        run.stdout.on('data', (d) => { out += d; });
        run.stderr.on('data', (d) => { err += d; });
        const [status] = await once(run, 'exit');
        assert.equal(status, 1);
        assert.equal(out, '', 'nothing installed or built');
        assert.equal(err, `Port ${port} is in use on 127.0.0.1: name a free one, scripts/web.sh ${port + 1}\n`);
    } finally {
        taken.close();
    }
    assert.equal(spawnSync('bash', [webSh, '80x']).status, 2, 'a port that is not a number');
});

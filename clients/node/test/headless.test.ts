// The client against the real helper with no X display: what each command answers there, its
// errors, and the mechanics of starting, timing out and ending the helper.

import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer, createConnection, type AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import {
  HelperError, HelperNotFoundError, NotTrustedError, TimeoutError, UnsupportedChordError, copy, frontmost, hotkeys,
  keyPositions, paste, peer, sendChord, type, watchRelease, windowSpaces,
} from "../src";
import { INSTALLED_HELPER, locateHelper } from "../src/locate";
import { headless } from "./support";

describe("without a window system", () => {
  test("the input commands post nothing and reject with NotTrustedError carrying the state", async () => {
    const runs: [string, () => Promise<unknown>][] = [
      ["paste", () => paste(headless())],
      ["copy", () => copy(headless())],
      ["type", () => type("h\u00e9llo \u{1F600}\n".repeat(2000), headless())],
      // The permission is checked before the steps: a bad step is not reported.
      ["sendChord", () => sendChord(["cmd+a", "foo+bar"], headless())],
    ];
    for (const [name, run] of runs) {
      await assert.rejects(run(), (error: unknown) => {
        assert.ok(error instanceof NotTrustedError, name);
        assert.ok(error instanceof HelperError);
        assert.equal(error.status, 2);
        assert.equal(error.stderr, "");
        assert.equal(error.state?.trusted, false);
        assert.equal(error.state?.front, null);
        assert.deepEqual(error.state?.held, []);
        return true;
      });
    }
  });

  test("keyPositions answers from the default layout, lower-cased, in request order", async () => {
    assert.deepEqual(await keyPositions(["Q", "a", "\u00e9", "ab", "", "/", "a"], headless()), [
      { char: "q", key: "q" }, { char: "a", key: "a" }, { char: "/", key: "/" }, { char: "a", key: "a" },
    ]);
    assert.deepEqual(await keyPositions([], headless()), []);
  });

  test("frontmost, windowSpaces and hotkeys fail with status 1 and say why", async () => {
    // Not null, as when no application is in front: there is no window system to ask.
    await assert.rejects(frontmost(headless()), (error: unknown) =>
      error instanceof HelperError && error.status === 1 && error.stderr.startsWith("no window system:"));
    await assert.rejects(windowSpaces(12345, headless()), (error: unknown) =>
      error instanceof HelperError && error.status === 1);
    const keys = hotkeys(["ctrl+shift+f5"], headless());
    await assert.rejects(keys.ready, (error: unknown) => error instanceof HelperError && error.status === 1);
    await assert.rejects(keys.closed, HelperError);
  });

  test("watchRelease fails before READY: no release could ever be seen", async () => {
    const watch = watchRelease("CmdOrCtrl+Shift+Space", headless());
    await assert.rejects(watch.ready, (error: unknown) =>
      error instanceof HelperError && error.status === 1 && error.stderr.startsWith("no window system:"));
    await assert.rejects(watch.released, HelperError);
  });

  test("watchRelease rejects an accelerator without a modifier as unsupported", async () => {
    const watch = watchRelease("Space", headless());
    await assert.rejects(watch.ready, (error: unknown) =>
      error instanceof UnsupportedChordError && error.chord === "Space");
    await assert.rejects(watch.released, UnsupportedChordError);
  });

  test("an argument error of the helper becomes a HelperError with its message", async () => {
    await assert.rejects(sendChord([], headless()), (error: unknown) =>
      error instanceof HelperError && error.status === 1 &&
      error.stderr === "--send-chord needs at least one accelerator\n" &&
      error.message === "--send-chord needs at least one accelerator");
  });

  test("numbers out of range are refused before the helper starts", async () => {
    await assert.rejects(peer(65536, 80, headless()), RangeError);
    await assert.rejects(peer(-1, 80, headless()), RangeError);
    await assert.rejects(windowSpaces(1.5, headless()), RangeError);
  });
});

describe("peer", () => {
  test("finds this process as the client of a loopback connection", async () => {
    const server = createServer((socket) => socket.on("error", () => {}));
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const serverPort = (server.address() as AddressInfo).port;
    const client = createConnection(serverPort, "127.0.0.1");
    await new Promise<void>((resolve) => client.on("connect", resolve));
    try {
      const found = await peer(client.localPort!, serverPort, headless());
      assert.ok(found);
      assert.equal(found.pid, process.pid);
      assert.equal(found.uid, process.getuid!());
      assert.equal(found.selfUid, process.getuid!());
      assert.equal(found.image, realpathSync(process.execPath));
    } finally {
      client.destroy();
      server.close();
    }
  });

  test("answers null when no process holds the connection", async () => {
    // Port 0 is never the local port of a connected socket.
    assert.equal(await peer(0, 1, headless()), null);
  });
});

describe("starting and ending the helper", () => {
  const folder = mkdtempSync(join(tmpdir(), "korvane-client-"));
  after(() => rmSync(folder, { recursive: true, force: true }));

  // A stand-in that never answers and records its process id and the signal that ends it.
  function silentHelper(): { path: string; pidFile: string; signalFile: string } {
    const path = join(folder, `silent-${Math.random().toString(36).slice(2)}`);
    const pidFile = `${path}.pid`;
    const signalFile = `${path}.signal`;
    // The trap comes first: once the process id is written, a SIGTERM is recorded.
    writeFileSync(path, `#!/bin/sh\ntrap 'echo TERM > "${signalFile}"; exit 143' TERM\necho $$ > '${pidFile}'\nwhile :; do sleep 0.05; done\n`);
    chmodSync(path, 0o755);
    return { path, pidFile, signalFile };
  }

  function gone(pid: number): boolean {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }

  test("a timeout ends the helper with SIGTERM and rejects with TimeoutError", async () => {
    const runs: [string, (helperPath: string) => Promise<unknown>][] = [
      ["paste", (helperPath) => paste({ helperPath, timeoutMs: 500 })],
      ["watchRelease", (helperPath) => watchRelease("ctrl+space", { helperPath, timeoutMs: 500 }).ready],
      ["hotkeys", (helperPath) => hotkeys(["f13"], { helperPath, timeoutMs: 500 }).ready],
    ];
    for (const [name, run] of runs) {
      const stand = silentHelper();
      await assert.rejects(run(stand.path), (error: unknown) =>
        error instanceof TimeoutError && error.timeoutMs === 500, name);
      // On a loaded machine the shell may not have started within the limit; then the signal
      // ended it before it could record anything, which is no less an end.
      if (existsSync(stand.pidFile)) {
        assert.equal(readFileSync(stand.signalFile, "utf8").trim(), "TERM", name);
        assert.ok(gone(Number(readFileSync(stand.pidFile, "utf8"))), name);
      }
    }
  });

  test("cancel() ends a release watch, which then reports it was cancelled", async () => {
    const stand = silentHelper();
    writeFileSync(stand.path, `#!/bin/sh\necho READY\ntrap 'exit 143' TERM\nwhile :; do sleep 0.05; done\n`);
    const watch = watchRelease("ctrl+space", { helperPath: stand.path });
    await watch.ready;
    watch.cancel();
    assert.equal(await watch.released, "cancelled");
  });

  test("the helper path defaults to KORVANE_DICTATION_HELPER", async () => {
    const stand = silentHelper();
    writeFileSync(stand.path, "#!/bin/sh\necho 'NAME from the variable'\necho 'BUNDLE b'\n");
    const saved = process.env.KORVANE_DICTATION_HELPER;
    process.env.KORVANE_DICTATION_HELPER = stand.path;
    try {
      assert.deepEqual(await frontmost(), { name: "from the variable", bundle: "b" });
    } finally {
      if (saved === undefined) delete process.env.KORVANE_DICTATION_HELPER;
      else process.env.KORVANE_DICTATION_HELPER = saved;
    }
  });

  test("the helper is the option's, else the variable's, else the platform package's, else the installed one", () => {
    const installed = silentHelper().path;
    const missing = join(folder, "not-installed");
    const saved = process.env.KORVANE_DICTATION_HELPER;
    try {
      process.env.KORVANE_DICTATION_HELPER = "/from/the/variable";
      assert.equal(locateHelper({ helperPath: "/given" }, "linux", "x64", installed), "/given");
      assert.equal(locateHelper({}, "linux", "x64", installed), "/from/the/variable");
      delete process.env.KORVANE_DICTATION_HELPER;
      // No platform package is installed beside the sources.
      assert.equal(locateHelper({}, "linux", "x64", installed), installed);
      const cases: [platform: string, arch: string, message: RegExp][] = [
        ["linux", "x64", /^no korvane-dictation-helper for linux-x64: the npm package korvane-dictation-helper-linux-x64 is not installed/],
        ["darwin", "arm64", /^no korvane-dictation-helper for darwin-arm64: the npm package korvane-dictation-helper-darwin-universal is not installed/],
        ["linux", "ia32", /^no korvane-dictation-helper for linux-ia32: no npm package of it is made for this platform/],
      ];
      for (const [platform, arch, message] of cases) {
        assert.throws(() => locateHelper({}, platform, arch, missing), (error: unknown) =>
          error instanceof HelperNotFoundError && error.platform === `${platform}-${arch}` && message.test(error.message) &&
          error.message.includes(missing));
      }
    } finally {
      if (saved === undefined) delete process.env.KORVANE_DICTATION_HELPER;
      else process.env.KORVANE_DICTATION_HELPER = saved;
    }
  });

  test("every call rejects with HelperNotFoundError when no helper is there",
    { skip: existsSync(INSTALLED_HELPER) ? `${INSTALLED_HELPER} is installed` : false }, async () => {
      const saved = process.env.KORVANE_DICTATION_HELPER;
      delete process.env.KORVANE_DICTATION_HELPER;
      try {
        const notFound = (error: unknown) => error instanceof HelperNotFoundError && error.platform === `${process.platform}-${process.arch}`;
        await assert.rejects(paste(), notFound);
        const watch = watchRelease("ctrl+space");
        await assert.rejects(watch.ready, notFound);
        await assert.rejects(watch.released, notFound);
        watch.cancel();
        const keys = hotkeys(["f13"]);
        await assert.rejects(keys.ready, notFound);
        await assert.rejects(keys.close(), notFound);
      } finally {
        if (saved !== undefined) process.env.KORVANE_DICTATION_HELPER = saved;
      }
    });

  test("a helper that cannot be started rejects with the system's error", async () => {
    await assert.rejects(paste({ helperPath: join(folder, "missing") }), { code: "ENOENT" });
    const keys = hotkeys(["f13"], { helperPath: join(folder, "missing") });
    await assert.rejects(keys.ready, { code: "ENOENT" });
    await assert.rejects(keys.close(), { code: "ENOENT" });
  });
});

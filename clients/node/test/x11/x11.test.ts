// The client against the real helper on an X server (run under tests/x11/with-x-server): a real
// xterm in front, hot keys and modifiers pressed with xdotool.

import assert from "node:assert/strict";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { after, before, describe, test } from "node:test";

import {
  TimeoutError, UnsupportedChordError, frontmost, hotkeys, paste, sendChord, type, watchRelease, windowSpaces,
  type Frontmost,
} from "../../src";
import { onDisplay } from "../support";

const skip = process.env.DISPLAY ? false : "needs an X server: run under tests/x11/with-x-server";
const TITLE = "notes - draft";

function xdotool(...args: string[]): string {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

// Polls until the condition holds: the X server and the window manager answer in their own time.
async function until<T>(what: string, probe: () => Promise<T | undefined>): Promise<T> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const value = await probe();
    if (value !== undefined) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe("on an X server", { skip, timeout: 120_000 }, () => {
  let xterm: ChildProcess;
  let front: Frontmost;

  before(async () => {
    // The terminal runs a sleep that ignores what is typed into it.
    xterm = spawn("xterm", ["-T", TITLE, "-e", "sleep", "600"], { stdio: "ignore" });
    front = await until("the xterm to be active", async () => {
      const report = await frontmost(onDisplay());
      return report?.title === TITLE ? report : undefined;
    });
  });
  after(async () => {
    xterm.kill();
    if (xterm.exitCode === null && xterm.signalCode === null) await once(xterm, "exit");
  });

  test("frontmost reports the xterm, and windowSpaces its desktop", async () => {
    assert.deepEqual(front, { name: "xterm", bundle: "XTerm", path: "/usr/bin/xterm", title: TITLE });
    const spaces = await windowSpaces(Number(xdotool("getactivewindow")), onDisplay());
    assert.equal(spaces.on.length, 1);
    assert.ok(spaces.spaces.includes(spaces.on[0]!), JSON.stringify(spaces));
  });

  test("paste and type report the xterm in front, trusted, nothing held", async () => {
    for (const result of [await paste(onDisplay()), await type("typed", onDisplay())]) {
      assert.equal("remote" in result, false);
      assert.deepEqual(result.state.front, { label: "XTerm", pid: xterm.pid });
      assert.deepEqual(result.state.focus, { label: "XTerm", pid: xterm.pid });
      assert.equal(result.state.trusted, true);
      assert.equal(result.state.postAccess, true);
      assert.deepEqual(result.state.held, []);
      assert.equal(result.state.vKey, "v");
    }
  });

  test("sendChord names the first step it cannot perform, and sends nothing", async () => {
    await assert.rejects(sendChord(["ctrl+a", "sleep:5", "foo+bar", "sleep:x"], onDisplay()), (error: unknown) => {
      assert.ok(error instanceof UnsupportedChordError);
      assert.equal(error.chord, "foo+bar");
      assert.equal(error.status, 1);
      assert.equal(error.state?.trusted, true);
      return true;
    });
  });

  test("a timeout ends a long chord sequence", async () => {
    await assert.rejects(sendChord(["sleep:60000"], onDisplay({ timeoutMs: 300 })), TimeoutError);
    // SIGTERM lets go of everything: nothing is held afterwards.
    assert.deepEqual((await paste(onDisplay())).state.held, []);
  });

  test("hotkeys: failed indexes at ready, presses as events, close ends the helper", async () => {
    const keys = hotkeys(["ctrl+shift+f5", "foo+bar", "alt+shift+f8"], onDisplay());
    try {
      const presses: [number, string][] = [];
      keys.on("pressed", (index, accelerator) => presses.push([index, accelerator]));
      assert.deepEqual(await keys.ready, [1]);

      // A second session cannot take a key the first holds.
      const rival = hotkeys(["Alt+Shift+F8", "ctrl+shift+f6"], onDisplay());
      assert.deepEqual(await rival.ready, [0]);
      await rival.close();

      xdotool("key", "ctrl+shift+F5");
      xdotool("key", "alt+shift+F8");
      await until("two presses", async () => (presses.length >= 2 ? true : undefined));
      assert.deepEqual(presses, [[0, "ctrl+shift+f5"], [2, "alt+shift+f8"]]);
    } finally {
      await keys.close();
    }
  });

  test("watchRelease reports the release of a held modifier", async () => {
    xdotool("keydown", "ctrl");
    try {
      const watch = watchRelease("CmdOrCtrl+Space", onDisplay());
      await watch.ready;
      xdotool("keyup", "ctrl");
      assert.equal(await watch.released, "released");
    } finally {
      xdotool("keyup", "ctrl");
    }
  });

  test("cancel ends a release watch that is still waiting", async () => {
    xdotool("keydown", "shift");
    try {
      const watch = watchRelease("shift+a", onDisplay());
      await watch.ready;
      watch.cancel();
      assert.equal(await watch.released, "cancelled");
    } finally {
      xdotool("keyup", "shift");
    }
  });
});

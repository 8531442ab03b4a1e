// The client as an application gets it from npm: run from a folder where the tarballs were
// installed, outside the repository, on a private X server (check-install sets this up). No
// helper path is given anywhere: the client must find the executable of its platform package.
//
// KORVANE_GTK_CLIENT names the GTK test client (a text view that reports what it received), and
// KORVANE_EXAMPLE the push-to-talk example, as copied into this folder.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawn } = require("node:child_process");
const { once } = require("node:events");
const { accessSync, constants, existsSync } = require("node:fs");
const { join } = require("node:path");
const { after, before, describe, test } = require("node:test");

const client = require("korvane-dictation-helper");

const platform = `${process.platform}-${process.arch}`;

function xdotool(...args) {
  execFileSync("xdotool", args);
}

// Collects a child's output lines and answers the first one that matches, within 30 s.
function lineReader(child) {
  const lines = [];
  let pending = "";
  let waiters = [];
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf("\n")) >= 0) {
      lines.push(pending.slice(0, newline));
      pending = pending.slice(newline + 1);
    }
    waiters = waiters.filter((check) => !check());
  });
  return (what, pattern) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; lines: ${JSON.stringify(lines)}`)), 30_000);
    const check = () => {
      const index = lines.findIndex((line) => pattern.test(line));
      if (index < 0) return false;
      clearTimeout(timer);
      resolve(lines.splice(0, index + 1).pop());
      return true;
    };
    if (!check()) waiters.push(check);
  });
}

async function until(what, probe) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const value = await probe();
    if (value !== undefined) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill();
    await once(child, "exit");
  }
}

describe("the installed package", () => {
  test("npm installed this platform's helper package, and only that one", () => {
    const wanted = client.PLATFORM_PACKAGES[platform];
    assert.ok(wanted, `no package for ${platform}`);
    const executable = client.helperPath();
    assert.equal(executable, join(__dirname, "node_modules", wanted, "bin", "korvane-dictation-helper"));
    accessSync(executable, constants.X_OK);
    for (const name of new Set(Object.values(client.PLATFORM_PACKAGES))) {
      assert.equal(existsSync(join(__dirname, "node_modules", name)), name === wanted, name);
    }
  });

  test("the helper answers keyPositions on the X server's layout", async () => {
    assert.deepEqual(await client.keyPositions(["a", "Q", "/", "\u00e9"]), [
      { char: "a", key: "a" }, { char: "q", key: "q" }, { char: "/", key: "/" },
    ]);
  });
});

describe("against real clients", { skip: process.env.DISPLAY ? false : "needs an X server" }, () => {
  const title = "installed - notes";
  let xterm;
  let gtk;
  let gtkLine;

  before(async () => {
    xterm = spawn("xterm", ["-T", title, "-e", "sleep", "600"], { stdio: "ignore" });
  });
  after(async () => {
    if (xterm) await stop(xterm);
    if (gtk) await stop(gtk);
  });

  test("frontmost reports the xterm in front", async () => {
    const front = await until("the xterm in front", async () => {
      const report = await client.frontmost();
      return report && report.title === title ? report : undefined;
    });
    assert.deepEqual(front, { name: "xterm", bundle: "XTerm", path: "/usr/bin/xterm", title });
  });

  // Presses F12 in the GTK client until everything expected has arrived: a paste reaches the
  // text view after a round trip through the X selection, not with the keys.
  async function receivedText(expected) {
    let received = "";
    while (received.length < expected.length) {
      xdotool("key", "F12");
      const hex = (await gtkLine("the GTK client's text", /^TEXT /)).slice(5);
      received += hex === "-" ? "" : Buffer.from(hex, "hex").toString("utf8");
    }
    return received;
  }

  test("type puts Unicode text into a GTK application", async () => {
    await stop(xterm);
    const clipboard = "dictated by the example \u2713";
    gtk = spawn("/usr/bin/python3", [process.env.KORVANE_GTK_CLIENT, "--clipboard", clipboard], { stdio: ["ignore", "pipe", "inherit"] });
    gtkLine = lineReader(gtk);
    await gtkLine("the GTK client to have the focus", /^READY /);
    const text = "h\u00e9llo w\u00f6rld \u20ac \u4e16\u754c";
    const { state } = await client.type(text);
    assert.equal(state.trusted, true);
    assert.deepEqual(state.held, []);
    assert.equal(await receivedText(text), text);
  });

  test("the push-to-talk example pastes when the held shortcut is let go", async () => {
    assert.ok(gtk, "runs after the GTK client has started");
    const example = spawn(process.execPath, [process.env.KORVANE_EXAMPLE], {
      cwd: __dirname, stdio: ["ignore", "pipe", "inherit"],
    });
    const exampleLine = lineReader(example);
    try {
      await exampleLine("the example to listen", /^LISTENING$/);
      xdotool("keydown", "ctrl+shift+space");
      try {
        await exampleLine("the press", /^RECORDING$/);
      } finally {
        xdotool("keyup", "space", "shift", "ctrl");
      }
      const pasted = await exampleLine("the paste", /^PASTED /);
      assert.match(pasted, /^PASTED released \S+$/);
      assert.equal(await receivedText("dictated by the example \u2713"), "dictated by the example \u2713");
      // The example lets go of its hot key and ends when told to.
      example.kill("SIGTERM");
      const [status] = await once(example, "exit");
      assert.equal(status, 0);
    } finally {
      await stop(example);
    }
  });
});

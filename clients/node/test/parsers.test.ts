// The readers of the helper's lines, on lines recorded from real runs.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  parseFrontmost, parseInputResult, parseKeyPositions, parsePeer, parseStateLine, parseWatchLine,
  parseWindowSpaces, type InputState,
} from "../src";

describe("the STATE line", () => {
  const cases: { name: string; line: string; state: InputState }[] = [
    {
      name: "Linux without a display: placeholders everywhere",
      line: 'STATE front=none focus=error(-25204) topWindow=none secureInput=off input=xkb:us vKey="v" held=none trusted=0 postAccess=0',
      state: {
        front: null, focus: { error: -25204 }, topWindow: null, secureInput: { on: false, process: null },
        input: "xkb:us", vKey: "v", held: [], trusted: false, postAccess: false,
      },
    },
    {
      name: "Linux on an X server with nothing focused",
      line: 'STATE front=?[0] focus=error(-25212) topWindow=none secureInput=off input=xkb:us vKey="v" held=none trusted=1 postAccess=1',
      state: {
        front: { label: null, pid: 0 }, focus: { error: -25212 }, topWindow: null,
        secureInput: { on: false, process: null }, input: "xkb:us", vKey: "v", held: [], trusted: true, postAccess: true,
      },
    },
    {
      name: "sway: foot in front, held keys not told",
      line: 'STATE front=foot[4242] focus=foot[4242] topWindow=foot[4242] secureInput=off input=xkb:de vKey="v" held=? trusted=1 postAccess=1',
      state: {
        front: { label: "foot", pid: 4242 }, focus: { label: "foot", pid: 4242 }, topWindow: { label: "foot", pid: 4242 },
        secureInput: { on: false, process: null }, input: "xkb:de", vKey: "v", held: null, trusted: true, postAccess: true,
      },
    },
    {
      name: "Linux with xterm in front and Control held",
      line: 'STATE front=XTerm[11893] focus=XTerm[11893] topWindow=XTerm[11893] secureInput=off input=xkb:us vKey="v" held=command,control trusted=1 postAccess=1',
      state: {
        front: { label: "XTerm", pid: 11893 }, focus: { label: "XTerm", pid: 11893 },
        topWindow: { label: "XTerm", pid: 11893 }, secureInput: { on: false, process: null },
        input: "xkb:us", vKey: "v", held: ["command", "control"], trusted: true, postAccess: true,
      },
    },
    {
      name: "macOS: labels with blanks and brackets, secure input held by a process, no input source, V types nothing",
      line: "STATE front=Microsoft Remote Desktop [beta][812] focus=error(0) topWindow=Window Server[143] " +
        "secureInput=com.apple.loginwindow[97] vKey=none held=command,shift,option,control,fn,capslock trusted=1 postAccess=0",
      state: {
        front: { label: "Microsoft Remote Desktop [beta]", pid: 812 }, focus: { error: 0 },
        topWindow: { label: "Window Server", pid: 143 },
        secureInput: { on: true, process: { label: "com.apple.loginwindow", pid: 97 } },
        vKey: null, held: ["command", "shift", "option", "control", "fn", "capslock"], trusted: true, postAccess: false,
      },
    },
    {
      name: "macOS: secure input on without a process; V types a quote; the word none quoted is text",
      line: 'STATE front=com.example.editor[-1] focus=?[55] topWindow=none secureInput=on input=com.apple.keylayout.German vKey=""" held=none trusted=0 postAccess=1',
      state: {
        front: { label: "com.example.editor", pid: -1 }, focus: { label: null, pid: 55 }, topWindow: null,
        secureInput: { on: true, process: null }, input: "com.apple.keylayout.German", vKey: '"', held: [],
        trusted: false, postAccess: true,
      },
    },
  ];
  for (const c of cases) {
    test(c.name, () => assert.deepEqual(parseStateLine(c.line), c.state));
  }

  test('a quoted "none" is the text none, not the placeholder', () => {
    const line = 'STATE front=none focus=error(1) topWindow=none secureInput=off vKey="none" held=none trusted=0 postAccess=0';
    assert.equal(parseStateLine(line)?.vKey, "none");
  });

  test("lines that are not a STATE line", () => {
    const bad = [
      "",
      "READY",
      'STATE front=none focus=error(1) topWindow=none secureInput=off vKey="v" held=none trusted=0',
      'STATE front=none focus=error(1) topWindow=none secureInput=off vKey="v" held=meta trusted=0 postAccess=0',
      'STATE front=none focus=error(x) topWindow=none secureInput=off vKey="v" held=none trusted=0 postAccess=0',
      'STATE front=app focus=error(1) topWindow=none secureInput=off vKey="v" held=none trusted=0 postAccess=0',
      'STATE front=none focus=error(1) topWindow=none secureInput=off vKey="v" held=none trusted=2 postAccess=0',
    ];
    for (const line of bad) assert.equal(parseStateLine(line), undefined, line);
  });
});

describe("the other reports", () => {
  const state = 'STATE front=none focus=error(1) topWindow=none secureInput=off vKey="v" held=none trusted=1 postAccess=1';

  test("paste and copy: REMOTE only before STATE, STATE required", () => {
    assert.deepEqual(parseInputResult(["REMOTE com.microsoft.rdc.macos", state])?.remote, "com.microsoft.rdc.macos");
    assert.equal("remote" in parseInputResult([state])!, false);
    assert.equal(parseInputResult([]), undefined);
    assert.equal(parseInputResult(["REMOTE x"]), undefined);
    assert.equal(parseInputResult([state, "REMOTE x"]), undefined);
  });

  test("key positions: the key is the last character, the request may hold blanks", () => {
    assert.deepEqual(parseKeyPositions(["a q", "q a", "é 2", "ü [", "  x"]), [
      { char: "a", key: "q" }, { char: "q", key: "a" }, { char: "é", key: "2" }, { char: "ü", key: "[" },
      { char: " ", key: "x" },
    ]);
    assert.deepEqual(parseKeyPositions([]), []);
    assert.equal(parseKeyPositions(["a"]), undefined);
    assert.equal(parseKeyPositions(["a space"]), undefined);
  });

  test("frontmost: empty values, optional path and title, in order", () => {
    assert.deepEqual(parseFrontmost(["NAME xterm", "BUNDLE XTerm", "PATH /usr/bin/xterm", "TITLE notes — draft"]),
      { name: "xterm", bundle: "XTerm", path: "/usr/bin/xterm", title: "notes — draft" });
    assert.deepEqual(parseFrontmost(["NAME ", "BUNDLE "]), { name: "", bundle: "" });
    assert.deepEqual(parseFrontmost(["NAME a", "BUNDLE b", "TITLE t"]), { name: "a", bundle: "b", title: "t" });
    assert.equal(parseFrontmost(["NAME a", "BUNDLE b", "TITLE t", "PATH /p"]), undefined);
    assert.equal(parseFrontmost(["BUNDLE b", "NAME a"]), undefined);
  });

  test("peer: four lines in order, an empty image allowed", () => {
    assert.deepEqual(parsePeer(["PID 3120", "SESSION 1000", "IMAGE ", "SELF_SESSION 0"]),
      { pid: 3120, uid: 1000, image: "", selfUid: 0 });
    assert.equal(parsePeer(["PID 3120", "SESSION 1000", "IMAGE /x"]), undefined);
    assert.equal(parsePeer(["SESSION 1000", "PID 3120", "IMAGE /x", "SELF_SESSION 0"]), undefined);
  });

  test("window spaces: possibly empty lists of signed ids", () => {
    assert.deepEqual(parseWindowSpaces(["ON 0", "SPACES 0 1 2 3"]), { on: [0], spaces: [0, 1, 2, 3] });
    assert.deepEqual(parseWindowSpaces(["ON ", "SPACES "]), { on: [], spaces: [] });
    assert.deepEqual(parseWindowSpaces(["ON -5 7", "SPACES 1"]), { on: [-5, 7], spaces: [1] });
    assert.equal(parseWindowSpaces(["ON 1  2", "SPACES 1"]), undefined);
    assert.equal(parseWindowSpaces(["SPACES 1", "ON 1"]), undefined);
  });

  test("hot-key and release lines", () => {
    assert.deepEqual(["READY", "FAILED 1", "PRESSED 0", "RELEASED", "UNSUPPORTED"].map(parseWatchLine), [
      { kind: "ready" }, { kind: "failed", index: 1 }, { kind: "pressed", index: 0 }, { kind: "released" }, { kind: "unsupported" },
    ]);
    for (const line of ["PRESSED", "PRESSED -1", "READY ", "pressed 0"]) assert.equal(parseWatchLine(line), undefined, line);
  });
});

// Readers of the tagged lines that the helper prints. Each takes the lines of standard output
// (without their newlines) and answers a typed value, or undefined when they are not what the
// command prints.

import { parseStateLine, type InputState } from "./state";

/** What paste, copy, type and sendChord report. */
export interface InputResult {
  /** The remote-desktop client that was in front, when one was: its chords were paced for it. */
  remote?: string;
  state: InputState;
}

/** One answer of keyPositions: the key (by its US-layout name) that types the character. */
export interface KeyPosition {
  /** The request, lower-cased as the helper compares it. */
  char: string;
  /** The key's name on a US keyboard (one character: a letter, digit or punctuation). */
  key: string;
}

/** The application that receives keyboard input. */
export interface Frontmost {
  /** The application's name ("" when it has none). On Linux, the instance of WM_CLASS. */
  name: string;
  /** Its bundle identifier ("" when it has none). On Linux, the class of WM_CLASS. */
  bundle: string;
  /** The bundle's location (on Linux, the executable), when known. */
  path?: string;
  /** The focused window's title, when the helper may read it and it is not empty. */
  title?: string;
}

/** The process that holds the client end of a TCP connection. */
export interface Peer {
  pid: number;
  /** The process's effective user id. */
  uid: number;
  /** Its executable ("" when it could not be read). */
  image: string;
  /** The helper's own real user id, to compare with `uid`. */
  selfUid: number;
}

/** The Spaces (virtual desktops) of a window and of all displays. */
export interface WindowSpaces {
  /** The ids of the Spaces the window is on (empty when none). */
  on: number[];
  /** The ids of all ordinary Spaces, display by display. */
  spaces: number[];
}

/** Reads the output of "--paste", "--copy", "--type" and "--send-chord": an optional REMOTE line, then STATE. */
export function parseInputResult(lines: readonly string[]): InputResult | undefined {
  let remote: string | undefined;
  let rest = lines;
  if (rest.length > 0 && rest[0]!.startsWith("REMOTE ")) {
    remote = rest[0]!.slice("REMOTE ".length);
    rest = rest.slice(1);
  }
  if (rest.length !== 1) return undefined;
  const state = parseStateLine(rest[0]!);
  if (!state) return undefined;
  return remote === undefined ? { state } : { remote, state };
}

/** Reads the output of "--key-positions": "<request> <key>" per answered request. */
export function parseKeyPositions(lines: readonly string[]): KeyPosition[] | undefined {
  const answers: KeyPosition[] = [];
  for (const line of lines) {
    // The key name is one character, so the request is everything before the last blank.
    const blank = line.lastIndexOf(" ");
    const key = line.slice(blank + 1);
    if (blank < 0 || [...key].length !== 1) return undefined;
    answers.push({ char: line.slice(0, blank), key });
  }
  return answers;
}

/** Reads the output of "--frontmost". */
export function parseFrontmost(lines: readonly string[]): Frontmost | undefined {
  const [nameLine, bundleLine, ...rest] = lines;
  if (!nameLine?.startsWith("NAME ") || !bundleLine?.startsWith("BUNDLE ")) return undefined;
  const report: Frontmost = { name: nameLine.slice(5), bundle: bundleLine.slice(7) };
  for (const line of rest) {
    if (line.startsWith("PATH ") && report.path === undefined && report.title === undefined) report.path = line.slice(5);
    else if (line.startsWith("TITLE ") && report.title === undefined) report.title = line.slice(6);
    else return undefined;
  }
  return report;
}

const PEER_LINES = [/^PID (-?\d+)$/, /^SESSION (\d+)$/, /^IMAGE (.*)$/s, /^SELF_SESSION (\d+)$/];

/** Reads the output of "--peer". */
export function parsePeer(lines: readonly string[]): Peer | undefined {
  if (lines.length !== PEER_LINES.length) return undefined;
  const values = PEER_LINES.map((pattern, i) => pattern.exec(lines[i]!)?.[1]);
  if (values.some((value) => value === undefined)) return undefined;
  const [pid, uid, image, selfUid] = values as string[];
  return { pid: Number(pid), uid: Number(uid), image: image!, selfUid: Number(selfUid) };
}

function idList(line: string | undefined, tag: string): number[] | undefined {
  if (!line?.startsWith(tag)) return undefined;
  const text = line.slice(tag.length);
  if (text === "") return [];
  if (!/^-?\d+( -?\d+)*$/.test(text)) return undefined;
  return text.split(" ").map(Number);
}

/** Reads the output of "--window-spaces". */
export function parseWindowSpaces(lines: readonly string[]): WindowSpaces | undefined {
  if (lines.length !== 2) return undefined;
  const on = idList(lines[0], "ON ");
  const spaces = idList(lines[1], "SPACES ");
  return on && spaces ? { on, spaces } : undefined;
}

/** One line of "--hotkeys" and "--watch-release". */
export type WatchLine =
  | { kind: "ready" }
  | { kind: "failed"; index: number }
  | { kind: "pressed"; index: number }
  | { kind: "released" }
  | { kind: "unsupported" };

/** Reads one line of "--hotkeys" or "--watch-release"; undefined when it is none of theirs. */
export function parseWatchLine(line: string): WatchLine | undefined {
  switch (line) {
    case "READY": return { kind: "ready" };
    case "RELEASED": return { kind: "released" };
    case "UNSUPPORTED": return { kind: "unsupported" };
  }
  const m = /^(FAILED|PRESSED) (\d+)$/.exec(line);
  if (!m) return undefined;
  return { kind: m[1] === "FAILED" ? "failed" : "pressed", index: Number(m[2]) };
}

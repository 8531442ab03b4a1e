// One function per command that runs to its end.

import { HelperError, NotTrustedError, ProtocolError, UnsupportedChordError } from "./errors";
import {
  parseFrontmost, parseInputResult, parseKeyPositions, parsePeer, parseWindowSpaces,
  type Frontmost, type InputResult, type KeyPosition, type Peer, type WindowSpaces,
} from "./reports";
import { runHelper, type HelperOptions, type Outcome } from "./spawn";
import { parseStateLine } from "./state";

function failure(command: string, outcome: Outcome): HelperError {
  const state = outcome.lines.length > 0 ? parseStateLine(outcome.lines[outcome.lines.length - 1]!) : undefined;
  if (outcome.status === 2) return new NotTrustedError(outcome.stderr, state);
  const how = outcome.status !== null ? `status ${outcome.status}` : `signal ${outcome.signal}`;
  const message = outcome.stderr.trimEnd() || `${command} ended with ${how}`;
  return new HelperError(message, outcome.status, outcome.signal, outcome.stderr, state);
}

function parsed<T>(value: T | undefined, outcome: Outcome, what: string): T {
  if (value === undefined) throw new ProtocolError(`unexpected output of ${what}`, outcome.lines.join("\n"));
  return value;
}

async function synthetic(command: string, args: readonly string[], options: HelperOptions,
                         input?: string): Promise<InputResult> {
  const outcome = await runHelper(command, args, options, input);
  if (outcome.status !== 0) {
    const error = failure(command, outcome);
    const unsupported = /^unsupported chord: (.*)\n$/s.exec(outcome.stderr);
    if (outcome.status === 1 && unsupported) throw new UnsupportedChordError(unsupported[1]!, 1, outcome.stderr, error.state);
    throw error;
  }
  return parsed(parseInputResult(outcome.lines), outcome, command);
}

/**
 * Pastes: presses Command+V (Control+V on Linux) in the focused application, paced for a
 * remote-desktop client when one is in front.
 * @throws NotTrustedError when the helper may not post input; HelperError on failure.
 */
export function paste(options: HelperOptions = {}): Promise<InputResult> {
  return synthetic("--paste", [], options);
}

/** Copies: presses Command+C (Control+C on Linux). Errors as for paste. */
export function copy(options: HelperOptions = {}): Promise<InputResult> {
  return synthetic("--copy", [], options);
}

/**
 * Types the text into the focused application as Unicode input, whatever the keyboard layout.
 * Errors as for paste.
 */
export async function type(text: string, options: HelperOptions = {}): Promise<{ state: InputResult["state"] }> {
  const { state } = await synthetic("--type", [], options, text);
  return { state };
}

/**
 * Performs chords and pauses in order: accelerators such as "CmdOrCtrl+Shift+K" and pauses
 * "sleep:250" (milliseconds). All steps are checked before the first is sent.
 * @throws UnsupportedChordError naming the first step that is neither (nothing was sent);
 *   NotTrustedError; HelperError.
 */
export function sendChord(steps: readonly string[], options: HelperOptions = {}): Promise<InputResult> {
  return synthetic("--send-chord", steps, options);
}

/**
 * Tells which key (named as on a US keyboard) types each character on the current layout,
 * without modifiers. Characters that no key types are left out; the rest keep their order.
 */
export async function keyPositions(chars: readonly string[], options: HelperOptions = {}): Promise<KeyPosition[]> {
  const outcome = await runHelper("--key-positions", chars, options);
  if (outcome.status !== 0) throw failure("--key-positions", outcome);
  return parsed(parseKeyPositions(outcome.lines), outcome, "--key-positions");
}

/**
 * Reports the application that receives keyboard input; null when there is none (on Linux,
 * also when the X server cannot be reached).
 */
export async function frontmost(options: HelperOptions = {}): Promise<Frontmost | null> {
  const outcome = await runHelper("--frontmost", [], options);
  if (outcome.status === 1 && outcome.lines.length === 0 && outcome.stderr === "") return null;
  if (outcome.status !== 0) throw failure("--frontmost", outcome);
  return parsed(parseFrontmost(outcome.lines), outcome, "--frontmost");
}

function checkPort(name: string, port: number): void {
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new RangeError(`${name} must be a port number, not ${port}`);
}

/**
 * Finds the local process that holds the client end of the TCP connection between these two
 * ports (its local port is `clientPort`, its remote port `serverPort`); null when none does.
 */
export async function peer(clientPort: number, serverPort: number, options: HelperOptions = {}): Promise<Peer | null> {
  checkPort("clientPort", clientPort);
  checkPort("serverPort", serverPort);
  const outcome = await runHelper("--peer", [String(clientPort), String(serverPort)], options);
  if (outcome.status === 1 && outcome.lines.length === 0 && outcome.stderr === "") return null;
  if (outcome.status !== 0) throw failure("--peer", outcome);
  return parsed(parsePeer(outcome.lines), outcome, "--peer");
}

/**
 * Reports the Spaces (virtual desktops) the window is on, and all ordinary Spaces. On Linux
 * the window is an X window id and the Spaces are the window manager's desktops.
 * @throws HelperError when the window system gives no usable answer (on Linux: no such window).
 */
export async function windowSpaces(window: number | bigint, options: HelperOptions = {}): Promise<WindowSpaces> {
  if (typeof window === "number" && !Number.isSafeInteger(window)) throw new RangeError(`window must be an integer, not ${window}`);
  const outcome = await runHelper("--window-spaces", [String(window)], options);
  if (outcome.status !== 0) throw failure("--window-spaces", outcome);
  return parsed(parseWindowSpaces(outcome.lines), outcome, "--window-spaces");
}

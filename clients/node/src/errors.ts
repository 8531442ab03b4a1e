import type { InputState } from "./state";

/** The base of every error this client raises for a helper run that did not succeed. */
export class KorvaneError extends Error {
  constructor(message: string) {
    super(message);
    this.name = new.target.name;
  }
}

/**
 * The helper ended with a failure status (1), or by a signal that this client did not send.
 * `stderr` holds what it wrote on standard error (often empty: "nothing found" has no message).
 */
export class HelperError extends KorvaneError {
  /** The exit status, or null when a signal ended the helper. */
  readonly status: number | null;
  /** The signal that ended the helper, when one did. */
  readonly signal: NodeJS.Signals | null;
  readonly stderr: string;
  /** The input-state report, when the command printed one before failing. */
  readonly state: InputState | undefined;

  constructor(message: string, status: number | null, signal: NodeJS.Signals | null, stderr: string,
              state?: InputState) {
    super(message);
    this.status = status;
    this.signal = signal;
    this.stderr = stderr;
    this.state = state;
  }
}

/**
 * The helper may not control the computer (status 2): nothing was posted. On macOS the
 * application that starts the helper needs the Accessibility permission; on Linux the X
 * display could not be reached or lacks XTEST. `state` shows `trusted: false`.
 */
export class NotTrustedError extends HelperError {
  constructor(stderr: string, state?: InputState) {
    super("the helper is not allowed to control the computer", 2, null, stderr, state);
  }
}

/**
 * A chord the helper cannot perform: a `sendChord` step that is neither an accelerator with a
 * known key nor a `sleep:<ms>` pause (nothing was sent), or a `watchRelease` accelerator that
 * names no modifier.
 */
export class UnsupportedChordError extends HelperError {
  /** The step or accelerator, as it was passed. */
  readonly chord: string;
  constructor(chord: string, status: number | null, stderr: string, state?: InputState) {
    super(`unsupported chord: ${chord}`, status, null, stderr, state);
    this.chord = chord;
  }
}

/** The helper did not finish in time; it was ended with SIGTERM, which lets go of every key. */
export class TimeoutError extends KorvaneError {
  readonly timeoutMs: number;
  constructor(timeoutMs: number) {
    super(`the helper did not finish within ${timeoutMs} ms`);
    this.timeoutMs = timeoutMs;
  }
}

/** The helper printed something this client does not understand. */
export class ProtocolError extends KorvaneError {
  /** The line (or output) that could not be read. */
  readonly output: string;
  constructor(message: string, output: string) {
    super(`${message}: ${JSON.stringify(output)}`);
    this.output = output;
  }
}

/**
 * No helper executable for this platform: neither its npm package (an optional dependency that
 * npm installs only where it fits) nor /usr/bin/korvane-dictation-helper is there. Pass
 * `helperPath` or set KORVANE_DICTATION_HELPER to run one from elsewhere.
 */
export class HelperNotFoundError extends KorvaneError {
  /** `${process.platform}-${process.arch}`, such as "linux-x64". */
  readonly platform: string;
  /** The npm package that carries the helper for this platform, when there is one. */
  readonly packageName: string | undefined;

  constructor(platform: string, packageName: string | undefined, installed: string) {
    const packaged = packageName === undefined
      ? "no npm package of it is made for this platform"
      : `the npm package ${packageName} is not installed`;
    super(`no korvane-dictation-helper for ${platform}: ${packaged}, and ${installed} does not exist;` +
      " pass helperPath or set KORVANE_DICTATION_HELPER");
    this.platform = platform;
    this.packageName = packageName;
  }
}

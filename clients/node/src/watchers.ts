// The two commands that keep running: the release watcher and the global hot keys.

import type { ChildProcess } from "node:child_process";
import { EventEmitter } from "node:events";

import { HelperError, ProtocolError, TimeoutError, UnsupportedChordError } from "./errors";
import { parseWatchLine } from "./reports";
import { collectText, limitTime, readLines, startHelper, type HelperOptions } from "./spawn";

/** How a release watch ended. */
export type ReleaseOutcome =
  /** A modifier of the shortcut was let go. */
  | "released"
  /** The helper gave up after 15 minutes without a release. */
  | "expired"
  /** cancel() ended it. */
  | "cancelled";

export interface ReleaseWatch {
  /** Resolves once the helper watches the modifiers; rejects with UnsupportedChordError when the accelerator names none. */
  ready: Promise<void>;
  /** Resolves with how the watch ended. Rejects like `ready`, or with a HelperError when the helper failed. */
  released: Promise<ReleaseOutcome>;
  /** Stops watching (SIGTERM); `released` then resolves with "cancelled". */
  cancel(): void;
}

// Promises that a caller may leave unobserved must not become unhandled rejections; the
// caller's own await still sees the rejection.
function observed<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => {});
  return promise;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = observed(new Promise<T>((yes, no) => { resolve = yes; reject = no; }));
  return { promise, resolve, reject };
}

function exitError(command: string, status: number | null, signal: NodeJS.Signals | null, stderr: string): HelperError {
  const how = status !== null ? `status ${status}` : `signal ${signal}`;
  return new HelperError(stderr.trimEnd() || `${command} ended with ${how}`, status, signal, stderr);
}

/**
 * Watches the modifiers of a held shortcut (such as the one that started dictation) and
 * reports when one is let go. Only the accelerator's modifiers count, not its key.
 */
export function watchRelease(accelerator: string, options: HelperOptions = {}): ReleaseWatch {
  const ready = deferred<void>();
  const released = deferred<ReleaseOutcome>();
  let child: ChildProcess;
  try {
    child = startHelper("--watch-release", [accelerator], options, "ignore");
  } catch (error) {
    ready.reject(error);
    released.reject(error);
    return { ready: ready.promise, released: released.promise, cancel() {} };
  }
  const stderr = collectText(child.stderr!);
  let outcome: "released" | undefined;
  let failure: Error | undefined;
  let timedOut = false;
  let isReady = false;
  let cancelled = false;
  const cancelTimer = limitTime(child, options.timeoutMs, () => { timedOut = true; });

  readLines(child.stdout!, (line) => {
    const parsedLine = parseWatchLine(line);
    if (parsedLine?.kind === "ready" && !isReady) {
      isReady = true;
      cancelTimer();
      ready.resolve();
    } else if (parsedLine?.kind === "released" && isReady) {
      // Answered at the line, not at the exit: the caller is waiting to stop recording.
      outcome = "released";
      released.resolve("released");
    } else if (parsedLine?.kind === "unsupported" && !isReady) {
      failure ??= new UnsupportedChordError(accelerator, 0, "");
    } else {
      failure ??= new ProtocolError("unexpected output of --watch-release", line);
    }
  });
  child.on("error", (error) => {
    cancelTimer();
    ready.reject(error);
    released.reject(error);
  });
  child.on("close", (status, signal) => {
    cancelTimer();
    let error: Error | undefined;
    if (timedOut) error = new TimeoutError(options.timeoutMs!);
    else if (failure) error = failure;
    else if (!isReady) error = exitError("--watch-release", status, signal, stderr());
    else if (outcome === "released") return;
    else if (cancelled) released.resolve("cancelled");
    else if (status === 0) released.resolve("expired");
    else error = exitError("--watch-release", status, signal, stderr());
    if (error) {
      ready.reject(error);
      released.reject(error);
    }
  });

  return {
    ready: ready.promise,
    released: released.promise,
    cancel() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      cancelled = true;
      child.kill("SIGTERM");
    },
  };
}

/** Events of a hot-key session. */
export interface HotkeyEvents {
  /** A hot key was pressed: its index in the accelerator list, and the accelerator. */
  pressed: [index: number, accelerator: string];
}

/**
 * A running hot-key session: an EventEmitter of "pressed" events.
 *
 *     const keys = hotkeys(["CmdOrCtrl+Shift+Space", "F13"]);
 *     keys.on("pressed", (index) => ...);
 *     const failed = await keys.ready;   // indexes that could not be registered
 *     ...
 *     await keys.close();
 */
export class HotkeySession extends EventEmitter<HotkeyEvents> {
  /** Resolves with the indexes of the accelerators that could not be registered, once the rest are live. */
  readonly ready: Promise<number[]>;
  /**
   * Resolves when the helper has ended after close(); rejects with a HelperError when it ended
   * on its own (the X connection broke, standard output went away) or failed to start.
   */
  readonly closed: Promise<void>;
  readonly #stdin: NodeJS.WritableStream | undefined;

  /** @internal use hotkeys() */
  constructor(accelerators: readonly string[], options: HelperOptions) {
    super();
    const ready = deferred<number[]>();
    const closed = deferred<void>();
    this.ready = ready.promise;
    this.closed = closed.promise;
    let child: ChildProcess;
    try {
      child = startHelper("--hotkeys", accelerators, options, "pipe");
    } catch (error) {
      this.#stdin = undefined;
      ready.reject(error);
      closed.reject(error);
      return;
    }
    this.#stdin = child.stdin!;
    child.stdin!.on("error", () => {});
    const stderr = collectText(child.stderr!);
    const failed: number[] = [];
    let isReady = false;
    let timedOut = false;
    let failure: Error | undefined;
    const cancelTimer = limitTime(child, options.timeoutMs, () => { timedOut = true; });

    readLines(child.stdout!, (line) => {
      const parsedLine = parseWatchLine(line);
      if (parsedLine?.kind === "failed" && !isReady) {
        failed.push(parsedLine.index);
      } else if (parsedLine?.kind === "ready" && !isReady) {
        isReady = true;
        cancelTimer();
        ready.resolve(failed);
      } else if (parsedLine?.kind === "pressed" && isReady && parsedLine.index < accelerators.length) {
        this.emit("pressed", parsedLine.index, accelerators[parsedLine.index]!);
      } else {
        failure ??= new ProtocolError("unexpected output of --hotkeys", line);
      }
    });
    child.on("error", (error) => {
      cancelTimer();
      ready.reject(error);
      closed.reject(error);
    });
    child.on("close", (status, signal) => {
      cancelTimer();
      const error = timedOut ? new TimeoutError(options.timeoutMs!)
        : failure ?? (status === 0 ? undefined : exitError("--hotkeys", status, signal, stderr()));
      if (!isReady) ready.reject(error ?? exitError("--hotkeys", status, signal, stderr()));
      if (error) closed.reject(error);
      else closed.resolve();
    });
  }

  /** Closes the helper's standard input, which ends it; resolves when it has exited. */
  close(): Promise<void> {
    this.#stdin?.end();
    return this.closed;
  }
}

/**
 * Registers the accelerators as system-wide hot keys and reports their presses until close().
 * On Linux a key that another client has taken, or that repeats an earlier accelerator, fails.
 */
export function hotkeys(accelerators: readonly string[], options: HelperOptions = {}): HotkeySession {
  return new HotkeySession(accelerators, options);
}

// Starting the helper and collecting what it answers.

import { spawn, type ChildProcess } from "node:child_process";
import { StringDecoder } from "node:string_decoder";

import { TimeoutError } from "./errors";
import { helperPath } from "./locate";

/** Options of every call. */
export interface HelperOptions {
  /**
   * The helper executable. Default: the environment variable KORVANE_DICTATION_HELPER when set,
   * else the one of this platform's npm package, else the installed
   * /usr/bin/korvane-dictation-helper (see helperPath()).
   */
  helperPath?: string;
  /**
   * Milliseconds before the helper is ended with SIGTERM (which lets go of every key it holds)
   * and the call rejects with a TimeoutError. For watchRelease and hotkeys it bounds the wait
   * for READY only. Default: no limit.
   */
  timeoutMs?: number;
  /** The helper's environment (on Linux, DISPLAY names the X server). Default: this process's. */
  env?: NodeJS.ProcessEnv;
}

/** How a run of the helper ended and what it wrote. */
export interface Outcome {
  status: number | null;
  signal: NodeJS.Signals | null;
  /** Standard output, one entry per line, without the newlines. */
  lines: string[];
  stderr: string;
}

/**
 * Starts the helper with these arguments after the command.
 * @throws HelperNotFoundError when no helper executable is there to start.
 */
export function startHelper(command: string, args: readonly string[], options: HelperOptions,
                            stdin: "pipe" | "ignore"): ChildProcess {
  return spawn(helperPath(options), [command, ...args], {
    stdio: [stdin, "pipe", "pipe"],
    env: options.env ?? process.env,
    // Started straight from its path, never through cmd.exe: arguments reach it as they are.
    // Hidden: a console program started by a windowed one would open a console window.
    shell: false,
    windowsHide: true,
  });
}

/** Calls `onLine` for every complete line of the stream, decoded as UTF-8. */
export function readLines(stream: NodeJS.ReadableStream, onLine: (line: string) => void): void {
  const decoder = new StringDecoder("utf8");
  let pending = "";
  const take = (text: string) => {
    pending += text;
    let newline: number;
    while ((newline = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      onLine(line);
    }
  };
  stream.on("data", (chunk: Buffer) => take(decoder.write(chunk)));
  // A last line without its newline still counts.
  stream.on("end", () => {
    take(decoder.end());
    if (pending !== "") onLine(pending);
    pending = "";
  });
}

/** Collects standard error as text. */
export function collectText(stream: NodeJS.ReadableStream): () => string {
  const decoder = new StringDecoder("utf8");
  let text = "";
  stream.on("data", (chunk: Buffer) => { text += decoder.write(chunk); });
  stream.on("end", () => { text += decoder.end(); });
  return () => text;
}

/**
 * Ends the child with SIGTERM after `timeoutMs`, then calls `onTimeout`; answers a function
 * that cancels the timer. No timer without a limit.
 */
export function limitTime(child: ChildProcess, timeoutMs: number | undefined, onTimeout: () => void): () => void {
  if (timeoutMs === undefined) return () => {};
  const timer = setTimeout(() => {
    child.kill("SIGTERM");
    onTimeout();
  }, timeoutMs);
  return () => clearTimeout(timer);
}

/**
 * Runs one command to its end: writes `input` (if any) to its standard input and closes it,
 * and resolves with how it ended once all its output is read. Rejects with a TimeoutError past
 * the time limit, or with the error of a helper that could not be started.
 */
export function runHelper(command: string, args: readonly string[], options: HelperOptions,
                          input?: string): Promise<Outcome> {
  return new Promise((resolve, reject) => {
    const child = startHelper(command, args, options, input === undefined ? "ignore" : "pipe");
    const lines: string[] = [];
    readLines(child.stdout!, (line) => lines.push(line));
    const stderr = collectText(child.stderr!);
    let timedOut = false;
    const cancelTimer = limitTime(child, options.timeoutMs, () => { timedOut = true; });
    child.on("error", (error) => {
      cancelTimer();
      reject(error);
    });
    if (input !== undefined) {
      // A helper that ends early (no permission) closes its end: that is no error of ours.
      child.stdin!.on("error", () => {});
      child.stdin!.end(input, "utf8");
    }
    // "close" comes after the output streams have ended, so every line is in.
    child.on("close", (status, signal) => {
      cancelTimer();
      if (timedOut) reject(new TimeoutError(options.timeoutMs!));
      else resolve({ status, signal, lines, stderr: stderr() });
    });
  });
}

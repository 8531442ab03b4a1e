// What the tests share: the helper under test and the environment to run it in.

import { existsSync } from "node:fs";
import { resolve } from "node:path";

import type { HelperOptions } from "../src";

const REPOSITORY = resolve(__dirname, "../../../..");

/**
 * The helper under test: KORVANE_DICTATION_HELPER when set, else the first build of the
 * repository that has one, else the installed helper.
 */
export const HELPER: string = process.env.KORVANE_DICTATION_HELPER || (
  ["asan", "debug", "release", "clang"]
    .map((preset) => resolve(REPOSITORY, "build", preset, "korvane-dictation-helper"))
    .find((path) => existsSync(path))
  ?? "/usr/bin/korvane-dictation-helper");

/** Options that run the real helper with no window system: no X display, no Wayland compositor. */
export function headless(extra: HelperOptions = {}): HelperOptions {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_SESSION_TYPE;
  delete env.KORVANE_SESSION;
  return { helperPath: HELPER, env, ...extra };
}

/** Options that run the real helper on the X server of this process's DISPLAY. */
export function onDisplay(extra: HelperOptions = {}): HelperOptions {
  return { helperPath: HELPER, ...extra };
}

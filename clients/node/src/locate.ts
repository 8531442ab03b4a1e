// Which helper executable a call runs: the caller's, the environment's, the one that npm
// installed for this platform, or the Debian package's.

import { existsSync } from "node:fs";
import { dirname, join, sep } from "node:path";

import { HelperNotFoundError } from "./errors";

/** Where the Debian package installs the helper. */
export const INSTALLED_HELPER = "/usr/bin/korvane-dictation-helper";

/**
 * The npm package that carries the helper for each platform, by `${process.platform}-${process.arch}`.
 * npm installs only the one whose `os` and `cpu` fit (they are optional dependencies).
 */
export const PLATFORM_PACKAGES: Readonly<Record<string, string>> = {
  "linux-x64": "korvane-dictation-helper-linux-x64",
  "linux-arm64": "korvane-dictation-helper-linux-arm64",
  // One universal executable serves both kinds of Mac.
  "darwin-x64": "korvane-dictation-helper-darwin-universal",
  "darwin-arm64": "korvane-dictation-helper-darwin-universal",
  "win32-x64": "korvane-dictation-helper-win32-x64",
};

/** The executable's file name inside a platform package's bin/ folder. */
export function executableName(platform: string): string {
  return platform === "win32" ? "korvane-dictation-helper.exe" : "korvane-dictation-helper";
}

/**
 * The executable inside the platform package, when that package is installed. An Electron
 * application packed into an asar archive cannot start a program inside it: the packager must
 * unpack the platform package (asarUnpack), and the unpacked copy is the one to run.
 */
function packagedHelper(packageName: string, platform: string): string | undefined {
  let manifest: string;
  try {
    manifest = require.resolve(`${packageName}/package.json`);
  } catch {
    return undefined;
  }
  const path = join(dirname(manifest), "bin", executableName(platform));
  const unpacked = path.replace(`${sep}app.asar${sep}`, `${sep}app.asar.unpacked${sep}`);
  if (unpacked !== path && existsSync(unpacked)) return unpacked;
  return existsSync(path) ? path : undefined;
}

/**
 * Answers the helper executable that a call runs: the `helperPath` option, else the environment
 * variable KORVANE_DICTATION_HELPER, else the one of this platform's npm package, else
 * /usr/bin/korvane-dictation-helper (the Debian package's). On KDE Plasma, the desktop entry
 * that lets KWin trust the helper must name this path.
 * @throws HelperNotFoundError naming the platform when neither of the last two is there.
 */
export function helperPath(options: { helperPath?: string } = {}): string {
  return locateHelper(options, process.platform, process.arch, INSTALLED_HELPER);
}

/** helperPath() for the given platform, architecture and installed location. */
export function locateHelper(options: { helperPath?: string }, platform: string, arch: string,
                             installed: string): string {
  if (options.helperPath) return options.helperPath;
  const fromEnvironment = process.env.KORVANE_DICTATION_HELPER;
  if (fromEnvironment) return fromEnvironment;
  const key = `${platform}-${arch}`;
  const packageName = PLATFORM_PACKAGES[key];
  const packaged = packageName === undefined ? undefined : packagedHelper(packageName, platform);
  if (packaged !== undefined) return packaged;
  if (existsSync(installed)) return installed;
  throw new HelperNotFoundError(key, packageName, installed);
}

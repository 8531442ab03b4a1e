// Push-to-talk for a dictation application's main process: hold the shortcut to dictate, let
// go of it to paste what was heard.
//
// In an Electron application this is main-process code: the transcript goes to Electron's
// clipboard, and the hot key lives until the application quits. Under plain Node.js
// (`node push-to-talk.js`) it runs the same way, and whatever the clipboard holds stands in for
// the transcript. Replace startRecording and stopRecording with the application's own.
//
// It prints LISTENING once the hot key is registered, RECORDING at a press, and
// PASTED <how the key was let go> <the application in front> after each paste.
"use strict";

const { hotkeys, watchRelease, paste, NotTrustedError } = require("korvane-dictation-helper");

const SHORTCUT = process.env.PUSH_TO_TALK_SHORTCUT || "CmdOrCtrl+Shift+Space";
const electron = process.versions.electron ? require("electron") : undefined;

function startRecording() {
  console.log("RECORDING");
}

// Answers the transcript, or undefined to paste what the clipboard holds.
async function stopRecording() {
  return undefined;
}

let dictating = false;

async function dictate() {
  // Presses while a dictation runs (the same key again) start nothing new.
  if (dictating) return;
  dictating = true;
  try {
    startRecording();
    // The shortcut is still held: its modifiers are watched until one is let go. A quick tap
    // that is over before the watch starts is reported as released at once.
    const how = await watchRelease(SHORTCUT, { timeoutMs: 10_000 }).released;
    const text = await stopRecording();
    if (text !== undefined && electron) electron.clipboard.writeText(text);
    // The paste goes to the application in front, which the dictation never took away.
    const { state } = await paste({ timeoutMs: 10_000 });
    console.log(`PASTED ${how} ${state.front ? state.front.label : "none"}`);
  } catch (error) {
    if (error instanceof NotTrustedError) {
      console.error("not allowed to control the computer: on macOS, grant this application Accessibility");
    } else {
      console.error(`dictation failed: ${error.message}`);
    }
  } finally {
    dictating = false;
  }
}

async function main() {
  const keys = hotkeys([SHORTCUT]);
  keys.on("pressed", () => void dictate());
  const failed = await keys.ready;
  if (failed.length > 0) {
    console.error(`${SHORTCUT} is taken by another application; choose another shortcut`);
    await keys.close();
    process.exitCode = 1;
    return;
  }
  console.log("LISTENING");
  // The helper holds the hot key until its standard input closes: close it on the way out.
  let quitting = false;
  const exit = (status) => (electron ? electron.app.exit(status) : process.exit(status));
  const quit = () => {
    if (quitting) return;
    quitting = true;
    keys.close().then(() => exit(0), () => exit(1));
  };
  // Electron waits for the hot key to be let go before it quits.
  if (electron) {
    electron.app.on("will-quit", (event) => {
      event.preventDefault();
      quit();
    });
  }
  process.on("SIGINT", quit);
  process.on("SIGTERM", quit);
  // A helper that ends on its own (the display went away) ends the hot key.
  keys.closed.catch((error) => {
    if (quitting) return;
    console.error(`the hot key ended: ${error.message}`);
    exit(1);
  });
}

function start() {
  main().catch((error) => {
    console.error(`push-to-talk: ${error.message}`);
    process.exit(1);
  });
}

if (electron) electron.app.whenReady().then(start);
else start();

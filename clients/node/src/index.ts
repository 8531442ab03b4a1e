export { paste, copy, type, sendChord, keyPositions, frontmost, peer, windowSpaces } from "./commands";
export { watchRelease, hotkeys, HotkeySession, type ReleaseWatch, type ReleaseOutcome, type HotkeyEvents } from "./watchers";
export {
  KorvaneError, HelperError, NotTrustedError, UnsupportedChordError, TimeoutError, ProtocolError, HelperNotFoundError,
} from "./errors";
export { helperPath, INSTALLED_HELPER, PLATFORM_PACKAGES } from "./locate";
export { type HelperOptions } from "./spawn";
export { parseStateLine, MODIFIERS, type InputState, type ProcessRef, type Modifier } from "./state";
export {
  parseInputResult, parseKeyPositions, parseFrontmost, parsePeer, parseWindowSpaces, parseWatchLine,
  type InputResult, type KeyPosition, type Frontmost, type Peer, type WindowSpaces, type WatchLine,
} from "./reports";

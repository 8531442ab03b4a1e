// The input-state report ("STATE ...") that every synthetic-input command prints last.

/** A process as the report names it: a label (bundle identifier, application or process name) and its id. */
export interface ProcessRef {
  /** null when the helper could not name the process (it printed "?"). */
  label: string | null;
  pid: number;
}

/** A modifier key, in the order the report lists them. */
export type Modifier = "command" | "shift" | "option" | "control" | "fn" | "capslock";

export const MODIFIERS: readonly Modifier[] = ["command", "shift", "option", "control", "fn", "capslock"];

/** Where keyboard input lands, and what decides it, at the moment the command ended. */
export interface InputState {
  /** The frontmost application; null when none is in front. */
  front: ProcessRef | null;
  /** The application with the input focus, or the status of the failed focus query (0 when it answered without a usable element). */
  focus: ProcessRef | { error: number };
  /** The owner of the topmost ordinary window; null when there is none. */
  topWindow: ProcessRef | null;
  /** Whether secure input is on, and the process that holds it when the system names one. */
  secureInput: { on: boolean; process: ProcessRef | null };
  /** The current keyboard input source id; undefined when the system gives none. */
  input?: string;
  /** What the V key types on the current layout; null when nothing. */
  vKey: string | null;
  /** The modifier keys held, in report order; empty when none; null where the window system does not tell (Wayland compositors). */
  held: Modifier[] | null;
  /** May the helper control the computer (accessibility trust on macOS). */
  trusted: boolean;
  /** May the helper post events. */
  postAccess: boolean;
}

// A process reference: "label[pid]". The label may hold blanks and brackets, so each field is
// matched up to the "[pid]" that the next field's label follows.
function ref(name: string): string {
  return String.raw`(?<${name}Label>.*?)\[(?<${name}Pid>-?\d+)\]`;
}
const STATE_LINE = new RegExp(
  "^STATE " +
    String.raw`front=(?:(?<frontNone>none)|${ref("front")})` +
    String.raw` focus=(?:error\((?<focusError>-?\d+)\)|${ref("focus")})` +
    String.raw` topWindow=(?:(?<topNone>none)|${ref("top")})` +
    String.raw` secureInput=(?:(?<secureFlag>on|off)|${ref("secure")})` +
    String.raw`(?: input=(?<input>.*?))?` +
    String.raw` vKey=(?:(?<vKeyNone>none)|"(?<vKey>.*)")` +
    String.raw` held=(?<held>none|\?|[a-z]+(?:,[a-z]+)*)` +
    String.raw` trusted=(?<trusted>[01]) postAccess=(?<postAccess>[01])$`,
  "s",
);

function processRef(groups: Record<string, string | undefined>, name: string): ProcessRef {
  const label = groups[`${name}Label`] ?? "";
  return { label: label === "?" ? null : label, pid: Number(groups[`${name}Pid`]) };
}

/** Reads a "STATE " line (without its newline); undefined when the line is not one. */
export function parseStateLine(line: string): InputState | undefined {
  const g = STATE_LINE.exec(line)?.groups;
  if (!g) return undefined;
  const held = g.held === "none" ? [] : g.held === "?" ? null : (g.held ?? "").split(",");
  if (held && !held.every((name): name is Modifier => (MODIFIERS as readonly string[]).includes(name))) return undefined;
  const state: InputState = {
    front: g.frontNone ? null : processRef(g, "front"),
    focus: g.focusError !== undefined ? { error: Number(g.focusError) } : processRef(g, "focus"),
    topWindow: g.topNone ? null : processRef(g, "top"),
    secureInput: g.secureFlag !== undefined
      ? { on: g.secureFlag === "on", process: null }
      : { on: true, process: processRef(g, "secure") },
    vKey: g.vKeyNone ? null : (g.vKey ?? null),
    held,
    trusted: g.trusted === "1",
    postAccess: g.postAccess === "1",
  };
  if (g.input !== undefined) state.input = g.input;
  return state;
}

import type { ComponentChildren } from "preact";

export function Segments<T extends string>(props: {
  name: string;
  value: string;
  options: readonly T[];
  label: (option: T) => string;
  onChoose: (option: T) => void;
}) {
  return (
    <div class="segments" role="radiogroup" data-setting={props.name}>
      {props.options.map((option) => (
        <button
          type="button"
          role="radio"
          key={option}
          data-value={option}
          aria-checked={props.value === option}
          class={props.value === option ? "active" : ""}
          onClick={() => props.onChoose(option)}
        >
          {props.label(option)}
        </button>
      ))}
    </div>
  );
}

// A busy switch ignores clicks but keeps the keyboard focus (a disabled button would drop it).
export function Switch(props: { name: string; checked: boolean; busy?: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      class="switch"
      data-setting={props.name}
      aria-checked={props.checked}
      aria-disabled={props.busy ? "true" : undefined}
      onClick={() => {
        if (!props.busy) props.onToggle();
      }}
    >
      <span class="knob" />
    </button>
  );
}

export function SettingRow(props: { title: string; desc?: string; children?: ComponentChildren; below?: ComponentChildren }) {
  return (
    <div class="setting-row">
      <div class="setting-text">
        <div class="setting-title">{props.title}</div>
        {props.desc && <div class="setting-desc">{props.desc}</div>}
        {props.below}
      </div>
      <div class="setting-control">{props.children}</div>
    </div>
  );
}

export function KeyCaps(props: { groups: string[][] }) {
  return (
    <span class="keycaps">
      {props.groups.map((keys, i) => (
        <span key={i} class="keycap-group">
          {i > 0 && <span class="keycap-sep">/</span>}
          {keys.map((key, j) => (
            <span key={j}>
              {j > 0 && <span class="keycap-plus">+</span>}
              <kbd class="keycap">{key}</kbd>
            </span>
          ))}
        </span>
      ))}
    </span>
  );
}

export function Message(props: { message: { type: string; text: string } | null }) {
  if (!props.message) return null;
  return (
    <div class={`settings-message ${props.message.type}`} role="status" data-type={props.message.type}>
      {props.message.text}
    </div>
  );
}

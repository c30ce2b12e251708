// The page of the web front end: at "/<secret>/" the list of open windows,
// at "/<secret>/window/<handle>" one window drawn as a Windows-style
// dialog. The script
// builds the controls from the window's JSON, follows changes through the
// long poll and sends the user's actions back.
#include "ui.h"

namespace plat::ui {

// In C++ a namespace-scope const object has internal linkage, so this extern declaration ahead of
// the definition gives kWebPage external linkage. Without it the page text would be private to
// this file, and another translation unit's own extern declaration of it would fail to link. The
// text is a literal with static storage duration, so the pointer stays valid for the whole run.
extern const char* const kWebPage;
// The raw literal uses the delimiter PAGE, so the HTML and script need no escaping for quotes,
// backslashes or parentheses; the text ends only where a closing parenthesis meets PAGE. The
// script runs in cycles: it reads the window list and message boxes, then the window's JSON,
// renders, and long-polls api/changes since the version it last showed; any error waits one
// second. Actions share one promise chain, so they reach the server in the order the user made
// them. Image URLs carry the paint count and version, so a changed picture is fetched again.
const char* const kWebPage = R"PAGE(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Windows</title>
<style>
  body { margin: 0; padding: 16px; background: #3a6ea5; font: 12px Tahoma, "Liberation Sans", Arial, sans-serif; }
  #list { background: #fff; border: 1px solid #888; padding: 8px 12px; max-width: 480px; }
  #list h1 { font-size: 14px; margin: 0 0 6px; }
  #list a { display: block; padding: 2px 0; color: #0645ad; }
  #gone { color: #fff; font-size: 14px; }
  .dlg { position: relative; display: inline-block; background: #f0f0f0; border: 1px solid #555;
         box-shadow: 2px 3px 10px rgba(0,0,0,.45); border-radius: 6px 6px 0 0; padding: 0 4px 4px; }
  .cap { height: 26px; display: flex; align-items: center; color: #000; font: 12px Tahoma, "Liberation Sans", sans-serif;
         background: linear-gradient(#dce9f7, #b9d1ea); margin: 0 -4px 4px; padding: 0 4px 0 8px;
         border-radius: 5px 5px 0 0; border-bottom: 1px solid #8aa6c4; }
  .cap .title { flex: 1; white-space: nowrap; overflow: hidden; }
  .cap .x { width: 40px; height: 18px; border: 1px solid #7a2f2f; border-radius: 3px; color: #fff; font-weight: bold;
            background: linear-gradient(#e48f80, #c4402e); cursor: pointer; font-size: 11px; line-height: 14px; padding: 0; }
  .client { position: relative; background-repeat: no-repeat; overflow: hidden; }
  .client > * { position: absolute; box-sizing: border-box; margin: 0; }
  .btn { background: linear-gradient(#f2f2f2, #dddddd); border: 1px solid #707070; border-radius: 3px; font: inherit;
         color: #000; cursor: pointer; padding: 0 4px; }
  .btn:hover { background: linear-gradient(#eaf6fd, #bee6fd); border-color: #3c7fb1; }
  .btn:active { background: linear-gradient(#c4e5f6, #98d1ef); }
  .btn.def { border-color: #3399ff; box-shadow: inset 0 0 0 1px #3399ff; }
  .btn:disabled, .chk.dis, .st.dis { color: #838383; }
  .btn:disabled { background: #f4f4f4; border-color: #adb2b5; cursor: default; }
  .chk { display: flex; align-items: center; white-space: nowrap; cursor: default; }
  .chk input { margin: 0 5px 0 0; }
  .grp { border: 1px solid #d5dfe5; border-radius: 3px; padding: 0; }
  .grp legend { padding: 0 2px; margin-left: 6px; color: #000; }
  .st { white-space: pre-wrap; overflow: hidden; line-height: 1.15; }
  .st.c { text-align: center; } .st.r { text-align: right; }
  .frame { border: 1px solid #000; } .frame.etched { border: 0; border-top: 1px solid #a0a0a0; border-bottom: 1px solid #fff; }
  .edit { border: 1px solid #abadb3; background: #fff; font: inherit; padding: 1px 3px; resize: none; }
  .edit:focus { outline: none; border-color: #3399ff; }
  .edit[readonly] { background: #f0f0f0; }
  select { font: inherit; border: 1px solid #abadb3; background: #fff; }
  .lv { background: #fff; border: 1px solid #828790; overflow: auto; }
  .lv table { border-collapse: collapse; width: max-content; min-width: 100%; }
  .lv th { font-weight: normal; text-align: left; background: linear-gradient(#fff, #f1f2f4); border-right: 1px solid #e5e5e5;
           border-bottom: 1px solid #d5d5d5; padding: 2px 5px; }
  .lv td { padding: 1px 5px; white-space: nowrap; cursor: default; }
  .lv tr.sel td { background: #cce8ff; }
  .ud { display: flex; flex-direction: column; }
  .ud button { flex: 1; padding: 0; font-size: 7px; line-height: 6px; border: 1px solid #acacac; background: #ececec; }
  .pic { image-rendering: pixelated; }
  /* The focus is the program's: the control it focused shows the dotted rectangle. */
  .client > *:focus { outline: none; }
  .client > .focus { outline: 1px dotted #000; outline-offset: -4px; }
  .client > .chk.focus, .client > .pic.focus { outline-offset: 0; }
  .client > .edit.focus, .client > select.focus, .client > .lv.focus { outline: 1px solid #3399ff; outline-offset: -1px; }
  .owner { cursor: pointer; }
  #boxes .mb { position: fixed; left: 50%; top: 30%; transform: translate(-50%, 0); min-width: 260px; max-width: 480px;
               background: #fff; border: 1px solid #555; box-shadow: 2px 3px 12px rgba(0,0,0,.5); z-index: 10;
               border-radius: 6px 6px 0 0; }
  #boxes .mb .cap { margin: 0; }
  #boxes .mb .body { padding: 18px 16px; display: flex; gap: 12px; align-items: flex-start; white-space: pre-wrap; }
  #boxes .mb .icon { width: 32px; height: 32px; border-radius: 16px; color: #fff; font: bold 20px serif; flex: none;
                     display: flex; align-items: center; justify-content: center; }
  .icon.error { background: #d9342b; } .icon.warning { background: #e8b100; border-radius: 3px; }
  .icon.info { background: #1e73be; } .icon.question { background: #1e73be; }
  #boxes .mb .buttons { background: #f0f0f0; border-top: 1px solid #dfdfdf; padding: 10px; text-align: right; }
  #boxes .mb .buttons button { min-width: 74px; height: 23px; margin-left: 8px; }
</style></head>
<body>
<div id="root"></div>
<div id="boxes"></div>
<script>
"use strict";
// Every address of the server starts with its secret: "/<secret>/".
const base = (location.pathname.match(/^\/[^\/]+\//) || ["/"])[0];
const path = location.pathname.slice(base.length - 1);
const hwnd = (path.match(/^\/window\/([0-9a-f]+)/) || [])[1] || null;
let version = 0;
let state = null;        // last JSON of the window
let built = "";          // signature of the built controls
let sendChain = Promise.resolve();
let programFocus = false;  // the page is moving the focus where the program put it

function fontFamily(face) {
  const f = (face || "").toLowerCase();
  if (f.includes("courier") || f.includes("mono") || f.includes("fixed")) return '"Courier New", "Liberation Mono", monospace';
  if (f.includes("gothic") || f.includes("mincho")) return '"MS UI Gothic", "Noto Sans CJK JP", "Liberation Sans", sans-serif';
  if (f.includes("times")) return '"Times New Roman", "Liberation Serif", serif';
  return 'Tahoma, "Liberation Sans", Arial, sans-serif';
}
// "&File" shows as "File" (the mnemonic marker); "&&" is a plain "&".
function label(t) { return (t || "").replace(/&&/g, "\u0001").replace(/&/g, "").replace(/\u0001/g, "&"); }

function send(id, action, value) {
  sendChain = sendChain.then(() => fetch(base + "api/window/" + hwnd + "/action", {
    method: "POST", headers: {"Content-Type": "application/json"},
    body: JSON.stringify({id: id, action: action, value: value === undefined ? "" : String(value)})
  })).catch(() => {});
  return sendChain;
}

function img(src) { const i = document.createElement("img"); i.src = src; i.draggable = false; return i; }

function makeControl(c) {
  let e;
  const k = c.kind;
  if (k === "button" || k === "defbutton") {
    e = document.createElement("button");
    e.className = "btn" + (k === "defbutton" ? " def" : "");
    e.onclick = () => send(c.id, "click");
  } else if (k === "check" || k === "radio") {
    e = document.createElement("label");
    e.className = "chk";
    const box = document.createElement("input");
    box.type = k === "check" ? "checkbox" : "radio";
    box.tabIndex = -1;
    e.appendChild(box);
    e.appendChild(document.createElement("span"));
    // The program owns the state: the click is sent, the page shows what comes back.
    e.onclick = (ev) => { ev.preventDefault(); if (!e.classList.contains("dis")) send(c.id, "click"); };
  } else if (k === "group") {
    e = document.createElement("fieldset");
    e.className = "grp";
    e.appendChild(document.createElement("legend"));
  } else if (k === "picture" || k === "ownerstatic" || k === "ownerbutton") {
    e = img("");
    e.className = "pic" + (k === "ownerbutton" ? " owner" : "");
    if (k === "ownerbutton") e.onclick = () => send(c.id, "click");
    if (k === "ownerstatic") e.onclick = () => send(c.id, "click");
  } else if (k === "frame") {
    e = document.createElement("div");
    e.className = "frame" + ((c.style & 0x1f) >= 0x10 ? " etched" : "");
  } else if (k === "edit") {
    e = document.createElement(c.multiline ? "textarea" : "input");
    if (!c.multiline) e.type = c.password ? "password" : "text";
    e.className = "edit";
    e.spellcheck = false;
    e.autocomplete = "off";
    e.oninput = () => send(c.id, "text", e.value);
  } else if (k === "combo" || k === "list") {
    e = document.createElement("select");
    if (k === "list") e.size = 2;
    e.onchange = () => send(c.id, "select", e.selectedIndex);
  } else if (k === "listview") {
    e = document.createElement("div");
    e.className = "lv";
    e.appendChild(document.createElement("table"));
  } else if (k === "updown") {
    e = document.createElement("div");
    e.className = "ud";
    const up = document.createElement("button"), down = document.createElement("button");
    up.className = "up"; up.textContent = "\u25B2"; up.onclick = () => send(c.id, "delta", 1);
    down.className = "down"; down.textContent = "\u25BC"; down.onclick = () => send(c.id, "delta", -1);
    e.appendChild(up); e.appendChild(down);
  } else if (k === "trackbar") {
    e = document.createElement("input");
    e.type = "range";
    e.onchange = () => send(c.id, "pos", e.value);
  } else {
    e = document.createElement("div");
    e.className = "st";
  }
  if (k === "static") { e = document.createElement("div"); e.className = "st" + ((c.style & 3) === 1 ? " c" : (c.style & 3) === 2 ? " r" : ""); }
  e.id = "ctl-" + c.id;
  e.dataset.kind = k;
  e.dataset.paint = "-1";
  if (["button", "defbutton", "check", "radio", "ownerbutton", "edit", "combo", "list", "listview", "trackbar"].includes(k)) {
    // Focusable, but not by the browser's own Tab order: Tab goes to the program.
    e.tabIndex = -1;
    e.addEventListener("focus", () => { if (!programFocus) send(c.id, "focus"); });
  }
  return e;
}

function updateControl(e, c, w) {
  const k = c.kind;
  e.style.left = c.x + "px"; e.style.top = c.y + "px";
  e.style.width = c.w + "px"; e.style.height = c.h + "px";
  e.style.display = c.visible ? "" : "none";
  if ("disabled" in e && e.tagName !== "DIV" && e.tagName !== "LABEL") e.disabled = !c.enabled;
  e.classList.toggle("dis", !c.enabled);
  const text = label(c.text);
  if (k === "button" || k === "defbutton") { if (e.textContent !== text) e.textContent = text; }
  else if (k === "check" || k === "radio") {
    e.querySelector("span").textContent = text;
    const box = e.querySelector("input");
    box.checked = c.check === 1; box.indeterminate = c.check === 2; box.disabled = !c.enabled;
  } else if (k === "group") {
    e.querySelector("legend").textContent = text;
    e.querySelector("legend").style.display = text ? "" : "none";
    // The frame line runs through the middle of the caption text.
    e.style.top = c.y + "px";
  } else if (k === "static") { if (e.textContent !== text) e.textContent = text; }
  else if (k === "picture" || k === "ownerstatic" || k === "ownerbutton") {
    const mark = String(c.paint) + "/" + version;
    if (k === "picture") {
      if (c.image) { e.style.width = c.image[0] + "px"; e.style.height = c.image[1] + "px"; e.style.visibility = ""; }
      else e.style.visibility = "hidden";
    }
    if (e.dataset.paint !== String(c.paint) && (k !== "picture" || c.image)) {
      e.dataset.paint = String(c.paint);
      e.src = base + "img/" + w.hwnd + "/" + c.id + ".png?v=" + mark;
    }
  } else if (k === "edit") {
    if (document.activeElement !== e && e.value !== c.text) e.value = c.text;
    if (c.limit > 0 && c.limit < 100000) e.maxLength = c.limit; else e.removeAttribute("maxlength");
    e.readOnly = c.readonly;
  } else if (k === "combo" || k === "list") {
    const items = c.items.join("\u0000");
    if (e.dataset.items !== items) {
      e.dataset.items = items;
      e.innerHTML = "";
      for (const t of c.items) { const o = document.createElement("option"); o.textContent = t; e.appendChild(o); }
    }
    if (k === "combo") e.style.height = "";
    e.selectedIndex = c.cursel;
  } else if (k === "listview") {
    const t = e.querySelector("table");
    const sig = JSON.stringify([c.columns, c.rows]);
    if (e.dataset.sig !== sig) {
      e.dataset.sig = sig;
      t.innerHTML = "";
      const head = t.createTHead().insertRow();
      for (const col of c.columns) { const th = document.createElement("th"); th.textContent = col.text; th.style.width = col.width + "px"; head.appendChild(th); }
      const body = t.createTBody();
      c.rows.forEach((r, i) => {
        const tr = body.insertRow();
        tr.className = r.selected ? "sel" : "";
        tr.dataset.index = i;
        const n = Math.max(1, c.columns.length);
        for (let j = 0; j < n; j++) tr.insertCell().textContent = r.cells[j] || "";
        tr.onclick = () => send(c.id, "select", i);
      });
    }
  } else if (k === "trackbar") {
    e.min = Math.min(c.min, c.max); e.max = Math.max(c.min, c.max);
    if (document.activeElement !== e) e.value = c.pos;
  }
}

function render(w) {
  const root = document.getElementById("root");
  const sig = w.hwnd + "|" + w.controls.map(c => c.id + ":" + c.kind).join(",");
  let dlg = document.getElementById("dialog");
  if (!dlg || built !== sig) {
    root.innerHTML = "";
    dlg = document.createElement("div");
    dlg.id = "dialog"; dlg.className = "dlg";
    const cap = document.createElement("div");
    cap.id = "caption"; cap.className = "cap";
    const title = document.createElement("span"); title.className = "title";
    const x = document.createElement("button"); x.className = "x"; x.id = "close"; x.textContent = "\u2715"; x.title = "Close";
    x.onclick = () => send(0, "close");
    cap.appendChild(title); cap.appendChild(x);
    const client = document.createElement("div");
    client.id = "client"; client.className = "client";
    for (const c of w.controls) client.appendChild(makeControl(c));
    dlg.appendChild(cap); dlg.appendChild(client);
    root.appendChild(dlg);
    built = sig;
    dlg.dataset.paint = "-1";
  }
  document.title = w.caption || "Window";
  dlg.style.display = w.visible ? "" : "none";
  const cap = document.getElementById("caption");
  cap.style.display = w.hasCaption ? "" : "none";
  cap.querySelector(".title").textContent = w.caption;
  document.getElementById("close").style.display = w.canClose ? "" : "none";
  const client = document.getElementById("client");
  client.style.width = w.w + "px"; client.style.height = w.h + "px";
  client.style.fontFamily = fontFamily(w.font);
  client.style.fontSize = w.fontPx + "px";
  if (dlg.dataset.paint !== String(w.paint)) {
    // What the program drew on the window itself is its background.
    dlg.dataset.paint = String(w.paint);
    const url = base + "img/" + w.hwnd + "/0.png?v=" + w.paint + "/" + version;
    const pre = new Image();
    pre.onload = () => { client.style.backgroundImage = "url(" + url + ")"; };
    pre.src = url;
  }
  let focused = null;
  for (const c of w.controls) {
    const e = document.getElementById("ctl-" + c.id);
    if (!e) continue;
    updateControl(e, c, w);
    e.classList.toggle("focus", !!c.focus && c.visible);
    if (c.focus && c.visible) focused = e;
  }
  if (focused && document.activeElement !== focused && !document.querySelector("#boxes .mb")) {
    programFocus = true;
    try { focused.focus({preventScroll: true}); } finally { programFocus = false; }
  }
  document.body.dataset.version = version;
}

function renderList(j) {
  const root = document.getElementById("root");
  root.innerHTML = "";
  const list = document.createElement("div"); list.id = "list";
  const h = document.createElement("h1"); h.textContent = "Open windows"; list.appendChild(h);
  for (const w of j.windows) {
    const a = document.createElement("a");
    a.href = base + "window/" + w.hwnd; a.textContent = w.caption || ("(" + w.cls + ")");
    a.dataset.hwnd = w.hwnd;
    list.appendChild(a);
  }
  if (!j.windows.length) { const p = document.createElement("p"); p.textContent = "No windows are open."; list.appendChild(p); }
  root.appendChild(list);
}

function renderBoxes(j) {
  const boxes = document.getElementById("boxes");
  const sig = JSON.stringify(j.msgboxes);
  if (boxes.dataset.sig === sig) return;
  boxes.dataset.sig = sig;
  boxes.innerHTML = "";
  for (const b of j.msgboxes) {
    const mb = document.createElement("div"); mb.className = "mb"; mb.id = "msgbox"; mb.dataset.id = b.id;
    const cap = document.createElement("div"); cap.className = "cap";
    const t = document.createElement("span"); t.className = "title"; t.textContent = b.caption; cap.appendChild(t);
    const body = document.createElement("div"); body.className = "body";
    if (b.icon) { const i = document.createElement("div"); i.className = "icon " + b.icon;
      i.textContent = {error: "\u2715", warning: "!", info: "i", question: "?"}[b.icon]; body.appendChild(i); }
    const txt = document.createElement("div"); txt.className = "text"; txt.textContent = b.text; body.appendChild(txt);
    const bs = document.createElement("div"); bs.className = "buttons";
    for (const btn of b.buttons) {
      const e = document.createElement("button"); e.className = "btn"; e.id = "mb-" + btn.id; e.textContent = btn.label;
      e.onclick = () => fetch(base + "api/msgbox/" + b.id, {method: "POST", headers: {"Content-Type": "application/json"},
                                                       body: JSON.stringify({answer: btn.id})});
      bs.appendChild(e);
    }
    mb.appendChild(cap); mb.appendChild(body); mb.appendChild(bs);
    boxes.appendChild(mb);
  }
}

async function refresh() {
  const lj = await (await fetch(base + "api/windows")).json();
  renderBoxes(lj);
  if (!hwnd) { version = lj.version; renderList(lj); document.body.dataset.version = version; return; }
  const r = await fetch(base + "api/window/" + hwnd);
  if (r.status === 404) {
    const root = document.getElementById("root");
    if (!document.getElementById("gone")) {
      root.innerHTML = '<p id="gone">This window has been closed. <a style="color:#fff" href="' + base + '">Open windows</a></p>';
    }
    built = "";
    version = lj.version;
    document.body.dataset.version = version;
    return;
  }
  const w = await r.json();
  // The older of the two counts: a change between the two answers (a
  // message box) makes the next long poll return at once.
  version = Math.min(lj.version, w.version);
  state = w;
  render(w);
}

// The dialog keys go to the program, which moves the focus and chooses the
// buttons as a dialog does; typing in a field stays the field's.
function dialogKey(ev) {
  if (ev.altKey || ev.ctrlKey || ev.metaKey || ev.isComposing) return "";
  const el = ev.target && ev.target.closest ? ev.target.closest("#client > [data-kind]") : null;
  const kind = el ? el.dataset.kind : "";
  if (ev.key === "Tab") return ev.shiftKey ? "Shift+Tab" : "Tab";
  if (ev.key === "Escape") return "Escape";
  if (ev.key === "Enter" && !(el && el.tagName === "TEXTAREA")) return "Enter";
  if (ev.key === " " && ["button", "defbutton", "check", "radio", "ownerbutton"].includes(kind)) return "Space";
  return "";
}
document.addEventListener("keydown", (ev) => {
  if (!hwnd || !state || document.querySelector("#boxes .mb") || !document.getElementById("dialog")) return;
  const key = dialogKey(ev);
  if (!key) return;
  ev.preventDefault();
  if (!ev.repeat || key.endsWith("Tab")) send(0, "key", key);
});
document.addEventListener("keyup", (ev) => { if (hwnd && dialogKey(ev) === "Space") ev.preventDefault(); });

async function loop() {
  for (;;) {
    try {
      await refresh();
      const r = await fetch(base + "api/changes?since=" + version);
      await r.json();
    } catch (e) {
      await new Promise(res => setTimeout(res, 1000));
    }
  }
}
loop();
</script>
</body></html>
)PAGE";

}  // namespace plat::ui

// Contrast under the pointer, which axe cannot make happen by itself: once
// two sessions are listed and the first row is open, the probe writes where
// the page's enabled controls are, in the view's pixels, with the contrast
// of their extent before the pointer comes (see below):
//   HOVER-TARGETS [{name, boundary, x, y}] HOVER-END
// and each time the pointer comes onto one of them (a row counts as its
// whole line) it runs axe's colour-contrast rule on it, hovered, measures
// the contrast of what shows the control's extent (its border, or its fill
// when it has no border; a switch's track; an icon button's icon) against
// what lies behind it, and writes
//   HOVER {name, hovered, boundary, violations: [{id, nodes: [{target, summary}]}]} HOVER-END
// (boundary: null for a row's line, whose text is what the user points at,
// and for a control not shown at the moment).
(function () {
  "use strict";

  const SELECTOR = "button:not(:disabled), [role=switch]:not(:disabled), .row-line";

  function nameOf(e) {
    if (e.classList.contains("row-line")) return "row " + e.querySelector(".row-title").textContent;
    const label = e.textContent.trim() || e.getAttribute("aria-label") || e.id;
    return e.closest(".row") ? label + " (row)" : label;
  }

  function settled() {
    return document.getAnimations().every((a) => a.playState !== "running");
  }

  function rgba(text) {
    const m = text.match(/rgba?\(([^)]+)\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(",").map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  }

  // `top` painted over the opaque `under`.
  function over(top, under) {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  }

  // The colour behind `e`: its ancestors' fills, composited.
  function behind(e) {
    const layers = [];
    for (let n = e.parentElement; n; n = n.parentElement) layers.push(rgba(getComputedStyle(n).backgroundColor));
    let colour = [255, 255, 255, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  }

  function luminance(c) {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }

  function ratio(a, b) {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  }

  function boundary(control) {
    if (control.classList.contains("row-line")) return null;
    const e = control.getAttribute("role") === "switch" ? control.querySelector(".switch-track") : control;
    const style = getComputedStyle(e);
    const back = behind(e);
    let edge;
    if (control.classList.contains("icon-btn")) edge = rgba(style.color);
    else if (parseFloat(style.borderTopWidth) > 0 && rgba(style.borderTopColor)[3] > 0) edge = rgba(style.borderTopColor);
    else edge = rgba(style.backgroundColor);
    const opacity = parseFloat(getComputedStyle(control).opacity);
    // A control that shows only under the pointer or the focus (a row's
    // remove button) has no extent to see until then.
    if (opacity === 0) return null;
    edge = over([edge[0], edge[1], edge[2], edge[3] * opacity], back);
    return Math.round(ratio(edge, back) * 100) / 100;
  }

  let current = null;
  async function look(control) {
    // The hover's own transitions end first.
    for (let i = 0; i < 40 && !settled(); i++) await new Promise((r) => setTimeout(r, 25));
    const result = await window.axe.run(control, { runOnly: { type: "rule", values: ["color-contrast"] } });
    console.log(
      "HOVER " +
        JSON.stringify({
          name: nameOf(control),
          hovered: control.matches(":hover"),
          boundary: boundary(control),
          violations: result.violations.map((v) => ({
            id: v.id,
            nodes: v.nodes.map((n) => ({ target: n.target, summary: n.failureSummary })),
          })),
        }) +
        " HOVER-END",
    );
  }

  document.addEventListener("pointerover", (event) => {
    // The row's remove button lies on its line; it is a control of its own.
    const control = event.target.closest && event.target.closest("button:not(.row-main), [role=switch]");
    const target = control && control.matches(SELECTOR) ? control : event.target.closest(".row-line");
    if (!target || target === current) return;
    current = target;
    look(target);
  });

  (function start() {
    const state = window.app && window.app.state;
    if (!state || state.order.length < 2 || state.run || !document.querySelector(".row-main")) {
      setTimeout(start, 50);
      return;
    }
    document.querySelector(".row-main").click();
    requestAnimationFrame(() =>
      setTimeout(() => {
        const targets = [...document.querySelectorAll(SELECTOR)]
          .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden")
          .map((e) => {
            const r = e.getBoundingClientRect();
            // Off centre for a row's line, clear of its remove button.
            const x = e.classList.contains("row-line") ? r.left + r.width / 3 : (r.left + r.right) / 2;
            return { name: nameOf(e), boundary: boundary(e), x: Math.round(x * devicePixelRatio), y: Math.round(((r.top + r.bottom) / 2) * devicePixelRatio) };
          });
        console.log("HOVER-TARGETS " + JSON.stringify(targets) + " HOVER-END");
      }, 50),
    );
  })();
})();

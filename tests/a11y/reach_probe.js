// What a user who scrolls the page gets to see: the page's controls (its
// buttons, switches and the session list as a whole) that have been wholly
// inside the window and uncovered at some moment. Once two sessions are
// listed it opens the first row, then writes to the console, at the start,
// after each scroll and each change of the viewport (a zoom changes its
// width in CSS pixels):
//   REACH {width, height, scrollY, scrollMax, unseen: [names]} REACH-END
(function () {
  "use strict";

  const seen = new Set();

  function controls() {
    const all = document.querySelectorAll("button, [role=button], [role=switch], #rows");
    // A row's own controls scroll inside the list, which scrolls itself.
    return [...all].filter((e) => (e.id === "rows" || !e.closest("#rows")) && e.getClientRects().length > 0);
  }

  function wholly(e) {
    const r = e.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) return false;
    const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return !!hit && (hit === e || e.contains(hit));
  }

  function nameOf(e) {
    return e.id || e.getAttribute("aria-label") || e.textContent.trim();
  }

  function report() {
    const all = controls();
    for (const e of all) if (wholly(e)) seen.add(e);
    const root = document.scrollingElement;
    console.log(
      "REACH " +
        JSON.stringify({
          width: innerWidth,
          height: innerHeight,
          scrollY: Math.round(scrollY),
          scrollMax: root.scrollHeight - root.clientHeight,
          unseen: all.filter((e) => !seen.has(e)).map(nameOf),
        }) +
        " REACH-END",
    );
  }

  const later = () => requestAnimationFrame(() => setTimeout(report, 0));

  (function start() {
    const state = window.app && window.app.state;
    if (!state || state.order.length < 2 || !document.querySelector(".row-main")) {
      setTimeout(start, 50);
      return;
    }
    document.querySelector(".row-main").click();
    addEventListener("scroll", later);
    addEventListener("resize", later);
    later();
  })();
})();

// Runs axe-core in the application's own page once the page has reached the
// state a test asks for, and writes what axe found to the console (which
// reaches standard error with --verbose) as one line:
//   AXE-RESULT [{id, help, nodes: [{target, summary}]}...] AXE-END
// or, when the state was never reached or axe failed:
//   AXE-ERROR <what went wrong> AXE-END
// The test puts this file, axe.min.js and axe_case.js (window.AXE_CASE: an
// async function that gets the helpers below and brings the page to its
// state) into a copy of the page folder.
(function () {
  "use strict";

  const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa", "best-practice"];

  function until(what, test, seconds) {
    const end = Date.now() + (seconds || 20) * 1000;
    return new Promise((resolve, reject) => {
      (function poll() {
        let ok = false;
        try {
          ok = test();
        } catch (e) {
          ok = false;
        }
        if (ok) resolve();
        else if (Date.now() > end) reject(new Error("never reached: " + what));
        else setTimeout(poll, 50);
      })();
    });
  }

  function click(selector) {
    const node = document.querySelector(selector);
    if (!node) throw new Error("nothing matches " + selector);
    node.click();
  }

  // A row's status by the session's file name.
  function status(name) {
    const state = window.app.state;
    for (const path of state.order) if (path.endsWith("/" + name)) return state.rows.get(path).data.status;
    return "";
  }

  // The page paints a row's change at the next frame.
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  const helpers = { until, click, status, frame, app: () => window.app };

  // Text half way through a fade is no state a reader stays in: axe looks
  // once the page's transitions of text have ended.
  function textSettled() {
    return document.getAnimations().every((a) => {
      const target = a.effect && a.effect.target;
      return a.playState !== "running" || !target || !target.textContent.trim();
    });
  }

  async function main() {
    await until("the page", () => window.app && document.readyState === "complete");
    await window.AXE_CASE(helpers);
    await frame();
    await until("the end of the page's transitions", textSettled, 5);
    const result = await window.axe.run(document, { runOnly: { type: "tag", values: TAGS } });
    const found = result.violations.map((v) => ({
      id: v.id,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target, summary: n.failureSummary })),
    }));
    console.log("AXE-RESULT " + JSON.stringify(found) + " AXE-END");
  }

  main().catch((e) => console.log("AXE-ERROR " + (e && e.message ? e.message : String(e)) + " AXE-END"));
})();
